#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A program started by a test, with its standard output and error going to
// files. It is killed when the object goes, so a failing test leaves no
// process behind.
class ChildProcess {
 public:
  struct Options {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingFolder;
    // Variables to set (an empty value removes the variable).
    std::map<std::string, std::string> environment;
    std::string outputFile;  // standard output, appended
    std::string errorFile;   // standard error, appended; empty: into outputFile
  };

  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once the program has ended within the timeout.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  bool running();
  void kill();
  // The most memory the program held at once, once it has ended.
  std::optional<long> peakMemoryKilobytes() const { return peakMemoryKilobytes_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::optional<long> peakMemoryKilobytes_;
};

// Waits until the condition holds or the timeout passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
