#pragma once

#include <string>
#include <vector>

#include "core/JobState.h"
#include "core/Log.h"
#include "nav/AnswerFile.h"

// The HTTP client of the exchange (IdHTTP_NAV): one POST of the request file
// over HTTPS to a NAV endpoint, HTTP/1.1 and TLS 1.2 only, the server
// verified against the system's CA store.
//
// Seams for tests and the demo, read from the environment at each transfer:
//   SSL_CERT_FILE          a CA file trusted instead of the system store;
//   ORVENTO_CONNECT_TO     HOST:PORT connected to whenever a NAV host is
//                          addressed; URL, Host header and TLS server name
//                          stay the real ones;
//   ORVENTO_HTTP_TIMEOUT   seconds, a shorter bound on the whole exchange.
class HttpsTransport {
 public:
  HttpsTransport() = default;
  ~HttpsTransport();
  HttpsTransport(const HttpsTransport&) = delete;
  HttpsTransport& operator=(const HttpsTransport&) = delete;

  // Opens the request file (job.KuldendoXmlFajlElerese) as the body and
  // takes the technical user's credentials. Throws std::runtime_error when
  // the file cannot be opened.
  void SetUp(const JobState& job);

  // Posts the request to KuldoURL and returns the answer as UTF-8 text, or
  // the empty text after a transport failure, which is logged here and never
  // thrown. An answer with a status outside 2xx is such a failure; when it
  // carries a well-formed XML body (the service's error answers do), that
  // body is returned after the failure line so the error can be read.
  std::string Transfer(const std::string& KuldoURL, Log& log);

  // Closes the request file; harmless when it is not open.
  void Close();

 private:
  int requestFile_ = -1;
  std::string user_;
  std::string password_;
};

// The CONNECT_TO entries for ORVENTO_CONNECT_TO's value: both NAV host names
// on port 443 redirected to HOST:PORT (an IPv6 host gets its brackets).
// Empty when the value is not of that form.
std::vector<std::string> ConnectToEntries(const std::string& hostAndPort);
