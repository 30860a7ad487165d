#include "nav/transport/HttpsTransport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/TextHelpers.h"
#include "crypto/Base64.h"
#include "nav/service/Endpoints.h"
#include "nav/transport/CurlLibrary.h"

namespace {

constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
constexpr const char* kFailurePrefix =
    "Hiba történt a NAV Online Számla szerveréhez csatlakozás közben: ";
constexpr long kConnectTimeoutMs = 30'000;

struct TransportFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The library, loaded on the first post (or before it by a thread that
// started loading it early).
const CurlLibrary& LoadedCurl() {
  try {
    return Curl();
  } catch (const std::runtime_error& failure) {
    throw TransportFailure(failure.what());
  }
}

struct CurlFree {
  void operator()(CURL* curl) const { Curl().easyCleanup(curl); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { Curl().slistFreeAll(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;
using CurlList = std::unique_ptr<curl_slist, SlistFree>;

void AppendTo(CurlList& list, const std::string& line) {
  curl_slist* extended = LoadedCurl().slistAppend(list.get(), line.c_str());
  if (extended == nullptr) throw TransportFailure("Out of memory");
  list.release();
  list.reset(extended);
}

// What comes back from the server: the last status line (an interim
// "100 Continue" may precede the final one), its media type, and the body,
// which goes to the body file as it arrives.
struct Answer {
  long status = 0;
  std::string statusLine;
  std::string contentType;
  int bodyFile = -1;
  AnswerStream* stream = nullptr;
  std::uint64_t maxBodySize = 0;
  std::uint64_t bodySize = 0;
  bool blank = true;  // nothing but characters up to the blank
  bool tooLarge = false;
  int writeError = 0;
};

// A post that failed, and whether the request had reached the server whole
// by then.
struct PostFailure : TransportFailure {
  PostFailure(const std::string& text, bool sentWhole)
      : TransportFailure(text), sentWhole(sentWhole) {}
  bool sentWhole;
};

struct Upload {
  int fd;
  curl_off_t offset = 0;
  curl_off_t size;
  int error = 0;
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* userdata) {
  auto* upload = static_cast<Upload*>(userdata);
  for (;;) {
    ssize_t got = ::pread(upload->fd, buffer, size * count, upload->offset);
    if (got >= 0) {
      upload->offset += got;
      return static_cast<size_t>(got);
    }
    if (errno != EINTR) {
      upload->error = errno;
      return CURL_READFUNC_ABORT;
    }
  }
}

int SeekBody(void* userdata, curl_off_t offset, int origin) {
  auto* upload = static_cast<Upload*>(userdata);
  if (origin != SEEK_SET || offset < 0 || offset > upload->size) return CURL_SEEKFUNC_FAIL;
  upload->offset = offset;
  return CURL_SEEKFUNC_OK;
}

size_t ReceiveHeader(char* buffer, size_t size, size_t count, void* userdata) {
  auto* answer = static_cast<Answer*>(userdata);
  std::string_view line(buffer, size * count);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    answer->statusLine = line;
    answer->contentType.clear();
  } else if (std::size_t colon = line.find(':');
             colon != std::string_view::npos &&
             AsciiLower(line.substr(0, colon)) == "content-type") {
    answer->contentType = Trim(line.substr(colon + 1));
  }
  return size * count;
}

size_t ReceiveBody(char* buffer, size_t size, size_t count, void* userdata) {
  auto* answer = static_cast<Answer*>(userdata);
  size_t bytes = size * count;
  if (answer->bodySize + bytes > answer->maxBodySize) {
    answer->tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  for (size_t written = 0; written < bytes;) {
    ssize_t n = ::write(answer->bodyFile, buffer + written, bytes - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      answer->writeError = errno;
      return 0;
    }
    written += static_cast<size_t>(n);
  }
  // Large answers are written back while they arrive, so that the sync
  // before the answer file takes its place has only the tail left to wait for.
  constexpr std::uint64_t kWritebackBytes = 8 << 20;
  if ((answer->bodySize + bytes) / kWritebackBytes != answer->bodySize / kWritebackBytes) {
    ::sync_file_range(answer->bodyFile, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  if (answer->blank) {
    answer->blank = std::all_of(buffer, buffer + bytes,
                                [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  }
  answer->bodySize += bytes;
  if (answer->stream != nullptr) {
    long status = 0;
    // The status line of the answer this body belongs to.
    if (std::size_t space = answer->statusLine.find(' '); space != std::string::npos) {
      status = std::strtol(answer->statusLine.c_str() + space + 1, nullptr, 10);
    }
    answer->stream->take(status, answer->contentType, std::string_view(buffer, bytes));
  }
  return bytes;
}

// "1 GiB", "64 MiB" or a number of bytes.
std::string SizeText(std::uint64_t bytes) {
  if (bytes >= (1ULL << 30) && bytes % (1ULL << 30) == 0) {
    return std::to_string(bytes >> 30) + " GiB";
  }
  if (bytes >= (1ULL << 20) && bytes % (1ULL << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

template <typename Value>
void SetOption(CURL* curl, CURLoption option, Value value) {
  const CurlLibrary& library = LoadedCurl();
  CURLcode code = library.easySetopt(curl, option, value);
  if (code != CURLE_OK) throw TransportFailure(library.easyStrerror(code));
}

// The host's proxy as the authority of a URL: an IPv6 address in brackets.
std::string ProxyAddress(const ProxySettings& proxy) {
  std::string host = proxy.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + ":" + std::to_string(proxy.port);
}

std::string ProxyRoute(const ProxySettings& proxy) {
  std::string line = "Proxy használata: " + ProxyAddress(proxy);
  if (!proxy.user.empty()) line += ", felhasználó: " + proxy.user;
  return line + " ";
}

// The route of the connection: through the host's proxy as a CONNECT tunnel,
// TLS still end to end with the service, or directly. The settings file is
// the only source: the environment's proxy variables (https_proxy, no_proxy,
// ...) never change the route.
void ApplyProxy(CURL* curl, const ProxySettings& proxy) {
  SetOption(curl, CURLOPT_NOPROXY, "");
  if (!proxy.used()) {
    SetOption(curl, CURLOPT_PROXY, "");
    return;
  }
  SetOption(curl, CURLOPT_PROXY, ("http://" + ProxyAddress(proxy)).c_str());
  SetOption(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  SetOption(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
  // The service's headers, its Authorization above all, are for the service
  // alone; the proxy's answer to the CONNECT is not part of the service's.
  SetOption(curl, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  SetOption(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!proxy.user.empty()) {
    SetOption(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    SetOption(curl, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
    SetOption(curl, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
  }
}

// The failure in the proxy's words when the exchange ended at the proxy: it
// could not be reached, or it did not open the tunnel. Empty otherwise.
std::string ProxyFailure(CURL* curl, CURLcode code, const ProxySettings& proxy,
                         const std::string& reason) {
  if (!proxy.used()) return {};
  const std::string theProxy = "The proxy " + ProxyAddress(proxy);
  long status = 0;
  LoadedCurl().easyGetinfo(curl, CURLINFO_HTTP_CONNECTCODE, &status);
  if (status != 0 && (status < 200 || status > 299)) {
    std::string text = theProxy + " refused the tunnel: status " + std::to_string(status);
    if (status == 401 || status == 407) {
      text += proxy.user.empty() ? " (it asks for credentials)"
                                 : " (it refused the user name and password)";
    }
    return text;
  }
  if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT) {
    return theProxy + " cannot be reached: " + reason;
  }
  return {};
}

Answer Post(const std::string& url, int requestFile, int bodyFile, AnswerStream* stream,
            const std::string& user, const std::string& password, const ProxySettings& proxy,
            const TransportOptions& options) {
  if (url.empty()) throw TransportFailure("No URL to post the request to");
  const CurlLibrary& library = LoadedCurl();

  struct stat info {};
  if (::fstat(requestFile, &info) != 0) throw TransportFailure(std::strerror(errno));
  Upload upload{requestFile, 0, static_cast<curl_off_t>(info.st_size)};
  Answer answer;
  answer.bodyFile = bodyFile;
  answer.stream = stream;
  answer.maxBodySize = options.maxAnswerBytes;

  // curl may use the error buffer and the lists until its handle is cleaned
  // up, so they are made first and outlive it.
  char errorText[CURL_ERROR_SIZE] = {};
  CurlList headers;
  AppendTo(headers, "Content-Type: application/xml");
  AppendTo(headers, "Accept: application/xml");
  AppendTo(headers, "Authorization: Basic " + Base64Encode(user + ":" + password));
  AppendTo(headers, "Accept-Encoding: identity");
  // curl would otherwise ask for "100 Continue" before a large body.
  AppendTo(headers, "Expect:");

  CurlList connectTo;
  if (!options.connectTo.empty()) {
    std::vector<std::string> entries = ConnectToEntries(options.connectTo);
    if (entries.empty()) {
      throw TransportFailure("ORVENTO_CONNECT_TO is not HOST:PORT: " + options.connectTo);
    }
    for (const std::string& entry : entries) AppendTo(connectTo, entry);
  }

  CurlHandle handle(library.easyInit());
  if (!handle) throw TransportFailure("The HTTP library cannot be initialised");
  CURL* curl = handle.get();

  SetOption(curl, CURLOPT_ERRORBUFFER, errorText);
  SetOption(curl, CURLOPT_NOSIGNAL, 1L);
  SetOption(curl, CURLOPT_URL, url.c_str());
  SetOption(curl, CURLOPT_PROTOCOLS_STR, "https");
  ApplyProxy(curl, proxy);
  SetOption(curl, CURLOPT_FOLLOWLOCATION, 0L);
  SetOption(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  SetOption(
      curl, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  SetOption(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) {
    SetOption(curl, CURLOPT_CAINFO, options.caFile.c_str());
    SetOption(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (connectTo) SetOption(curl, CURLOPT_CONNECT_TO, connectTo.get());
  SetOption(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  SetOption(curl, CURLOPT_TIMEOUT_MS, options.exchangeTimeoutMs);

  SetOption(curl, CURLOPT_POST, 1L);
  SetOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, upload.size);
  SetOption(curl, CURLOPT_READFUNCTION, ReadBody);
  SetOption(curl, CURLOPT_READDATA, &upload);
  SetOption(curl, CURLOPT_SEEKFUNCTION, SeekBody);
  SetOption(curl, CURLOPT_SEEKDATA, &upload);
  SetOption(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
  SetOption(curl, CURLOPT_USERAGENT, kUserAgent);
  SetOption(curl, CURLOPT_HTTPHEADER, headers.get());

  SetOption(curl, CURLOPT_HEADERFUNCTION, ReceiveHeader);
  SetOption(curl, CURLOPT_HEADERDATA, &answer);
  SetOption(curl, CURLOPT_WRITEFUNCTION, ReceiveBody);
  SetOption(curl, CURLOPT_WRITEDATA, &answer);
  SetOption(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxAnswerBytes));

  CURLcode code = library.easyPerform(curl);
  if (code != CURLE_OK) {
    // What curl handed to the connection: the whole body means that the
    // service may have the request, whatever came back.
    curl_off_t uploaded = 0;
    library.easyGetinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    bool sentWhole = uploaded >= upload.size && upload.error == 0;
    if (answer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      throw PostFailure("The answer is larger than " + SizeText(options.maxAnswerBytes), sentWhole);
    }
    if (answer.writeError != 0) {
      throw PostFailure(std::string("Cannot store the answer: ") + std::strerror(answer.writeError),
                        sentWhole);
    }
    if (upload.error != 0) {
      throw PostFailure(std::string("Cannot read the request file: ") + std::strerror(upload.error),
                        false);
    }
    std::string reason = errorText[0] != '\0' ? errorText : library.easyStrerror(code);
    std::string proxyFailure = ProxyFailure(curl, code, proxy, reason);
    throw PostFailure(proxyFailure.empty() ? reason : proxyFailure, sentWhole);
  }
  library.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace

TransportOptions TransportOptionsFrom(const char* caFile, const char* connectTo,
                                      const char* timeoutSeconds) {
  TransportOptions options;
  if (caFile != nullptr) options.caFile = caFile;
  if (connectTo != nullptr) options.connectTo = connectTo;
  if (timeoutSeconds != nullptr) {
    char* end = nullptr;
    double seconds = std::strtod(timeoutSeconds, &end);
    if (end != timeoutSeconds && *end == '\0' && seconds > 0 && seconds <= 86400) {
      options.exchangeTimeoutMs = std::max(1L, std::lround(seconds * 1000));
    }
  }
  return options;
}

void PreloadHttpsTransport() {
  try {
    Curl();
  } catch (const std::runtime_error&) {
  }
}

std::vector<std::string> ConnectToEntries(const std::string& hostAndPort) {
  std::size_t colon = hostAndPort.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == hostAndPort.size()) return {};
  std::string host = hostAndPort.substr(0, colon);
  std::string port = hostAndPort.substr(colon + 1);
  if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5) return {};
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return {std::string(kProductionHost) + ":443:" + host + ":" + port,
          std::string(kTestHost) + ":443:" + host + ":" + port};
}

void HttpsTransport::SetUp(const JobState& job) {
  requestFile_.reset();
  FileDescriptor fd(::open(job.requestPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    throw std::runtime_error("Cannot open file \"" + job.KuldendoXmlFajlElerese + "\". " +
                             std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw std::runtime_error("Cannot open file \"" + job.KuldendoXmlFajlElerese +
                             "\". It is not a regular file");
  }
  requestFile_ = std::move(fd);
  user_ = job.NAVOnlineTecnUser;
  password_ = job.NAVOnlineTecnPass;
  proxy_ = job.proxy;
}

TransferResult HttpsTransport::Transfer(const std::string& KuldoURL, int answerBody, Log& log,
                                        AnswerStream* stream) {
  log.add("Csatlakozás a NAV Online Számla szerveréhez... Felhasználó = " + user_ +
          ", URL = " + KuldoURL + " ");
  if (!requestFile_) throw std::logic_error("The request has not been set up");
  if (proxy_.used() && !KuldoURL.empty()) log.add(ProxyRoute(proxy_));
  TransferResult result;
  try {
    Answer answer =
        Post(KuldoURL, requestFile_.get(), answerBody, stream, user_, password_, proxy_, options_);
    result.status = answer.status;
    result.contentType = answer.contentType;
    if (answer.status >= 200 && answer.status <= 299) {
      log.add("Csatlakozás a NAV Online Számla szerveréhez megtörtént. ");
    } else {
      // The service sends its error answers with 4xx and 5xx statuses; the
      // body is the only explanation of the failure, so it is kept for the
      // answer's reading to judge.
      log.add(kFailurePrefix + answer.statusLine);
    }
    result.delivery = answer.blank ? Delivery::NoAnswer : Delivery::Answered;
  } catch (const PostFailure& failure) {
    log.add(kFailurePrefix + std::string(failure.what()));
    result.delivery = failure.sentWhole ? Delivery::NoAnswer : Delivery::NotSent;
  } catch (const TransportFailure& failure) {
    log.add(kFailurePrefix + std::string(failure.what()));
    result.delivery = Delivery::NotSent;
  }
  return result;
}
