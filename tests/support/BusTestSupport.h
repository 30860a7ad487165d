#pragma once

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or `timeout` has passed; returns
// whether `done` holds.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);

// Runs the event loop for a while, so that whatever should not happen has
// had its chance.
void Spin(std::chrono::milliseconds duration);

// A program the test runs beside itself (a stand-in, a probe, gdbus). Waiting
// for it runs the event loop, so the test's own DDE service keeps answering.
// It is killed when the object goes.
class ChildProgram {
 public:
  ChildProgram(const std::string& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  qint64 pid() const { return process_.processId(); }
  // False when it has not ended in time.
  bool waitForExit(std::chrono::milliseconds timeout = 10s);
  int exitCode() const { return process_.exitCode(); }
  // Everything written to standard output so far.
  std::string output();
  std::string errors();

 private:
  QProcess process_;
  std::string output_;
  std::string errors_;
};

// The stand-in for the host, serving on the test's bus; waits until its DDE
// service is there.
class TobrinErpProcess : public ChildProgram {
 public:
  explicit TobrinErpProcess(const QStringList& arguments, const std::string& service = "Tobrin");
};

std::string TobrinErpPath();
std::string ProbePath();

// Runs gdbus against the test's bus and returns what it printed.
std::string Gdbus(const QStringList& arguments);

// The gdbus notation of a byte array: [byte 0x41, ...].
QString GdbusBytes(const std::string& bytes);

// Ends every DDE instance of `service` on the test's bus, for stand-ins
// that a test had started detached.
void EndInstances(const std::string& service);
