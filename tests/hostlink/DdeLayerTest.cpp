#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDBusConnection>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "hostlink/DdeClient.h"
#include "hostlink/DdeError.h"
#include "hostlink/DdeServer.h"
#include "hostlink/ProgramStarter.h"
#include "support/BusTestSupport.h"
#include "support/TempFolder.h"

namespace {

using namespace std::string_literals;

// The topic as the host writes it; the server matches it without regard to case, as the upper- and
// lower-case Connect calls below show.
const QString kTopic = QStringLiteral("DdeServerConvNAVSzamla");

// Builds the gdbus arguments for one method of the dde.Conversation interface at object /dde on
// the given bus name; callers append the method's own arguments with <<.
QStringList Call(const std::string& busName, const QString& method) {
  return {"call",          "--session", "--dest",   QString::fromStdString(busName),
          "--object-path", "/dde",      "--method", "dde.Conversation." + method};
}

TEST(DdeServer, AnswersOtherProgramsOnItsTopicOnly) {
  std::vector<std::string> received;
  DdeServer server("Proba Szerver");
  server.addTopic("DdeServerConvNAVSzamla", [&](const std::string& block) {
    // A handler that throws makes Execute answer false, as the "fail" block below checks, and that
    // block is not recorded.
    if (block == "fail") throw std::runtime_error("unreadable");
    received.push_back(block);
  });
  // The bus name is "dde.", then the service in lower case with its blank turned into an
  // underscore, then "p" and the process id, for example "dde.proba_szerver.p1234".
  ASSERT_EQ(server.busName(), "dde.proba_szerver.p" + std::to_string(getpid()));

  // gdbus prints the reply tuple, so a true result reads "(true,)\n".
  EXPECT_EQ(Gdbus(Call(server.busName(), "Connect") << kTopic), "(true,)\n");
  EXPECT_EQ(Gdbus(Call(server.busName(), "Connect") << "DDESERVERCONVNAVSZAMLA"), "(true,)\n");
  EXPECT_EQ(Gdbus(Call(server.busName(), "Connect") << "OtherTopic"), "(false,)\n");

  // The block reaches the handler whole; cutting it at the zero byte is the
  // reader's part.
  std::string block = "PrgParam1=1\r\nPrgUzenet=\xE9\r\n\0rest"s;
  EXPECT_EQ(
      Gdbus(Call(server.busName(), "Execute") << "ddeserverconvnavszamla" << GdbusBytes(block)),
      "(true,)\n");
  // An empty block is still delivered to the handler; it becomes the second entry of received.
  EXPECT_EQ(Gdbus(Call(server.busName(), "Execute") << kTopic << GdbusBytes("")), "(true,)\n");
  EXPECT_EQ(Gdbus(Call(server.busName(), "Execute") << "OtherTopic" << GdbusBytes("x")),
            "(false,)\n");
  // The handler throws on this block, so the call answers false and nothing is recorded.
  EXPECT_EQ(Gdbus(Call(server.busName(), "Execute") << kTopic << GdbusBytes("fail")), "(false,)\n");
  // Only the two accepted blocks arrive, in call order; the OtherTopic block never reached the
  // handler.
  EXPECT_EQ(received, (std::vector<std::string>{block, ""}));

  // An item nothing fills is the empty text: just the zero byte.
  EXPECT_EQ(Gdbus(Call(server.busName(), "Request") << kTopic << "DdeServerItemNAVSzamla"),
            "(b'',)\n");
  // A Request on a topic the server does not serve gets a D-Bus error rather than a reply tuple,
  // so the gdbus output contains "Error".
  EXPECT_NE(Gdbus(Call(server.busName(), "Request") << "OtherTopic"
                                                    << "x")
                .find("Error"),
            std::string::npos);
}

TEST(DdeServer, WithdrawsItsNameWhenItGoes) {
  std::string name;
  {
    DdeServer server("Orvento");
    name = server.busName();
    // DdeInstances lists the bus names currently owned for a service; the name is given here in
    // lower case and still finds the server created as "Orvento".
    EXPECT_EQ(DdeInstances("orvento"), std::vector<std::string>{name});
  }
  // The name is released when the server is destroyed; the listing is polled until it is empty,
  // because the bus sees the release only after a while.
  EXPECT_TRUE(SpinUntil([] { return DdeInstances("orvento").empty(); }));
}

TEST(DdeServer, FailsWithTheDdeErrorTextWhenTheNameIsRefusedOrThereIsNoBus) {
  DdeServer first("Orvento");
  // A second, separately named connection to the same session bus is a different owner. The twin
  // would have the same per-process bus name as first, so the bus refuses it.
  QDBusConnection second =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second connection");
  ASSERT_TRUE(second.isConnected());
  try {
    DdeServer twin("Orvento", second);
    FAIL() << "the bus gave the name twice";
  } catch (const DdeError& error) {
    // A refused name becomes DDE error 0x400F; the text has two blanks before the parenthesis, as
    // DdeErrorText writes it.
    EXPECT_STREQ(error.what(), "An error returned from DDE  ($0400F)");
  }
  // Qt keeps a named connection until it is disconnected by that name.
  QDBusConnection::disconnectFromBus("second connection");

  // A bus address at a path that does not exist, so this connection never opens.
  QDBusConnection none = QDBusConnection::connectToBus(
      QStringLiteral("unix:path=/nonexistent/orvento-test-bus"), "no bus");
  try {
    DdeServer lonely("Orvento", none);
    FAIL() << "a server without a bus";
  } catch (const DdeError& error) {
    // Without a bus the server fails with 0x400A, conversation not established.
    EXPECT_STREQ(error.what(), "DDE Error - conversation not established ($0400A)");
  }
  QDBusConnection::disconnectFromBus("no bus");
}

TEST(DdeClient, ConnectsToTheInstancesThatAcceptTheTopicInProcessIdOrder) {
  TempFolder folder;
  std::vector<std::unique_ptr<TobrinErpProcess>> instances;
  for (int i = 0; i < 3; ++i) {
    QStringList arguments{
        "--service", "Tobrin",   "--reply",
        "none",      "--record", QString::fromStdString(folder.file("record" + std::to_string(i)))};
    if (i == 1)
      arguments << "--topic"
                << "Other";
    instances.push_back(std::make_unique<TobrinErpProcess>(arguments));
  }
  std::vector<qint64> pids;
  for (auto& instance : instances) pids.push_back(instance->pid());

  std::vector<std::string> all;
  // The expected bus name of each instance, in the order they were started.
  for (qint64 pid : pids) all.push_back(DdeBusName("Tobrin", pid));
  std::vector<std::string> sorted = all;
  // Sorting shortest first and then by text puts the names in numeric process-id order, since all
  // share one prefix; for example "...p999" comes before "...p1000".
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  // DdeInstances matches the service name whatever its case.
  EXPECT_EQ(DdeInstances("TOBRIN"), sorted);

  // The instances that accept the main topic are all but index 1, kept in process-id order.
  std::vector<std::string> accepting;
  for (const std::string& name : sorted) {
    if (name != all[1]) accepting.push_back(name);
  }
  std::vector<std::string> listed;
  // DdeConnectList returns one conversation for each instance that accepted the topic, in that
  // same order; both names are given in lower case here.
  for (const DdeConversation& c : DdeConnectList("tobrin", "ddeserverconvnavszamla")) {
    listed.push_back(c.busName());
  }
  EXPECT_EQ(listed, accepting);

  // DdeConnect takes the first accepting instance in that order.
  std::optional<DdeConversation> conversation = DdeConnect("Tobrin", "DdeServerConvNAVSzamla");
  ASSERT_TRUE(conversation);
  EXPECT_EQ(conversation->busName(), accepting.front());

  std::optional<DdeConversation> other = DdeConnect("Tobrin", "Other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->busName(), all[1]);
  // An empty service name searches the instances of every service; here only the one serving
  // "Other" accepts.
  std::optional<DdeConversation> wildcard = DdeConnect("", "Other");
  ASSERT_TRUE(wildcard);
  EXPECT_EQ(wildcard->busName(), all[1]);

  // When no instance accepts the topic, or the service has no instances, the result is an empty
  // optional or an empty list.
  EXPECT_FALSE(DdeConnect("Tobrin", "NoSuchTopic"));
  EXPECT_FALSE(DdeConnect("Nobody", "DdeServerConvNAVSzamla"));
  EXPECT_TRUE(DdeConnectList("Nobody", "DdeServerConvNAVSzamla").empty());

  // The execute block arrives byte for byte, zero byte and all.
  std::string block = "PrgParam1=1\r\nKommVegrehajtva=OK\r\n\0"s;
  EXPECT_EQ(conversation->execute(block), true);
  // A conversation built directly on a topic this instance does not serve fails only at Execute,
  // and it answers false rather than throwing.
  DdeConversation wrongTopic(QDBusConnection::sessionBus(), accepting.front(), "Other");
  EXPECT_EQ(wrongTopic.execute("x"s), false);
  // executeAsync reports only that the call went out, so the record file is polled until both
  // copies of the block are in it.
  EXPECT_TRUE(conversation->executeAsync(block));
  // Finds which of the started instances took the conversation, so that its record file can be
  // read.
  std::size_t first = std::find(all.begin(), all.end(), accepting.front()) - all.begin();
  std::string record = folder.file("record" + std::to_string(first));
  EXPECT_TRUE(SpinUntil([&] { return ReadFile(record).size() == 2 * block.size(); }));
  EXPECT_EQ(ReadFile(record), block + block);
  // An item that nothing fills comes back as a single zero byte.
  EXPECT_EQ(conversation->request("DdeServerItemNAVSzamla"), "\0"s);

  // After disconnect, executeAsync gives false and execute gives an empty optional; "not sent" is
  // thus kept apart from a false answer.
  conversation->disconnect();
  EXPECT_FALSE(conversation->executeAsync(block));
  EXPECT_EQ(conversation->execute(block), std::nullopt);
}

TEST(DdeClient, SkipsAnInstanceThatDoesNotAnswerInTime) {
  // A hung instance (here: stopped) costs one short timeout, and the next
  // instance takes the conversation.
  TobrinErpProcess hung({"--reply", "none"});
  TobrinErpProcess alive({"--reply", "none"});
  ::kill(static_cast<pid_t>(hung.pid()), SIGSTOP);
  // The stopped instance gets the Connect call but cannot answer. With 300 ms allowed for each
  // instance, the listing must finish well under 1.5 s.
  auto start = std::chrono::steady_clock::now();
  std::vector<DdeConversation> list =
      DdeConnectList("Tobrin", "DdeServerConvNAVSzamla", QDBusConnection::sessionBus(), 300ms);
  auto took = std::chrono::steady_clock::now() - start;
  ::kill(static_cast<pid_t>(hung.pid()), SIGCONT);
  // Only the live instance is listed; the stopped one is left out and does not make the whole
  // listing fail.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().busName(), DdeBusName("Tobrin", alive.pid()));
  EXPECT_LT(took, 1500ms);
}

TEST(StartProgram, StartsFromPathAndWaitsForTheServiceToAppear) {
  TempFolder folder;
  std::string starts = folder.file("starts");
  folder.write("bin/SlowHost", "#!/bin/sh\necho started >> '" + starts + "'\nsleep 0.3\nexec '" +
                                   TobrinErpPath() +
                                   "' --service SlowHost --reply none >/dev/null 2>&1\n");
  // QuickExit can run and ends at once; NotExecutable has the same script but never gets execute
  // permission.
  folder.write("bin/QuickExit", "#!/bin/sh\nexit 0\n");
  folder.write("bin/NotExecutable", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(folder.file("bin/SlowHost"), std::filesystem::perms::owner_all);
  std::filesystem::permissions(folder.file("bin/QuickExit"), std::filesystem::perms::owner_all);
  std::string path = getenv("PATH");
  // The test folder goes first on PATH, so these scripts are found before any program with the
  // same name.
  setenv("PATH", (folder.file("bin") + ":" + path).c_str(), 1);

  // FindProgram gives the full path found on PATH.
  EXPECT_EQ(FindProgram("SlowHost"), folder.file("bin/SlowHost"));
  // The program is looked up by the first word of the command line.
  EXPECT_TRUE(StartProgram("SlowHost --ignored-argument"));
  EXPECT_EQ(DdeInstances("SlowHost").size(), 1u) << "returned before the service appeared";
  // The script ran exactly once.
  EXPECT_EQ(ReadFile(starts), "started\n");

  // A program that ends without serving anything was still started, and the
  // call does not wait out its 5 s for it.
  auto start = std::chrono::steady_clock::now();
  // A program that exits without ever serving still counts as started, and the call stops waiting
  // once it has exited.
  EXPECT_TRUE(StartProgram("QuickExit"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  // A program that cannot run, one that is not found, and an empty command line each give false.
  EXPECT_FALSE(StartProgram("NotExecutable"));
  EXPECT_FALSE(StartProgram("NoSuchProgramAnywhere"));
  EXPECT_FALSE(StartProgram(""));
  setenv("PATH", path.c_str(), 1);
  EndInstances("SlowHost");
}

}  // namespace
