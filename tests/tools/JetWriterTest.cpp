/*
 * Tests the Jet database writer and its jetdb command from the outside. Sample tables are written
 * to a file in a temporary folder, then read back two ways: by the mdb-tools commands, run through
 * a shell pipe, and by the program's own JetDatabase reader. Other tests check the password stored
 * in the header, the inputs WriteDatabase refuses with invalid_argument, the replacing of an
 * existing file, and an error message that names a path it cannot write. RunCommand and Quoted do
 * the shell plumbing, and ExpectedExport builds the CSV text that mdb-export should print.
 */
#include "jetdb/JetWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "settings/JetDatabase.h"
#include "settings/JetPassword.h"
#include "support/JetRows.h"
#include "support/TempFolder.h"

namespace {

using Values = JetValues;

// The jetdb command test passes this same text as --password and opens its file with kPassword, so
// the two must stay equal.
constexpr const char* kPassword = "MossyPeak5830";

struct CommandResult {
  int status;
  std::string out;
  std::string err;
};

// Runs a shell command; arguments are quoted by the caller.
CommandResult RunCommand(const std::string& command, const TempFolder& folder) {
  // popen captures only stdout, so stderr goes to a file in the folder. Each call overwrites that
  // file, so err holds only this command's output.
  const std::string errFile = folder.file("stderr.txt");
  std::FILE* pipe = ::popen((command + " 2>" + errFile).c_str(), "r");
  if (pipe == nullptr) return {-1, "", "popen failed"};
  std::string out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // pclose returns the wait status. A command that did not exit normally, for example one killed
  // by a signal, yields -1 instead of an exit code.
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, ReadFile(errFile)};
}

// Single quotes stop the shell from expanding anything. Each inner quote becomes '\'' (close the
// quote, add an escaped quote, reopen), so a'b becomes 'a'\''b'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// mdb-export's CSV: a header line, text in double quotes with inner quotes
// doubled, NULL and the empty text both as nothing.
std::string ExpectedExport(const jetdb::Table& table) {
  std::string csv;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    // Column names go into the header line without quotes.
    csv += (i ? "," : "") + table.columns[i];
  }
  csv += "\n";
  for (const auto& row : table.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) csv += ",";
      // NULL and the empty text both leave nothing between the commas. The row {"ab", nullopt, ""}
      // therefore becomes "ab",, and this check cannot tell the two apart.
      if (!row[i] || row[i]->empty()) continue;
      csv += '"';
      for (char c : *row[i]) csv += c == '"' ? std::string("\"\"") : std::string(1, c);
      csv += '"';
    }
    csv += "\n";
  }
  return csv;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Tables that exercise the text forms (short Latin-1 form, plain UTF-16,
// the two-character case that stays plain), empty and NULL values, the
// longest value, an empty table, and a table over many data pages.
std::vector<jetdb::Table> SampleTables() {
  // The 255 'x' value is the longest plain value. Repeat("ő", 255) is also 255 characters, but it
  // is 510 bytes in UTF-8. Since a 256-character value is refused further down, the limit counts
  // characters, not bytes.
  jetdb::Table companies{"tb_helyi_adatbazisok",
                         {"tb_hab_adatb_neve", "tb_hab_lokalis_fajlnev", "megjegyzés"},
                         {
                             {"Árvíztűrő tükörfúrógép", "/adat/árvíz.mdb", "Cég1"},
                             {"ŐŰőű", "", std::nullopt},
                             {"ab", std::nullopt, ""},
                             {"O'Brien \"Kft\", Bp.", "x", "Ā ĀĀ"},
                             {std::string(255, 'x'), Repeat("ő", 255), "sor\r\ntörés"},
                             {std::nullopt, std::nullopt, std::nullopt},
                         }};
  jetdb::Table empty{"Üres tábla", {"a", "b"}, {}};
  jetdb::Table many{"sok_sor", {"sorszam", "szoveg"}, {}};
  // There are 700 rows. Rows 0, 7, 14 and so on (100 of them) have a NULL second column, so NULLs
  // are spread over every data page.
  for (int i = 0; i < 700; ++i) {
    many.rows.push_back({std::to_string(i), i % 7 == 0 ? std::optional<std::string>()
                                                       : "Hosszú szöveg ő " + std::to_string(i)});
  }
  return {companies, empty, many};
}

TEST(JetWriter, MdbToolsReadTheFile) {
  TempFolder folder;
  const std::string path = folder.file("db.mdb");
  const auto tables = SampleTables();
  jetdb::WriteDatabase(path, kPassword, tables);

  // A whole number of pages, the big table over several of them.
  const auto size = std::filesystem::file_size(path);
  // The file must be a whole number of 4096-byte pages, and more than 12 of them, because the
  // 700-row table spans several pages.
  EXPECT_EQ(size % 4096, 0u);
  EXPECT_GT(size / 4096, 12u);

  CommandResult version = RunCommand("mdb-ver " + Quoted(path), folder);
  EXPECT_EQ(version.out, "JET4\n");

  CommandResult list = RunCommand("mdb-tables -1 " + Quoted(path), folder);
  EXPECT_EQ(list.status, 0);
  // Table names must be listed in the order they were written.
  EXPECT_EQ(list.out, "tb_helyi_adatbazisok\nÜres tábla\nsok_sor\n");
  EXPECT_EQ(list.err, "");

  for (const auto& table : tables) {
    CommandResult exported =
        RunCommand("mdb-export " + Quoted(path) + " " + Quoted(table.name), folder);
    EXPECT_EQ(exported.status, 0) << table.name;
    EXPECT_EQ(exported.out, ExpectedExport(table)) << table.name;
    EXPECT_EQ(exported.err, "") << table.name;

    CommandResult count =
        RunCommand("mdb-count " + Quoted(path) + " " + Quoted(table.name), folder);
    // mdb-count prints the row count and a newline, so the empty table must print "0\n".
    EXPECT_EQ(count.out, std::to_string(table.rows.size()) + "\n") << table.name;
  }
}

TEST(JetWriter, TheProgramReadsTheFileBack) {
  TempFolder folder;
  const std::string path = folder.file("db.mdb");
  const auto tables = SampleTables();
  jetdb::WriteDatabase(path, kPassword, tables);

  // ReadAllRows returns optional values. Unlike the CSV export, this reader must keep NULL and the
  // empty text apart.
  JetDatabase db(path, kPassword);
  EXPECT_EQ(db.tableNames(),
            (std::vector<std::string>{"tb_helyi_adatbazisok", "Üres tábla", "sok_sor"}));
  for (const auto& table : tables) {
    EXPECT_EQ(ReadAllRows(db, table.name, table.columns), table.rows) << table.name;
  }
}

TEST(JetWriter, StoresThePasswordInTheHeader) {
  TempFolder folder;
  const std::string path = folder.file("db.mdb");
  // Every pass writes the same path, replacing the previous file. A 20-character password is
  // accepted here, while a 21-character one is refused below.
  for (const std::string password : {"", "MossyPeak5830", "ő", "12345678901234567890"}) {
    jetdb::WriteDatabase(path, password, {});
    // Only the first 0x98 bytes of the file are handed over, together with the path, so the
    // password must be stored within that prefix.
    EXPECT_EQ(StoredJetDatabasePassword(ReadFile(path).substr(0, 0x98), path), password);
    EXPECT_NO_THROW(JetDatabase(path, password)) << password;
  }
}

TEST(JetWriter, RefusesWhatTheFormatCannotHold) {
  TempFolder folder;
  const std::string path = folder.file("db.mdb");
  using T = jetdb::Table;
  // Each case on its own must make WriteDatabase throw invalid_argument. The page case uses eight
  // columns, each holding 255 two-byte characters.
  const std::vector<std::pair<const char*, std::vector<T>>> cases = {
      {"a value over 255 characters", {T{"t", {"a"}, {{std::string(256, 'x')}}}}},
      {"a row longer than a page holds",
       {T{"t",
          {"a", "b", "c", "d", "e", "f", "g", "h"},
          {Values(8, std::optional<std::string>(Repeat("ő", 255)))}}}},
      {"a row with too few values", {T{"t", {"a", "b"}, {{"1"}}}}},
      {"a column twice, letter case aside", {T{"t", {"nev", "NEV"}, {}}}},
      {"a table twice, letter case aside", {T{"t", {"a"}, {}}, T{"T", {"a"}, {}}}},
      {"the catalog's own name", {T{"MSysObjects", {"a"}, {}}}},
      {"a table without columns", {T{"t", {}, {}}}},
      {"an empty name", {T{"", {"a"}, {}}}},
      {"a name over 64 characters", {T{std::string(65, 'n'), {"a"}, {}}}},
      {"a value that is not UTF-8", {T{"t", {"a"}, {{"\xC3("}}}}},
      {"a value starting with a byte-order mark", {T{"t", {"a"}, {{"\xEF\xBB\xBFx"}}}}},
  };
  for (const auto& [what, tables] : cases) {
    EXPECT_THROW(jetdb::WriteDatabase(path, "", tables), std::invalid_argument) << what;
  }
  EXPECT_THROW(jetdb::WriteDatabase(path, "123456789012345678901", {}), std::invalid_argument);
  // None of the refused calls may leave a file at the path.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(JetWriter, ReplacesAnExistingFileAndNamesTheFileItCannotWrite) {
  TempFolder folder;
  // The existing file holds the text "old", which is not a database, and it must still be
  // replaced.
  const std::string path = folder.write("db.mdb", "old");
  jetdb::WriteDatabase(path, "", {{"t", {"a"}, {{"1"}}}});
  JetDatabase db(path, "");
  EXPECT_EQ(ReadAllRows(db, "t", {"a"}), (std::vector<Values>{{"1"}}));
  // Exactly one entry remains in the folder, so replacing the file leaves no temporary or leftover
  // file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

  // db.mdb is a regular file, so nothing can be created below it. The runtime_error message must
  // contain this full path.
  const std::string below = folder.file("db.mdb/x.mdb");  // below a regular file
  try {
    jetdb::WriteDatabase(below, "", {});
    FAIL() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(below), std::string::npos) << error.what();
  }
}

TEST(JetdbCommand, WritesTablesFromItsArguments) {
  TempFolder folder;
  // ORVENTO_BINARY_DIR is a compile-time macro giving the build folder where the jetdb command
  // lies.
  const std::string jetdb = std::string(ORVENTO_BINARY_DIR) + "/tools/jetdb/jetdb";
  const std::string path = folder.file("Tobdef32.dll");
  // Each --table takes a name and its column names, followed by its --row values. Inside single
  // quotes, '\\N' reaches the command as \N and is read back as NULL, while '' is read back as the
  // empty text.
  CommandResult run =
      RunCommand(Quoted(jetdb) + " --password MossyPeak5830 " + Quoted(path) +
                     " --table tb_helyi_adatbazisok tb_hab_adatb_neve tb_hab_lokalis_fajlnev"
                     " --row mintaceg_2026 '/adat/minta cég.mdb' --row '' '\\N' --table masik a",
                 folder);
  ASSERT_EQ(run.status, 0) << run.err;

  JetDatabase db(path, kPassword);
  EXPECT_EQ(db.tableNames(), (std::vector<std::string>{"tb_helyi_adatbazisok", "masik"}));
  EXPECT_EQ(
      ReadAllRows(db, "tb_helyi_adatbazisok", {"tb_hab_adatb_neve", "tb_hab_lokalis_fajlnev"}),
      (std::vector<Values>{{"mintaceg_2026", "/adat/minta cég.mdb"}, {"", std::nullopt}}));

  CommandResult usage = RunCommand(Quoted(jetdb) + " " + Quoted(path) + " --row x", folder);
  // Exit status 2 with the usage text is for misused arguments, here a --row before any --table.
  // Status 1 is for data the writer refuses, here one value for two columns.
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: jetdb"), std::string::npos);
  CommandResult refused =
      RunCommand(Quoted(jetdb) + " " + Quoted(path) + " --table t a b --row 1", folder);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("row 1 of table \"t\" has 1 values for 2 columns"), std::string::npos)
      << refused.err;
}

}  // namespace
