// A request path is the host's bytes: the program finds, signs and sends the
// file under them and stores the answer beside it under the same bytes,
// whatever the locale, while the log shows the name converted from the
// locale's code page.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "NavMock.h"
#include "ProgramRun.h"
#include "core/CodePage.h"
#include "support/BusTestSupport.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace {

constexpr const char* kTransactionId = "E2ETRANZAKCIO042";
constexpr const char* kLatin2Locale = "hu_HU.ISO-8859-2";

// Whether the C library knows the locale; the Hungarian Latin-2 one is made
// when it does not (it needs the locale sources and may write the locale
// archive, so it can fail).
bool LocaleAvailable(const std::string& name) {
  auto known = [&] {
    locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (locale == nullptr) return false;
    freelocale(locale);
    return true;
  };
  if (known()) return true;
  if (name == kLatin2Locale) {
    std::system("localedef -i hu_HU -f ISO-8859-2 hu_HU.ISO-8859-2 >/dev/null 2>&1");
  }
  return known();
}

struct PathCase {
  const char* name;
  const char* locale;
  const char* codePage;
  std::string requestName;  // the bytes of the request file's name
  std::string shownName;    // the name as the log shows it (UTF-8)
  std::string invoice;      // the 4th parameter's bytes, back in the report as they were
};

void PrintTo(const PathCase& path, std::ostream* out) { *out << path.name; }

const PathCase kPaths[] = {
    // "számla.xml" in the code page the host guide asks host and program to
    // share; "SZ-ő-42" likewise.
    {"Latin2Locale", kLatin2Locale, "ISO-8859-2", "sz\xE1mla.xml", "számla.xml", "SZ-\xF5-42"},
    // The same bytes are no UTF-8: the file is still the host's, and the log
    // shows the byte it cannot read as U+FFFD.
    {"NotUtf8InAUtf8Locale", "C.UTF-8", "UTF-8", "sz\xE1mla.xml", "sz\xEF\xBF\xBDmla.xml",
     kInvoice},
};

class PathBytesTest : public testing::TestWithParam<PathCase> {};

TEST_P(PathBytesTest, TheRequestIsFoundSentAndAnsweredUnderItsBytes) {
  const PathCase& path = GetParam();
  if (!LocaleAvailable(path.locale)) {
    GTEST_SKIP() << "the locale " << path.locale
                 << " is not installed and could not be made (localedef, package locales)";
  }
  navmock::Options options;
  options.transactionId = kTransactionId;
  navmock::NavMock nav(options);
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});

  ProgramRun run;
  const std::string request = run.folder() + "requests/" + path.requestName;
  std::filesystem::copy_file(run.request("manageInvoice", "3.0"), request);
  run.start({kJob, "manageInvoice", request, path.invoice}, {nav.port(), nav.caFile()},
            {{"LC_ALL", path.locale}, {"LANG", path.locale}});
  ASSERT_EQ(run.waitForExit(15s), 0) << run.output();

  // Sent once, signed in place, answered beside it under the same bytes.
  ASSERT_EQ(nav.requests().size(), 1u) << run.output();
  EXPECT_EQ(nav.requests().front().path, "/invoiceService/v3/manageInvoice");
  std::string signedRequest = ReadFile(request);
  EXPECT_NE(signedRequest, ReadFile(run.request("manageInvoice", "3.0")));
  std::string answerName = path.requestName.substr(0, path.requestName.size() - 4);
  EXPECT_TRUE(std::filesystem::exists(run.folder() + "requests/" + answerName + "_NAV_valasz.xml"))
      << run.output();

  // The report carries the host's values in its code page, as they came.
  EXPECT_EQ(ReadFile(record), ReportBlock({kJob, "OK", "manageInvoice", kTransactionId,
                                           path.invoice, path.invoice, ""}));

  // The log shows the name readably: converted for the screen and the log
  // file, which are in the code page.
  CodePage codePage(path.codePage);
  const std::string shownRequest = run.folder() + "requests/" + path.shownName;
  const std::string found = "Beküldendő xml fájl elérése: \"" + shownRequest + "\" ";
  std::vector<std::string> screen;
  for (const std::string& line : run.screen()) screen.push_back(codePage.toUtf8(line));
  EXPECT_EQ(Count(screen, found), 1) << run.output();
  std::string answerShown = shownRequest.substr(0, shownRequest.size() - 4) + "_NAV_valasz.xml";
  EXPECT_EQ(Count(screen, "Visszakapott xml metése \"" + answerShown + "\" néven. "), 1)
      << run.output();
  std::vector<std::string> logFile = Messages(Lines(run.logFile()));
  EXPECT_EQ(Count(logFile, codePage.fromUtf8(found)), 1) << run.logFile();
}

INSTANTIATE_TEST_SUITE_P(Paths, PathBytesTest, testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
