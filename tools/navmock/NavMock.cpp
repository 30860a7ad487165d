#include "NavMock.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Certificates.h"
#include "Requests.h"
#include "core/CodePage.h"
#include "crypto/Base64.h"

namespace navmock {
namespace {

// Pairs each Scenario with its name; ScenarioFromName, ScenarioName and AllScenarios all read
// kScenarios, so a scenario added there becomes nameable and listed, in table order.
struct ScenarioEntry {
  Scenario scenario;
  const char* name;
};

constexpr ScenarioEntry kScenarios[] = {
    {Scenario::Ok, "ok"},
    {Scenario::ErrorXml, "error-xml"},
    {Scenario::ErrorHtml, "error-html"},
    {Scenario::ErrorEmpty, "error-empty"},
    {Scenario::Html200, "html-200"},
    {Scenario::Empty200, "empty-200"},
    {Scenario::Blank200, "blank-200"},
    {Scenario::Silent, "silent"},
    {Scenario::Slow, "slow"},
    {Scenario::Tls13Only, "tls13-only"},
    {Scenario::Redirect, "redirect"},
    {Scenario::InterimContinue, "interim-continue"},
    {Scenario::Oversized, "oversized"},
    {Scenario::Iso88592, "iso-8859-2"},
    {Scenario::GeneralError200, "general-error-200"},
    {Scenario::FuncCodeError, "func-code-error"},
    {Scenario::Validation, "validation"},
    {Scenario::TwoResults, "two-results"},
    {Scenario::GeneralException, "general-exception"},
    {Scenario::WrongExchangeKey, "wrong-exchange-key"},
    {Scenario::InvoiceCheckFalse, "invoice-check-false"},
    {Scenario::TaxpayerInvalid, "taxpayer-invalid"},
    {Scenario::TaxpayerError, "taxpayer-error"},
    {Scenario::TextXml, "text-xml"},
    {Scenario::EmptyList, "empty-list"},
    {Scenario::SeveralPages, "several-pages"},
    {Scenario::SeveralTransactions, "several-transactions"},
    {Scenario::CloseAfterRequest, "close-after-request"},
    {Scenario::GatewayTimeout, "gateway-timeout"},
    {Scenario::HalfRead, "half-read"},
    {Scenario::LargeStatus, "large-status"},
    {Scenario::ManyAttributes, "many-attributes"},
    {Scenario::EmptyElements, "empty-elements"},
    {Scenario::LongMessage, "long-message"},
};

// The content type of ordinary XML answers; answerXml swaps it out for the iso-8859-2 and text-xml
// scenarios.
constexpr const char* kXmlType = "application/xml;charset=UTF-8";
// What a user who mixed up the exchange and the signing key has in effect:
// the token is encrypted with a key other than the one the program holds.
constexpr const char* kOtherExchangeKey = "X9kq2Lm4Pz7Rt1Vw";
// Served by error-html and html-200, and as the body of the raw server's 503 and 504 answers.
constexpr const char* kHtmlPage =
    "<!DOCTYPE html>\n<html><head><title>Hiba</title></head>\n"
    "<body><h1>Service Unavailable</h1><p>The server is temporarily unable to service your "
    "request.<br></body></html>\n";
// 65 × 1024 × 1024 = 68,157,440 bytes; the oversized stream keeps writing until httplib's offset
// reaches this.
constexpr std::size_t kOversizedBytes = 65 * 1024 * 1024;

// Names cpp-httplib puts among the headers that never were on the wire.
bool IsServerSideHeader(const std::string& name) {
  // record drops these so that captured headers hold only what the client sent.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// Each random byte picks a letter by modulo; with a 36-letter alphabet the byte 200 gives index
// 200 % 36 = 20. Throws when RAND_bytes fails.
std::string RandomText(std::size_t length, std::string_view alphabet) {
  std::string bytes(length, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(length)) != 1) {
    throw std::runtime_error("navmock: no random bytes");
  }
  std::string text;
  for (char c : bytes) text += alphabet[static_cast<unsigned char>(c) % alphabet.size()];
  return text;
}

// The exchange token as the service hands it out: AES-128-ECB with the
// exchange key (PKCS#7 padding), Base64 in one line.
std::string EncryptToken(const std::string& token, const std::string& exchangeKey) {
  // The key is the first 16 bytes of exchangeKey; a shorter key leaves the rest zero, e.g. a
  // 10-byte key leaves bytes 10 to 15 at zero, and a longer one is cut.
  unsigned char key[16] = {};
  std::copy_n(exchangeKey.begin(), std::min<std::size_t>(16, exchangeKey.size()), key);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // PKCS#7 adds 1 to 16 bytes, so 16 extra bytes always suffice: a 48-byte token fills three
  // blocks and gets a whole fourth block of padding, 64 bytes in all.
  std::string out(token.size() + 16, '\0');
  int length = 0;
  int last = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &length, reinterpret_cast<const unsigned char*>(token.data()),
                        static_cast<int>(token.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + length, &last) != 1) {
    throw std::runtime_error("navmock: cannot encrypt the token");
  }
  // Update and Final each report what they wrote; their sum is the real ciphertext length.
  out.resize(static_cast<std::size_t>(length + last));
  return Base64Encode(out);
}

struct XmlFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// libxml2 keeps the prefix apart from the name, so matching by this ignores namespaces:
// "ns2:requestId" and "requestId" both match "requestId".
std::string LocalName(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// Searches depth-first through node, its descendants and then its following siblings; the first
// element with the name in document order wins, wherever it is nested.
const xmlNode* FindFirst(const xmlNode* node, const std::string& name) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (LocalName(node) == name) return node;
    if (const xmlNode* found = FindFirst(node->children, name)) return found;
  }
  return nullptr;
}

// Collects, in document order, every element named `name` whose direct parent is named
// `parentName`, and keeps descending below matches too.
void FindAll(const xmlNode* node, const std::string& name, const std::string& parentName,
             std::vector<const xmlNode*>& found) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (LocalName(node) == name && node->parent && node->parent->type == XML_ELEMENT_NODE &&
        LocalName(node->parent) == parentName) {
      found.push_back(node);
    }
    FindAll(node->children, name, parentName, found);
  }
}

// xmlNodeGetContent joins all descendant text; a missing node gives an empty string, so absent
// fields read as empty rather than failing.
std::string TextOf(const xmlNode* node) {
  if (node == nullptr) return {};
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// The request's header fields and invoices, as the service reads them.
struct ParsedRequest {
  std::string requestId;
  std::string timestamp;
  std::string requestVersion;
  std::string requestSignature;
  std::vector<InvoiceOperation> invoices;
};

// Returns nullopt only when the body does not parse; a well-formed document lacking the fields
// yields empty strings. NONET blocks network fetches, HUGE lifts libxml2's size limits for large
// batches, and the last two flags keep the parser silent.
std::optional<ParsedRequest> ParseRequest(const std::string& body) {
  std::unique_ptr<xmlDoc, XmlFree> doc(
      xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  ParsedRequest request;
  request.requestId = TextOf(FindFirst(root, "requestId"));
  request.timestamp = TextOf(FindFirst(root, "timestamp"));
  request.requestVersion = TextOf(FindFirst(root, "requestVersion"));
  request.requestSignature = TextOf(FindFirst(root, "requestSignature"));
  // Technical annulments are signed as invoices are: operation code and
  // data of each, in order.
  std::vector<const xmlNode*> operations;
  // Invoice operations are gathered before annulment operations; ServiceSignature receives them in
  // this order.
  FindAll(root, "invoiceOperation", "invoiceOperations", operations);
  FindAll(root, "annulmentOperation", "annulmentOperations", operations);
  for (const xmlNode* operation : operations) {
    InvoiceOperation invoice;
    for (const xmlNode* child = operation->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      std::string name = LocalName(child);
      // Accepts any of these names for the operation code and for the data, so one loop serves
      // invoices and annulments of every family; a later child of the same kind overwrites an
      // earlier one.
      if (name == "invoiceOperation" || name == "operation" || name == "annulmentOperation") {
        invoice.operation = TextOf(child);
      }
      if (name == "invoiceData" || name == "invoice" || name == "invoiceAnnulment") {
        invoice.data = TextOf(child);
      }
    }
    request.invoices.push_back(std::move(invoice));
  }
  return request;
}

struct Route {
  Family family;
  std::string operation;
};

// "/invoiceService/manageInvoice" routes to 1.1 and "/invoiceService/v3/queryTaxpayer" to 3.0;
// "/invoiceService/v2/queryInvoiceStatus" gives nullopt, since only 1.1 knows that operation, and
// so does any path outside the prefix.
std::optional<Route> RouteOf(const std::string& path) {
  static const std::string kPrefix = "/invoiceService/";
  if (path.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::string rest = path.substr(kPrefix.size());
  Family family = Family::V1_1;
  if (rest.compare(0, 3, "v3/") == 0) {
    family = Family::V3_0;
    rest = rest.substr(3);
  } else if (rest.compare(0, 3, "v2/") == 0) {
    family = Family::V2_0;
    rest = rest.substr(3);
  }
  static const std::vector<std::string> kEveryFamily = {"manageInvoice", "tokenExchange",
                                                        "queryInvoiceData", "queryTaxpayer"};
  bool known = std::find(kEveryFamily.begin(), kEveryFamily.end(), rest) != kEveryFamily.end() ||
               (rest == "queryInvoiceStatus" && family == Family::V1_1) ||
               ((rest == "queryInvoiceCheck" || rest == "queryTransactionStatus" ||
                 rest == "manageAnnulment" || rest == "queryTransactionList" ||
                 rest == "queryInvoiceDigest" || rest == "queryInvoiceChainDigest") &&
                family != Family::V1_1);
  if (!known) return std::nullopt;
  return Route{family, rest};
}

void ConfigureTls(SSL_CTX* ctx, const TlsIdentity& identity, bool tls13Only) {
  // Minimum and maximum are pinned to one version, so the server speaks exactly TLS 1.2, or
  // exactly TLS 1.3 for tls13-only.
  int version = tls13Only ? TLS1_3_VERSION : TLS1_2_VERSION;
  if (SSL_CTX_use_certificate(ctx, identity.serverCertificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, identity.serverKey.get()) != 1 ||
      SSL_CTX_set_min_proto_version(ctx, version) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, version) != 1) {
    throw std::runtime_error("navmock: cannot set up TLS");
  }
}

}  // namespace

// Compares against every table name in turn; an unknown name gives nullopt.
std::optional<Scenario> ScenarioFromName(std::string_view name) {
  for (const ScenarioEntry& entry : kScenarios) {
    if (name == entry.name) return entry.scenario;
  }
  return std::nullopt;
}

const char* ScenarioName(Scenario scenario) {
  for (const ScenarioEntry& entry : kScenarios) {
    if (entry.scenario == scenario) return entry.name;
  }
  // Reached only by a value that has no entry in kScenarios.
  return "?";
}

std::vector<Scenario> AllScenarios() {
  std::vector<Scenario> all;
  for (const ScenarioEntry& entry : kScenarios) all.push_back(entry.scenario);
  return all;
}

// Compares names without regard to case, as HTTP header names are; the first matching header's
// value is returned.
std::optional<std::string> CapturedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return std::nullopt;
}

struct NavMock::Impl {
  Options options;
  TlsIdentity identity;
  // Either options.caFile or a temporary file; ownsCaFile is true only for the temporary one, so
  // only that is deleted on destruction.
  std::string caFile;
  bool ownsCaFile = false;
  // The port actually bound; with options.port 0 the system picks it and it is read back here.
  int port = 0;

  std::unique_ptr<httplib::SSLServer> server;
  std::thread serverThread;
  // Set by the server thread once listen_after_bind returns, which lets startServer tell a failed
  // start from a slow one.
  std::atomic<bool> listenEnded = false;

  // The interim-continue scenario needs bytes httplib will not write, so it
  // has a small server of its own.
  int rawSocket = -1;
  SSL_CTX* rawContext = nullptr;

  // Guards stopping, requests and tokens; wake wakes handlers sleeping in waitForStop.
  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::vector<CapturedRequest> requests;
  std::vector<std::string> tokens;

  NavMock::Listener listener;

  // The identity must exist before the CA file is written and before either server configures TLS
  // with it.
  Impl(Options o, NavMock::Listener l) : options(std::move(o)), listener(std::move(l)) {
    identity = MakeTlsIdentity(options.certificateHosts);
    writeCaFile();
    if (ServedRaw(options.scenario)) {
      startRawServer();
    } else {
      startServer();
    }
  }

  ~Impl() {
    {
      // stopping is set under the lock before the notify, so a handler about to wait cannot miss
      // it; the raw loop also sees it within one 100 ms poll.
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (server) server->stop();
    if (serverThread.joinable()) serverThread.join();
    if (rawSocket >= 0) ::close(rawSocket);
    if (rawContext) SSL_CTX_free(rawContext);
    if (ownsCaFile) std::remove(caFile.c_str());
  }

  void writeCaFile() {
    caFile = options.caFile;
    if (caFile.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "navmock-ca-XXXXXX.pem").string();
      // mkstemps replaces the six X's and keeps the 4-character ".pem" suffix, creating a unique
      // file; the descriptor is closed and the file reopened by path below.
      int fd = ::mkstemps(pattern.data(), 4);
      if (fd < 0) throw std::runtime_error("navmock: cannot create a CA file");
      ::close(fd);
      caFile = pattern;
      ownsCaFile = true;
    }
    // The CA file is truncated and rewritten on every start, including a path the caller supplied.
    std::ofstream out(caFile, std::ios::binary | std::ios::trunc);
    out << identity.caPem;
    if (!out) throw std::runtime_error("navmock: cannot write the CA file " + caFile);
  }

  void startServer() {
    bool tls13Only = options.scenario == Scenario::Tls13Only;
    // httplib calls this with its SSL_CTX while setting up, so the certificate, key and version
    // pins are in place before any connection.
    server = std::make_unique<httplib::SSLServer>([this, tls13Only](SSL_CTX& ctx) {
      ConfigureTls(&ctx, identity, tls13Only);
      return true;
    });
    if (!server->is_valid()) throw std::runtime_error("navmock: the TLS server cannot start");
    // Without it the answer's body waits for the client's delayed ACK of its
    // header, 40 ms on every exchange.
    server->set_tcp_nodelay(true);
    // An idle kept-alive connection closes after one second; a stalled read or write gives up
    // after 30 seconds.
    server->set_keep_alive_timeout(1);
    server->set_read_timeout(30, 0);
    server->set_write_timeout(30, 0);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      handle(request, response);
    };
    // Every POST path reaches handle; GET, PUT and DELETE get an empty 405 and are still recorded.
    server->Post(".*", handler);
    auto refuse = [this](const httplib::Request& request, httplib::Response& response) {
      response.status = 405;
      response.set_content("", "text/plain");
      record(request, response);
    };
    server->Get(".*", refuse);
    server->Put(".*", refuse);
    server->Delete(".*", refuse);
    // bind_to_port only reports success, so -1 is stored on failure; bind_to_any_port returns the
    // chosen port or -1.
    if (options.port != 0) {
      port = server->bind_to_port(options.bindAddress, options.port) ? options.port : -1;
    } else {
      port = server->bind_to_any_port(options.bindAddress);
    }
    if (port <= 0) throw std::runtime_error("navmock: cannot listen on " + options.bindAddress);
    serverThread = std::thread([this] {
      server->listen_after_bind();
      listenEnded = true;
    });
    // stop() does nothing to a server that is not running yet, so a mock
    // destroyed at once would otherwise wait for its thread forever.
    while (!server->is_running() && !listenEnded) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The thread ended before it ever ran, so listening failed; it is joined before throwing so no
    // thread is left behind.
    if (listenEnded) {
      serverThread.join();
      throw std::runtime_error("navmock: the server stopped at once");
    }
  }

  // Copies the request side and the status and body the handler set; a streamed answer has an
  // empty body here.
  void record(const httplib::Request& request, const httplib::Response& response) {
    CapturedRequest captured;
    captured.method = request.method;
    captured.path = request.path;
    for (const auto& [name, value] : request.headers) {
      if (!IsServerSideHeader(name)) captured.headers.emplace_back(name, value);
    }
    captured.body = request.body;
    captured.status = response.status;
    captured.answer = response.body;
    keep(std::move(captured));
  }

  // The listener runs on the server thread, outside the lock, before the request is stored; with
  // keepRequests false nothing is stored.
  void keep(CapturedRequest captured) {
    if (listener) listener(captured);
    if (!options.keepRequests) return;
    std::lock_guard lock(mutex);
    requests.push_back(std::move(captured));
  }

  // Waits until the mock stops or the time is up; true when it stops.
  bool waitForStop(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex);
    // With a predicate, wait_for rides out spurious wakeups and returns the predicate's value at
    // the end: true when stopping, false on timeout.
    return wake.wait_for(lock, time, [this] { return stopping; });
  }

  // options.status of 0 keeps the scenario's own status; any other value overrides it.
  int statusOr(int usual) const { return options.status != 0 ? options.status : usual; }

  void answerXml(httplib::Response& response, int status, const std::string& xml) {
    response.status = status;
    // For iso-8859-2 the declaration is rewritten and the text converted, so a two-byte UTF-8
    // letter such as ő goes out as one byte; the content type carries no charset, leaving the
    // declaration to tell the client.
    if (options.scenario == Scenario::Iso88592) {
      std::string declared = xml;
      const std::string utf8 = "encoding=\"UTF-8\"";
      if (std::size_t at = declared.find(utf8); at != std::string::npos) {
        declared.replace(at, utf8.size(), "encoding=\"ISO-8859-2\"");
      }
      response.set_content(CodePage("ISO-8859-2").fromUtf8(declared), "application/xml");
    } else if (options.scenario == Scenario::TextXml) {
      response.set_content(xml, "text/xml");
    } else {
      response.set_content(xml, kXmlType);
    }
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    // Fixed failures answer before anything is checked, as a gateway would.
    switch (options.scenario) {
      case Scenario::Silent:
        // Holds the connection for up to 24 hours or until the mock is destroyed, then records a
        // 503.
        waitForStop(std::chrono::hours(24));
        response.status = 503;
        record(request, response);
        return;
      case Scenario::Slow:
        // A stop during the delay returns without recording; otherwise break falls through to the
        // normal answer below.
        if (waitForStop(std::chrono::milliseconds(options.delayMs))) return;
        break;
      case Scenario::ErrorXml: {
        // The path's family shapes the error when it routes; an unknown path gets the 3.0 shape.
        Family family = RouteOf(request.path) ? RouteOf(request.path)->family : Family::V3_0;
        answerXml(response, statusOr(500),
                  GeneralErrorAnswer(family, options.generalErrorLayout, {},
                                     {"ERROR", "OPERATION_FAILED",
                                      "Technikai hiba történt, kérjük próbálja újra később."}));
        record(request, response);
        return;
      }
      case Scenario::GeneralException: {
        Family family = RouteOf(request.path) ? RouteOf(request.path)->family : Family::V3_0;
        answerXml(
            response, statusOr(400),
            GeneralExceptionAnswer(family, {"ERROR", "OPERATION_FAILED", "Nincs ilyen művelet!"}));
        record(request, response);
        return;
      }
      case Scenario::ErrorHtml:
      case Scenario::Html200:
        // html-200 is always 200, ignoring options.status; error-html is 500 unless overridden.
        response.status = options.scenario == Scenario::Html200 ? 200 : statusOr(500);
        response.set_content(kHtmlPage, "text/html; charset=utf-8");
        record(request, response);
        return;
      case Scenario::ErrorEmpty:
        response.status = statusOr(503);
        record(request, response);
        return;
      case Scenario::Empty200:
        response.status = 200;
        response.set_content("", kXmlType);
        record(request, response);
        return;
      case Scenario::Blank200:
        response.status = 200;
        response.set_content(" \r\n\t \r\n", kXmlType);
        record(request, response);
        return;
      case Scenario::Redirect:
        response.status = statusOr(302);
        response.set_header("Location", "https://api.onlineszamla.nav.gov.hu/elsewhere");
        response.set_content("<html><body>Moved</body></html>", "text/html");
        record(request, response);
        return;
      case Scenario::ManyAttributes:
      case Scenario::EmptyElements:
      case Scenario::LongMessage:
        answerHostile(response);
        record(request, response);
        return;
      case Scenario::Oversized:
        response.status = 200;
        // httplib calls this with the bytes sent so far: the first call writes the XML start, each
        // later one 64 KiB of spaces, 1040 of them, until the offset reaches kOversizedBytes, then
        // the root is closed and the stream ended.
        response.set_chunked_content_provider("application/xml",
                                              [](std::size_t offset, httplib::DataSink& sink) {
                                                static const std::string chunk(64 * 1024, ' ');
                                                if (offset == 0) {
                                                  std::string start = "<?xml version=\"1.0\"?><a>";
                                                  sink.write(start.data(), start.size());
                                                } else if (offset >= kOversizedBytes) {
                                                  sink.write("</a>", 4);
                                                  sink.done();
                                                } else {
                                                  sink.write(chunk.data(), chunk.size());
                                                }
                                                return true;
                                              });
        // Recorded before the stream runs, so the captured answer stays empty.
        record(request, response);
        return;
      default:
        break;
    }
    // Every scenario not answered above, Slow after its delay included, is answered as a real
    // request.
    answerRequest(request, response);
    record(request, response);
  }

  // Checks run in a fixed order and the first failure answers: unknown path 404 HTML, wrong
  // credentials 401, unparsable XML 400, missing header fields 400, wrong signature 400, then
  // general-error-200, then the operation's answer.
  void answerRequest(const httplib::Request& request, httplib::Response& response) {
    std::optional<Route> route = RouteOf(request.path);
    if (!route) {
      response.status = 404;
      response.set_content("<html><body>Not Found</body></html>", "text/html");
      return;
    }
    Family family = route->family;
    auto generalError = [&](int status, const HeaderEcho& echo, const std::string& code,
                            const std::string& message) {
      answerXml(
          response, status,
          GeneralErrorAnswer(family, options.generalErrorLayout, echo, {"ERROR", code, message}));
    };

    // User "u" with password "p" expects exactly "Basic dTpw"; the comparison is byte for byte, so
    // a different scheme case or extra spaces fail.
    std::string expected = "Basic " + Base64Encode(options.user + ":" + options.password);
    if (request.get_header_value("Authorization") != expected) {
      generalError(401, {}, "INVALID_SECURITY_USER", "Helytelen authentikációs adatok!");
      return;
    }
    std::optional<ParsedRequest> parsed = ParseRequest(request.body);
    if (!parsed) {
      generalError(400, {}, "INVALID_REQUEST", "A kérés nem jól formált XML.");
      return;
    }
    // The echo is built before the field check, so an answer to an incomplete request still echoes
    // whatever id and version it had.
    HeaderEcho echo{parsed->requestId, parsed->requestVersion};
    if (parsed->requestId.empty() || parsed->timestamp.empty() ||
        parsed->requestSignature.empty()) {
      generalError(400, echo, "INVALID_REQUEST",
                   "Hiányzik a kérés azonosítója, időbélyege vagy aláírása.");
      return;
    }
    if (options.checkSignature) {
      // The version comes from the path, not from requestVersion, and the operations go in the
      // order ParseRequest gathered them.
      std::string version = family == Family::V1_1 ? "1.1" : family == Family::V2_0 ? "2.0" : "3.0";
      std::string signature = ServiceSignature(version, parsed->requestId, parsed->timestamp,
                                               options.signingKey, parsed->invoices);
      if (parsed->requestSignature != signature) {
        generalError(400, echo, "INVALID_REQUEST_SIGNATURE", "Helytelen kérés aláírás!");
        return;
      }
    }
    if (options.scenario == Scenario::GeneralError200) {
      generalError(200, echo, "INVALID_REQUEST", "A kérés nem hajtható végre: érvénytelen adatok.");
      return;
    }

    Result result;
    // With an error funcCode ok turns false below, so ids, list pages and processing results are
    // left out of the answer.
    if (options.scenario == Scenario::FuncCodeError) {
      result = {"ERROR", "INVALID_OPERATION", "Érvénytelen művelet, a kérés elutasítva."};
    }
    const std::string& op = route->operation;
    // taxpayer-error touches only queryTaxpayer; other operations answer as usual.
    if (options.scenario == Scenario::TaxpayerError && op == "queryTaxpayer") {
      result = {"ERROR", "INVALID_REQUEST", ""};
    }
    bool ok = result.funcCode == "OK";
    std::string xml;
    if (op == "tokenExchange") {
      std::string encoded;
      // A token is made and stored only for a successful answer; issuedTokens holds the plain
      // token, which is what a client decrypting correctly should get back.
      if (ok) {
        std::string token =
            RandomText(48, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        // wrong-exchange-key encrypts with a key the client does not hold, so its decryption
        // cannot give the stored token.
        encoded = EncryptToken(token, options.scenario == Scenario::WrongExchangeKey
                                          ? kOtherExchangeKey
                                          : options.exchangeKey);
        std::lock_guard lock(mutex);
        tokens.push_back(token);
      }
      xml = TokenExchangeAnswer(family, echo, result, encoded);
    } else if (op == "manageInvoice") {
      // A configured transactionId answers every call with that id; otherwise each call gets 16
      // random uppercase letters and digits.
      std::string id = options.transactionId.empty()
                           ? RandomText(16, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")
                           : options.transactionId;
      xml = ManageInvoiceAnswer(family, echo, result, ok ? id : "");
    } else if (op == "manageAnnulment") {
      std::string id = options.transactionId.empty()
                           ? RandomText(16, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")
                           : options.transactionId;
      xml = ManageAnnulmentAnswer(family, echo, result, ok ? id : "");
    } else if (op == "queryTransactionList" || op == "queryInvoiceDigest" ||
               op == "queryInvoiceChainDigest") {
      ListKind kind = op == "queryTransactionList" ? ListKind::TransactionList
                      : op == "queryInvoiceDigest" ? ListKind::InvoiceDigest
                                                   : ListKind::InvoiceChainDigest;
      xml = ListQueryAnswer(family, kind, echo, result,
                            ok ? std::optional<ListPage>(listPage()) : std::nullopt);
    } else if (op == "queryTransactionStatus" || op == "queryInvoiceStatus") {
      // Only a successful queryTransactionStatus streams; 1.1's queryInvoiceStatus still gets the
      // ordinary answer.
      if (ok && options.scenario == Scenario::LargeStatus && op == "queryTransactionStatus") {
        answerLarge(response);
        return;
      }
      // annulmentVerificationStatus is passed on every call; an empty value adds no verdict.
      xml = ProcessingStatusAnswer(family, echo, result,
                                   ok ? processingResults() : std::vector<ProcessingResult>{},
                                   options.annulmentVerificationStatus);
    } else if (op == "queryInvoiceCheck") {
      xml =
          InvoiceCheckAnswer(family, echo, result, options.scenario != Scenario::InvoiceCheckFalse);
    } else if (op == "queryTaxpayer") {
      std::optional<bool> validity = true;
      if (options.scenario == Scenario::TaxpayerInvalid) validity = false;
      if (options.scenario == Scenario::TaxpayerError) validity.reset();
      xml = TaxpayerAnswer(family, echo, result, validity);
    } else {
      xml = InvoiceDataAnswer(family, echo, result);
    }
    // A status of its own makes a success answer come with it, as a
    // misconfigured gateway might send it.
    answerXml(response, options.status != 0 ? options.status : 200, xml);
  }

  // Answers shaped to cost a reader time or memory: one element with
  // 300,000 attributes (3.4 MB), 60 MB of empty elements, a 40 MB message.
  void answerHostile(httplib::Response& response) {
    // Hostile answers are always 3.0 in shape and skip authentication and every other check.
    Family family = Family::V3_0;
    std::string xml;
    if (options.scenario == Scenario::LongMessage) {
      xml = GeneralErrorAnswer(family, Layout::B, {"RID1", "3.0"},
                               {"ERROR", "OPERATION_FAILED", std::string(40'000'000, 'x')});
    } else {
      std::string filler;
      if (options.scenario == Scenario::ManyAttributes) {
        filler = "<x";
        for (int i = 0; i < 300'000; ++i) filler += " a" + std::to_string(i) + "=\"\"";
        filler += "/>";
      } else {
        filler.reserve(60'000'000);
        while (filler.size() < 60'000'000) filler += "<e/>";
      }
      xml = ManageInvoiceAnswer(family, {"RID1", "3.0"}, {}, "HOSTILE000000001");
      // rfind finds the root's closing tag, so the filler sits inside the root as its last child.
      xml.insert(xml.rfind("</"), "<filler>" + filler + "</filler>");
    }
    answerXml(response, 200, xml);
  }

  // The large status answer, made piece by piece as it is sent.
  void answerLarge(httplib::Response& response) {
    response.status = 200;
    std::size_t results = options.largeResults;
    std::size_t requestBytes = options.largeRequestBytes;
    // The counter lives on the heap so that every copy of the provider httplib holds advances the
    // same count; the offset argument is ignored.
    auto piece = std::make_shared<std::size_t>(0);
    response.set_chunked_content_provider(
        kXmlType, [piece, results, requestBytes](std::size_t, httplib::DataSink& sink) {
          // Pieces run 0 for the head, 1 to results for the results and results + 1 for the tail;
          // with results 2 the calls write pieces 0 to 3 and the fifth call ends the stream.
          if (*piece > results + 1) {
            sink.done();
            return true;
          }
          std::string bytes = LargeStatusAnswerPiece((*piece)++, results, requestBytes);
          // write returns false once the client is gone, and returning that tells httplib to
          // abort.
          return sink.write(bytes.data(), bytes.size());
        });
  }

  // The page a list query answers with.
  ListPage listPage() const {
    // Fields are entries, current page, available pages: empty-list shows 0 entries on page 1 of
    // 0, several-pages 2 on page 1 of 3.
    switch (options.scenario) {
      case Scenario::EmptyList:
        return {0, 1, 0};
      case Scenario::SeveralPages:
        return {2, 1, 3};
      case Scenario::SeveralTransactions:
        return {3, 1, 1};
      default:
        return {1, 1, 1};
    }
  }

  std::vector<ProcessingResult> processingResults() const {
    ValidationMessage technical{"ERROR", "SCHEMA_VIOLATION",
                                "Az invoiceIssueDate elem értéke érvénytelen: 2026-13-01"};
    ValidationMessage business{"ERROR", "INVOICE_NUMBER_NOT_UNIQUE",
                               "A számla sorszáma már szerepel a rendszerben (ő)."};
    // validation gives one aborted result with both messages; two-results puts a clean one first
    // and the aborted one second; otherwise one result carries options.invoiceStatus.
    switch (options.scenario) {
      case Scenario::Validation:
        return {{1, "ABORTED", {technical}, {business}}};
      case Scenario::TwoResults:
        return {{1, options.invoiceStatus, {}, {}}, {2, "ABORTED", {technical}, {business}}};
      default:
        return {{1, options.invoiceStatus, {}, {}}};
    }
  }

  // --- the raw server: what httplib will not do ---

  // The scenarios that need bytes or a connection httplib will not give.
  static bool ServedRaw(Scenario scenario) {
    // The constructor picks the raw server for exactly these four scenarios, and httplib serves
    // every other one.
    return scenario == Scenario::InterimContinue || scenario == Scenario::CloseAfterRequest ||
           scenario == Scenario::GatewayTimeout || scenario == Scenario::HalfRead;
  }

  void startRawServer() {
    rawContext = SSL_CTX_new(TLS_server_method());
    if (!rawContext) throw std::runtime_error("navmock: cannot set up TLS");
    // The raw server is pinned to TLS 1.2; tls13-only cannot combine with it.
    ConfigureTls(rawContext, identity, false);
    // A colon in the bind address selects IPv6; port 0 lets the system choose, and getsockname
    // reads the choice back.
    bool v6 = options.bindAddress.find(':') != std::string::npos;
    rawSocket = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(rawSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage address{};
    socklen_t length;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(options.port));
      inet_pton(AF_INET6, options.bindAddress.c_str(), &a->sin6_addr);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(options.port));
      inet_pton(AF_INET, options.bindAddress.c_str(), &a->sin_addr);
      length = sizeof *a;
    }
    if (::bind(rawSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(rawSocket, 8) != 0 ||
        ::getsockname(rawSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("navmock: cannot listen on " + options.bindAddress);
    }
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    serverThread = std::thread([this] { rawLoop(); });
  }

  // Serves one connection at a time on its own thread; the 100 ms poll bounds how long a stop goes
  // unseen between connections.
  void rawLoop() {
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
      }
      pollfd wait{rawSocket, POLLIN, 0};
      if (::poll(&wait, 1, 100) <= 0) continue;
      int client = ::accept4(rawSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The 10-second receive timeout keeps a silent client from holding the loop forever.
      timeval limit{10, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      SSL* ssl = SSL_new(rawContext);
      SSL_set_fd(ssl, client);
      // A failed handshake skips serving, but the connection is still shut down and closed.
      if (SSL_accept(ssl) == 1) serveRaw(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(client);
    }
  }

  void serveRaw(SSL* ssl) {
    std::string data;
    char buffer[16384];
    std::size_t headEnd;
    // Reads until the blank line ending the header; a closed connection or an error before that
    // drops the request unrecorded.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) return;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    CapturedRequest captured;
    std::string head = data.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    std::size_t space = requestLine.find(' ');
    captured.method = requestLine.substr(0, space);
    // In "POST /invoiceService/v3/manageInvoice HTTP/1.1" the method is before the first space and
    // the path lies between the first and the last.
    captured.path = requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1);
    std::size_t contentLength = 0;
    while (lineEnd != std::string::npos) {
      std::size_t next = head.find("\r\n", lineEnd + 2);
      std::string line = head.substr(
          lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Leading spaces of the value are dropped; Content-Length is matched without regard to
        // case.
        std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
        captured.headers.emplace_back(name, value);
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "content-length") contentLength = std::stoul(value);
      }
      lineEnd = next;
    }
    // Whatever body bytes arrived with the header are already in data.
    captured.body = data.substr(headEnd + 4);
    // half-read: the connection is cut after the first kilobyte of the body.
    std::size_t wanted =
        options.scenario == Scenario::HalfRead ? std::min<std::size_t>(1024, contentLength)
                                               : contentLength;
    // With a Content-Length of 5000, half-read stops at 1024 bytes; a 600-byte body is read whole.
    // A request without Content-Length has an empty body.
    while (captured.body.size() < wanted) {
      int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) return;
      captured.body.append(buffer, static_cast<std::size_t>(got));
    }
    // Bytes beyond the wanted length are cut off, so the captured body is exactly that length.
    if (captured.body.size() > wanted) captured.body.resize(wanted);
    // These two record the request without writing an answer, then the reset close cuts the
    // connection.
    if (options.scenario == Scenario::HalfRead || options.scenario == Scenario::CloseAfterRequest) {
      // Closed without a word: reset, so that a client still sending fails at
      // once.
      linger reset{1, 0};
      ::setsockopt(SSL_get_fd(ssl), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      keep(std::move(captured));
      return;
    }
    std::string page = kHtmlPage;
    bool gateway = options.scenario == Scenario::GatewayTimeout;
    // interim-continue sends "100 Continue" and a 503 in one write; gateway-timeout sends only the
    // 504. Connection: close matches the loop closing the socket afterwards.
    std::string answer = std::string(gateway ? "" : "HTTP/1.1 100 Continue\r\n\r\n") +
                         (gateway ? "HTTP/1.1 504 Gateway Timeout\r\n"
                                  : "HTTP/1.1 503 Service Unavailable\r\n") +
                         "Content-Type: text/html\r\nContent-Length: " +
                         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    // The captured answer is the HTML page alone, without status lines or headers.
    captured.status = gateway ? 504 : 503;
    captured.answer = page;
    keep(std::move(captured));
    SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
  }
};

// Serving starts here; any failure to make the identity, write the CA file or listen throws
// std::runtime_error.
NavMock::NavMock(Options options, Listener listener)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(listener))) {}
NavMock::~NavMock() = default;

int NavMock::port() const { return impl_->port; }
const std::string& NavMock::caFile() const { return impl_->caFile; }

// Copies under the lock, so the caller gets a snapshot while the server keeps recording.
std::vector<CapturedRequest> NavMock::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Tokens are listed in the order they were issued.
std::vector<std::string> NavMock::issuedTokens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tokens;
}

}  // namespace navmock
