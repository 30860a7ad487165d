/*
 * Starts a program in a forked child and lets the test watch it from the parent. The child applies
 * the environment changes, changes to the working folder, points standard input at /dev/null and
 * output at the given files, then runs the program. The parent polls the child without blocking
 * through running(), which reaps it once and keeps its exit status and peak memory for later
 * calls. kill() and the destructor stop a child that is still running, and WaitUntil gives every
 * wait the same 20 ms polling loop.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const Options& options) {
  // After the fork both processes run this constructor: a positive pid_ means the parent, zero
  // means the child.
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The parent keeps only the pid; everything below runs in the child.
  if (pid_ > 0) return;

  // The child: only async-signal-safe work would be strictly correct here,
  // but the test process is single-threaded at this point in practice.
  for (const auto& [name, value] : options.environment) {
    // An empty value removes the variable, so a test can hide one that the test process itself has
    // set.
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  // A failed chdir ends the child with 126 before the program runs, so the test sees that exit
  // status instead of a program started in the wrong folder.
  if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) _exit(126);
  auto redirect = [](const std::string& file, int target) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      ::dup2(fd, target);
      ::close(fd);
    }
  };
  // Files are opened for appending, so output from earlier runs into the same file is kept.
  if (!options.outputFile.empty()) redirect(options.outputFile, 1);
  // Standard error goes to its own file when one is named; otherwise it follows standard output
  // into outputFile, and with neither file it stays inherited.
  if (!options.errorFile.empty()) {
    redirect(options.errorFile, 2);
  } else if (!options.outputFile.empty()) {
    ::dup2(1, 2);
  }
  // Standard input comes from /dev/null, so a program that reads it sees end of input at once
  // instead of waiting.
  int devnull = ::open("/dev/null", O_RDONLY);
  if (devnull >= 0) ::dup2(devnull, 0);
  // The argument vector starts with the program path as argv[0] and ends with the null pointer
  // that execve requires.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& argument : options.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  ::execve(options.program.c_str(), argv.data(), environ);
  // This line runs only when execve has failed, and exit status 127 tells the test so.
  _exit(127);
}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::running() {
  // Once the child has been reaped its pid can no longer be waited for, so the stored status
  // answers every later call.
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  struct rusage usage {};
  pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
  if (done == pid_) {
    // A child ended by a signal reports 128 plus the signal number, so SIGTERM (15) gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    peakMemoryKilobytes_ = usage.ru_maxrss;
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  // The status stays empty when the child is still running at the timeout.
  WaitUntil([this] { return !running(); }, timeout);
  return status_;
}

// The child first gets SIGTERM and three seconds to end; only then SIGKILL, followed by another
// three-second wait for it to be reaped.
void ChildProcess::kill() {
  if (running()) {
    ::kill(pid_, SIGTERM);
    if (!waitForExit(std::chrono::seconds(3))) {
      ::kill(pid_, SIGKILL);
      waitForExit(std::chrono::seconds(3));
    }
  }
}

// The condition is checked before the deadline, so a condition that already holds returns true
// even with a zero timeout.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
