#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Answers.h"
#include "tools/DemoAccount.h"

namespace navmock {

// How the stand-in behaves towards every request. README.md describes each.
enum class Scenario {
  Ok,
  ErrorXml,
  ErrorHtml,
  ErrorEmpty,
  Html200,
  Empty200,
  Blank200,
  Silent,
  Slow,
  Tls13Only,
  Redirect,
  InterimContinue,
  Oversized,
  Iso88592,
  GeneralError200,
  FuncCodeError,
  Validation,
  TwoResults,
  GeneralException,
  WrongExchangeKey,
  InvoiceCheckFalse,
  TaxpayerInvalid,
  TaxpayerError,
  TextXml,
  EmptyList,
  SeveralPages,
  SeveralTransactions,
  CloseAfterRequest,
  GatewayTimeout,
  HalfRead,
  LargeStatus,
  ManyAttributes,
  EmptyElements,
  LongMessage,
};

std::optional<Scenario> ScenarioFromName(std::string_view name);
const char* ScenarioName(Scenario scenario);
std::vector<Scenario> AllScenarios();

struct Options {
  Scenario scenario = Scenario::Ok;
  std::string bindAddress = "127.0.0.1";  // loopback only: 127.0.0.1 or ::1
  int port = 0;                           // 0: any free port
  // Where the CA certificate is written; empty: a temporary file that goes
  // with the mock.
  std::string caFile;
  // The names the server certificate is made for.
  std::vector<std::string> certificateHosts = {"api.onlineszamla.nav.gov.hu",
                                               "api-test.onlineszamla.nav.gov.hu"};
  std::string user = demo::kTechnicalUser;
  std::string password = demo::kTechnicalPassword;
  std::string exchangeKey = demo::kExchangeKey;
  std::string signingKey = demo::kSigningKey;
  bool checkSignature = true;
  // The status of the error scenarios; 0: their usual one (500, or 503 for
  // an empty error).
  int status = 0;
  int delayMs = 3000;                  // the slow scenario's wait
  std::string invoiceStatus = "DONE";  // of the first processing result
  std::string transactionId;           // empty: a fresh one per answer
  Layout generalErrorLayout = Layout::B;
  // The verdict on a technical annulment in a transaction's status; none
  // when empty.
  std::string annulmentVerificationStatus;
  // The large-status scenario's answer: how many processing results, each
  // with an original request of how many bytes.
  std::size_t largeResults = 100;
  std::size_t largeRequestBytes = 1300 * 1024;
  // false: requests() stays empty, so a long run does not keep every body.
  bool keepRequests = true;
};

// One request as it arrived, and what the stand-in answered.
struct CapturedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in name order
  std::string body;
  int status = 0;
  std::string answer;

  // The value of a header (name compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
};

// The NAV Online Számla stand-in: an HTTPS server on loopback, running on
// its own threads from construction until destruction.
class NavMock {
 public:
  // Called on a server thread after each answer, with no lock held.
  using Listener = std::function<void(const CapturedRequest&)>;

  explicit NavMock(Options options = {}, Listener listener = {});
  ~NavMock();
  NavMock(const NavMock&) = delete;
  NavMock& operator=(const NavMock&) = delete;

  int port() const;
  const std::string& caFile() const;
  std::vector<CapturedRequest> requests() const;
  // The clear exchange tokens handed out, in order.
  std::vector<std::string> issuedTokens() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace navmock
