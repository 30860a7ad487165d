#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/JobState.h"
#include "core/Log.h"
#include "hostlink/DdeClient.h"
#include "hostlink/HostLink.h"
#include "support/BusTestSupport.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace {

using namespace std::string_literals;

// Log texts for the link's steps, trailing blank included; they are compared exactly with what
// Messages returns.
const std::string kSending = "Teljesített feladat küldése a Tobrin progamnak... ";
const std::string kSent =
    "Teljesített feladat elküldve a Tobrin progamnak. Várakozás a válaszra... ";
const std::string kNotSent = "A teljesített feladatot nem sikerült elküldeni a Tobrin progamnak. ";

// The log text for a host reply, with the reply's message in double quotes.
std::string Answer(const std::string& message) {
  return "A Tobrin progam válasza: \"" + message + "\" ";
}

// The test program is the one the host answers: its DDE service is
// "hostlink_test", after its executable.
class HostLinkTest : public testing::Test {
 protected:
  // Each test gets a fresh link and the job id "JOB-1", against which replies are matched.
  void SetUp() override {
    link = std::make_unique<HostLink>();
    job.NAVExeParameter1 = "JOB-1";
    ListenAsTheWindow();
  }

  // Takes the link's replies as the window does.
  void ListenAsTheWindow() {
    // armed counts the replies accepted by KaptottDDEUzenetFeldolgozo; the probe program starts
    // its close timer at that same point.
    QObject::connect(link.get(), &HostLink::replyReceived, [this](const HostReply& reply) {
      if (KaptottDDEUzenetFeldolgozo(reply, job, log)) ++armed;
    });
  }

  void TearDown() override {
    link.reset();
    EndInstances("Tobrin");
  }

  // The stand-in answering this test program.
  QStringList Host(QStringList arguments) {
    return arguments << "--answer-service"
                     << "hostlink_test"
                     << "--message"
                     << "Kész, köszönjük";
  }

  JobState job;
  Log log;
  int armed = 0;
  std::unique_ptr<HostLink> link;
  TempFolder folder;
};

TEST_F(HostLinkTest, TheHostReceivesTheReportByteForByteAndItsPermissionIsTaken) {
  // The service is named after the test executable.
  ASSERT_EQ(HostLink::ownDdeServiceName(), "hostlink_test");
  std::string record = folder.file("reports");
  TobrinErpProcess host(Host({"--record", QString::fromStdString(record)}));

  // The link's code page is UTF-8 here, so é goes out as C3 A9 in the recorded block.
  link->TobrinnakDDEUzenet({"JOB-1", "ok", "manageInvoice", "tr é", "", "", ""}, log);
  std::string first =
      "PrgParam1=JOB-1\r\nKommVegrehajtva=OK\r\nVisszakapottAzonosito1=manageInvoice\r\n"
      "VisszakapottErtek1=tr \xC3\xA9\r\nVisszakapottAzonosito2=\r\nVisszakapottErtek2=\r\n"
      "VisszakapottHibauzenet=\r\n\0"s;
  // Three log lines are expected: sending, sent and the host's answer.
  ASSERT_TRUE(SpinUntil([&] { return log.lines().size() == 3; })) << host.errors();
  EXPECT_EQ(ReadFile(record), first);
  EXPECT_EQ(Messages(log), (std::vector<std::string>{kSending, kSent, Answer("Kész, köszönjük")}));
  EXPECT_TRUE(job.KuldesSikeresVolt);
  EXPECT_EQ(armed, 1);
  EXPECT_TRUE(host.output().starts_with("PrgParam1=JOB-1\nKommVegrehajtva=OK\n"));

  // The conversation stays open: a second report goes the same way, and the
  // echo of its empty PrgParam1 is not this job's reply.
  link->TobrinnakDDEUzenet(Report{}, log);
  std::string bare =
      "PrgParam1=\r\nKommVegrehajtva=\r\nVisszakapottAzonosito1=\r\nVisszakapottErtek1=\r\n"
      "VisszakapottAzonosito2=\r\nVisszakapottErtek2=\r\nVisszakapottHibauzenet=\r\n\0"s;
  // The second block is appended to the same record file after the first.
  EXPECT_TRUE(SpinUntil([&] { return ReadFile(record).size() == first.size() + bare.size(); }));
  EXPECT_EQ(ReadFile(record), first + bare);
  // Gives any reply to the second report time to arrive. Only its sending and sent lines are
  // added, and the flag and the count stay as the first reply left them.
  Spin(200ms);
  EXPECT_EQ(log.lines().size(), 5u);
  EXPECT_TRUE(job.KuldesSikeresVolt);
  EXPECT_EQ(armed, 1);
}

// A report of megabytes goes whole; one past what D-Bus carries in one
// message is not sent, and the log does not claim it was.
TEST_F(HostLinkTest, AReportOfMegabytesGoesWholeAndOneTooLargeForTheBusIsNotClaimedSent) {
  std::string record = folder.file("reports");
  TobrinErpProcess host(Host({"--record", QString::fromStdString(record), "--reply", "none"}));
  // 20 MiB of 'x' goes out in a single report and must arrive whole.
  const std::string message(20 << 20, 'x');
  link->TobrinnakDDEUzenet({"JOB-1", "ERROR", "manageInvoice", message, "", "", ""}, log);
  std::string expected = "PrgParam1=JOB-1\r\nKommVegrehajtva=ERROR\r\n"
                         "VisszakapottAzonosito1=manageInvoice\r\nVisszakapottErtek1=" +
                         message +
                         "\r\nVisszakapottAzonosito2=\r\nVisszakapottErtek2=\r\n"
                         "VisszakapottHibauzenet=\r\n\0"s;
  // Polls until the host's record reaches the full size.
  ASSERT_TRUE(SpinUntil([&] { return ReadFile(record).size() == expected.size(); }))
      << host.errors();
  // EXPECT_TRUE around == keeps a mismatch from printing 20 MiB.
  EXPECT_TRUE(ReadFile(record) == expected);

  link->TobrinnakDDEUzenet({"JOB-1", "ERROR", "manageInvoice", std::string(65 << 20, 'x'), "",
                            "", ""},
                           log);
  // For the second report the log holds sending and then not sent; there is no answer line,
  // because the host was told not to reply.
  EXPECT_EQ(Messages(log), (std::vector<std::string>{kSending, kSent, kSending, kNotSent}));
}

TEST_F(HostLinkTest, NeverWaitsForTheHostsAcknowledgement) {
  TobrinErpProcess host(Host({"--reply", "none"}));
  link->TobrinnakDDEUzenet(Report{}, log);
  // The first report opens the conversation, so the next send goes straight to the host once it is
  // stopped.
  ASSERT_TRUE(link->isLinkOpen());

  ::kill(static_cast<pid_t>(host.pid()), SIGSTOP);
  // The stopped host cannot handle the call; the link must still return at once and log the report
  // as sent.
  auto start = std::chrono::steady_clock::now();
  link->TobrinnakDDEUzenet(Report{}, log);
  auto took = std::chrono::steady_clock::now() - start;
  ::kill(static_cast<pid_t>(host.pid()), SIGCONT);
  // Waiting would mean the call's full timeout of 25 s.
  EXPECT_LT(took, 1s);
  EXPECT_EQ(Messages(log), (std::vector<std::string>{kSending, kSent, kSending, kSent}));
}

// One kind of host reply and what it should lead to.
struct HostReplyCase {
  const char* what;
  QStringList arguments;
  std::vector<std::string> answers;  // the messages logged after the report
  // The expected KuldesSikeresVolt after the run.
  bool flag;
  // How many replies KaptottDDEUzenetFeldolgozo accepted.
  int armed;
};

TEST_F(HostLinkTest, EveryKindOfReplyOverTheBus) {
  // Only a clean "PrgBezarodhat=1" allows closing; a blank before the 1 logs an empty message and
  // does not allow it. A reply for another id, or for the id in another case, is ignored and
  // nothing is logged, while field names are read in any case. With two replies both are logged
  // and the later one sets the flag, but an earlier permission stays counted in armed.
  const HostReplyCase cases[] = {
      {"permission", {}, {"Kész, köszönjük"}, true, 1},
      {"refusal", {"--reply", "refuse"}, {"Kész, köszönjük"}, false, 0},
      {"another job's id", {"--reply", "wrong-id"}, {}, false, 0},
      {"no reply", {"--reply", "none"}, {}, false, 0},
      {"names in upper case", {"--name-case", "upper"}, {"Kész, köszönjük"}, true, 1},
      {"names in lower case", {"--name-case", "lower"}, {"Kész, köszönjük"}, true, 1},
      {"a blank before the 1",
       {"--reply-text", "PrgParam1={id}\\nPrgBezarodhat= 1"},
       {""},
       false,
       0},
      {"the id in another case",
       {"--reply-text", "PrgParam1=job-1\r\nPrgBezarodhat=1\r\n"},
       {},
       false,
       0},
      {"permission, then refusal",
       {"--reply", "allow,refuse", "--delay-ms", "0,100"},
       {"Kész, köszönjük", "Kész, köszönjük"},
       false,
       1},
      {"late permission after a refusal",
       {"--reply", "refuse,allow", "--delay-ms", "0,100"},
       {"Kész, köszönjük", "Kész, köszönjük"},
       true,
       1},
  };
  for (const HostReplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with a cleared log, count and flag, and a new link.
    log.clear();
    armed = 0;
    job.KuldesSikeresVolt = false;
    link.reset();
    link = std::make_unique<HostLink>();
    ListenAsTheWindow();
    {
      TobrinErpProcess host(Host(QStringList(c.arguments) << "--once"));
      link->TobrinnakDDEUzenet({"JOB-1", "ok", "", "", "", "", ""}, log);
      // The host acknowledges each answer after this side has taken it in.
      EXPECT_TRUE(host.waitForExit()) << host.errors();
    }
    // Sending and sent always come first, then one answer line for each reply the host gave.
    std::vector<std::string> expected{kSending, kSent};
    for (const std::string& message : c.answers) expected.push_back(Answer(message));
    EXPECT_EQ(Messages(log), expected);
    EXPECT_EQ(job.KuldesSikeresVolt, c.flag);
    EXPECT_EQ(armed, c.armed);
  }
}

TEST_F(HostLinkTest, StartsTheHostOnceWhenItIsNotRunning) {
  std::string starts = folder.file("starts");
  std::string record = folder.file("reports");
  folder.write("bin/TobrinErp", "#!/bin/sh\necho started >> '" + starts + "'\nexec '" +
                                    TobrinErpPath() + "' --record '" + record +
                                    "' --answer-service hostlink_test >/dev/null 2>&1\n");
  std::filesystem::permissions(folder.file("bin/TobrinErp"), std::filesystem::perms::owner_all);
  std::string path = getenv("PATH");
  setenv("PATH", (folder.file("bin") + ":" + path).c_str(), 1);

  // No host is running, so the link starts TobrinErp from PATH and waits for its service before it
  // sends.
  link->TobrinnakDDEUzenet({"JOB-1", "ok", "", "", "", "", ""}, log);
  // PATH is set back right after the call, so the host must have been started within it.
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(link->isLinkOpen());
  EXPECT_TRUE(SpinUntil([&] { return job.KuldesSikeresVolt; }));
  EXPECT_TRUE(ReadFile(record).starts_with("PrgParam1=JOB-1\r\nKommVegrehajtva=OK\r\n"));
  // The host was started exactly once.
  EXPECT_EQ(ReadFile(starts), "started\n");
  EXPECT_EQ(Messages(log),
            (std::vector<std::string>{kSending, kSent,
                                      Answer("A feladat feldolgozása rendben megtörtént.")}));
}

TEST_F(HostLinkTest, WithoutAHostTheLogSaysTheReportWasNotSent) {
  // One way of having no usable host.
  struct Setup {
    const char* what;
    std::string script;  // the TobrinErp on PATH, if any
    bool executable;
  };
  // The setups are no script at all, a script without execute permission, one that exits at once,
  // and one that serves only the topic "Masik" and ends after 3 s idle.
  const Setup setups[] = {
      {"nothing to start", "", false},
      {"not executable", "#!/bin/sh\nexit 0\n", false},
      {"starts but never serves", "#!/bin/sh\nexit 0\n", true},
      {"serves another topic",
       "#!/bin/sh\nexec '" + TobrinErpPath() + "' --topic Masik --idle-exit-ms 3000 2>/dev/null\n",
       true},
  };
  std::string path = getenv("PATH");
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.what);
    TempFolder bin;
    if (!setup.script.empty()) bin.write("TobrinErp", setup.script);
    if (setup.executable) {
      std::filesystem::permissions(bin.file("TobrinErp"), std::filesystem::perms::owner_all);
    }
    // PATH holds only this folder and the system folders, so no other TobrinErp is found.
    setenv("PATH", (bin.path() + ":/usr/bin:/bin").c_str(), 1);
    log.clear();
    link.reset();
    link = std::make_unique<HostLink>();
    ListenAsTheWindow();

    auto start = std::chrono::steady_clock::now();
    link->TobrinnakDDEUzenet({"JOB-1", "ok", "", "", "", "", ""}, log);
    // Each failed attempt must give up within 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // After a failure the link keeps no conversation.
    EXPECT_FALSE(link->isLinkOpen());
    EXPECT_EQ(Messages(log), (std::vector<std::string>{kSending, kNotSent}));
    EndInstances("Tobrin");
  }
  setenv("PATH", path.c_str(), 1);
  // In no setup was a reply taken.
  EXPECT_FALSE(job.KuldesSikeresVolt);
  EXPECT_EQ(armed, 0);
}

TEST_F(HostLinkTest, AReplyTooLargeToReadIsAcknowledgedAndOnlyLogged) {
  // The test acts as the host and talks to its own link through its service and topic.
  std::optional<DdeConversation> self = DdeConnect("hostlink_test", HostLink::kTopic);
  ASSERT_TRUE(self);
  const std::string reply = "PrgParam1=JOB-1\r\nPrgUzenet=Kész\r\nPrgBezarodhat=1\r\n"s + '\0';
  // The largest block that is read: empty lines in front of the reply.
  const std::string largest = std::string((1u << 20) - reply.size(), '\n') + reply;
  // The block is exactly 1 MiB, the most that is still read.
  ASSERT_EQ(largest.size(), 1u << 20);
  // The empty lines in front of the reply are skipped, so the reply still counts and allows
  // closing.
  EXPECT_EQ(self->execute(largest), true);
  EXPECT_EQ(Messages(log), std::vector<std::string>{Answer("Kész")});
  EXPECT_TRUE(job.KuldesSikeresVolt);

  log.clear();
  job.KuldesSikeresVolt = false;
  // "=\n" puts the block two bytes over, at 1048578 bytes. It is still answered true, but only its
  // size is logged and the flag stays unset.
  EXPECT_EQ(self->execute("=\n" + largest), true);
  EXPECT_EQ(Messages(log),
            std::vector<std::string>{
                "A Tobrin progam túl nagy válaszát (1048578 bájt) a program nem olvasta be. "});
  EXPECT_FALSE(job.KuldesSikeresVolt);
  // armed is still 1, from the earlier accepted reply.
  EXPECT_EQ(armed, 1);
}

TEST_F(HostLinkTest, TakesARepliesSentFromTheShell) {
  // Sends a block straight from gdbus to the link's Execute, with the topic in lower case.
  auto execute = [&](const std::string& block) {
    return Gdbus({"call", "--session", "--dest", QString::fromStdString(link->busName()),
                  "--object-path", "/dde", "--method", "dde.Conversation.Execute",
                  "ddeserverconvnavszamla", GdbusBytes(block)});
  };
  // A UTF-8 reply, with é written as C3 A9.
  std::string reply = "PrgParam1=JOB-1\r\nPrgUzenet=K\xC3\xA9sz\r\nPrgBezarodhat=1\r\n\0"s;

  // Before the window exists there is nobody to take a reply: it is
  // acknowledged and dropped.
  link.reset();
  link = std::make_unique<HostLink>();
  // The link answers true, but no listener is connected yet, so nothing is logged.
  EXPECT_EQ(execute(reply), "(true,)\n");
  ListenAsTheWindow();
  // Once the listener is connected, the same reply is logged and allows closing.
  EXPECT_EQ(execute(reply), "(true,)\n");
  EXPECT_EQ(Messages(log), std::vector<std::string>{Answer("Kész")});
  EXPECT_TRUE(job.KuldesSikeresVolt);
  EXPECT_EQ(armed, 1);

  // In a single-byte code page the same reply is written in that page.
  link->setCodePage(CodePage("CP1250"));
  // In CP1250, 0xF5 is ő and 0xF6 is ö. This reply has no PrgBezarodhat, so the flag the previous
  // reply set goes back to false.
  EXPECT_EQ(execute("PrgParam1=JOB-1\nPrgUzenet=\xF5r\xF6m\0"s), "(true,)\n");
  EXPECT_EQ(Messages(log).back(), Answer("őröm"));
  EXPECT_FALSE(job.KuldesSikeresVolt);

  // Data that cannot be read is not processed, and nothing happens.
  link->setCodePage(CodePage("NO-SUCH-CODE-PAGE"));
  // With an unknown code page the block cannot be converted, so Execute answers false and the log
  // keeps its two lines.
  EXPECT_EQ(execute(reply), "(false,)\n");
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_FALSE(job.KuldesSikeresVolt);
}

}  // namespace
