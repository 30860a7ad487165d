// Whole runs of the program where the exchange does not go the ordinary way:
// a request written with other prefixes, a request signed by an earlier run,
// the verdict on an annulment, a request cut off on its way, an answer of a
// hundred megabytes and a message of forty.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "NavMock.h"
#include "ProgramRun.h"
#include "Requests.h"
#include "core/TextHelpers.h"
#include "support/BusTestSupport.h"
#include "support/ProcessMemory.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using navmock::Scenario;

constexpr const char* kTransactionId = "E2EVEGE000000042";

// One run of the program on `request` against `nav`, its report as the host
// recorded it.
struct HostedRun {
  ProgramRun program;
  TempFolder hostFolder;
  std::string report;

  void go(const std::string& operation, const std::string& request, const navmock::NavMock& nav) {
    std::string record = hostFolder.file("reports");
    TobrinErpProcess host({"--record", QString::fromStdString(record)});
    program.start({kJob, operation, request, kInvoice}, {nav.port(), nav.caFile()});
    ASSERT_EQ(program.waitForExit(60s), 0) << program.output();
    report = ReadFile(record);
  }
};

std::string WriteRequest(const ProgramRun& program, const std::string& name,
                         const std::string& bytes) {
  std::string path = program.folder() + "requests/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

// A request written by a generated client: the common namespace the default,
// the api one "ns2:". The signature element and the invoices are found by
// their namespace, and the service computes the same signature.
TEST(ExchangeEnding, ARequestWithGeneratedPrefixesIsSigned) {
  struct Case {
    const char* operation;
    std::vector<navmock::InvoiceOperation> invoices;
    std::vector<std::string> report;
  };
  const Case cases[] = {
      {"manageInvoice",
       {{"CREATE", "PEludm9pY2VEYXRhLz4="}, {"MODIFY", "PEludm9pY2VEYXRhIGE9IjEiLz4="}},
       {kJob, "OK", "manageInvoice", kTransactionId, kInvoice, kInvoice, ""}},
      {"tokenExchange", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    navmock::Options options;
    options.transactionId = kTransactionId;
    navmock::NavMock nav(options);
    navmock::RequestOptions request;
    request.operation = c.operation;
    request.invoices = c.invoices;
    request.sign = false;
    request.generatedPrefixes = true;
    HostedRun run;
    std::string path = WriteRequest(run.program, "generated.xml", navmock::MakeRequest(request));
    run.go(c.operation, path, nav);

    ASSERT_EQ(nav.requests().size(), 1u);
    EXPECT_EQ(nav.requests()[0].status, 200) << nav.requests()[0].answer;
    std::string expected = navmock::ServiceSignature("3.0", request.requestId, request.timestamp,
                                                     request.signingKey, c.invoices);
    EXPECT_NE(nav.requests()[0].body.find("<requestSignature cryptoType=\"SHA3-512\">" +
                                          expected + "</requestSignature>"),
              std::string::npos)
        << nav.requests()[0].body;
    std::vector<std::string> screen = run.program.screen();
    EXPECT_EQ(CountStartingWith(screen, "SHA3-512 requestSignature = \"" + expected), 1)
        << run.program.output();
    EXPECT_EQ(CountStartingWith(screen, "ns2:invoiceOperation: ") +
                  CountStartingWith(screen, "invoiceOperation: "),
              static_cast<int>(c.invoices.size()));
    if (!c.report.empty()) {
      EXPECT_EQ(run.report, ReportBlock(c.report));
    } else {
      EXPECT_NE(run.report.find("KommVegrehajtva=OK"), std::string::npos) << run.report;
    }
  }
}

// A request signed by an earlier run is not signed and sent again: its
// request id has been used, and the service would refuse the signature.
TEST(ExchangeEnding, ARequestSignedByAnEarlierRunIsNotSentAgain) {
  navmock::Options options;
  options.transactionId = kTransactionId;
  navmock::NavMock nav(options);
  HostedRun first;
  std::string request = first.program.request("manageInvoice", "3.0");
  first.go("manageInvoice", request, nav);
  ASSERT_EQ(first.report,
            ReportBlock({kJob, "OK", "manageInvoice", kTransactionId, kInvoice, kInvoice, ""}));
  const std::string signedRequest = ReadFile(request);
  const std::string answer = ReadFile(first.program.answerFile("manageInvoice", "3.0"));

  // The same file once more, by a run in the same folder.
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});
  first.program.start({kJob, "manageInvoice", request, kInvoice}, {nav.port(), nav.caFile()});
  ASSERT_EQ(first.program.waitForExit(30s), 0) << first.program.output();

  EXPECT_EQ(ReadFile(record),
            ReportBlock({kJob, "2_PARAMETER_HIBA", "manageInvoice", "4_parameter_hiba",
                         "5_parameter_hiba", "", "REQUEST_ALREADY_SIGNED"}));
  EXPECT_EQ(nav.requests().size(), 1u) << "nothing sent the second time";
  EXPECT_TRUE(ReadFile(request) == signedRequest) << "the request is left byte for byte";
  EXPECT_TRUE(ReadFile(first.program.answerFile("manageInvoice", "3.0")) == answer)
      << "the first run's answer is kept";
  EXPECT_EQ(Count(first.program.screen(),
                  "A kérés már alá van írva (egy korábbi futás írta alá), nem küldhető el újra. "
                  "Új kéréssel (új requestId-vel) kell újraküldeni. "),
            1)
      << first.program.output();
}

// A request the host keeps behind a symbolic link: the file it points to is
// signed, and the link stays a link.
TEST(ExchangeEnding, ARequestBehindALinkIsSignedWhereItLies) {
  navmock::Options options;
  options.transactionId = kTransactionId;
  navmock::NavMock nav(options);
  HostedRun run;
  std::string real = run.program.request("manageInvoice", "3.0");
  std::string link = run.program.folder() + "requests/link.xml";
  std::filesystem::create_symlink(real, link);
  run.go("manageInvoice", link, nav);
  EXPECT_EQ(run.report,
            ReportBlock({kJob, "OK", "manageInvoice", kTransactionId, kInvoice, kInvoice, ""}));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  ASSERT_EQ(nav.requests().size(), 1u);
  EXPECT_TRUE(ReadFile(real) == nav.requests()[0].body) << "the file behind the link was signed";
}

// The status of a technical annulment's transaction: the host learns the
// verdict on the annulment, not the invoice's status.
TEST(ExchangeEnding, TheVerdictOnAnAnnulmentReachesTheHost) {
  for (const char* verdict :
       {"NOT_VERIFIABLE", "VERIFICATION_PENDING", "VERIFICATION_DONE", "VERIFICATION_REJECTED"}) {
    SCOPED_TRACE(verdict);
    navmock::Options options;
    options.annulmentVerificationStatus = verdict;
    navmock::NavMock nav(options);
    HostedRun run;
    run.go("queryTransactionStatus", run.program.request("queryTransactionStatus", "3.0"), nav);
    EXPECT_EQ(run.report, ReportBlock({kJob, "OK", "queryTransactionStatus", verdict, kInvoice,
                                       "", ""}));
    EXPECT_EQ(Count(run.program.screen(), "annulmentVerificationStatus csomópont megvan"), 1);
  }
}

// A connection cut while the request is still going out: the service cannot
// have it, and the host may send it again.
TEST(ExchangeEnding, ARequestCutOffOnItsWayWasNotSent) {
  navmock::Options options;
  options.scenario = Scenario::HalfRead;
  navmock::NavMock nav(options);
  HostedRun run;
  navmock::RequestOptions request;
  request.sign = false;
  request.invoices = {{"CREATE", std::string(16 << 20, 'Q')}};
  std::string path = WriteRequest(run.program, "large.xml", navmock::MakeRequest(request));
  run.go("manageInvoice", path, nav);
  EXPECT_EQ(run.report, ReportBlock({kJob, "2_PARAMETER_HIBA", "manageInvoice", "4_parameter_hiba",
                                     "5_parameter_hiba", "", "REQUEST_NOT_SENT"}));
  EXPECT_EQ(Count(run.program.screen(), "A kérés nem jutott el a NAV szerveréhez, újraküldhető. "),
            1)
      << run.program.output();
}

// A status answer with the original requests of a hundred large invoices:
// stored as the service sent it, and read.
TEST(ExchangeEnding, AnAnswerOfAHundredMegabytesIsStoredAsSent) {
  navmock::Options options;
  options.scenario = Scenario::LargeStatus;
  options.keepRequests = false;
  navmock::NavMock nav(options);
  HostedRun run;
  run.go("queryTransactionStatus", run.program.request("queryTransactionStatus", "3.0"), nav);
  EXPECT_EQ(run.report,
            ReportBlock({kJob, "OK", "queryTransactionStatus", "DONE", kInvoice, "", ""}));

  std::string expected;
  for (std::size_t piece = 0; piece <= options.largeResults + 1; ++piece) {
    expected += navmock::LargeStatusAnswerPiece(piece, options.largeResults,
                                                options.largeRequestBytes);
  }
  ASSERT_GT(expected.size(), 130'000'000u);
  std::string stored = ReadFile(run.program.answerFile("queryTransactionStatus", "3.0"));
  EXPECT_EQ(stored.size(), expected.size());
  EXPECT_TRUE(stored == expected) << "the stored answer differs from the one sent";
}

// The memory a run may take beyond an ordinary one: the forty megabytes of
// the message once, and room to spare.
constexpr long kLongMessageAllowanceKilobytes = 60 * 1024;

// An error answer whose message is forty megabytes long: the host gets it
// whole and the log file keeps it whole, while the run holds it only once.
TEST(ExchangeEnding, AMessageOfFortyMegabytesReachesTheHostWholeAndIsHeldOnce) {
  navmock::Options ordinaryOptions;
  ordinaryOptions.scenario = Scenario::Ok;
  navmock::NavMock ordinary(ordinaryOptions);
  HostedRun small;
  small.go("queryTransactionStatus", small.program.request("queryTransactionStatus", "3.0"),
           ordinary);

  navmock::Options options;
  options.scenario = Scenario::LongMessage;
  options.keepRequests = false;
  navmock::NavMock nav(options);
  ProgramRun program;
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});
  program.start({kJob, "queryTransactionStatus", program.request("queryTransactionStatus", "3.0"),
                 kInvoice},
                {nav.port(), nav.caFile()});
  // An answer that says no leaves the window open after the host's reply.
  ASSERT_TRUE(program.waitForLine(kNotComplete, 60s)) << program.output().substr(0, 5000);
  program.stop();

  const std::string message(40'000'000, 'x');
  std::string report = ReadFile(record);
  EXPECT_TRUE(report == ReportBlock({kJob, "ERROR", "queryTransactionStatus", message,
                                     "5_parameter_hiba", "", "OPERATION_FAILED"}))
      << "the report differs; it is " << report.size() << " bytes long";
  std::string logFile = program.logFile();
  EXPECT_NE(logFile.find("\tNAV szerver üzente: \"" + message + "\" \r\n"), std::string::npos);
  ExpectLogFileEndsWithReport(program);

  if (!kPeakMemoryMeansSomething) {
    GTEST_SKIP() << "the sanitizer keeps freed memory for itself; the bound is not checked";
  }
  ASSERT_TRUE(small.program.peakMemoryKilobytes() && program.peakMemoryKilobytes());
  EXPECT_LE(*program.peakMemoryKilobytes(),
            *small.program.peakMemoryKilobytes() + kLongMessageAllowanceKilobytes)
      << "an ordinary run took " << *small.program.peakMemoryKilobytes() << " kB";
}

}  // namespace
