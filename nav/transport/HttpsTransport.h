#pragma once

#include <string>
#include <vector>

#include "core/FileDescriptor.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "nav/transport/TransportOptions.h"

// The HTTP client of the exchange: one POST of the request file over HTTPS
// to a NAV endpoint, HTTP/1.1 and TLS 1.2 only, the server verified.
class HttpsTransport {
 public:
  explicit HttpsTransport(TransportOptions options = {}) : options_(std::move(options)) {}
  HttpsTransport(const HttpsTransport&) = delete;
  HttpsTransport& operator=(const HttpsTransport&) = delete;

  // Opens the request file (job.requestPath) as the body and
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
  void Close() { requestFile_.reset(); }

 private:
  TransportOptions options_;
  FileDescriptor requestFile_;
  std::string user_;
  std::string password_;
};

// Loads the HTTP library ahead of the first post, which would otherwise load
// it itself; a failure is left for that post to report.
void PreloadHttpsTransport();

// The CONNECT_TO entries for a connect-to value: both NAV host names
// on port 443 redirected to HOST:PORT (an IPv6 host gets its brackets).
// Empty when the value is not of that form.
std::vector<std::string> ConnectToEntries(const std::string& hostAndPort);
