// Whole runs of findTransaction: a submission whose answer was lost is looked
// for among the service's transactions, as the service's recipe says.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "NavMock.h"
#include "ProgramRun.h"
#include "Requests.h"
#include "core/TextHelpers.h"
#include "support/BusTestSupport.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using navmock::Scenario;
using std::chrono::system_clock;

// The time the prepared request file is stamped with, and the same moment in the digits-only form
// inside its signature text; Retime replaces both.
constexpr const char* kPreparedTime = "2026-12-12T10:11:12.000Z";
constexpr const char* kPreparedSignatureTime = "20261212101112";

// Formats `time` as UTC in the service's timestamp form, with the milliseconds always written as
// .000.
std::string ServiceTimeOf(system_clock::time_point time) {
  std::time_t seconds = system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text;
}

// The prepared request, written as if the host had written it `age` ago.
void Retime(const std::string& path, system_clock::duration age) {
  std::string text = ReadFile(path);
  std::string time = ServiceTimeOf(system_clock::now() - age);
  std::string compact;
  // The first 19 characters hold the date and time, and only their digits are kept:
  // "2026-12-12T10:11:12" becomes "20261212101112", the same form as kPreparedSignatureTime.
  for (char c : time.substr(0, 19)) {
    if (c >= '0' && c <= '9') compact += c;
  }
  // Both the timestamp and the signature time are replaced, so the two stay the same moment.
  text = StringCsere(StringCsere(text, kPreparedTime, time), kPreparedSignatureTime, compact);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A request for the program to sign, `age` old, written into the folder.
std::string WriteSubmission(const ProgramRun& program, navmock::RequestOptions request,
                            system_clock::duration age = 10min) {
  // The default age of 10 minutes is past the five minutes findTransaction waits for, so tests
  // other than the waiting one run without a pause.
  request.timestamp = ServiceTimeOf(system_clock::now() - age);
  // Left unsigned, so the program itself signs the request.
  request.sign = false;
  // Always the same name, so every file the search writes beside it starts with "szamla_".
  std::string path = program.folder() + "requests/szamla.xml";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << navmock::MakeRequest(request);
  return path;
}

// One run of the program on the host's four parameters; the report.
std::string RunProgram(ProgramRun& program, const std::string& operation, const std::string& path,
                       const navmock::NavMock* nav, std::chrono::seconds limit = 60s) {
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});
  NavEndpoint endpoint;
  // With no service given, the endpoint stays default-constructed and nothing listens for the
  // program.
  if (nav != nullptr) endpoint = {nav->port(), nav->caFile()};
  program.start({kJob, operation, path, kInvoice}, endpoint);
  EXPECT_EQ(program.waitForExit(limit), 0) << program.output();
  return ReadFile(record);
}

// The report of a search that found `transactionId`, with FINISHED in its sixth field.
std::string Found(const std::string& transactionId) {
  return ReportBlock({kJob, "OK", "findTransaction", transactionId, kInvoice, "FINISHED", ""});
}

// A transaction already on the service, entered `minutesAgo` before now by `login`, with one
// CREATE operation carrying `data`.
navmock::StoredTransaction Other(const std::string& id, const std::string& login,
                                 const std::string& data, int minutesAgo) {
  navmock::StoredTransaction t;
  t.entry.transactionId = id;
  t.entry.insDate = ServiceTimeOf(system_clock::now() - std::chrono::minutes(minutesAgo));
  t.entry.insCusUser = login;
  t.operations = {{"CREATE", data}};
  return t;
}

// The whole recipe: the answer of a submission is lost, findTransaction
// finds its transaction among others.
TEST(FindTransaction, FindsTheTransactionOfASubmissionWhoseAnswerWasLost) {
  struct Case {
    const char* name;
    std::vector<navmock::InvoiceOperation> invoices;
    bool compressed = false;
  };
  const Case cases[] = {
      {"one invoice", {{"CREATE", "PEludm9pY2UgbnVtYmVyPSIxIi8+"}}},
      {"three invoices",
       {{"CREATE", "PEludm9pY2UgbnVtYmVyPSIxIi8+"},
        {"MODIFY", "PEludm9pY2UgbnVtYmVyPSIyIi8+"},
        {"STORNO", "PEludm9pY2UgbnVtYmVyPSIzIi8+"}}},
      {"compressed", {{"CREATE", navmock::GzipBase64("<Invoice number=\"1\"/>")}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    navmock::Options options;
    options.scenario = Scenario::LostAnswer;
    navmock::NavMock nav(options);
    // Another user's transaction and one of the same user with other content.
    nav.addTransaction(Other("MASIKFELHASZNALO", "masik01", c.invoices[0].data, 3));
    // Same user but other content ("QUJD"), so its content has to be compared before it can be
    // ruled out.
    nav.addTransaction(Other("MASTARTALMAZOTT1", demo::kTechnicalUser, "QUJD", 2));

    ProgramRun program;
    navmock::RequestOptions request;
    request.invoices = c.invoices;
    request.compressed = c.compressed;
    std::string path = WriteSubmission(program, request);
    // The first run submits, and the LostAnswer scenario makes its outcome unknown to the program.
    std::string lost = RunProgram(program, "manageInvoice", path, &nav);
    ASSERT_NE(lost.find("VisszakapottHibauzenet=OUTCOME_UNKNOWN"), std::string::npos) << lost;
    // The two added transactions plus the submission's own, which is the last one stored.
    ASSERT_EQ(nav.transactions().size(), 3u);
    std::string id = nav.transactions().back().entry.transactionId;

    // The second run, on the same request file, must find exactly that transaction.
    EXPECT_EQ(RunProgram(program, "findTransaction", path, &nav), Found(id)) << program.output();
    // Every query and its answer lies beside the submission.
    std::string folder = program.folder() + "requests/";
    EXPECT_TRUE(std::filesystem::exists(folder + "szamla_lista_1.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder + "szamla_lista_1_NAV_valasz.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder + "szamla_" + id + "_NAV_valasz.xml"));
    // Only transactions of the same technical user get a query file of their own.
    EXPECT_FALSE(std::filesystem::exists(folder + "szamla_MASIKFELHASZNALO.xml"))
        << "another user's transaction is no candidate";
    // The program's own queries passed the service's signature check.
    for (const navmock::CapturedRequest& sent : nav.requests()) {
      // A 400 answer would mean the service refused one of the program's queries.
      EXPECT_NE(sent.status, 400) << sent.path << "\n" << sent.answer;
    }
  }
}

TEST(FindTransaction, FindsALostAnnulment) {
  navmock::Options options;
  options.scenario = Scenario::LostAnswer;
  navmock::NavMock nav(options);
  ProgramRun program;
  std::string path = program.request("manageAnnulment", "3.0");
  // The prepared annulment is dated 10 minutes back, so the search does not wait.
  Retime(path, 10min);
  ASSERT_NE(RunProgram(program, "manageAnnulment", path, &nav).find("OUTCOME_UNKNOWN"),
            std::string::npos);
  ASSERT_EQ(nav.transactions().size(), 1u);
  // The service stored the submission as a technical annulment, so the search must match
  // annulments too.
  EXPECT_TRUE(nav.transactions()[0].entry.technicalAnnulment);
  EXPECT_EQ(RunProgram(program, "findTransaction", path, &nav),
            Found(nav.transactions()[0].entry.transactionId))
      << program.output();
}

// Only a search that listed every page and asked every candidate may say
// that the service never received the submission.
TEST(FindTransaction, ASubmissionThatNeverArrivedIsNotReceivedAfterEveryPage) {
  navmock::Options options;
  options.keepTransactions = true;
  // Six transactions at two per page give three pages; the test checks for an answer to each of
  // them.
  options.listPageSize = 2;
  navmock::NavMock nav(options);
  for (int i = 0; i < 3; ++i) {
    // Each pair is entered at the same minute, with one from another user and one from the same
    // user.
    nav.addTransaction(Other("MASIK" + std::to_string(i), "masik01", "QUJD", 2 + i));
    nav.addTransaction(Other("SAJAT" + std::to_string(i), demo::kTechnicalUser, "QUJD", 2 + i));
  }
  ProgramRun program;
  navmock::RequestOptions request;
  request.invoices = {{"CREATE", "PEludm9pY2UvPg=="}};
  std::string path = WriteSubmission(program, request);

  EXPECT_EQ(RunProgram(program, "findTransaction", path, &nav),
            ReportBlock({kJob, "OK", "findTransaction", "NOT_RECEIVED", kInvoice, "", ""}))
      << program.output();
  std::string folder = program.folder() + "requests/";
  for (int page = 1; page <= 3; ++page) {
    EXPECT_TRUE(std::filesystem::exists(folder + "szamla_lista_" + std::to_string(page) +
                                        "_NAV_valasz.xml"))
        << "page " << page;
  }
  // Every own-user transaction was queried as a candidate, and none matched the submission.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::filesystem::exists(folder + "szamla_SAJAT" + std::to_string(i) + ".xml"));
  }
  EXPECT_EQ(
      Count(program.screen(), "A NAV nem kapta meg a kérést: új requestId-vel újraküldhető. "), 1);
}

// A query that fails ends the search with that query's own report, never
// NOT_RECEIVED.
TEST(FindTransaction, AFailingQueryEndsTheSearchWithItsOwnReport) {
  navmock::Options refusing;
  refusing.password = "another password";
  // The service expects another password, so the program's queries are refused with an
  // authentication error.
  navmock::NavMock nav(refusing);
  {
    ProgramRun program;
    navmock::RequestOptions request;
    request.invoices = {{"CREATE", "QUJD"}};
    std::string path = WriteSubmission(program, request);
    // The report carries the service's own message, with its spaces turned into underscores, and
    // its error code.
    EXPECT_EQ(RunProgram(program, "findTransaction", path, &nav),
              ReportBlock({kJob, "ERROR", "findTransaction", "Helytelen_authentikációs_adatok!",
                           "5_parameter_hiba", "", "INVALID_SECURITY_USER"}))
        << program.output();
  }
  {
    ProgramRun program;
    navmock::RequestOptions request;
    request.invoices = {{"CREATE", "QUJD"}};
    std::string path = WriteSubmission(program, request);
    // With no service listening, the report is REQUEST_NOT_SENT rather than NOT_RECEIVED.
    EXPECT_EQ(RunProgram(program, "findTransaction", path, nullptr),
              ReportBlock({kJob, "2_PARAMETER_HIBA", "findTransaction", "4_parameter_hiba",
                           "5_parameter_hiba", "", "REQUEST_NOT_SENT"}))
        << program.output();
  }
}

TEST(FindTransaction, WithoutTheSigningKeyNothingIsSent) {
  navmock::Options options;
  options.keepTransactions = true;
  navmock::NavMock nav(options);
  ProgramRun program;
  std::string settings = program.folder() + "Tobrin.zip";
  std::string text = ReadFile(settings);
  std::size_t at = text.find("NAVOnlineXMLalairokulcs=");
  ASSERT_NE(at, std::string::npos);
  // Removes the whole signing-key line, including its newline, from the settings file.
  text.erase(at, text.find('\n', at) + 1 - at);
  std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;
  navmock::RequestOptions request;
  request.invoices = {{"CREATE", "QUJD"}};
  std::string path = WriteSubmission(program, request);

  std::string report = RunProgram(program, "findTransaction", path, &nav);
  EXPECT_NE(report.find("KommVegrehajtva=ERROR"), std::string::npos) << report;
  // The report names the missing setting.
  EXPECT_NE(report.find("NAVOnlineXMLalairokulcs"), std::string::npos) << report;
  EXPECT_TRUE(nav.requests().empty());
}

// Less than five minutes after the submission, the program waits until the
// service has surely decided, and says until when.
TEST(FindTransaction, WaitsUntilFiveMinutesHavePassed) {
  navmock::Options options;
  options.keepTransactions = true;
  navmock::NavMock nav(options);
  ProgramRun program;
  navmock::RequestOptions request;
  request.invoices = {{"CREATE", "QUJD"}};
  // The submission is 3 seconds short of five minutes old, so the program has to wait before
  // searching.
  std::string path = WriteSubmission(program, request, 5min - 3s);
  auto started = std::chrono::steady_clock::now();

  std::string report = RunProgram(program, "findTransaction", path, &nav, 90s);

  // The measured time spans the whole run, including the wait, which is why the limit is raised to
  // 90 seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_NE(report.find("NOT_RECEIVED"), std::string::npos) << report;
  // The wait is announced once, on a line starting with "Várakozás ".
  EXPECT_EQ(CountStartingWith(program.screen(), "Várakozás "), 1) << program.output();
}

}  // namespace
