// Two runs of the program on one request file: while one works on it, from
// its first reading until its exchange has ended, another touches nothing,
// sends nothing and reports that the request is in use; the service gets the
// request once, and the answer file keeps the answer to it.

#include <gtest/gtest.h>

#include <filesystem>

#include "NavMock.h"
#include "ProgramRun.h"
#include "support/BusTestSupport.h"
#include "support/TempFolder.h"
#include "xml/XmlDocument.h"

namespace {

constexpr const char* kTransactionId = "E2ETRANZAKCIO042";
constexpr const char* kInUse = "A kérést egy másik futás kezeli, ez a futás nem küldi el. ";
constexpr const char* kConnecting = "Csatlakozás a NAV Online Számla szerveréhez... ";

struct LockCase {
  const char* name;
  // The second run starts once the first is sending: its request file is
  // then the signed one that replaced the host's.
  bool secondStartsWhileSending;
};

void PrintTo(const LockCase& lock, std::ostream* out) { *out << lock.name; }

class RequestLockTest : public testing::TestWithParam<LockCase> {};

TEST_P(RequestLockTest, TheRequestIsSentOnceAndItsAnswerKept) {
  navmock::Options options;
  // The service takes its time, so the first run's exchange lasts.
  options.scenario = navmock::Scenario::Slow;
  options.delayMs = 1500;
  options.transactionId = kTransactionId;
  navmock::NavMock nav(options);
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});

  ProgramRun first;
  ProgramRun second;
  const std::string request = first.request("manageInvoice", "3.0");
  const NavEndpoint endpoint{nav.port(), nav.caFile()};
  first.start({"MUNKA-1", "manageInvoice", request, kInvoice}, endpoint);
  if (GetParam().secondStartsWhileSending) {
    ASSERT_TRUE(WaitUntil([&] { return CountStartingWith(first.screen(), kConnecting) > 0; }, 15s))
        << first.output();
  }
  second.start({"MUNKA-2", "manageInvoice", request, kInvoice}, endpoint);
  ASSERT_EQ(first.waitForExit(20s), 0) << first.output();
  ASSERT_EQ(second.waitForExit(20s), 0) << second.output();

  ASSERT_EQ(nav.requests().size(), 1u) << first.output() << second.output();
  bool firstSent = Count(first.screen(), kInUse) == 0;
  ProgramRun& sender = firstSent ? first : second;
  ProgramRun& refused = firstSent ? second : first;
  if (GetParam().secondStartsWhileSending) {
    EXPECT_TRUE(firstSent);
  }
  std::string senderJob = firstSent ? "MUNKA-1" : "MUNKA-2";
  std::string refusedJob = firstSent ? "MUNKA-2" : "MUNKA-1";

  // The host hears of both: the request sent, and the other run's refusal
  // with the defaults of a request it did not send (the function code in
  // capitals, as every report has it).
  std::string sent =
      ReportBlock({senderJob, "OK", "manageInvoice", kTransactionId, kInvoice, kInvoice, ""});
  std::string inUse = ReportBlock({refusedJob, "2_PARAMETER_HIBA", "manageInvoice",
                                   "4_parameter_hiba", "5_parameter_hiba", "", "REQUEST_IN_USE"});
  std::string reports = ReadFile(record);
  EXPECT_TRUE(reports == sent + inUse || reports == inUse + sent) << reports;

  std::vector<std::string> screen = refused.screen();
  EXPECT_EQ(Count(screen, kInUse), 1) << refused.output();
  EXPECT_EQ(CountStartingWith(screen, "Betöltve: "), 0) << refused.output();
  EXPECT_EQ(CountStartingWith(screen, kConnecting), 0) << refused.output();
  EXPECT_EQ(Count(screen, "Tobrinnak DDE Uzenet: " + refusedJob +
                              " 2_parameter_hiba manageInvoice 4_parameter_hiba "
                              "5_parameter_hiba  REQUEST_IN_USE"),
            1)
      << refused.output();
  ExpectLogFileEndsWithReport(refused);
  ExpectLogFileEndsWithReport(sender);

  // The answer file holds the service's answer to the one request, and the
  // run left nothing else beside the request.
  std::string answerFile = first.answerFile("manageInvoice", "3.0");
  EXPECT_EQ(XmlDocument::loadFile(answerFile).toUtf8(),
            XmlDocument::parseUtf8(nav.requests().front().answer).toUtf8());
  int beside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(first.folder() + "requests")) {
    if (entry.path().filename().string().starts_with("manageInvoice_3.0")) ++beside;
  }
  EXPECT_EQ(beside, 2);
}

INSTANTIATE_TEST_SUITE_P(Runs, RequestLockTest,
                         testing::Values(LockCase{"StartedTogether", false},
                                         LockCase{"SecondStartsWhileTheFirstSends", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
