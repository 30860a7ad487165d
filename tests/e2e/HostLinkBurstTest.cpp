// A burst of large execute calls from another program on the session bus,
// after the report: the program reads and answers every one of them, answers
// Connect during and after the burst, and the host's permission that follows
// still closes it. The calls come from a connection of GLib's own D-Bus
// library, so that nothing of the program's D-Bus stack is on the sending
// side.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "NavMock.h"
#include "ProgramRun.h"
#include "support/BusTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, Unref>;

// A main context of the test's own, the thread's default while it lives, so
// that the answers to the calls arrive only when the test iterates it.
class OwnMainContext {
 public:
  OwnMainContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~OwnMainContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  OwnMainContext(const OwnMainContext&) = delete;
  OwnMainContext& operator=(const OwnMainContext&) = delete;

  // Iterates until `done` holds or `timeout` has passed; whether it holds.
  // `done` is asked at least every 20 ms.
  template <typename Done>
  bool runUntil(Done done, std::chrono::milliseconds timeout) {
    GSource* tick = g_timeout_source_new(20);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context_);
    auto deadline = Clock::now() + timeout;
    while (!done() && Clock::now() < deadline) g_main_context_iteration(context_, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    return done();
  }

 private:
  GMainContext* context_;
};

// A connection of its own to the session bus (the test's private one).
Connection SessionConnection() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) throw std::runtime_error(error->message);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (bus == nullptr) throw std::runtime_error(error->message);
  return Connection(bus);
}

// The answers to the calls of one kind, as they arrive.
struct Answers {
  int sent = 0;
  int answered = 0;
  int accepted = 0;  // answered true
  int failed = 0;    // a D-Bus error instead of an answer
  Clock::time_point lastAnswer;
  std::chrono::milliseconds slowest{0};
};

struct Call {
  Answers* answers;
  Clock::time_point sent;
};

void Answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  Answers& answers = *call->answers;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  ++answers.answered;
  answers.lastAnswer = Clock::now();
  answers.slowest = std::max(answers.slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  answers.lastAnswer - call->sent));
  if (reply == nullptr) {
    ++answers.failed;
    g_error_free(error);
    return;
  }
  gboolean value = FALSE;
  g_variant_get(reply, "(b)", &value);
  if (value) ++answers.accepted;
  g_variant_unref(reply);
}

constexpr int kCallTimeoutMs = 120'000;

void Execute(GDBusConnection* bus, const std::string& busName, const std::string& block,
             Answers& answers) {
  GVariant* data =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, block.data(), block.size(), sizeof(char));
  g_dbus_connection_call(bus, busName.c_str(), "/dde", "dde.Conversation", "Execute",
                         g_variant_new("(s@ay)", "DdeServerConvNAVSzamla", data),
                         G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                         Answered, new Call{&answers, Clock::now()});
  ++answers.sent;
}

void Connect(GDBusConnection* bus, const std::string& busName, Answers& answers) {
  g_dbus_connection_call(bus, busName.c_str(), "/dde", "dde.Conversation", "Connect",
                         g_variant_new("(s)", "DdeServerConvNAVSzamla"), G_VARIANT_TYPE("(b)"),
                         G_DBUS_CALL_FLAGS_NONE, 5'000, nullptr, Answered,
                         new Call{&answers, Clock::now()});
  ++answers.sent;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

struct BurstCase {
  const char* name;
  int calls;
  std::size_t bytes;  // of each block, under the 1 MiB that a reply may have
};

void PrintTo(const BurstCase& burst, std::ostream* out) { *out << burst.name; }

class HostLinkBurstTest : public testing::TestWithParam<BurstCase> {};

TEST_P(HostLinkBurstTest, EveryCallIsAnsweredAndThePermissionStillCloses) {
  const BurstCase& burst = GetParam();
  navmock::NavMock nav{navmock::Options{}};
  TempFolder hostFolder;
  TobrinErpProcess host(
      {"--reply", "none", "--record", QString::fromStdString(hostFolder.file("reports"))});
  ProgramRun run;
  run.start({kJob, "manageInvoice", run.request("manageInvoice", "3.0"), kInvoice},
            {nav.port(), nav.caFile()});
  ASSERT_TRUE(run.waitForLine(kReportSent, 15s)) << run.output();
  const std::string busName = "dde.orvento.p" + std::to_string(run.pid());

  OwnMainContext context;
  Connection sender = SessionConnection();
  Connection prober = SessionConnection();

  // Junk without a line break: each block is read whole, in vain, for the
  // names of a reply, and leaves no trace.
  std::string block(burst.bytes - 1, 'x');
  block += '\0';

  Answers executes;
  Answers connectsDuring;
  auto started = Clock::now();
  for (int i = 0; i < burst.calls; ++i) Execute(sender.get(), busName, block, executes);
  // Connect every 100 ms while the burst is being answered.
  auto nextConnect = Clock::now();
  bool burstAnswered = context.runUntil(
      [&] {
        if (Clock::now() >= nextConnect && executes.answered < executes.sent) {
          Connect(prober.get(), busName, connectsDuring);
          nextConnect += 100ms;
        }
        return executes.answered == executes.sent;
      },
      90s);
  context.runUntil([&] { return connectsDuring.answered == connectsDuring.sent; }, 10s);
  const auto burstTime = executes.lastAnswer - started;

  Answers connectAfter;
  Connect(prober.get(), busName, connectAfter);
  EXPECT_TRUE(context.runUntil([&] { return connectAfter.answered == 1; }, 10s));

  Answers permission;
  Execute(sender.get(), busName,
          std::string("PrgParam1=") + kJob + "\r\nPrgUzenet=Rendben.\r\nPrgBezarodhat=1\r\n" + '\0',
          permission);
  EXPECT_TRUE(context.runUntil([&] { return permission.answered == 1; }, 10s));

  std::cout << burst.calls << " calls of " << burst.bytes << " bytes answered in "
            << Seconds(burstTime) << " s (slowest " << executes.slowest.count() << " ms); "
            << connectsDuring.accepted << " of " << connectsDuring.sent
            << " Connect calls answered during the burst (slowest "
            << connectsDuring.slowest.count() << " ms), the one after in "
            << connectAfter.slowest.count() << " ms" << std::endl;

  ASSERT_TRUE(burstAnswered) << executes.answered << " of " << executes.sent << " answered\n"
                             << run.output();
  EXPECT_EQ(executes.accepted, burst.calls) << executes.failed << " failed";
  EXPECT_GT(connectsDuring.sent, 0);
  EXPECT_EQ(connectsDuring.accepted, connectsDuring.sent);
  EXPECT_EQ(connectAfter.accepted, 1);
  EXPECT_EQ(permission.accepted, 1);

  EXPECT_EQ(run.waitForExit(15s), 0) << run.output();
  EXPECT_EQ(run.output().find("QSocketNotifier"), std::string::npos) << run.output();
  std::vector<std::string> screen = run.screen();
  EXPECT_EQ(Count(screen, "A Tobrin progam válasza: \"Rendben.\" "), 1) << run.output();
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.back(), kClosing);
}

INSTANTIATE_TEST_SUITE_P(Bursts, HostLinkBurstTest,
                         testing::Values(BurstCase{"ThousandOf100KB", 1000, 100'000},
                                         BurstCase{"HundredFiftyOf1MB", 150, 1'000'000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
