#include "nav/transport/HttpsTransport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/TextHelpers.h"
#include "crypto/Base64.h"
#include "nav/service/Endpoints.h"
#include "nav/transport/AnswerDecoding.h"
#include "nav/transport/CurlLibrary.h"
#include "xml/XmlDocument.h"

namespace {

constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
constexpr const char* kFailurePrefix =
    "Hiba történt a NAV Online Számla szerveréhez csatlakozás közben: ";
constexpr long kConnectTimeoutMs = 30'000;
constexpr curl_off_t kMaxAnswerBytes = 64 * 1024 * 1024;
constexpr const char* kAnswerTooLarge = "The answer is larger than 64 MB";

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
// "100 Continue" may precede the final one), its media type and the body.
struct Answer {
  long status = 0;
  std::string statusLine;
  std::string contentType;
  std::string body;
  bool tooLarge = false;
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
  if (answer->body.size() + bytes > static_cast<size_t>(kMaxAnswerBytes)) {
    answer->tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  answer->body.append(buffer, bytes);
  return bytes;
}

template <typename Value>
void SetOption(CURL* curl, CURLoption option, Value value) {
  const CurlLibrary& library = LoadedCurl();
  CURLcode code = library.easySetopt(curl, option, value);
  if (code != CURLE_OK) throw TransportFailure(library.easyStrerror(code));
}

Answer Post(const std::string& url, int requestFile, const std::string& user,
            const std::string& password, const TransportOptions& options) {
  if (url.empty()) throw TransportFailure("No URL to post the request to");
  const CurlLibrary& library = LoadedCurl();

  struct stat info {};
  if (::fstat(requestFile, &info) != 0) throw TransportFailure(std::strerror(errno));
  Upload upload{requestFile, 0, static_cast<curl_off_t>(info.st_size)};
  Answer answer;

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
  SetOption(curl, CURLOPT_PROXY, "");  // always directly, whatever the environment says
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
  SetOption(curl, CURLOPT_MAXFILESIZE_LARGE, kMaxAnswerBytes);

  CURLcode code = library.easyPerform(curl);
  if (code != CURLE_OK) {
    if (answer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) throw TransportFailure(kAnswerTooLarge);
    if (upload.error != 0) {
      throw TransportFailure(std::string("Cannot read the request file: ") +
                             std::strerror(upload.error));
    }
    throw TransportFailure(errorText[0] != '\0' ? errorText : library.easyStrerror(code));
  }
  library.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

bool IsWellFormedXml(const std::string& text) {
  if (Trim(text).empty()) return false;
  try {
    XmlDocument::parseUtf8(text);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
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
}

std::string HttpsTransport::Transfer(const std::string& KuldoURL, Log& log) {
  log.add("Csatlakozás a NAV Online Számla szerveréhez... Felhasználó = " + user_ +
          ", URL = " + KuldoURL + " ");
  if (!requestFile_) throw std::logic_error("The request has not been set up");
  std::string VisszaKaptottUTF8String;
  try {
    Answer answer = Post(KuldoURL, requestFile_.get(), user_, password_, options_);
    if (answer.status >= 200 && answer.status <= 299) {
      VisszaKaptottUTF8String = DecodeAnswerBody(answer.contentType, answer.body);
      log.add("Csatlakozás a NAV Online Számla szerveréhez megtörtént. ");
    } else {
      log.add(kFailurePrefix + answer.statusLine);
      // The service sends its error answers with 4xx and 5xx statuses; the
      // body is the only explanation of the failure, so an XML one is kept.
      // An error page of a proxy or gateway is not, even a well-formed one.
      if (!IsHtmlMediaType(answer.contentType)) {
        std::string text = DecodeAnswerBody(answer.contentType, answer.body);
        if (IsWellFormedXml(text)) VisszaKaptottUTF8String = std::move(text);
      }
    }
  } catch (const TransportFailure& failure) {
    log.add(kFailurePrefix + std::string(failure.what()));
  }
  return VisszaKaptottUTF8String;
}
