// Time and peak memory of signing a 10 MB request (the service's limit, one
// invoice filling it), beside the SHA3-512 digest of the same invoice data
// by `openssl dgst -sha3-512` and in process.
//
//   cmake --build build --target signing_benchmark
//   build/bench/signing/signing_benchmark

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/AtomicFile.h"
#include "crypto/Sha3.h"
#include "nav/request/RequestPreparation.h"
#include "nav/request/RequestSignature.h"
#include "nav/service/ApiVersion.h"

namespace {

constexpr std::size_t kInvoiceBytes = 10 * 1000 * 1000;

// A manageInvoice request whose one invoice carries `data`.
std::string Request(const std::string& data) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<ManageInvoiceRequest xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/api\" "
         "xmlns:common=\"http://schemas.nav.gov.hu/NTCA/1.0/common\">\n"
         "  <common:header>\n"
         "    <common:requestId>TSTKFT1222564</common:requestId>\n"
         "    <common:timestamp>2017-12-30T18:25:45.000Z</common:timestamp>\n"
         "    <common:requestVersion>3.0</common:requestVersion>\n"
         "  </common:header>\n"
         "  <common:user>\n"
         "    <common:requestSignature cryptoType=\"SHA3-512\">"
         "TSTKFT122256420171230182545ce-8f5e-215119fa7dd621DLMRHRLH2S"
         "</common:requestSignature>\n"
         "  </common:user>\n"
         "  <invoiceOperations>\n"
         "    <compressedContent>false</compressedContent>\n"
         "    <invoiceOperation>\n"
         "      <index>1</index>\n"
         "      <invoiceOperation>CREATE</invoiceOperation>\n"
         "      <invoiceData>" +
         data +
         "</invoiceData>\n"
         "    </invoiceOperation>\n"
         "  </invoiceOperations>\n"
         "</ManageInvoiceRequest>\n";
}

// The benchmark's files on disk. Nothing large stays in memory between
// runs, so that the forked openssl starts small and its peak is its own.
struct Files {
  std::filesystem::path folder;
  std::string hostsRequestPath;  // the request as the host wrote it
  std::string requestPath;       // the copy that each run signs
  std::string invoicePath;       // the hashed invoice text: operation code and data
  std::size_t requestBytes = 0;

  Files() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvento-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    hostsRequestPath = (folder / "host.xml").string();
    requestPath = (folder / "request.xml").string();
    invoicePath = (folder / "invoice.txt").string();

    std::string data(kInvoiceBytes, 'A');
    static constexpr char kBase64[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = kBase64[(i * 7 + i / 64) % 64];
    std::string request = Request(data);
    requestBytes = request.size();
    ReplaceFileAtomically(hostsRequestPath, request);
    ReplaceFileAtomically(invoicePath, "CREATE" + data);
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

Files& TheFiles() {
  static Files files;
  ::malloc_trim(0);
  return files;
}

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Starts a new peak of resident memory at the current size.
void ResetPeakMemory() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The floor: the openssl command hashing the same invoice text from its
// file. It runs first, while this process is small: a forked child's peak
// counts the parent's pages at the fork.
void OpensslDgstSha3(benchmark::State& state) {
  Files& files = TheFiles();
  long peakKilobytes = 0;
  double childCpuSeconds = 0;
  for (auto _ : state) {
    pid_t child = ::fork();
    if (child == 0) {
      std::freopen("/dev/null", "w", stdout);
      ::execlp("openssl", "openssl", "dgst", "-sha3-512", files.invoicePath.c_str(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("openssl dgst -sha3-512 failed");
      break;
    }
    peakKilobytes = std::max(peakKilobytes, usage.ru_maxrss);
    childCpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  state.counters["peak_MB"] = static_cast<double>(peakKilobytes) / 1024.0;
  // The time above is this process's; the work is the child's.
  state.counters["openssl_cpu_ms"] =
      benchmark::Counter(childCpuSeconds * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(OpensslDgstSha3)->Unit(benchmark::kMillisecond)->UseRealTime();

void SignTenMegabyteRequest(benchmark::State& state) {
  Files& files = TheFiles();
  long peakKilobytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(files.hostsRequestPath, files.requestPath,
                               std::filesystem::copy_options::overwrite_existing);
    ResetPeakMemory();
    long before = StatusKilobytes("VmRSS");
    state.ResumeTiming();
    {
      JobState job;
      ExchangeState exchange;
      Log log;
      FindRequestFile("manageInvoice", files.requestPath, job, exchange, log);
      LoadRequest(job, exchange, log);
      exchange.names = NodeNames::forVersion(exchange.NAV_API_Verzio);
      CompleteRequest("manageInvoice", job, exchange, log);
      benchmark::DoNotOptimize(log.lines().data());
    }
    state.PauseTiming();
    peakKilobytes = std::max(peakKilobytes, StatusKilobytes("VmHWM") - before);
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = static_cast<double>(peakKilobytes) / 1024.0;
  state.counters["peak_per_file_size"] =
      static_cast<double>(peakKilobytes) * 1024.0 / static_cast<double>(files.requestBytes);
}
BENCHMARK(SignTenMegabyteRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The digest alone, in process, over the text already in memory.
void Sha3OfInvoiceText(benchmark::State& state) {
  std::string hashed = ReadWholeFile(TheFiles().invoicePath);
  for (auto _ : state) benchmark::DoNotOptimize(SHA3_512_kodolas(hashed));
}
BENCHMARK(Sha3OfInvoiceText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
