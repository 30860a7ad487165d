#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

// Debian's tinyproxy, a real HTTP proxy, run by a test on loopback: in the
// foreground, with a configuration and a log file of its own in a temporary
// folder, on a free port. It is stopped by its process id when the object
// goes.
class Tinyproxy {
 public:
  struct Options {
    // The ports a CONNECT tunnel may go to; no other (so a tunnel meant for
    // a stand-in can never reach out to a real host's 443).
    std::vector<int> connectPorts;
    // Basic credentials the proxy demands when the user is not empty.
    std::string user = {};
    std::string password = {};
  };

  // Starts it and waits until it accepts connections; throws
  // std::runtime_error with its output when it does not start.
  explicit Tinyproxy(const Options& options);
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string address() const;
  // Its log file as it is now.
  std::string log() const;
  // The targets of the CONNECT requests it has received, in order, as the
  // request named them ("127.0.0.1:4431").
  std::vector<std::string> connects() const;

 private:
  TempFolder folder_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};
