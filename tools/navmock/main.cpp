// navmock: the NAV Online Számla stand-in as a command. See README.md.

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "NavMock.h"

namespace {

// Written only by the signal handler and polled by main every 100 ms. A volatile sig_atomic_t can
// be set from a handler without a data race.
volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// Writes the scenario list from AllScenarios, so the help shows whatever that function returns.
void Usage(std::ostream& out) {
  out << "usage: navmock [options]\n"
         "The NAV Online Számla stand-in: an HTTPS server on loopback that answers every\n"
         "endpoint the way the service does, until SIGINT or SIGTERM. Point orvento at it\n"
         "with SSL_CERT_FILE=<the CA file> ORVENTO_CONNECT_TO=127.0.0.1:<the port>.\n"
         "\n"
         "options:\n"
         "  --port N             the port (default 0: any free port)\n"
         "  --bind ADDRESS       127.0.0.1 (the default) or ::1\n"
         "  --ca-file FILE       where the CA certificate goes (default: a temporary file)\n"
         "  --port-file FILE     where the port is written once it listens\n"
         "  --scenario NAME      how to answer (default ok; the names below)\n"
         "  --status N           the HTTP status of the error scenarios\n"
         "  --delay-ms N         the wait of the slow scenario (default 3000)\n"
         "  --invoice-status S   the first processing result's invoiceStatus (default DONE)\n"
         "  --transaction-id ID  the transactionId of every answer (default: a fresh one)\n"
         "  --error-layout A|B   the layout of a 3.0 GeneralErrorResponse (default B)\n"
         "  --no-signature-check accept any request signature\n"
         "  --user U             the technical user (default: the demo account's)\n"
         "  --password P         its password (default: the demo account's)\n"
         "  --exchange-key K     the exchange key (default: the demo account's)\n"
         "  --signing-key K      the signing key (default: the demo account's)\n"
         "  --cert-host NAME     a name of the server certificate, in place of the two\n"
         "                       service hosts (repeat for more)\n"
         "  -h, --help           this text\n"
         "\n"
         "scenarios:";
  for (navmock::Scenario scenario : navmock::AllScenarios()) {
    out << " " << navmock::ScenarioName(scenario);
  }
  out << "\n";
}

}  // namespace

// Parses the arguments into Options, serves until SIGINT or SIGTERM, and exits 0. It exits 2 on a
// bad argument and 1 if the mock throws.
int main(int argc, char** argv) {
  navmock::Options options;
  std::string portFile;
  bool hostsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument by advancing i, so the loop skips past it. If the option is last, it
    // exits with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "navmock: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    // std::stoi throws on non-numeric or out-of-range text, and that becomes exit 2. A numeric
    // prefix still passes: "80x" gives 80.
    auto number = [&]() {
      std::string text = value();
      try {
        return std::stoi(text);
      } catch (...) {
        std::cerr << "navmock: " << arg << " needs a number, not " << text << "\n";
        std::exit(2);
      }
    };
    if (arg == "--port") {
      options.port = number();
    } else if (arg == "--bind") {
      options.bindAddress = value();
      // Any address other than these two loopback forms is refused before a socket is opened.
      if (options.bindAddress != "127.0.0.1" && options.bindAddress != "::1") {
        std::cerr << "navmock: only loopback addresses (127.0.0.1, ::1) are served\n";
        return 2;
      }
    } else if (arg == "--ca-file") {
      options.caFile = value();
    } else if (arg == "--port-file") {
      portFile = value();
    } else if (arg == "--scenario") {
      std::string name = value();
      auto scenario = navmock::ScenarioFromName(name);
      if (!scenario) {
        std::cerr << "navmock: unknown scenario " << name << "\n";
        Usage(std::cerr);
        return 2;
      }
      options.scenario = *scenario;
    } else if (arg == "--status") {
      options.status = number();
    } else if (arg == "--delay-ms") {
      options.delayMs = number();
    } else if (arg == "--invoice-status") {
      options.invoiceStatus = value();
    } else if (arg == "--transaction-id") {
      options.transactionId = value();
    } else if (arg == "--error-layout") {
      std::string layout = value();
      if (layout != "A" && layout != "B") {
        std::cerr << "navmock: --error-layout is A or B\n";
        return 2;
      }
      options.generalErrorLayout = layout == "A" ? navmock::Layout::A : navmock::Layout::B;
    } else if (arg == "--no-signature-check") {
      options.checkSignature = false;
    } else if (arg == "--user") {
      options.user = value();
    } else if (arg == "--password") {
      options.password = value();
    } else if (arg == "--exchange-key") {
      options.exchangeKey = value();
    } else if (arg == "--signing-key") {
      options.signingKey = value();
    } else if (arg == "--cert-host") {
      // The first --cert-host replaces the two default service hosts; each later one is appended.
      if (!hostsGiven) options.certificateHosts.clear();
      hostsGiven = true;
      options.certificateHosts.push_back(value());
    } else if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    } else {
      std::cerr << "navmock: unknown argument " << arg << "\n";
      Usage(std::cerr);
      return 2;
    }
  }

  // Handlers are installed only after parsing. Ignoring SIGPIPE keeps a write to a connection the
  // client closed from ending the process.
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    // The command logs each request through the listener instead of keeping it, so memory does not
    // grow over a long run.
    options.keepRequests = false;
    // The listener runs on server threads, which can print at the same time as main's own lines;
    // this mutex keeps those lines from interleaving.
    std::mutex output;
    navmock::NavMock mock(options, [&output](const navmock::CapturedRequest& request) {
      std::lock_guard lock(output);
      std::cout << "navmock: " << request.method << " " << request.path << " -> " << request.status
                << std::endl;
    });
    if (!portFile.empty()) {
      // Written beside and renamed, so a script polling for it never reads half a number.
      std::string temporary = portFile + ".tmp";
      // Written to a side file first and then renamed into place, as the comment above says.
      std::ofstream(temporary) << mock.port() << "\n";
      std::rename(temporary.c_str(), portFile.c_str());
    }
    {
      // Server threads run from construction on, so a request may already be logging; the lock is
      // needed here too.
      std::lock_guard lock(output);
      std::cout << "navmock: listening on " << options.bindAddress << " port " << mock.port()
                << ", scenario " << navmock::ScenarioName(options.scenario) << ", CA file "
                << mock.caFile() << std::endl;
    }
    while (!stopRequested) ::usleep(100 * 1000);
  } catch (const std::exception& failure) {
    // This reports exceptions from constructing the mock or writing the port file.
    std::cerr << failure.what() << "\n";
    return 1;
  }
  // Reached after a signal. By then the mock has been destroyed at the end of the try block, which
  // stops its threads.
  return 0;
}
