#pragma once

#include <cstdint>
#include <string>

// Where and how long the transport connects. The defaults are those of
// production; tests and the demo point it at a stand-in.
struct TransportOptions {
  // Above the service's own 60 s limit, so a slow answer still arrives.
  static constexpr long kExchangeTimeoutMs = 120'000;

  // A CA file trusted instead of the system store; empty: the system store.
  std::string caFile;
  // HOST:PORT connected to whenever a NAV host is addressed (URL, Host
  // header and TLS server name stay the real ones); empty: the real hosts.
  // A value of another form fails each transfer.
  std::string connectTo;
  // The bound on the whole exchange.
  long exchangeTimeoutMs = kExchangeTimeoutMs;
  // The largest answer taken: a status query of a batch of large invoices
  // with their original requests runs to a hundred megabytes and more.
  std::uint64_t maxAnswerBytes = 1ULL << 30;
};

// The options from the program's environment values (each may be null):
// SSL_CERT_FILE, ORVENTO_CONNECT_TO and ORVENTO_HTTP_TIMEOUT (seconds, more
// than 0 and at most a day; anything else keeps the default bound).
TransportOptions TransportOptionsFrom(const char* caFile, const char* connectTo,
                                      const char* timeoutSeconds);
