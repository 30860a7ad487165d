// Whole runs against the host stand-in's ways of answering: who closes the
// program and when, a host that must be started first or cannot be, and
// two runs at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "NavMock.h"
#include "ProgramRun.h"
#include "support/BusTestSupport.h"
#include "support/TempFolder.h"

namespace {

constexpr const char* kTransactionId = "E2ETRANZAKCIO042";
constexpr const char* kReplyStart = "A Tobrin progam válasza: \"";

class HostReplyTest : public testing::Test {
 protected:
  HostReplyTest() : nav_(navOptions()) {}

  static navmock::Options navOptions() {
    navmock::Options options;
    options.transactionId = kTransactionId;
    return options;
  }

  // The host stand-in, recording every report it receives.
  std::unique_ptr<TobrinErpProcess> startHost(QStringList options) {
    options << "--record" << QString::fromStdString(record());
    return std::make_unique<TobrinErpProcess>(options);
  }

  // A manageInvoice run, the way the host starts it.
  void start(ProgramRun& run, const std::string& job = kJob,
             const std::map<std::string, std::string>& environment = {}) {
    run.start({job, "manageInvoice", run.request("manageInvoice", "3.0"), kInvoice},
              {nav_.port(), nav_.caFile()}, environment);
  }

  static std::string report(const std::string& job) {
    return ReportBlock({job, "OK", "manageInvoice", kTransactionId, kInvoice, kInvoice, ""});
  }

  std::string record() const { return scratch_.file("reports"); }
  // An empty folder, as PATH where the host's program is not.
  std::string emptyFolder() const {
    std::filesystem::create_directories(scratch_.file("empty"));
    return scratch_.file("empty");
  }

  navmock::NavMock nav_;
  TempFolder scratch_;
};

// Nobody serves the host's service and its program is nowhere to be found:
// the report goes nowhere, and the log says so; the run goes on and,
// headless, ends by itself.
TEST_F(HostReplyTest, HostAbsentAndNotStartable) {
  ProgramRun run;
  auto started = std::chrono::steady_clock::now();
  start(run, kJob, {{"PATH", emptyFolder()}});

  ASSERT_TRUE(run.waitForLine(kNotComplete, 15s)) << run.output();
  ExpectLogFileEndsWithReport(run, false);
  EXPECT_EQ(Count(run.screen(), kReportSent), 0);
  EXPECT_EQ(CountStartingWith(run.screen(), kReplyStart), 0);
  EXPECT_TRUE(run.running());

  EXPECT_EQ(run.waitForExit(80s), 1) << run.output();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 60s);
  EXPECT_EQ(run.screen().back(), kNotComplete);
}

struct StartCase {
  const char* name;
  bool inProgramFolder;  // else on PATH
};

void PrintTo(const StartCase& start, std::ostream* out) { *out << start.name; }

class HostStartedOnDemandTest : public HostReplyTest,
                                public testing::WithParamInterface<StartCase> {};

// With no host serving, the program starts the host's program and reports
// to it; the host's program prints the report it received.
TEST_P(HostStartedOnDemandTest, ReceivesTheReportAndReplies) {
  ProgramRun run;
  std::string program = ORVENTO_BINARY_DIR "/tools/TobrinErp/TobrinErp";
  std::string path = emptyFolder();
  if (GetParam().inProgramFolder) {
    std::filesystem::copy_file(program, run.folder() + "TobrinErp");
  } else {
    path = std::filesystem::path(program).parent_path().string();
  }
  start(run, kJob, {{"PATH", path}});
  std::optional<int> status = run.waitForExit(15s);
  EndInstances("Tobrin");

  ASSERT_EQ(status, 0) << run.output();
  std::vector<std::string> output = Lines(run.output());
  EXPECT_EQ(Count(output, "KommVegrehajtva=OK"), 1) << run.output();
  EXPECT_EQ(Count(output, "VisszakapottErtek2=" + std::string(kInvoice)), 1);
  EXPECT_EQ(Count(run.screen(), kDefaultReply), 1);
  ExpectLogFileEndsWithReport(run);
}

INSTANTIATE_TEST_SUITE_P(Host, HostStartedOnDemandTest,
                         testing::Values(StartCase{"InProgramFolder", true},
                                         StartCase{"OnPath", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReplyCase {
  const char* name;
  QStringList hostOptions;
  const char* job;       // the 1st parameter
  const char* reported;  // the job identifier as reported and echoed
  // The reply lines the program logs ("" when it ignores the reply).
  std::vector<std::string> logged;
};

void PrintTo(const ReplyCase& reply, std::ostream* out) { *out << reply.name; }

// Replies that allow closing: the program closes 600 ms after the report,
// without ever finding the process incomplete.
class ClosingReplyTest : public HostReplyTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(ClosingReplyTest, ProgramCloses) {
  const ReplyCase& reply = GetParam();
  auto host = startHost(reply.hostOptions);
  ProgramRun run;
  start(run, reply.job);
  ASSERT_EQ(run.waitForExit(15s), 0) << run.output();

  EXPECT_EQ(ReadFile(record()), report(reply.reported));
  std::vector<std::string> screen = run.screen();
  int sent = IndexOf(screen, kReportSent);
  ASSERT_GE(sent, 0) << run.output();
  EXPECT_EQ(std::vector<std::string>(screen.begin() + sent + 1, screen.end()), [&] {
    std::vector<std::string> after = reply.logged;
    after.push_back(kClosing);
    return after;
  }()) << run.output();
  ExpectLogFileEndsWithReport(run);
}

const ReplyCase kClosingReplies[] = {
    {"NamesInLowerCase", {"--name-case", "lower"}, kJob, kJob, {kDefaultReply}},
    {"NamesInUpperCase", {"--name-case", "upper"}, kJob, kJob, {kDefaultReply}},
    {"WithoutMessage",
     {"--reply-text", "PrgParam1={id}\\r\\nPrgBezarodhat=1"},
     kJob,
     kJob,
     {"A Tobrin progam válasza: \"\" "}},
    // The host echoes the identifier as it was reported.
    {"IdentifierWithSpaces", {}, " MUNKA 17 ", "MUNKA_17", {kDefaultReply}},
    // A permission while the close timer runs does not restart it.
    {"PermissionWhileTimerRuns", {"--delay-ms", "300"}, kJob, kJob, {kDefaultReply}},
};

INSTANTIATE_TEST_SUITE_P(Replies, ClosingReplyTest, testing::ValuesIn(kClosingReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// Replies that do not allow closing, or belong to another run: the close
// timer finds the process incomplete and the program stays.
class StayingReplyTest : public HostReplyTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(StayingReplyTest, ProgramStays) {
  const ReplyCase& reply = GetParam();
  auto host = startHost(reply.hostOptions);
  ProgramRun run;
  start(run, reply.job);
  ASSERT_TRUE(run.waitForLine(kNotComplete, 15s)) << run.output();
  // Whatever could still close it has had its chance.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(run.running()) << run.output();
  run.stop();

  EXPECT_EQ(ReadFile(record()), report(reply.reported));
  std::vector<std::string> screen = run.screen();
  int sent = IndexOf(screen, kReportSent);
  ASSERT_GE(sent, 0) << run.output();
  std::vector<std::string> after(screen.begin() + sent + 1, screen.end());
  std::vector<std::string> expected = reply.logged;
  expected.push_back(kNotComplete);
  EXPECT_EQ(after, expected) << run.output();
  ExpectLogFileEndsWithReport(run);
}

const ReplyCase kStayingReplies[] = {
    {"AnotherIdentifier", {"--reply", "wrong-id"}, kJob, kJob, {}},
    {"IdentifierInOtherCase",
     {"--reply-text", "PrgParam1=munka-17\\r\\nPrgUzenet=x\\r\\nPrgBezarodhat=1"},
     kJob,
     kJob,
     {}},
    {"SecondIdentifierLineIgnored",
     {"--reply-text", "PrgParam1=MUNKA-1\\r\\nPrgParam1={id}\\r\\nPrgBezarodhat=1"},
     kJob,
     kJob,
     {}},
    {"SpaceBeforeOne",
     {"--reply-text", "PrgParam1={id}\\r\\nPrgUzenet=kész\\r\\nPrgBezarodhat= 1"},
     kJob,
     kJob,
     {"A Tobrin progam válasza: \"kész\" "}},
    {"Refused",
     {"--reply", "refuse", "--message", "Nem zárható be."},
     kJob,
     kJob,
     {"A Tobrin progam válasza: \"Nem zárható be.\" "}},
    {"RefusalAfterPermission",
     {"--reply", "allow,refuse", "--delay-ms", "0,300"},
     kJob,
     kJob,
     {kDefaultReply, kDefaultReply}},
};

INSTANTIATE_TEST_SUITE_P(Replies, StayingReplyTest, testing::ValuesIn(kStayingReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// A permission that comes after the close timer has found none arms it
// again, and the program closes after all.
TEST_F(HostReplyTest, LatePermissionClosesAfterAll) {
  auto host = startHost({"--delay-ms", "1500"});
  ProgramRun run;
  start(run);
  ASSERT_EQ(run.waitForExit(15s), 0) << run.output();

  EXPECT_EQ(ReadFile(record()), report(kJob));
  std::vector<std::string> screen = run.screen();
  int sent = IndexOf(screen, kReportSent);
  ASSERT_GE(sent, 0) << run.output();
  EXPECT_EQ(std::vector<std::string>(screen.begin() + sent + 1, screen.end()),
            (std::vector<std::string>{kNotComplete, kDefaultReply, kClosing}))
      << run.output();
  ExpectLogFileEndsWithReport(run);
}

// Two jobs of the host at once, each in its own program folder: the host
// answers every running program, and each takes only the reply to its own
// report.
TEST_F(HostReplyTest, TwoRunsAtOnceEachTakeTheirOwnReply) {
  auto host = startHost({});
  ProgramRun first;
  ProgramRun second;
  start(first, "MUNKA-1");
  start(second, "MUNKA-2");
  ASSERT_EQ(first.waitForExit(15s), 0) << first.output();
  ASSERT_EQ(second.waitForExit(15s), 0) << second.output();

  std::string reports = ReadFile(record());
  std::string one = report("MUNKA-1");
  std::string two = report("MUNKA-2");
  EXPECT_TRUE(reports == one + two || reports == two + one) << reports;
  for (ProgramRun* run : {&first, &second}) {
    std::vector<std::string> screen = run->screen();
    EXPECT_EQ(Count(screen, kDefaultReply), 1) << run->output();
    EXPECT_EQ(screen.back(), kClosing);
    ExpectLogFileEndsWithReport(*run);
  }
}

}  // namespace

// A start-up failure, headless: nobody could read a message box, so the
// failure goes to standard error and the program ends with status 1,
// without an exchange or a report.
TEST_F(HostReplyTest, StartUpFailureEndsTheRun) {
  auto host = startHost({});
  ProgramRun run;
  std::filesystem::resize_file(run.folder() + "Tobdef32.dll", 0);
  std::filesystem::resize_file(run.folder() + "Tobdef32.dll", 4096);
  start(run);
  EXPECT_EQ(run.waitForExit(10s), 1) << run.output();

  std::vector<std::string> output = Lines(run.output());
  EXPECT_EQ(Count(output,
                  "NAV - Online számla - kommunikációs folyamat: Unrecognized database "
                  "format '" +
                      run.folder() + "Tobdef32.dll'."),
            1)
      << run.output();
  EXPECT_EQ(CountStartingWith(run.screen(), "Tobrinnak DDE Uzenet: "), 0);
  EXPECT_EQ(ReadFile(record()), "");
}
