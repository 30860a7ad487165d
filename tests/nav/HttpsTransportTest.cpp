#include "nav/transport/HttpsTransport.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "NavMock.h"
#include "Requests.h"
#include "core/TextHelpers.h"
#include "nav/answer/AnswerFile.h"
#include "support/LogLines.h"
#include "support/LoopbackPorts.h"
#include "support/TransportTestSupport.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {


std::string LowerNames(const navmock::CapturedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(AsciiLower(name));
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += name + " ";
  return joined;
}

}  // namespace

TEST(HttpsTransport, PostsTheRequestFileWithExactlyTheServiceHeaders) {
  navmock::NavMock mock;
  TransportOptions options = MockTransport(mock);
  // Over 1 MB: the size at which curl would otherwise ask for "100 Continue".
  std::string request = SignedManageInvoice(2 * 1024 * 1024);
  RequestFixture fixture(request, options);

  std::string answer = fixture.post();

  auto requests = mock.requests();
  ASSERT_EQ(requests.size(), 1u) << "one POST, credentials sent without waiting for a challenge";
  const navmock::CapturedRequest& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/invoiceService/v3/manageInvoice");
  EXPECT_EQ(LowerNames(sent),
            "accept accept-encoding authorization content-length content-type host user-agent ");
  EXPECT_EQ(sent.header("Host"), "api.onlineszamla.nav.gov.hu");
  EXPECT_EQ(sent.header("Content-Type"), "application/xml");
  EXPECT_EQ(sent.header("Accept"), "application/xml");
  EXPECT_EQ(sent.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  // "orventoteszt01:Titkos-Jelszo-2026"
  EXPECT_EQ(sent.header("Authorization"), "Basic b3J2ZW50b3Rlc3p0MDE6VGl0a29zLUplbHN6by0yMDI2");
  EXPECT_EQ(sent.header("Accept-Encoding"), "identity");
  EXPECT_EQ(sent.header("Content-Length"), std::to_string(request.size()));
  EXPECT_TRUE(sent.body == request) << "the body differs from the request file";

  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(answer, sent.answer);
  EXPECT_THAT(answer, HasSubstr("<transactionId>"));
  EXPECT_THAT(Messages(fixture.log), ElementsAre(ConnectLine(), kSuccessLine));
}

TEST(HttpsTransport, StreamsATenMegabyteRequestToTheTestHost) {
  navmock::NavMock mock;
  TransportOptions options = MockTransport(mock);
  std::string request = SignedManageInvoice(10 * 1024 * 1024);
  RequestFixture fixture(request, options);
  std::string url = "https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3/manageInvoice";

  std::string answer = fixture.post(url);

  auto requests = mock.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Host"), "api-test.onlineszamla.nav.gov.hu");
  EXPECT_EQ(requests[0].body.size(), request.size());
  EXPECT_TRUE(requests[0].body == request);
  EXPECT_EQ(requests[0].status, 200) << requests[0].answer;
  EXPECT_THAT(Messages(fixture.log), ElementsAre(ConnectLine(url), kSuccessLine));
}

TEST(HttpsTransport, IgnoresProxySettingsOfTheEnvironment) {
  navmock::NavMock mock;
  TransportOptions options = MockTransport(mock);
  RefusingPort proxy;
  std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  ::setenv("https_proxy", proxyUrl.c_str(), 1);
  ::setenv("HTTPS_PROXY", proxyUrl.c_str(), 1);
  RequestFixture fixture(SignedManageInvoice(), options);
  std::string answer = fixture.post();
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  EXPECT_THAT(answer, HasSubstr("ManageInvoiceResponse"));
}

struct FailureCase {
  const char* name;
  navmock::Options options;
  std::string url = kManageInvoiceUrl;
  // The text after the failure prefix: exact when `exact`, else a part of it.
  std::string message;
  bool exact = true;
  // Changes the options that point at the stand-in.
  std::function<void(TransportOptions&)> adjust = {};
  std::size_t requestsSeen = 1;
  // How far the request got: never sent whole, or sent and answered by
  // something other than the service's XML.
  Delivery delivery = Delivery::NotSent;
};

navmock::Options WithScenario(navmock::Scenario s) {
  navmock::Options options;
  options.scenario = s;
  return options;
}

TEST(HttpsTransport, TransportFailuresAreLoggedAndSayHowFarTheRequestGot) {
  navmock::Options wrongHost;
  wrongHost.certificateHosts = {"localhost"};
  navmock::NavMock other;  // its CA has signed nothing the first mock serves
  std::string otherCa = other.caFile();
  RefusingPort refusing;
  int refusedPort = refusing.port();

  std::vector<FailureCase> cases = {
      {"no endpoint", {}, "", "No URL to post the request to", true, {}, 0},
      {"connection refused",
       {},
       kManageInvoiceUrl,
       "Failed to connect",
       false,
       [&](TransportOptions& options) {
         options.connectTo = "127.0.0.1:" + std::to_string(refusedPort);
       },
       0},
      {"certificate of an unknown authority",
       {},
       kManageInvoiceUrl,
       "certificate",
       false,
       [&](TransportOptions& options) { options.caFile = otherCa; },
       0},
      {"certificate for another host",
       wrongHost,
       kManageInvoiceUrl,
       "api.onlineszamla.nav.gov.hu",
       false,
       {},
       0},
      {"TLS 1.3 only",
       WithScenario(navmock::Scenario::Tls13Only),
       kManageInvoiceUrl,
       "protocol version",
       false,
       {},
       0},
      {"500 with HTML",
       WithScenario(navmock::Scenario::ErrorHtml),
       kManageInvoiceUrl,
       "HTTP/1.1 500 Internal Server Error",
       true,
       {},
       1,
       Delivery::Answered},
      {"503 without a body",
       WithScenario(navmock::Scenario::ErrorEmpty),
       kManageInvoiceUrl,
       "HTTP/1.1 503 Service Unavailable",
       true,
       {},
       1,
       Delivery::NoAnswer},
      {"redirect, not followed",
       WithScenario(navmock::Scenario::Redirect),
       kManageInvoiceUrl,
       "HTTP/1.1 302 Found",
       true,
       {},
       1,
       Delivery::Answered},
      {"interim 100 before the final status",
       WithScenario(navmock::Scenario::InterimContinue),
       kManageInvoiceUrl,
       "HTTP/1.1 503 Service Unavailable",
       true,
       {},
       1,
       Delivery::Answered},
      {"a gateway's 504 page once the request is read",
       WithScenario(navmock::Scenario::GatewayTimeout),
       kManageInvoiceUrl,
       "HTTP/1.1 504 Gateway Timeout",
       true,
       {},
       1,
       Delivery::Answered},
      {"closed once the request is read",
       WithScenario(navmock::Scenario::CloseAfterRequest),
       kManageInvoiceUrl,
       "",
       false,
       {},
       1,
       Delivery::NoAnswer},
      {"answer over the bound", WithScenario(navmock::Scenario::Oversized), kManageInvoiceUrl,
       "The answer is larger than 1 MiB", true,
       [](TransportOptions& options) { options.maxAnswerBytes = 1 << 20; }, 1, Delivery::NoAnswer},
      {"connect-to value not HOST:PORT",
       {},
       kManageInvoiceUrl,
       "ORVENTO_CONNECT_TO is not HOST:PORT: localhost",
       true,
       [](TransportOptions& options) { options.connectTo = "localhost"; },
       0},
  };
  for (FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    navmock::NavMock mock(c.options);
    TransportOptions options = MockTransport(mock);
    if (c.adjust) c.adjust(options);
    RequestFixture fixture(SignedManageInvoice(), options);

    fixture.post(c.url);
    EXPECT_EQ(fixture.transfer.delivery, c.delivery);

    auto lines = Messages(fixture.log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], ConnectLine(c.url));
    if (c.exact) {
      EXPECT_EQ(lines[1], kFailurePrefix + c.message);
    } else {
      EXPECT_THAT(lines[1], StartsWith(kFailurePrefix));
      EXPECT_THAT(lines[1], HasSubstr(c.message));
    }
    EXPECT_EQ(mock.requests().size(), c.requestsSeen);
  }
}

// A connection cut while the body is still going out: the service cannot
// have the request, however much of it arrived.
TEST(HttpsTransport, ARequestCutShortWasNotSent) {
  navmock::NavMock mock(WithScenario(navmock::Scenario::HalfRead));
  RequestFixture fixture(SignedManageInvoice(16 << 20), MockTransport(mock));
  fixture.post();
  EXPECT_EQ(fixture.transfer.delivery, Delivery::NotSent);
  ASSERT_EQ(mock.requests().size(), 1u);
  EXPECT_EQ(mock.requests()[0].body.size(), 1024u);
  EXPECT_THAT(Messages(fixture.log).back(), StartsWith(kFailurePrefix));
}

TEST(HttpsTransport, ASilentServerIsGivenUpAfterTheBound) {
  navmock::NavMock mock(WithScenario(navmock::Scenario::Silent));
  TransportOptions options = MockTransport(mock);
  options.exchangeTimeoutMs = 1000;
  RequestFixture fixture(SignedManageInvoice(), options);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fixture.post(), "");
  EXPECT_EQ(fixture.transfer.delivery, Delivery::NoAnswer) << "the request went out whole";
  auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(10));
  auto lines = Messages(fixture.log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], StartsWith(kFailurePrefix));
  EXPECT_THAT(lines[1], HasSubstr("timed out"));
}

TEST(HttpsTransport, ASlowServerIsAwaitedUpToTheBound) {
  navmock::Options slow = WithScenario(navmock::Scenario::Slow);
  slow.delayMs = 1500;
  navmock::NavMock mock(slow);
  TransportOptions options = MockTransport(mock);
  {
    options.exchangeTimeoutMs = 500;
    RequestFixture fixture(SignedManageInvoice(), options);
    EXPECT_EQ(fixture.post(), "");
    EXPECT_EQ(fixture.transfer.delivery, Delivery::NoAnswer);
    EXPECT_THAT(Messages(fixture.log).back(), HasSubstr("timed out"));
  }
  {
    options.exchangeTimeoutMs = 5000;
    RequestFixture fixture(SignedManageInvoice(), options);
    EXPECT_THAT(fixture.post(), HasSubstr("ManageInvoiceResponse"));
    EXPECT_THAT(Messages(fixture.log), ElementsAre(ConnectLine(), kSuccessLine));
  }
}

// The service sends its error answers with a 4xx or 5xx status; the failure
// line is logged, and the XML body is still handed on and stored.
TEST(HttpsTransport, AnErrorStatusWithAnXmlBodyKeepsTheBody) {
  navmock::Options wrongPassword;
  wrongPassword.password = "something else";
  navmock::Options unsignedRequests;
  unsignedRequests.signingKey = "another signing key";
  navmock::Options gatewayA = WithScenario(navmock::Scenario::ErrorXml);
  gatewayA.status = 503;
  gatewayA.generalErrorLayout = navmock::Layout::A;
  struct Case {
    const char* name;
    navmock::Options options;
    const char* statusLine;
    const char* errorCode;
  } cases[] = {
      {"wrong credentials", wrongPassword, "HTTP/1.1 401 Unauthorized", "INVALID_SECURITY_USER"},
      {"wrong signature", unsignedRequests, "HTTP/1.1 400 Bad Request",
       "INVALID_REQUEST_SIGNATURE"},
      {"500 with XML", WithScenario(navmock::Scenario::ErrorXml),
       "HTTP/1.1 500 Internal Server Error", "OPERATION_FAILED"},
      {"503 with XML, layout A", gatewayA, "HTTP/1.1 503 Service Unavailable", "OPERATION_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    navmock::NavMock mock(c.options);
    TransportOptions options = MockTransport(mock);
    RequestFixture fixture(SignedManageInvoice(), options);

    std::string answer = fixture.post();

    EXPECT_EQ(mock.requests().size(), 1u) << "no second attempt after the error";
    EXPECT_THAT(Messages(fixture.log),
                ElementsAre(ConnectLine(), std::string(kFailurePrefix) + c.statusLine));
    EXPECT_THAT(answer, HasSubstr("GeneralErrorResponse"));
    EXPECT_EQ(fixture.transfer.delivery, Delivery::Answered);
    ExchangeState exchange;
    EXPECT_TRUE(fixture.store(exchange));
    EXPECT_EQ(ReadFile(fixture.folder.file("req42_NAV_valasz.xml")), answer)
        << "stored as the very bytes the service sent";
  }
}

TEST(HttpsTransport, HtmlWithStatus200IsReceivedButCannotBeStored) {
  navmock::NavMock mock(WithScenario(navmock::Scenario::Html200));
  TransportOptions options = MockTransport(mock);
  RequestFixture fixture(SignedManageInvoice(), options);

  std::string answer = fixture.post();
  EXPECT_THAT(answer, HasSubstr("<html>"));
  ExchangeState exchange;
  EXPECT_THROW(fixture.store(exchange), std::runtime_error);

  EXPECT_THAT(Messages(fixture.log), ElementsAre(ConnectLine(), kSuccessLine));
  EXPECT_FALSE(std::filesystem::exists(fixture.job.VisszakapottXmlFajlElerese));
  EXPECT_TRUE(exchange.XMLDocument_NAV.empty());
}

TEST(HttpsTransport, EmptyOrBlankAnswersAreNoAnswer) {
  for (navmock::Scenario s : {navmock::Scenario::Empty200, navmock::Scenario::Blank200}) {
    SCOPED_TRACE(navmock::ScenarioName(s));
    navmock::NavMock mock(WithScenario(s));
    TransportOptions options = MockTransport(mock);
    RequestFixture fixture(SignedManageInvoice(), options);

    EXPECT_EQ(Trim(fixture.post()), "");
    EXPECT_EQ(fixture.transfer.delivery, Delivery::NoAnswer);
    EXPECT_THAT(Messages(fixture.log), ElementsAre(ConnectLine(), kSuccessLine));
  }
}

TEST(HttpsTransport, AnAnswerInIso88592ArrivesAsUtf8AndIsStoredIntact) {
  navmock::NavMock mock(WithScenario(navmock::Scenario::Iso88592));
  TransportOptions options = MockTransport(mock);
  navmock::RequestOptions taxpayer;
  taxpayer.operation = "queryTaxpayer";
  RequestFixture fixture(navmock::MakeRequest(taxpayer), options, "taxpayer.xml");
  std::string url = "https://api.onlineszamla.nav.gov.hu/invoiceService/v3/queryTaxpayer";

  std::string answer = fixture.post(url);
  ASSERT_THAT(mock.requests().at(0).answer, HasSubstr("\xC1rv\xEDzt\xFBr\xF5"))
      << "the stand-in sends ISO-8859-2 bytes";
  EXPECT_EQ(answer, mock.requests().at(0).answer);

  ExchangeState exchange;
  EXPECT_TRUE(fixture.store(exchange));
  std::string stored = ReadFile(fixture.folder.file("taxpayer_NAV_valasz.xml"));
  EXPECT_THAT(stored, HasSubstr("Árvíztűrő Tükörfúrógép Kft."));
  EXPECT_THAT(stored, HasSubstr("encoding=\"UTF-8\""));
  EXPECT_THAT(Messages(fixture.log),
              ElementsAre(ConnectLine(url), kSuccessLine,
                          "Visszakapott xml metése \"" + fixture.job.VisszakapottXmlFajlElerese +
                              "\" néven. "));
}

TEST(HttpsTransport, ReachesAStandInOnIpv6Loopback) {
  navmock::Options onIpv6;
  onIpv6.bindAddress = "::1";
  std::unique_ptr<navmock::NavMock> mock;
  try {
    mock = std::make_unique<navmock::NavMock>(onIpv6);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  TransportOptions options = MockTransport(*mock);
  options.connectTo = "::1:" + std::to_string(mock->port());
  RequestFixture fixture(SignedManageInvoice(), options);
  EXPECT_THAT(fixture.post(), HasSubstr("ManageInvoiceResponse"));
}

TEST(HttpsTransport, SetUpRefusesWhatCannotBeSent) {
  TempFolder folder;
  std::filesystem::create_directory(folder.file("folder.xml"));
  for (const std::string& path : {folder.file("missing.xml"), folder.file("folder.xml")}) {
    SCOPED_TRACE(path);
    JobState job;
    job.KuldendoXmlFajlElerese = job.requestPath = path;
    HttpsTransport transport;
    EXPECT_THROW(transport.SetUp(job), std::runtime_error);
  }
}

TEST(TransportOptions, TakenFromTheEnvironmentValues) {
  struct Row {
    const char* what;
    const char* caFile;
    const char* connectTo;
    const char* timeout;
    TransportOptions expected;
  };
  const long kDefault = TransportOptions::kExchangeTimeoutMs;
  const Row rows[] = {
      {"none set", nullptr, nullptr, nullptr, {"", "", kDefault}},
      {"all set", "/ca.pem", "127.0.0.1:8443", "5", {"/ca.pem", "127.0.0.1:8443", 5000}},
      {"empty values", "", "", "", {"", "", kDefault}},
      {"fraction of a second", nullptr, nullptr, "0.5", {"", "", 500}},
      {"below a millisecond", nullptr, nullptr, "0.0001", {"", "", 1}},
      {"a whole day", nullptr, nullptr, "86400", {"", "", 86'400'000}},
      {"over a day", nullptr, nullptr, "86401", {"", "", kDefault}},
      {"zero", nullptr, nullptr, "0", {"", "", kDefault}},
      {"negative", nullptr, nullptr, "-3", {"", "", kDefault}},
      {"trailing text", nullptr, nullptr, "5s", {"", "", kDefault}},
      {"not a number", nullptr, nullptr, "nan", {"", "", kDefault}},
      // Checked when a transfer uses it, so that the failure is logged.
      {"connect-to kept as given", nullptr, "localhost", nullptr, {"", "localhost", kDefault}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TransportOptions options = TransportOptionsFrom(row.caFile, row.connectTo, row.timeout);
    EXPECT_EQ(options.caFile, row.expected.caFile);
    EXPECT_EQ(options.connectTo, row.expected.connectTo);
    EXPECT_EQ(options.exchangeTimeoutMs, row.expected.exchangeTimeoutMs);
  }
}

TEST(ConnectTo, RedirectsBothServiceHostsOnly) {
  EXPECT_THAT(ConnectToEntries("127.0.0.1:8443"),
              ElementsAre("api.onlineszamla.nav.gov.hu:443:127.0.0.1:8443",
                          "api-test.onlineszamla.nav.gov.hu:443:127.0.0.1:8443"));
  EXPECT_THAT(ConnectToEntries("::1:8443"),
              ElementsAre("api.onlineszamla.nav.gov.hu:443:[::1]:8443",
                          "api-test.onlineszamla.nav.gov.hu:443:[::1]:8443"));
  EXPECT_THAT(ConnectToEntries("[::1]:8443"),
              ElementsAre("api.onlineszamla.nav.gov.hu:443:[::1]:8443",
                          "api-test.onlineszamla.nav.gov.hu:443:[::1]:8443"));
  for (const char* bad : {"", "localhost", "localhost:", ":8443", "localhost:https"}) {
    EXPECT_TRUE(ConnectToEntries(bad).empty()) << bad;
  }
}
