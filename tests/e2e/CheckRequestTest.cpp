// The checks before sending, through the real program: the checkRequest
// operation, which sends nothing, and an ordinary exchange, whose report the
// checks leave alone.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "NavMock.h"
#include "ProgramRun.h"
#include "support/BusTestSupport.h"
#include "support/TempFolder.h"
#include "tools/DemoAccount.h"
#include "support/UtcStamp.h"

namespace {

using Clock = std::chrono::system_clock;

// The service's queryTaxpayer sample as the host writes it: stamped at
// `time`, the unhashed signature text with the settings' signing key.
std::string HostsQueryTaxpayer(Clock::time_point time) {
  std::string xml = ReadFile(std::string(ORVENTO_TEST_FIXTURES) + "/schemas/api/queryTaxpayer.xml");
  auto put = [&](const std::string& open, const std::string& text) {
    std::size_t begin = xml.find('>', xml.find(open)) + 1;
    xml.replace(begin, xml.find('<', begin) - begin, text);
  };
  put("<common:timestamp", UtcStamp(time, "%Y-%m-%dT%H:%M:%S.000Z"));
  put("<common:requestSignature",
      "RID215118906689" + UtcStamp(time, "%Y%m%d%H%M%S") + demo::kSigningKey);
  return xml;
}

struct CheckRun {
  std::string request;
  std::string reports;
  std::vector<std::string> screen;
};

// One headless run of the program with the NAV stand-in listening; the
// request file is left as written and nothing is posted.
CheckRun RunCheck(const std::string& operation, const std::string& requestText) {
  navmock::NavMock nav;
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});
  ProgramRun run;
  std::string request = run.folder() + "requests/ellenorzendo.xml";
  if (!requestText.empty()) {
    std::ofstream(request, std::ios::binary) << requestText;
  }
  run.start({kJob, operation, request, kInvoice}, {nav.port(), nav.caFile()});
  EXPECT_EQ(run.waitForExit(std::chrono::seconds(15)), 0) << run.output();
  EXPECT_TRUE(nav.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(run.folder() + "requests/ellenorzendo_NAV_valasz.xml"));
  if (!requestText.empty()) {
    EXPECT_EQ(ReadFile(request), requestText);
  }
  return {request, ReadFile(record), run.screen()};
}

TEST(CheckRequest, AValidRequestIsReportedValidAndNotSent) {
  CheckRun run = RunCheck("checkRequest", HostsQueryTaxpayer(Clock::now()));
  EXPECT_EQ(run.reports, ReportBlock({kJob, "OK", "checkRequest", "VALID", kInvoice, "", ""}));
  EXPECT_EQ(Count(run.screen, "Ellenőrzés: a kérésben nincs hiba. "), 1);
  EXPECT_EQ(CountStartingWith(run.screen, "URL: "), 0);
}

TEST(CheckRequest, TheFirstFindingIsReportedWithTheirNumber) {
  // Stale by three days and the operation in capitals.
  CheckRun run =
      RunCheck("CHECKREQUEST", HostsQueryTaxpayer(Clock::now() - std::chrono::hours(72)));
  const std::string finding =
      "Aláírás hiba: /QueryTaxpayerRequest/common:header/common:timestamp, 5. sor: a timestamp (";
  ASSERT_EQ(CountStartingWith(run.screen, finding), 1) << run.reports;
  int at = IndexOf(run.screen, "Ellenőrzés: 1 hiba a kérésben. ");
  ASSERT_GE(at, 0);
  const std::string& line = run.screen.at(static_cast<std::size_t>(at) + 1);
  std::string reported = line;
  for (char& c : reported) c = c == ' ' ? '_' : c;
  EXPECT_EQ(run.reports,
            ReportBlock({kJob, "ERROR", "CHECKREQUEST", "1", kInvoice, "SIGNATURE_TEXT",
                         reported.substr(0, reported.find_last_not_of('_') + 1)}));
}

TEST(CheckRequest, AMissingRequestEndsAsTheExchangeDoes) {
  CheckRun run = RunCheck("checkRequest", "");
  // The host gets the function code in capitals.
  EXPECT_EQ(run.reports, ReportBlock({kJob, "2_PARAMETER_HIBA", "checkRequest", "4_parameter_hiba",
                                      "5_parameter_hiba", "", "REQUEST_FILE_NOT_FOUND"}));
  EXPECT_EQ(CountStartingWith(run.screen, "Nem elérhető a \""), 1);
}

// The host stand-in's manageInvoice request is stamped at a fixed moment and
// written with a shorter header than the schema asks for: the checks find
// that, log it before the signature, and the service (which accepts the
// signature) still gives the verdict.
TEST(CheckRequest, AnExchangeWithFindingsIsSentAndReportedAsBefore) {
  navmock::Options options;
  options.transactionId = "E2ETRANZAKCIO042";
  navmock::NavMock nav(options);
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});
  ProgramRun run;
  const std::string original = ReadFile(run.request("manageInvoice", "3.0"));
  run.start({kJob, "manageInvoice", run.request("manageInvoice", "3.0"), kInvoice},
            {nav.port(), nav.caFile()});
  ASSERT_EQ(run.waitForExit(std::chrono::seconds(15)), 0) << run.output();

  // What went out is the host's file with the signature (which the stand-in
  // recomputed and accepted) in place of the signature text, and nothing
  // else changed.
  ASSERT_EQ(nav.requests().size(), 1u);
  const std::string sent = nav.requests().front().body;
  std::size_t text = original.find('>', original.find("requestSignature")) + 1;
  ASSERT_NE(text, std::string::npos);
  EXPECT_EQ(sent.substr(0, text), original.substr(0, text));
  EXPECT_EQ(sent.substr(text + 128), original.substr(original.find('<', text)));

  EXPECT_EQ(ReadFile(record),
            ReportBlock({kJob, "OK", "manageInvoice", "E2ETRANZAKCIO042", kInvoice, kInvoice, ""}));
  std::vector<std::string> screen = run.screen();
  int summary = -1;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i].starts_with("Ellenőrzés: ") &&
        screen[i].find(" hiba a kérésben. ") != std::string::npos)
      summary = static_cast<int>(i);
  }
  ASSERT_GE(summary, 0) << run.output();
  EXPECT_GT(CountStartingWith(screen, "Séma hiba: kérés, "), 0) << run.output();
  int signature = -1;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i].starts_with("Kódolatlan common:requestSignature"))
      signature = static_cast<int>(i);
  }
  EXPECT_LT(summary, signature);
  // The signing key is in the settings, and the check lines never show it.
  for (std::size_t i = static_cast<std::size_t>(summary); i < static_cast<std::size_t>(signature);
       ++i) {
    EXPECT_EQ(screen[i].find(demo::kSigningKey), std::string::npos) << screen[i];
  }
}

}  // namespace
