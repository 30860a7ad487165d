/*
 * Drives start-up step 7, ReadSettingsAndOpenDatabases, against a temporary program folder.
 * HostFolder fills that folder with the settings file Tobrin.zip, the settings database
 * Tobdef32.dll and the local databases that database lists. Each run fills a job state from the
 * settings keys and keeps the raw settings lines in MemoIni. It also writes log messages and
 * leaves one database, or none, open on the connection. The tables cover the ordinary paths, the
 * proxy keys and the failures that stop start-up; {folder} in any expected text is replaced by the
 * folder path before comparing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/TextHelpers.h"
#include "jetdb/JetWriter.h"
#include "settings/Settings.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace {

using Lines = std::vector<std::string>;

// The password the settings and local databases are written with unless a case passes another; any
// other password makes opening fail.
constexpr const char* kHostPassword = "MossyPeak5830";

// A program folder as the host leaves it: the settings file, the settings
// database and the local databases it lists.
class HostFolder {
 public:
  // The path ends with a slash, since expectations such as "{folder}Tobdef32.dll" join it straight
  // to a file name.
  std::string path() const { return folder_.path(); }
  std::string file(const std::string& name) const { return folder_.file(name); }

  // The text is written as raw bytes, so each caller chooses the encoding and line ends.
  void WriteSettings(const std::string& text) const { folder_.write("Tobrin.zip", text); }

  void WriteSettingsDatabase(const std::vector<jetdb::Table>& tables,
                             const std::string& password = kHostPassword) const {
    jetdb::WriteDatabase(file("Tobdef32.dll"), password, tables);
  }

  // The list of local databases that most cases use.
  void WriteStandardSettingsDatabase() const {
    // tb_helyi_adatbazisok maps a company name to a local file. Row 2 has a NULL name. Rows 3 and
    // 4 differ only in letter case, so the first must win. Row 6 holds a relative file name, and
    // row 8 has no file name. masik.mdb of row 1 is not among the files created below.
    WriteSettingsDatabase({{"tb_helyi_adatbazisok",
                            {"tb_hab_id", "tb_hab_adatb_neve", "tb_hab_lokalis_fajlnev"},
                            {{"1", "Másik Cég", file("masik.mdb")},
                             {"2", std::nullopt, file("null.mdb")},
                             {"3", "mintaceg_2026", file("ceg/mintaceg.mdb")},
                             {"4", "MINTACEG_2026", file("wrong.mdb")},
                             {"5", "O'Brien Kft", file("obrien.mdb")},
                             {"6", "Árvíz Kft", "árvíz.mdb"},
                             {"7", "zazivero_vedi", file("teszt.mdb")},
                             {"8", "üres út", std::nullopt}}}});
    // árvíz.mdb is created inside the program folder although row 6 stores the bare name; the
    // relative name is resolved against the folder.
    for (const char* name :
         {"null.mdb", "ceg/mintaceg.mdb", "wrong.mdb", "obrien.mdb", "árvíz.mdb", "teszt.mdb"}) {
      WriteLocalDatabase(name);
    }
  }

  void WriteLocalDatabase(const std::string& name,
                          const std::string& password = kHostPassword) const {
    // Creates the ceg/ subfolder for names that include one.
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    // Each local database holds one small table; only whether it opens matters here.
    jetdb::WriteDatabase(file(name), password, {{"tb_cikkek", {"cikkszam"}, {{"A-1"}}}});
  }

  // Runs start-up step 7; the failure text, or empty.
  std::string Run(const CodePage& codePage = CodePage("UTF-8")) {
    try {
      // The call fills job, log, MemoIni and connection, which the tests read afterwards through
      // these public members.
      ReadSettingsAndOpenDatabases(path(), job, log, MemoIni, connection, codePage);
    } catch (const std::runtime_error& error) {
      // Only std::runtime_error becomes the returned text; any other exception leaves the test.
      return error.what();
    }
    return {};
  }

  JobState job;
  Log log;
  Lines MemoIni;
  LocalDatabaseConnection connection;

 private:
  TempFolder folder_;
};

// Turns {folder} in expected text into the folder path with its trailing slash, so
// "{folder}ceg/mintaceg.mdb" becomes a full path.
std::string Expand(std::string text, const HostFolder& folder) {
  return StringCsere(text, "{folder}", folder.path());
}

struct StartupCase {
  const char* what;
  std::optional<std::string> settings;  // nullopt: no settings file
  // True writes the standard settings database together with its local files.
  bool settingsDatabase;
  Lines log;                                            // {folder} stands for the program folder
  std::string connectedPath;                            // empty: not connected
  std::function<void(const HostFolder&)> prepare = {};  // after the files above
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.what; }

class StartupSettings : public testing::TestWithParam<StartupCase> {};

TEST_P(StartupSettings, LogsEachStepAndKeepsTheRightDatabaseOpen) {
  const StartupCase& c = GetParam();
  HostFolder folder;
  // prepare runs last so it can replace or remove files that the steps above wrote.
  if (c.settings) folder.WriteSettings(*c.settings);
  if (c.settingsDatabase) folder.WriteStandardSettingsDatabase();
  if (c.prepare) c.prepare(folder);

  // None of these paths fails: every missing file only adds a log line.
  ASSERT_EQ(folder.Run(), "") << c.what;

  Lines expected;
  for (const auto& line : c.log) expected.push_back(Expand(line, folder));
  // The whole sequence of logged messages must match, in order.
  EXPECT_EQ(Messages(folder.log), expected) << c.what;
  // connected() and connectedPath() are checked separately. When a local file is missing, the
  // settings database stays open and connectedPath names Tobdef32.dll.
  EXPECT_EQ(folder.connection.connected(), !c.connectedPath.empty()) << c.what;
  EXPECT_EQ(folder.connection.connectedPath(), Expand(c.connectedPath, folder)) << c.what;
}

// The log texts exactly as step 7 writes them, each ending in a space. kNoRow has two spaces after
// "A" because the file-name slot is empty when no row matched.
const char* const kLoaded = "Ini fájl betöltve. ";
const char* const kNoRow = "A  fájl nem található. ";
// The connection path expected when the lookup fails but the settings database stays open.
const char* const kSettingsDb = "{folder}Tobdef32.dll";

// The ABNev value is matched against tb_hab_adatb_neve without letter case but with accents,
// untrimmed, and with apostrophes taken literally. No match, or a row without a file name, logs
// kNoRow. A missing settings file stops step 7 before any database is touched. A missing settings
// database leaves nothing connected, and a missing local file leaves the settings database
// connected. A folder or named pipe in place of a file counts as missing, and opening the pipe
// must not block.
INSTANTIATE_TEST_SUITE_P(
    Paths, StartupSettings,
    testing::Values(
        StartupCase{"no settings file", std::nullopt, true, {"Ini fájl nem elérhető. "}, ""},
        StartupCase{"no settings database",
                    "ABNev=mintaceg_2026\r\n",
                    false,
                    {kLoaded, "A {folder}Tobdef32.dll fájl nem található. "},
                    ""},
        StartupCase{"company found",
                    "ABNev=mintaceg_2026\r\n",
                    true,
                    {kLoaded, "A {folder}ceg/mintaceg.mdb adatbázis megnyitva. "},
                    "{folder}ceg/mintaceg.mdb"},
        StartupCase{"name in other letter case: the first matching row",
                    "ABNev=MintaCeg_2026",
                    true,
                    {kLoaded, "A {folder}ceg/mintaceg.mdb adatbázis megnyitva. "},
                    "{folder}ceg/mintaceg.mdb"},
        StartupCase{"accented name in other letter case, relative file name",
                    "ABNev=ÁRVÍZ KFT",
                    true,
                    {kLoaded, "A árvíz.mdb adatbázis megnyitva. "},
                    "{folder}árvíz.mdb"},
        StartupCase{"the test service's database",
                    "ABNev=zazivero_vedi",
                    true,
                    {kLoaded, "A {folder}teszt.mdb adatbázis megnyitva. "},
                    "{folder}teszt.mdb"},
        StartupCase{"an apostrophe is part of the name",
                    "ABNev=O'Brien Kft",
                    true,
                    {kLoaded, "A {folder}obrien.mdb adatbázis megnyitva. "},
                    "{folder}obrien.mdb"},
        StartupCase{"local file missing: the settings database stays open",
                    "ABNev=Másik Cég",
                    true,
                    {kLoaded, "A {folder}masik.mdb fájl nem található. "},
                    kSettingsDb},
        StartupCase{
            "row without a file name", "ABNev=üres út", true, {kLoaded, kNoRow}, kSettingsDb},
        StartupCase{
            "no ABNev: a NULL name does not match", "x=1", true, {kLoaded, kNoRow}, kSettingsDb},
        StartupCase{"quoting in ABNev finds no row",
                    "ABNev=x' or '1'='1",
                    true,
                    {kLoaded, kNoRow},
                    kSettingsDb},
        StartupCase{"a trailing apostrophe finds no row",
                    "ABNev=mintaceg_2026'",
                    true,
                    {kLoaded, kNoRow},
                    kSettingsDb},
        StartupCase{
            "a lone apostrophe finds no row", "ABNev='", true, {kLoaded, kNoRow}, kSettingsDb},
        StartupCase{"the value is not trimmed",
                    "ABNev= mintaceg_2026",
                    true,
                    {kLoaded, kNoRow},
                    kSettingsDb},
        StartupCase{
            "a folder named like the settings file is no settings file",
            std::nullopt,
            true,
            {"Ini fájl nem elérhető. "},
            "",
            [](const HostFolder& f) { std::filesystem::create_directory(f.file("Tobrin.zip")); }},
        StartupCase{"a pipe named like the settings file is not waited on",
                    std::nullopt,
                    true,
                    {"Ini fájl nem elérhető. "},
                    "",
                    [](const HostFolder& f) { ::mkfifo(f.file("Tobrin.zip").c_str(), 0644); }},
        StartupCase{
            "a folder named like the settings database",
            "ABNev=mintaceg_2026",
            false,
            {kLoaded, "A {folder}Tobdef32.dll fájl nem található. "},
            "",
            [](const HostFolder& f) { std::filesystem::create_directory(f.file("Tobdef32.dll")); }},
        StartupCase{"a folder named like the local database",
                    "ABNev=mintaceg_2026",
                    true,
                    {kLoaded, "A {folder}ceg/mintaceg.mdb fájl nem található. "},
                    kSettingsDb,
                    [](const HostFolder& f) {
                      // The local database is replaced by a folder of the same name, so the row is
                      // found but no file can be opened.
                      std::filesystem::remove(f.file("ceg/mintaceg.mdb"));
                      std::filesystem::create_directory(f.file("ceg/mintaceg.mdb"));
                    }}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The copied fixture is the UTF-16 LE file, and the run uses CP1250, so the mark decides the
// decoding. Five job fields come from settings keys, and AktualisAdatbazis comes from the matched
// row. MemoIni keeps all ten lines verbatim, the section header included.
TEST(StartupSettings, FillsTheJobStateFromTheHostsSettingsFile) {
  HostFolder folder;
  std::filesystem::copy_file(std::string(ORVENTO_TEST_FIXTURES) + "/settings/Tobrin-utf16le.zip",
                             folder.file("Tobrin.zip"));
  folder.WriteStandardSettingsDatabase();

  ASSERT_EQ(folder.Run(CodePage("CP1250")), "");
  EXPECT_EQ(folder.job.AdatBazisNevIniben, "mintaceg_2026");
  EXPECT_EQ(folder.job.NAVOnlineTecnUser, "orventoteszt01");
  EXPECT_EQ(folder.job.NAVOnlineTecnPass, "Jelszó-Őrző=2026");
  EXPECT_EQ(folder.job.NAVOnlineXMLcserekulcs, "a6c541OYMO0POHYS");
  EXPECT_EQ(folder.job.NAVOnlineXMLalairokulcs, "ce-8f5e-215119fa7dd621DLMRHRLH2S");
  EXPECT_EQ(folder.job.AktualisAdatbazis, folder.file("ceg/mintaceg.mdb"));
  ASSERT_EQ(folder.MemoIni.size(), 10u);
  EXPECT_EQ(folder.MemoIni[0], "[Beallitasok]");
  EXPECT_EQ(folder.MemoIni[9], "EditProxyPort=8080");

  // FormClose
  folder.connection.Disconnect();
  EXPECT_FALSE(folder.connection.connected());
}

// Without a settings file every job field stays empty and MemoIni holds nothing, although the
// settings database exists.
TEST(StartupSettings, WithoutASettingsFileNothingIsFilledOrOpened) {
  HostFolder folder;
  folder.WriteStandardSettingsDatabase();
  ASSERT_EQ(folder.Run(), "");
  EXPECT_EQ(folder.job.AdatBazisNevIniben, "");
  EXPECT_EQ(folder.job.NAVOnlineTecnUser, "");
  EXPECT_EQ(folder.job.NAVOnlineTecnPass, "");
  EXPECT_EQ(folder.job.NAVOnlineXMLcserekulcs, "");
  EXPECT_EQ(folder.job.AktualisAdatbazis, "");
  EXPECT_TRUE(folder.MemoIni.empty());
}

TEST(StartupSettings, KeepsTheSettingsWhenTheSettingsDatabaseIsMissing) {
  HostFolder folder;
  // The lines end in LF only, and the password line has blanks that must survive.
  folder.WriteSettings("NAVOnlineTecnUser=u\nNAVOnlineTecnPass= p \nNAVOnlineXMLcserekulcs=k\n");
  // The folder given without its final slash names the same files.
  std::string withoutSlash = folder.path().substr(0, folder.path().size() - 1);
  ReadSettingsAndOpenDatabases(withoutSlash, folder.job, folder.log, folder.MemoIni,
                               folder.connection, CodePage("UTF-8"));
  EXPECT_EQ(folder.job.NAVOnlineTecnUser, "u");
  EXPECT_EQ(folder.job.NAVOnlineTecnPass, " p ");
  EXPECT_EQ(folder.job.NAVOnlineXMLcserekulcs, "k");
  // No signing key: the signature text's key is not checked.
  EXPECT_EQ(folder.job.NAVOnlineXMLalairokulcs, "");
  // When the settings database is missing, AktualisAdatbazis names it, and the keys already read
  // are kept.
  EXPECT_EQ(folder.job.AktualisAdatbazis, folder.file("Tobdef32.dll"));
  EXPECT_EQ(Messages(folder.log).back(),
            "A " + folder.file("Tobdef32.dll") + " fájl nem található. ");
}

struct ProxyCase {
  const char* what;
  std::string settings;
  ProxySettings expected;  // no host: directly
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.what; }

class StartupProxy : public testing::TestWithParam<ProxyCase> {};

// used() must be true exactly when a host was taken.
TEST_P(StartupProxy, TakesTheHostsProxyOnlyWhenItIsOnAndNamed) {
  const ProxyCase& c = GetParam();
  HostFolder folder;
  folder.WriteSettings(c.settings);
  folder.WriteStandardSettingsDatabase();

  ASSERT_EQ(folder.Run(), "");
  EXPECT_EQ(folder.job.proxy.host, c.expected.host);
  EXPECT_EQ(folder.job.proxy.port, c.expected.port);
  EXPECT_EQ(folder.job.proxy.user, c.expected.user);
  EXPECT_EQ(folder.job.proxy.password, c.expected.password);
  EXPECT_EQ(folder.job.proxy.used(), !c.expected.host.empty());
}

// The proxy is taken only when CheckBoxHasznaljonProxyt, trimmed, is 1 or true in any letter case
// and EditProxyHost is non-blank. The host is trimmed. The port is trimmed too, may have leading
// zeros, and is 8080 when empty or absent. The password keeps its blanks. When the proxy is off or
// has no host, the port is not read, so even a bad port is ignored. Key names follow the usual
// lookup, so a blank before '=' hides the key.
INSTANTIATE_TEST_SUITE_P(
    Keys, StartupProxy,
    testing::Values(
        ProxyCase{"no proxy keys", "ABNev=mintaceg_2026\n", {}},
        ProxyCase{"the host's own defaults: off",
                  "CheckBoxHasznaljonProxyt=0\r\nEditProxyHost=\r\nEditProxyPort=8080\r\n"
                  "EditProxyUserName=\r\nEditProxyPassword=\r\n",
                  {}},
        ProxyCase{"on, host and port",
                  "CheckBoxHasznaljonProxyt=1\nEditProxyHost=proxy.ceg.hu\nEditProxyPort=3128\n",
                  {"proxy.ceg.hu", 3128}},
        ProxyCase{"on as true in capitals, blanks around every value",
                  "checkboxhasznaljonproxyt= TRUE \nEDITPROXYHOST= proxy.ceg.hu \n"
                  "EditProxyPort= 3128 \n",
                  {"proxy.ceg.hu", 3128}},
        ProxyCase{"an empty port is 8080",
                  "CheckBoxHasznaljonProxyt=true\nEditProxyHost=10.1.2.3\nEditProxyPort=\n",
                  {"10.1.2.3", 8080}},
        ProxyCase{"no port key is 8080",
                  "CheckBoxHasznaljonProxyt=1\nEditProxyHost=::1\n",
                  {"::1", 8080}},
        ProxyCase{"the highest port, leading zeros",
                  "CheckBoxHasznaljonProxyt=1\nEditProxyHost=p\nEditProxyPort=065535\n",
                  {"p", 65535}},
        ProxyCase{"user name and password exactly as written",
                  "CheckBoxHasznaljonProxyt=1\nEditProxyHost=p\nEditProxyPort=1\n"
                  "EditProxyUserName=Kovács Béla\nEditProxyPassword= tit=kos \n",
                  {"p", 1, "Kovács Béla", " tit=kos "}},
        ProxyCase{"off with a host, a bad port and credentials: directly",
                  "CheckBoxHasznaljonProxyt=0\nEditProxyHost=proxy.ceg.hu\nEditProxyPort=x\n"
                  "EditProxyUserName=u\nEditProxyPassword=p\n",
                  {}},
        ProxyCase{"other words for on are off",
                  "CheckBoxHasznaljonProxyt=yes\nEditProxyHost=proxy.ceg.hu\n",
                  {}},
        ProxyCase{"-1 is not on", "CheckBoxHasznaljonProxyt=-1\nEditProxyHost=proxy.ceg.hu\n", {}},
        ProxyCase{"on without a host (only blanks): directly, the port not read",
                  "CheckBoxHasznaljonProxyt=1\nEditProxyHost=  \t\nEditProxyPort=x\n",
                  {}},
        ProxyCase{"a blank before the = does not name the key",
                  "CheckBoxHasznaljonProxyt =1\nEditProxyHost=proxy.ceg.hu\n",
                  {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Each value must be refused: a non-digit, 0, a value above 65535, a sign, trailing letters, an
// inner blank, a hex form and a number beyond 64 bits. The message quotes the value as written.
TEST(StartupProxy, APortThatIsNotOneTo65535StopsStartUpNamingKeyAndValue) {
  for (const std::string port :
       {"x", "0", "65536", "3128x", "+80", "-1", "31 28", "0x50", "99999999999999999999"}) {
    SCOPED_TRACE(port);
    HostFolder folder;
    folder.WriteSettings(
        "ABNev=mintaceg_2026\r\nCheckBoxHasznaljonProxyt=1\r\n"
        "EditProxyHost=proxy.ceg.hu\r\nEditProxyPort=" +
        port + "\r\n");
    folder.WriteStandardSettingsDatabase();
    EXPECT_EQ(folder.Run(), "The settings key EditProxyPort holds \"" + port +
                                "\", which is not a port number from 1 to 65535.");
    // Before the databases: the log has the settings file's line only.
    EXPECT_EQ(Messages(folder.log), Lines{kLoaded});
    // The failure comes before either database is opened.
    EXPECT_FALSE(folder.connection.connected());
  }
}

// The bytes of a text in UTF-16LE, with its byte-order mark.
std::string Utf16Le(std::u16string_view text) {
  // The FF FE mark comes first, then each 16-bit unit with its low byte first; characters outside
  // the basic plane are already two units in the u16string.
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The proxy keys are read like the others: a file in the code page, and one
// in UTF-16 with its byte-order mark.
TEST(StartupProxy, TheCredentialsArriveInTheFilesEncoding) {
  struct Row {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"CP1250",
       "CheckBoxHasznaljonProxyt=1\r\nEditProxyHost=proxy\r\nEditProxyUserName=B\xE9la\r\n"
       "EditProxyPassword=\xD5rz\xF5\r\n"},
      {"UTF-16LE", Utf16Le(u"CheckBoxHasznaljonProxyt=1\r\nEditProxyHost=proxy\r\n"
                           u"EditProxyUserName=Béla\r\nEditProxyPassword=Őrző\r\n")},
  };
  // Both rows run with CP1250, but only the first is decoded through it; the second is decoded by
  // its mark. With no EditProxyPort key, the port must be 8080.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HostFolder folder;
    folder.WriteSettings(row.bytes);
    ASSERT_EQ(folder.Run(CodePage("CP1250")), "");
    EXPECT_EQ(folder.job.proxy.host, "proxy");
    EXPECT_EQ(folder.job.proxy.port, 8080);
    EXPECT_EQ(folder.job.proxy.user, "Béla");
    EXPECT_EQ(folder.job.proxy.password, "Őrző");
  }
}

struct FailureCase {
  const char* what;
  // Builds the whole folder; unlike StartupCase, no files are written before it.
  std::function<void(const HostFolder&)> prepare;
  std::string failure;        // {folder} stands for the program folder
  Lines log;                  // the lines written before the failure
  std::string connectedPath;  // the connection afterwards; empty: not connected
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class StartupSettingsFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartupSettingsFailure, StopsWithAMessageNamingTheProblem) {
  const FailureCase& c = GetParam();
  HostFolder folder;
  c.prepare(folder);
  // Run returns the runtime_error text, compared after {folder} substitution.
  EXPECT_EQ(folder.Run(), Expand(c.failure, folder)) << c.what;
  Lines expected;
  for (const auto& line : c.log) expected.push_back(Expand(line, folder));
  EXPECT_EQ(Messages(folder.log), expected) << c.what;
  EXPECT_EQ(folder.connection.connectedPath(), Expand(c.connectedPath, folder)) << c.what;
}

// A settings file naming the company of standard row 3.
void WithCompany(const HostFolder& folder) { folder.WriteSettings("ABNev=mintaceg_2026\n"); }

// A missing table or column is found after the settings database opened, so that database stays
// connected. A wrong password, a truncated file or a text file leaves nothing connected. A local
// database with another password also leaves nothing connected. In every case the log holds only
// the settings file line.
INSTANTIATE_TEST_SUITE_P(
    Failures, StartupSettingsFailure,
    testing::Values(
        FailureCase{"settings database without the table",
                    [](const HostFolder& f) {
                      WithCompany(f);
                      f.WriteSettingsDatabase({{"tb_egyeb", {"a"}, {}}});
                    },
                    "Table 'tb_helyi_adatbazisok' not found in the database "
                    "'{folder}Tobdef32.dll'.",
                    {kLoaded},
                    kSettingsDb},
        FailureCase{"settings database without the file name column",
                    [](const HostFolder& f) {
                      WithCompany(f);
                      f.WriteSettingsDatabase(
                          {{"tb_helyi_adatbazisok", {"tb_hab_adatb_neve", "tb_hab_fajl"}, {}}});
                    },
                    "Column 'tb_hab_lokalis_fajlnev' not found in table 'tb_helyi_adatbazisok' "
                    "of the database '{folder}Tobdef32.dll'.",
                    {kLoaded},
                    kSettingsDb},
        FailureCase{
            "settings database with another password",
            [](const HostFolder& f) {
              WithCompany(f);
              f.WriteSettingsDatabase(
                  {{"tb_helyi_adatbazisok", {"tb_hab_adatb_neve", "tb_hab_lokalis_fajlnev"}, {}}},
                  "masik");
            },
            "Not a valid password.",
            {kLoaded},
            ""},
        FailureCase{"settings database damaged",
                    [](const HostFolder& f) {
                      WithCompany(f);
                      f.WriteStandardSettingsDatabase();
                      // Cutting the file to 4096 bytes keeps its start and drops the rest.
                      std::filesystem::resize_file(f.file("Tobdef32.dll"), 4096);
                    },
                    "The database '{folder}Tobdef32.dll' is damaged or is not a database file.",
                    {kLoaded},
                    ""},
        FailureCase{"settings database is a text file",
                    [](const HostFolder& f) {
                      WithCompany(f);
                      std::ofstream(f.file("Tobdef32.dll")) << "MZ\n";
                    },
                    "Unrecognized database format '{folder}Tobdef32.dll'.",
                    {kLoaded},
                    ""},
        FailureCase{"local database with another password",
                    [](const HostFolder& f) {
                      WithCompany(f);
                      f.WriteStandardSettingsDatabase();
                      f.WriteLocalDatabase("ceg/mintaceg.mdb", "masik");
                    },
                    "Not a valid password.",
                    {kLoaded},
                    ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace

// The settings database holds the local file's name as text; the file
// system gets it in the code page the program runs in, and the log shows
// the text.
TEST(StartupSettings, TheLocalDatabaseIsOpenedUnderItsNameInTheCodePage) {
  HostFolder folder;
  folder.WriteSettings("ABNev=\xC1rv\xEDz Kft\r\n");  // "Árvíz Kft" in ISO-8859-2
  folder.WriteStandardSettingsDatabase();
  // Removes the file created under the decoded name, so only the one named in the code page's
  // bytes remains.
  std::filesystem::remove(folder.file("árvíz.mdb"));
  folder.WriteLocalDatabase("\xE1rv\xEDz.mdb");

  ASSERT_EQ(folder.Run(CodePage("ISO-8859-2")), "");
  // AktualisAdatbazis and the log keep the decoded text, while the connection path carries the
  // code-page bytes.
  EXPECT_EQ(folder.job.AktualisAdatbazis, "árvíz.mdb");
  EXPECT_EQ(folder.connection.connectedPath(), folder.file("\xE1rv\xEDz.mdb"));
  EXPECT_EQ(Messages(folder.log).back(), "A árvíz.mdb adatbázis megnyitva. ");
}
