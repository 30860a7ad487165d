#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FileDescriptor.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "nav/service/AnswerStream.h"
#include "nav/transport/TransportOptions.h"

// How far the exchange got.
enum class Delivery {
  NotSent,   // the request did not reach the server whole: safe to send again
  NoAnswer,  // the request went out whole and nothing came back (or an empty body)
  Answered,  // a body came back, with the status and media type below
};

struct TransferResult {
  Delivery delivery = Delivery::NotSent;
  long status = 0;
  std::string contentType;
};

// The HTTP client of the exchange: one POST of the request file over HTTPS
// to a NAV endpoint, HTTP/1.1 and TLS 1.2 only, the server verified; through
// the host's proxy when its settings name one ("Proxy használata: " logged
// after the connect line), directly otherwise.
class HttpsTransport {
 public:
  explicit HttpsTransport(TransportOptions options = {}) : options_(std::move(options)) {}
  HttpsTransport(const HttpsTransport&) = delete;
  HttpsTransport& operator=(const HttpsTransport&) = delete;

  // Opens the request file (job.requestPath) as the body and takes the
  // technical user's credentials and the host's proxy. Throws
  // std::runtime_error when the file cannot be opened.
  void SetUp(const JobState& job);

  // Posts the request to KuldoURL and writes the answer's body, as it
  // arrives, to the file `answerBody`, handing each piece to `stream` too
  // when there is one. A transport failure is logged here and never thrown;
  // so is a status outside 2xx, whose body is still written, as the
  // service's error answers come that way.
  TransferResult Transfer(const std::string& KuldoURL, int answerBody, Log& log,
                          AnswerStream* stream = nullptr);

  // Closes the request file; harmless when it is not open.
  void Close() { requestFile_.reset(); }

 private:
  TransportOptions options_;
  FileDescriptor requestFile_;
  std::string user_;
  std::string password_;
  ProxySettings proxy_;
};

// Loads the HTTP library ahead of the first post, which would otherwise load
// it itself; a failure is left for that post to report.
void PreloadHttpsTransport();

// The CONNECT_TO entries for a connect-to value: both NAV host names
// on port 443 redirected to HOST:PORT (an IPv6 host gets its brackets).
// Empty when the value is not of that form.
std::vector<std::string> ConnectToEntries(const std::string& hostAndPort);
