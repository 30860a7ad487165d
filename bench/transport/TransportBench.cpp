// One whole exchange (set-up, POST, answer file) against navmock on loopback,
// beside the curl command posting the same file with the same headers to the
// same navmock: the floor. navmock runs as its own process so that neither
// side pays for the server's work in its own memory.
//
//   transport_bench [benchmark options]
//
// After the timings it prints the peak memory (maximum resident set) of one
// exchange in a process of its own and of one curl command, per request size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Requests.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "crypto/Base64.h"
#include "nav/answer/AnswerFile.h"
#include "nav/service/ExchangeState.h"
#include "nav/answer/AnswerInterpretation.h"
#include "nav/transport/HttpsTransport.h"

// Passed to every posix_spawnp call, so each child inherits the SSL_CERT_FILE and
// ORVENTO_CONNECT_TO values that StartNavmock sets; a --one-exchange child reads them back in
// main.
extern char** environ;

namespace {

// The host in this URL is never looked up: curl's --connect-to and the transport's connectTo both
// send the connection to navmock on loopback.
constexpr const char* kUrl = "https://api.onlineszamla.nav.gov.hu/invoiceService/v3/manageInvoice";

// Filled once by StartNavmock before any benchmark runs and only read afterwards; request holds
// the paths of the two request files, indexed by the benchmark argument.
struct Setting {
  std::string folder;
  std::string caFile;
  TransportOptions transport;
  int port = 0;
  pid_t navmock = 0;
  std::string request[2];  // 2 KB, 10 MB
};
Setting setting;
std::string selfPath;

// `index` must be 0 or 1; the Arg values registered below are exactly these.
std::string RequestPath(int index) { return setting.request[index]; }

// `args` is taken by value because argv points into its strings, which must outlive posix_spawnp.
// With `quiet`, only standard output goes to /dev/null and standard error stays visible. A child
// that cannot start ends the whole benchmark process.
pid_t Spawn(std::vector<std::string> args, bool quiet) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::cerr << "cannot start " << args[0] << "\n";
    std::exit(1);
  }
  return pid;
}

// Waits for a child; its peak memory in kB.
long WaitFor(pid_t pid, bool mustSucceed = true) {
  // wait4 both reaps the child and returns its rusage, whose ru_maxrss Linux reports in kilobytes.
  // With mustSucceed false, only a failed wait4 ends the run.
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid ||
      (mustSucceed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))) {
    std::cerr << "a child process failed\n";
    std::exit(1);
  }
  return usage.ru_maxrss;
}

std::vector<std::string> CurlCommand(int index) {
  // Basic credentials are the user and password joined by a colon, then Base64-encoded.
  std::string credentials =
      Base64Encode(std::string(demo::kTechnicalUser) + ":" + demo::kTechnicalPassword);
  // -f turns an HTTP error status into a nonzero exit, which WaitFor treats as failure. The empty
  // Expect header stops curl from waiting for a 100 Continue before a large body. --data-binary
  // sends the file's bytes unchanged.
  return {"curl",
          "-sS",
          "-f",
          "-o",
          "/dev/null",
          "--http1.1",
          "--tlsv1.2",
          "--tls-max",
          "1.2",
          "--cacert",
          setting.caFile,
          "--connect-to",
          "api.onlineszamla.nav.gov.hu:443:127.0.0.1:" + std::to_string(setting.port),
          "-A",
          "Mozilla/3.0 (compatible; Indy Library)",
          "-H",
          "Content-Type: application/xml",
          "-H",
          "Accept: application/xml",
          "-H",
          "Authorization: Basic " + credentials,
          "-H",
          "Accept-Encoding: identity",
          "-H",
          "Expect:",
          "--data-binary",
          "@" + RequestPath(index),
          kUrl};
}

// One exchange as the driver runs it, minus the signing and interpretation.
bool OneExchange(const std::string& request) {
  // The request path fills both the host-named field and requestPath, and the answer path is
  // derived from it, as the driver's job would carry them.
  JobState job;
  job.KuldendoXmlFajlElerese = request;
  job.VisszakapottXmlFajlElerese = AnswerFilePath(request);
  job.requestPath = job.KuldendoXmlFajlElerese;
  job.answerPath = job.VisszakapottXmlFajlElerese;
  job.NAVOnlineTecnUser = demo::kTechnicalUser;
  job.NAVOnlineTecnPass = demo::kTechnicalPassword;
  ExchangeState exchange;
  Log log;
  // A transport is built and set up on each call, so every iteration pays for the set-up.
  HttpsTransport transport(setting.transport);
  transport.SetUp(job);
  // The answer body goes into a pending file beside the answer path and reaches StoreAnswer still
  // open.
  PendingFile answerBody(job.answerPath);
  TransferResult result = transport.Transfer(kUrl, answerBody.fd(), log);
  if (result.delivery != Delivery::Answered) return false;
  // Any status outside 200 to 299, for example 404, marks the stored body as an error answer.
  bool errorStatus = result.status < 200 || result.status > 299;
  // Short-circuit order: interpretation runs only after the answer is stored, and success also
  // needs the function code "OK".
  return StoreAnswer(answerBody, {result.contentType, errorStatus}, job, exchange, log) &&
         InterpretAnswer(job, exchange, log) && job.ValaszFunkcioKodjaStr == "OK";
}

void BM_Exchange(benchmark::State& state) {
  std::string request = RequestPath(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!OneExchange(request)) state.SkipWithError("the exchange did not succeed");
  }
}

void BM_ExchangeInItsOwnProcess(benchmark::State& state) {
  int index = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // The child is this same binary run with --one-exchange, so each iteration also pays for
    // process start. Its nonzero exit ends the benchmark through WaitFor.
    WaitFor(Spawn({selfPath, "--one-exchange", RequestPath(index)}, true));
  }
}

void BM_CurlCommand(benchmark::State& state) {
  int index = static_cast<int>(state.range(0));
  for (auto _ : state) WaitFor(Spawn(CurlCommand(index), true));
}

// Arg 0 and Arg 1 select the 2 KB and 10 MB requests, and each case runs for at least two seconds.
BENCHMARK(BM_Exchange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ExchangeInItsOwnProcess)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_CurlCommand)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

std::string WriteRequest(const std::string& name, std::size_t invoiceBytes) {
  navmock::RequestOptions options;
  std::string data(invoiceBytes, 'A');
  // Because 31 and 32 share no factor, each run of 32 bytes uses all 32 letters once: i=0 gives
  // 'A', i=1 gives index 31 'f', i=2 gives 30 'e'. Letters need no XML escaping.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"[i * 31 % 32];
  options.invoices = {{"CREATE", data}};
  std::string path = setting.folder + "/" + name;
  std::ofstream(path, std::ios::binary) << navmock::MakeRequest(options);
  return path;
}

void StartNavmock() {
  char pattern[] = "/tmp/transport-bench-XXXXXX";
  // mkdtemp fills in the X's of `pattern` in place and returns it.
  setting.folder = ::mkdtemp(pattern);
  setting.caFile = setting.folder + "/ca.pem";
  std::string portFile = setting.folder + "/port";
  // navmock writes its port number to portFile. The loop polls every 20 ms and gives up after 10
  // seconds.
  setting.navmock =
      Spawn({NAVMOCK_COMMAND, "--port-file", portFile, "--ca-file", setting.caFile}, true);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(portFile)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::cerr << "navmock did not start\n";
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream(portFile) >> setting.port;
  ::setenv("SSL_CERT_FILE", setting.caFile.c_str(), 1);
  ::setenv("ORVENTO_CONNECT_TO", ("127.0.0.1:" + std::to_string(setting.port)).c_str(), 1);
  // The in-process exchange gets the CA file and loopback address directly, while child processes
  // get them from the environment set just above.
  setting.transport.caFile = setting.caFile;
  setting.transport.connectTo = "127.0.0.1:" + std::to_string(setting.port);
  // 1400 invoice bytes, plus the request envelope.
  setting.request[0] = WriteRequest("small.xml", 1400);  // about 2 KB with the envelope
  setting.request[1] = WriteRequest("large.xml", 10 * 1024 * 1024);
}

// A child's rusage would count the memory of this process, which it shares
// until exec; GNU time forks the command from a small process of its own.
long PeakMemoryOf(std::vector<std::string> command) {
  std::string out = setting.folder + "/peak";
  // GNU time's "%M" writes the command's maximum resident set in kilobytes to `out`, which each
  // call overwrites.
  command.insert(command.begin(), {"/usr/bin/time", "-f", "%M", "-o", out});
  WaitFor(Spawn(command, true));
  long kilobytes = 0;
  std::ifstream(out) >> kilobytes;
  return kilobytes;
}

void ReportPeakMemory() {
  if (!std::filesystem::exists("/usr/bin/time")) {
    std::cout << "\npeak memory: needs /usr/bin/time (Debian package time)\n";
    return;
  }
  const char* names[] = {"2 KB", "10 MB"};
  std::cout << "\npeak memory (maximum resident set, kB)\n";
  for (int index = 0; index < 2; ++index) {
    // Both commands run one after the other, each measured in a process of its own.
    long exchange = PeakMemoryOf({selfPath, "--one-exchange", RequestPath(index)});
    long curl = PeakMemoryOf(CurlCommand(index));
    std::cout << "  " << names[index] << " request ("
              << std::filesystem::file_size(RequestPath(index)) << " bytes): exchange " << exchange
              << ", curl " << curl << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode: exit code 0 for a successful exchange and 1 otherwise, which the parent's WaitFor
  // checks.
  if (argc == 3 && std::string(argv[1]) == "--one-exchange") {
    // A child run takes the stand-in's address from the environment, as the
    // program does.
    setting.transport =
        TransportOptionsFrom(std::getenv("SSL_CERT_FILE"), std::getenv("ORVENTO_CONNECT_TO"),
                             std::getenv("ORVENTO_HTTP_TIMEOUT"));
    return OneExchange(argv[2]) ? 0 : 1;
  }
  // The resolved path of this executable, so that children start the same binary whatever the
  // working directory or argv[0].
  selfPath = std::filesystem::canonical("/proc/self/exe").string();
  // navmock and the request files must be ready before any benchmark runs.
  StartNavmock();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ReportPeakMemory();
  ::kill(setting.navmock, SIGTERM);
  // The exit status of navmock after SIGTERM is not checked.
  WaitFor(setting.navmock, false);
  // Removes the CA, port, peak and request files together with their folder.
  std::filesystem::remove_all(setting.folder);
  return 0;
}
