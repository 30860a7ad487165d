/*
 * Runs tinyproxy from PATH in the foreground with a configuration written into its own temporary
 * folder. Readiness and CONNECT targets are both read from its log file. Members are destroyed in
 * reverse order, so process_ is killed before folder_ removes the folder that holds the
 * configuration and log.
 */
#include "support/Tinyproxy.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/LoopbackPorts.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kReady = "Accepting connections";
constexpr const char* kConnectRequest = "): CONNECT ";

std::string TinyproxyProgram() {
  const char* path = std::getenv("PATH");
  // Without PATH the usual system folders are searched.
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/usr/sbin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::filesystem::path candidate = std::filesystem::path(folder) / "tinyproxy";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  throw std::runtime_error("tinyproxy is not installed (scripts/install-deps installs it)");
}

}  // namespace

Tinyproxy::Tinyproxy(const Options& options) {
  const std::string program = TinyproxyProgram();
  const std::string logFile = folder_.file("tinyproxy.log");
  // FreeLoopbackPort gives the port up before tinyproxy binds it, so another process may take it
  // first; up to five ports are tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeLoopbackPort();
    std::string config = "Port " + std::to_string(port_) +
                         "\n"
                         "Listen 127.0.0.1\n"
                         "Timeout 30\n"
                         "MaxClients 20\n"
                         "LogFile \"" +
                         logFile +
                         "\"\n"
                         "LogLevel Info\n";
    // Each allowed CONNECT port gets its own ConnectPort line; the header's comment names these as
    // the only ports a tunnel may reach.
    for (int port : options.connectPorts) config += "ConnectPort " + std::to_string(port) + "\n";
    if (!options.user.empty()) {
      config += "BasicAuth " + options.user + " " + options.password + "\n";
    }
    folder_.write("tinyproxy.conf", config);
    // The previous attempt's log is removed so that its "Accepting connections" is not taken as
    // readiness of the new run.
    std::filesystem::remove(logFile);

    ChildProcess::Options run;
    run.program = program;
    // -d keeps tinyproxy in the foreground, so the child's pid is the proxy itself and killing it
    // stops the proxy.
    run.arguments = {"-d", "-c", folder_.file("tinyproxy.conf")};
    run.workingFolder = folder_.path();
    run.outputFile = folder_.file("output");  // standard error too
    process_ = std::make_unique<ChildProcess>(run);
    // The wait ends as soon as the proxy is ready or has exited, so a failed start does not cost
    // the full ten seconds.
    WaitUntil([&] { return log().find(kReady) != std::string::npos || !process_->running(); }, 10s);
    // Both are checked again, since the wait may also have ended by timeout.
    if (process_->running() && log().find(kReady) != std::string::npos) return;
    // Resetting destroys the ChildProcess, which kills it if it is still running.
    process_.reset();  // the port was taken meanwhile, or it did not start at all
  }
  throw std::runtime_error("tinyproxy did not start:\n" + ReadFile(folder_.file("output")) + log());
}

std::string Tinyproxy::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string Tinyproxy::log() const { return ReadFile(folder_.file("tinyproxy.log")); }

std::vector<std::string> Tinyproxy::connects() const {
  std::vector<std::string> targets;
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find(kConnectRequest);
    if (at == std::string::npos) continue;
    at += std::string(kConnectRequest).size();
    targets.push_back(line.substr(at, line.find(' ', at) - at));
  }
  return targets;
}
