/*
 * Sets up the host link tests: a global gtest environment starts a private dbus-daemon, points the
 * session bus address at it and creates a QCoreApplication before any test runs. SpinUntil waits
 * while pumping Qt events, and ChildProgram runs a program and collects its output.
 * TobrinErpProcess builds on ChildProgram and waits until a DDE instance whose name ends in ".p"
 * plus its pid appears. EndInstances reads that same suffix to signal every instance of a service.
 * The gdbus helpers run the gdbus tool and format byte arrays for it.
 */
#include "support/BusTestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "hostlink/DdeClient.h"

namespace {

// Every host link test program runs on a session bus of its own, so that
// tests running side by side never meet each other's DDE instances, and a
// stand-in that a test started detached ends with the bus.
class PrivateSessionBus : public testing::Environment {
 public:
  void SetUp() override {
    // --fork detaches the daemon, which prints its address and then its pid, one per line.
    std::unique_ptr<FILE, int (*)(FILE*)> daemon(
        popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r"),
        pclose);
    ASSERT_TRUE(daemon) << "cannot run dbus-daemon";
    char address[512] = {};
    char pid[32] = {};
    ASSERT_TRUE(fgets(address, sizeof address, daemon.get())) << "dbus-daemon gave no address";
    ASSERT_TRUE(fgets(pid, sizeof pid, daemon.get())) << "dbus-daemon gave no pid";
    std::string line(address);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The variable is set before the QCoreApplication exists, so bus connections made later use
    // this daemon.
    setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    daemonPid_ = std::atoi(pid);

    // These are static because QCoreApplication keeps referring to argc and argv for its whole
    // life.
    static int argc = 1;
    static char name[] = "hostlink_test";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }

  void TearDown() override {
    if (daemonPid_ > 0) ::kill(daemonPid_, SIGTERM);
  }

 private:
  int daemonPid_ = 0;
  QCoreApplication* app_ = nullptr;
};

[[maybe_unused]] testing::Environment* const kPrivateBus =
    testing::AddGlobalTestEnvironment(new PrivateSessionBus);

}  // namespace

// Each round checks done, pumps Qt events for up to 10 ms, then sleeps 2 ms. The result is true as
// soon as done holds, or false once the deadline passes; done is always checked at least once.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// done never holds, so this pumps events for the whole duration.
void Spin(std::chrono::milliseconds duration) {
  SpinUntil([] { return false; }, duration);
}

ChildProgram::ChildProgram(const std::string& program, const QStringList& arguments,
                           const QProcessEnvironment& environment) {
  process_.setProcessEnvironment(environment);
  process_.start(QString::fromStdString(program), arguments);
  if (!process_.waitForStarted(5000)) {
    // A start failure is a non-fatal test failure, and the object still exists.
    ADD_FAILURE() << "cannot start " << program;
  }
}

ChildProgram::~ChildProgram() {
  // A child still running is killed so it cannot outlive the test.
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

bool ChildProgram::waitForExit(std::chrono::milliseconds timeout) {
  return SpinUntil([this] { return process_.state() == QProcess::NotRunning; }, timeout);
}

std::string ChildProgram::output() {
  // Each call appends what arrived since the last call and returns everything so far.
  output_ += process_.readAllStandardOutput().toStdString();
  return output_;
}

std::string ChildProgram::errors() {
  errors_ += process_.readAllStandardError().toStdString();
  return errors_;
}

TobrinErpProcess::TobrinErpProcess(const QStringList& arguments, const std::string& service)
    : ChildProgram(TobrinErpPath(), arguments) {
  qint64 own = pid();
  // Waits with SpinUntil's default timeout until some instance name of the service ends in ".p"
  // followed by this child's pid.
  bool serving = SpinUntil([&] {
    for (const std::string& name : DdeInstances(service)) {
      if (name.ends_with(".p" + std::to_string(own))) return true;
    }
    return false;
  });
  if (!serving) ADD_FAILURE() << "TobrinErp does not serve " << service << ": " << errors();
}

std::string TobrinErpPath() { return ORVENTO_BINARY_DIR "/tools/TobrinErp/TobrinErp"; }
std::string ProbePath() { return HOSTLINK_PROBE; }

std::string Gdbus(const QStringList& arguments) {
  ChildProgram gdbus("gdbus", arguments);
  EXPECT_TRUE(gdbus.waitForExit()) << "gdbus hangs";
  // The gdbus tool's standard output is returned first, followed by its standard error.
  return gdbus.output() + gdbus.errors();
}

QString GdbusBytes(const std::string& bytes) {
  QStringList items;
  // Each byte becomes "byte 0x" and two lowercase hex digits; for example, 10 gives "byte 0x0a".
  for (unsigned char c : bytes) items << QStringLiteral("byte 0x%1").arg(c, 2, 16, QChar('0'));
  // An empty array needs its type spelt out.
  return items.isEmpty() ? QStringLiteral("@ay []") : "[" + items.join(", ") + "]";
}

// The pid is parsed from the digits after the last ".p" in each instance name.
void EndInstances(const std::string& service) {
  for (const std::string& name : DdeInstances(service)) {
    std::size_t p = name.rfind(".p");
    ::kill(static_cast<pid_t>(std::stoll(name.substr(p + 2))), SIGTERM);
  }
}
