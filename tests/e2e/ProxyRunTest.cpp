// Whole runs behind the host's proxy: Debian's tinyproxy on loopback between
// the program and the NAV stand-in, the proxy keys written into the settings
// file the way the host writes them.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "NavMock.h"
#include "ProgramRun.h"
#include "core/TextHelpers.h"
#include "support/BusTestSupport.h"
#include "support/Tinyproxy.h"
#include "tools/DemoAccount.h"

namespace {

constexpr const char* kTransactionId = "E2EPROXY00000042";
constexpr const char* kProxyUser = "irodai.proxy";
constexpr const char* kProxyPassword = "Proxy-Jelszo-77";

FolderPreparationOptions WithProxy(const ProxyKeys& keys) {
  FolderPreparationOptions options{demo::kCompanyDatabase, 1};
  options.proxy = keys;
  return options;
}

ProxyKeys KeysFor(const std::string& proxy) {
  std::optional<ProxyKeys> keys = ProxyKeysFrom(proxy);
  if (!keys) throw std::runtime_error("not a proxy: " + proxy);
  return *keys;
}

// The report's lines as the host received them, without the closing zero.
std::vector<std::string> ReportLines(const std::string& block) {
  std::string text = block;
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return Lines(text);
}

struct ProxyRunCase {
  const char* name;
  // The proxy keys for a proxy at 127.0.0.1:PORT.
  std::function<ProxyKeys(int port)> keys;
  // The first six report values.
  std::vector<std::string> values;
  // The seventh: empty after an answer, or why no answer came.
  std::string reason;
  std::string line;       // a log line that shows the route or the failure
  std::string next;       // the log line after it; empty: not compared
  bool routeLogged;       // "Proxy használata: " was written
  std::size_t tunnels;    // the CONNECTs the proxy saw
  std::size_t delivered;  // the requests the service saw
};

void PrintTo(const ProxyRunCase& c, std::ostream* out) { *out << c.name; }

class ProxyRunTest : public testing::TestWithParam<ProxyRunCase> {};

TEST_P(ProxyRunTest, TheHostsProxyCarriesOrStopsTheExchange) {
  const ProxyRunCase& c = GetParam();
  navmock::Options navOptions;
  navOptions.transactionId = kTransactionId;
  navmock::NavMock nav(navOptions);
  Tinyproxy proxy({{nav.port()}, kProxyUser, kProxyPassword});
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});

  ProgramRun run(WithProxy(c.keys(proxy.port())));
  run.start({kJob, "manageInvoice", run.request("manageInvoice", "3.0"), kInvoice},
            {nav.port(), nav.caFile()});
  ASSERT_EQ(run.waitForExit(15s), 0) << run.output();

  std::vector<std::string> reported = ReportLines(ReadFile(record));
  // The host gets the function code in capitals.
  std::vector<std::string> values = c.values;
  values[1] = AsciiUpper(values[1]);
  std::vector<std::string> expected = ReportLines(ReportBlock(values));
  ASSERT_EQ(reported.size(), 7u) << ReadFile(record);
  EXPECT_EQ(std::vector<std::string>(reported.begin(), reported.begin() + 6), expected);
  EXPECT_EQ(reported[6], "VisszakapottHibauzenet=" + c.reason);

  std::vector<std::string> screen = run.screen();
  std::string line = StringCsere(c.line, "{proxy}", proxy.address());
  EXPECT_EQ(Count(screen, line), 1) << line << "\n" << run.output();
  if (!c.next.empty()) {
    int at = IndexOf(screen, line);
    ASSERT_GE(at, 0);
    ASSERT_LT(static_cast<std::size_t>(at) + 1, screen.size());
    EXPECT_EQ(screen[static_cast<std::size_t>(at) + 1], c.next);
  }
  EXPECT_EQ(CountStartingWith(screen, "Proxy használata: "), c.routeLogged ? 1 : 0);
  EXPECT_EQ(proxy.connects().size(), c.tunnels) << proxy.log();
  for (const std::string& target : proxy.connects()) {
    EXPECT_EQ(target, "127.0.0.1:" + std::to_string(nav.port()));
  }
  EXPECT_EQ(nav.requests().size(), c.delivered);
  ExpectLogFileEndsWithReport(run);
  EXPECT_EQ(run.logFile().find(kProxyPassword), std::string::npos) << run.logFile();
  EXPECT_EQ(run.output().find(kProxyPassword), std::string::npos);
}

const ProxyRunCase kProxyRuns[] = {
    {"ThroughTheProxyWithItsCredentials",
     [](int port) {
       return KeysFor("127.0.0.1:" + std::to_string(port) + ":" + kProxyUser + ":" +
                      kProxyPassword);
     },
     {kJob, "OK", "manageInvoice", kTransactionId, kInvoice, kInvoice},
     "",
     std::string("Proxy használata: {proxy}, felhasználó: ") + kProxyUser + " ",
     "Csatlakozás a NAV Online Számla szerveréhez megtörtént. ",
     true,
     1,
     1},
    {"AWrongProxyPassword",
     [](int port) {
       return KeysFor("127.0.0.1:" + std::to_string(port) + ":" + kProxyUser + ":rossz");
     },
     {kJob, "2_parameter_hiba", "manageInvoice", "4_parameter_hiba", "5_parameter_hiba", ""},
     "REQUEST_NOT_SENT",
     "Hiba történt a NAV Online Számla szerveréhez csatlakozás közben: The proxy {proxy} "
     "refused the tunnel: status 401 (it refused the user name and password)",
     "A kérés nem jutott el a NAV szerveréhez, újraküldhető. ",
     true,
     1,
     0},
    // The check box decides: a host, a port and credentials alone do not
    // turn the proxy on.
    {"ProxyOffWithAHostSet",
     [](int port) {
       return ProxyKeys{"0", "127.0.0.1", std::to_string(port), kProxyUser, kProxyPassword};
     },
     {kJob, "OK", "manageInvoice", kTransactionId, kInvoice, kInvoice},
     "",
     "Csatlakozás a NAV Online Számla szerveréhez megtörtént. ",
     "",
     false,
     0,
     1},
};

INSTANTIATE_TEST_SUITE_P(Proxy, ProxyRunTest, testing::ValuesIn(kProxyRuns),
                         [](const testing::TestParamInfo<ProxyRunCase>& info) {
                           return std::string(info.param.name);
                         });

// A port that is no port stops the run at start-up, before anything is
// sent or reported, with a line that names the key and the value.
TEST(ProxyStartUpTest, ABadProxyPortStopsTheRunBeforeTheExchange) {
  navmock::NavMock nav;
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});

  ProgramRun run(WithProxy(KeysFor("127.0.0.1:99999")));
  run.start({kJob, "manageInvoice", run.request("manageInvoice", "3.0"), kInvoice},
            {nav.port(), nav.caFile()});
  ASSERT_EQ(run.waitForExit(15s), 1) << run.output();

  EXPECT_EQ(Count(Lines(run.output()),
                  "NAV - Online számla - kommunikációs folyamat: The settings key EditProxyPort "
                  "holds \"99999\", which is not a port number from 1 to 65535."),
            1)
      << run.output();
  EXPECT_TRUE(nav.requests().empty());
  EXPECT_EQ(ReadFile(record), "");
}

}  // namespace
