// The exchange through the host's proxy: Debian's tinyproxy on loopback,
// with the NAV stand-in behind it, in-process.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "NavMock.h"
#include "nav/transport/HttpsTransport.h"
#include "support/LogLines.h"
#include "support/LoopbackPorts.h"
#include "support/Tinyproxy.h"
#include "support/TransportTestSupport.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

constexpr const char* kProxyUser = "irodai.proxy";
constexpr const char* kProxyPassword = "Proxy-Jelszo-77";


std::string RouteLine(const std::string& address, const std::string& user = "") {
  return "Proxy használata: " + address + (user.empty() ? "" : ", felhasználó: " + user) + " ";
}

// The stand-in's address as the tunnel must name it: the connect-to value.
std::string MockAddress(const navmock::NavMock& mock) {
  return "127.0.0.1:" + std::to_string(mock.port());
}

void ExpectNoPassword(const Log& log) {
  for (const std::string& line : Messages(log)) {
    EXPECT_THAT(line, Not(HasSubstr(kProxyPassword)));
  }
}

}  // namespace

// The tunnel goes to the connect-to address, while the request inside it,
// its Host header and the certificate check stay those of the real host.
TEST(ProxyTransport, TheExchangeGoesThroughTheProxysTunnel) {
  struct Row {
    const char* what;
    std::string user;
    std::string password;
  } rows[] = {
      {"an open proxy", "", ""},
      {"a proxy with Basic authentication", kProxyUser, kProxyPassword},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    navmock::NavMock mock;
    Tinyproxy proxy({{mock.port()}, row.user, row.password});
    std::string request = SignedManageInvoice(256 * 1024);
    RequestFixture fixture(request, MockTransport(mock));
    fixture.job.proxy = {"127.0.0.1", proxy.port(), row.user, row.password};

    std::string answer = fixture.post();

    EXPECT_THAT(answer, HasSubstr("ManageInvoiceResponse"));
    EXPECT_EQ(fixture.transfer.delivery, Delivery::Answered);
    EXPECT_THAT(proxy.connects(), ElementsAre(MockAddress(mock))) << proxy.log();
    auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/invoiceService/v3/manageInvoice");
    EXPECT_EQ(requests[0].header("Host"), "api.onlineszamla.nav.gov.hu");
    // The service's own credentials, not the proxy's, reach the service.
    EXPECT_EQ(requests[0].header("Authorization"),
              "Basic b3J2ZW50b3Rlc3p0MDE6VGl0a29zLUplbHN6by0yMDI2");
    EXPECT_EQ(requests[0].header("Proxy-Authorization"), std::nullopt);
    EXPECT_TRUE(requests[0].body == request);
    EXPECT_THAT(Messages(fixture.log),
                ElementsAre(ConnectLine(), RouteLine(proxy.address(), row.user), kSuccessLine));
    ExpectNoPassword(fixture.log);
  }
}

// The host's settings are the only source of the route: the environment's
// proxy variables neither replace the proxy nor bypass it.
TEST(ProxyTransport, TheEnvironmentsProxyVariablesChangeNothing) {
  navmock::NavMock mock;
  Tinyproxy proxy({{mock.port()}});
  RefusingPort elsewhere;
  std::string elsewhereUrl = "http://127.0.0.1:" + std::to_string(elsewhere.port());
  const char* variables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* name : variables) ::setenv(name, elsewhereUrl.c_str(), 1);
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);
  RequestFixture fixture(SignedManageInvoice(), MockTransport(mock));
  fixture.job.proxy = {"127.0.0.1", proxy.port()};

  std::string answer = fixture.post();
  for (const char* name : variables) ::unsetenv(name);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");

  EXPECT_THAT(answer, HasSubstr("ManageInvoiceResponse"));
  EXPECT_THAT(proxy.connects(), ElementsAre(MockAddress(mock)));
}

// Where the proxy stops the exchange, the failure line says so in words,
// with the proxy's status, and nothing reaches the service.
TEST(ProxyTransport, AProxyThatStopsTheExchangeIsNamedInTheFailure) {
  navmock::NavMock mock;
  RefusingPort nothingListens;
  struct Row {
    const char* what;
    std::optional<Tinyproxy::Options> proxy;  // none: nothing listens where it should
    std::string user;
    std::string password;
    std::string host = "127.0.0.1";
    // After "The proxy ADDRESS ".
    std::string failure;
  } rows[] = {
      {"a wrong password", Tinyproxy::Options{{mock.port()}, kProxyUser, kProxyPassword},
       kProxyUser, "wrong", "127.0.0.1",
       "refused the tunnel: status 401 (it refused the user name and password)"},
      {"no user name where the proxy wants one",
       Tinyproxy::Options{{mock.port()}, kProxyUser, kProxyPassword}, "", "", "127.0.0.1",
       "refused the tunnel: status 407 (it asks for credentials)"},
      {"a port the proxy does not tunnel to", Tinyproxy::Options{{nothingListens.port()}},
       kProxyUser, kProxyPassword, "127.0.0.1", "refused the tunnel: status 403"},
      {"the proxy not running", std::nullopt, kProxyUser, kProxyPassword, "127.0.0.1",
       "cannot be reached: Failed to connect to 127.0.0.1 port"},
      {"the proxy not running on IPv6 loopback", std::nullopt, "", "", "::1",
       "cannot be reached: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::optional<Tinyproxy> proxy;
    if (row.proxy) proxy.emplace(*row.proxy);
    int port = proxy ? proxy->port() : nothingListens.port();
    std::string address = (row.host == "::1" ? "[::1]" : row.host) + ":" + std::to_string(port);
    RequestFixture fixture(SignedManageInvoice(), MockTransport(mock));
    fixture.job.proxy = {row.host, port, row.user, row.password};

    EXPECT_EQ(fixture.post(), "");
    // Safe to send again: the service never saw the request.
    EXPECT_EQ(fixture.transfer.delivery, Delivery::NotSent);

    auto lines = Messages(fixture.log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], ConnectLine());
    EXPECT_EQ(lines[1], RouteLine(address, row.user));
    EXPECT_THAT(lines[2],
                StartsWith(kFailurePrefix + ("The proxy " + address + " ") + row.failure));
    ExpectNoPassword(fixture.log);
    EXPECT_THAT(mock.requests(), IsEmpty());
    if (proxy) {
      EXPECT_THAT(proxy->connects(), ElementsAre(MockAddress(mock)));
    }
  }
}

// Without a host the route is direct and no route line is written; with
// nothing to post to, nothing is connected and no route is named.
TEST(ProxyTransport, NoRouteLineWhenThereIsNoProxyOrNoConnection) {
  navmock::NavMock mock;
  {
    RequestFixture fixture(SignedManageInvoice(), MockTransport(mock));
    fixture.job.proxy = {"", 3128, kProxyUser, kProxyPassword};
    EXPECT_THAT(fixture.post(), HasSubstr("ManageInvoiceResponse"));
    EXPECT_THAT(Messages(fixture.log), ElementsAre(ConnectLine(), kSuccessLine));
  }
  {
    RequestFixture fixture(SignedManageInvoice(), MockTransport(mock));
    fixture.job.proxy = {"127.0.0.1", 3128};
    EXPECT_EQ(fixture.post(""), "");
    EXPECT_THAT(Messages(fixture.log),
                ElementsAre(ConnectLine(""),
                            std::string(kFailurePrefix) + "No URL to post the request to"));
  }
}
