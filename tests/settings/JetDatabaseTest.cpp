#include "settings/JetDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/FileDescriptor.h"
#include "jetdb/JetWriter.h"
#include "settings/JetPassword.h"
#include "support/JetRows.h"
#include "support/TempFolder.h"

namespace {

using Values = JetValues;

constexpr const char* kHostPassword = "MossyPeak5830";

// Access's own files are fixtures; work on copies.
std::string CopyAccessFile(const TempFolder& folder, const std::string& name) {
  std::string target = folder.file(name);
  std::filesystem::copy_file(std::string(ORVENTO_TEST_FIXTURES) + "/jet4/" + name, target);
  return target;
}

std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(no failure)";
}

void Patch(const std::string& path, std::streamoff at, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(at);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(JetHeaderMask, IsTheRc4KeystreamThatAccessFilesUse) {
  // The same 128 bytes as the mask table other Jet readers carry.
  const std::string expected =
      "b56f03626108c255eba96772433f009c7a9f90ff809a31c579baed30bcdfcc9d63d9e4c37b42fb8abc4e86fbec"
      "375d449cfac65e28e613b68a6054947b36f572dfb177f41343cfafb1333461795b92b57c2a05f17c99011b98fd"
      "124f4a946c3e60265f95f8d089248567c61f2744d2eecf65edff07c746a178160cede92d62d4";
  std::string actual;
  char hex[3];
  for (std::uint8_t byte : JetHeaderMask()) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    actual += hex;
  }
  EXPECT_EQ(actual, expected);
}

TEST(JetPassword, AccessFileWithAPasswordOpensOnlyWithIt) {
  TempFolder folder;
  const std::string path = CopyAccessFile(folder, "V2000_with-password.mdb");

  JetDatabase db(path, "password");
  EXPECT_EQ(db.tableNames(), std::vector<std::string>{"Table1"});
  EXPECT_EQ(ReadAllRows(db, "table1", {"DATA", "ID"}),
            (std::vector<Values>{{"One", "1"}, {"Two", "2"}, {"Three", "3"}}));

  for (const char* wrong : {kHostPassword, "Password", "password ", ""}) {
    EXPECT_EQ(FailureOf([&] { JetDatabase(path, wrong); }), "Not a valid password.") << wrong;
  }
}

TEST(JetPassword, AccessFileWithoutAPasswordOpensWithAnyPassword) {
  TempFolder folder;
  const std::string path = CopyAccessFile(folder, "V2000_no-password.mdb");
  EXPECT_NO_THROW(JetDatabase(path, ""));
  EXPECT_NO_THROW(JetDatabase(path, kHostPassword));
}

TEST(JetPassword, OurWritersFilesCarryThePasswordTheWayAccessDoes) {
  TempFolder folder;
  struct Case {
    std::string stored;
    std::string tried;
    bool opens;
  };
  const std::vector<Case> cases = {
      {kHostPassword, kHostPassword, true},
      {kHostPassword, "mossypeak5830", false},
      {kHostPassword, "MossyPeak583", false},
      {kHostPassword, "", false},
      {"Árvíztűrő-ŐŰ-jelszó!", "Árvíztűrő-ŐŰ-jelszó!", true},  // 20 units, the longest
      {"Árvíztűrő-ŐŰ-jelszó!", "Árvíztűrő-őű-jelszó!", false},
      {"", kHostPassword, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stored \"" + c.stored + "\", tried \"" + c.tried + "\"");
    const std::string path = folder.file("db.mdb");
    jetdb::WriteDatabase(path, c.stored, {{"t", {"a"}, {{"1"}}}});
    std::string header = ReadFile(path).substr(0, 0x98);
    EXPECT_EQ(StoredJetDatabasePassword(header, path), c.stored);
    if (c.opens) {
      EXPECT_NO_THROW(JetDatabase(path, c.tried)) << c.stored << " / " << c.tried;
    } else {
      EXPECT_EQ(FailureOf([&] { JetDatabase(path, c.tried); }), "Not a valid password.")
          << c.stored << " / " << c.tried;
    }
  }
}

TEST(JetDatabase, AFileThatIsNoJet4DatabaseFailsNamingIt) {
  TempFolder folder;
  const std::string jet = folder.file("real.mdb");
  jetdb::WriteDatabase(jet, kHostPassword, {{"t", {"a"}, {}}});
  const std::string valid = ReadFile(jet);

  const std::string text = folder.write("text.mdb", "Provider=Microsoft.Jet.OLEDB.4.0\r\n");
  const std::string empty = folder.write("empty.mdb", "");
  const std::string jet3 =
      folder.write("jet3.mdb", valid.substr(0, 0x14) + '\0' + valid.substr(0x15));
  const std::string ace =
      folder.write("ace.mdb", valid.substr(0, 0x14) + '\2' + valid.substr(0x15));
  const std::string headerOnly = folder.write("short.mdb", valid.substr(0, 0x80));
  folder.write("folder.mdb/x", "");

  for (const std::string& path : {text, empty, jet3, ace, headerOnly}) {
    EXPECT_EQ(FailureOf([&] { JetDatabase(path, kHostPassword); }),
              "Unrecognized database format '" + path + "'.");
  }
  EXPECT_EQ(FailureOf([&] { JetDatabase(folder.file("folder.mdb"), kHostPassword); }),
            "Cannot read \"" + folder.file("folder.mdb") + "\": Is a directory");
  EXPECT_EQ(FailureOf([&] { JetDatabase(folder.file("missing.mdb"), kHostPassword); }),
            "Cannot open \"" + folder.file("missing.mdb") + "\": No such file or directory");
}

TEST(JetDatabase, ADamagedFileFailsNamingIt) {
  TempFolder folder;
  const std::string path = folder.file("damaged.mdb");
  jetdb::WriteDatabase(path, kHostPassword, {{"t", {"a"}, {{"1"}}}});
  const std::string valid = ReadFile(path);

  const std::string damaged = "The database '" + path + "' is damaged or is not a database file.";
  // Only the header page is left.
  folder.write("damaged.mdb", valid.substr(0, 4096));
  EXPECT_EQ(FailureOf([&] { JetDatabase(path, kHostPassword); }), damaged);
  // The catalog's table definition overwritten.
  folder.write("damaged.mdb", valid);
  Patch(path, 2 * 4096, std::string(4096, '\x55'));
  EXPECT_EQ(FailureOf([&] { JetDatabase(path, kHostPassword); }), damaged);
  // The user table's definition overwritten: the catalog reads, the table does not.
  folder.write("damaged.mdb", valid);
  Patch(path, 4 * 4096, std::string(4096, '\0'));
  EXPECT_EQ(FailureOf([&] {
              JetDatabase db(path, kHostPassword);
              ReadAllRows(db, "t", {"a"});
            }),
            damaged);

  // A table definition's usage map (the list of its data pages) is a row
  // pointer at offset 55: row number, then page. Pointing it at a row its
  // page does not hold leaves the table without a map.
  for (std::streamoff definition : {2 * 4096, 4 * 4096}) {
    folder.write("damaged.mdb", valid);
    Patch(path, definition + 55, "\x7F");
    EXPECT_EQ(FailureOf([&] {
                JetDatabase db(path, kHostPassword);
                ReadAllRows(db, "t", {"a"});
              }),
              damaged)
        << "usage map of the definition at " << definition;
  }
  // The catalog's map (page 1, row 1) cut to one byte, a type 0 map without
  // its page number: row 1 made to start one byte before row 0 does.
  folder.write("damaged.mdb", valid);
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(valid[at]); };
  const int oneByteRow = ((byte(4096 + 14) | byte(4096 + 15) << 8) & 0x1FFF) - 1;
  Patch(path, 4096 + 16,
        {static_cast<char>(oneByteRow & 0xFF), static_cast<char>(oneByteRow >> 8)});
  Patch(path, 4096 + oneByteRow, std::string(1, '\0'));
  EXPECT_EQ(FailureOf([&] { JetDatabase(path, kHostPassword); }), damaged);
}

#if defined(__has_feature)
#define ADDRESS_SANITIZER_BY_CLANG __has_feature(address_sanitizer)
#else
#define ADDRESS_SANITIZER_BY_CLANG 0
#endif

// Opens the file under a memory limit, prints its tables or its failure on
// standard error and ends the process.
[[noreturn]] void ListTablesWithLittleMemory(const std::string& path) {
#if !defined(__SANITIZE_ADDRESS__) && !ADDRESS_SANITIZER_BY_CLANG
  // AddressSanitizer reserves terabytes of address space; its own allocator
  // ends a runaway allocation instead.
  constexpr rlim_t kLimit = rlim_t{512} << 20;
  const rlimit limit{kLimit, kLimit};
  setrlimit(RLIMIT_AS, &limit);
#endif
  try {
    JetDatabase db(path, kHostPassword);
    for (const std::string& table : db.tableNames()) std::cerr << "table " << table << "\n";
  } catch (const std::runtime_error& failure) {
    std::cerr << failure.what() << "\n";
  }
  std::exit(0);
}

// A catalog whose property record has length 0 once sent the catalog reading
// into allocating without end. Read in a child process under a memory limit,
// so that the fault, should it come back, ends the child and not the suite.
TEST(JetDatabase, ADamagedCatalogPropertyRecordIsReadInBoundedMemory) {
  TempFolder folder;
  const std::string path = folder.file("damaged-catalog.mdb");
  std::filesystem::copy_file(std::string(ORVENTO_TEST_FIXTURES) + "/jet/damaged-catalog.mdb", path);
  // Only the catalog's property data is damaged: the tables are there.
  EXPECT_EXIT(ListTablesWithLittleMemory(path), testing::ExitedWithCode(0), "^table Table1\n$");
}

// What `action` writes to standard error.
std::string StandardErrorOf(const std::function<void()>& action) {
  TempFolder folder;
  std::fflush(stderr);
  FileDescriptor saved(::dup(STDERR_FILENO));
  FileDescriptor file(::open(folder.file("stderr").c_str(), O_WRONLY | O_CREAT, 0600));
  ::dup2(file.get(), STDERR_FILENO);
  action();
  std::fflush(stderr);
  ::dup2(saved.get(), STDERR_FILENO);
  return ReadFile(folder.file("stderr"));
}

// libmdb warns about a damaged file on standard error, which is the
// program's own: the warnings stay off it, and it is back once the file is
// read, also when the file fails.
TEST(JetDatabase, LibmdbsWarningsStayOffStandardError) {
  TempFolder folder;
  const std::string damaged = folder.file("damaged-catalog.mdb");
  std::filesystem::copy_file(std::string(ORVENTO_TEST_FIXTURES) + "/jet/damaged-catalog.mdb",
                             damaged);
  const std::string headerOnly = folder.file("header-only.mdb");
  jetdb::WriteDatabase(headerOnly, kHostPassword, {{"t", {"a"}, {{"1"}}}});
  std::filesystem::resize_file(headerOnly, 4096);

  const std::string written = StandardErrorOf([&] {
    JetDatabase db(damaged, kHostPassword);
    EXPECT_EQ(db.tableNames(), std::vector<std::string>{"Table1"});
    EXPECT_EQ(FailureOf([&] { ReadAllRows(db, "tb_helyi_adatbazisok", {"a"}); }),
              "Table 'tb_helyi_adatbazisok' not found in the database '" + damaged + "'.");
    EXPECT_EQ(FailureOf([&] { JetDatabase(headerOnly, kHostPassword); }),
              "The database '" + headerOnly + "' is damaged or is not a database file.");
    std::fputs("the program's own line\n", stderr);
  });
  EXPECT_EQ(written, "the program's own line\n");
}

TEST(JetDatabase, NamesAMissingTableOrColumn) {
  TempFolder folder;
  const std::string path = folder.file("db.mdb");
  jetdb::WriteDatabase(path, kHostPassword, {{"tb_masik", {"a", "b"}, {{"1", "2"}}}});
  JetDatabase db(path, kHostPassword);
  EXPECT_EQ(FailureOf([&] { ReadAllRows(db, "tb_helyi_adatbazisok", {"a"}); }),
            "Table 'tb_helyi_adatbazisok' not found in the database '" + path + "'.");
  EXPECT_EQ(FailureOf([&] { ReadAllRows(db, "MSysObjects2", {"a"}); }),
            "Table 'MSysObjects2' not found in the database '" + path + "'.");
  EXPECT_EQ(FailureOf([&] {
              ReadAllRows(db, "TB_MASIK", {"a", "c"});
            }),
            "Column 'c' not found in table 'TB_MASIK' of the database '" + path + "'.");
  EXPECT_EQ(ReadAllRows(db, "TB_MASIK", {"B", "a"}), (std::vector<Values>{{"2", "1"}}));
}

// Jet keeps a Yes/No value in the row's null bit: a No must not come out as
// NULL, while a NULL text beside it still does.
TEST(JetDatabase, YesNoColumnsGiveTheirValueNeverNull) {
  TempFolder folder;
  const std::string path = folder.file("db.mdb");
  jetdb::Table table{"t", {"nev", "aktiv", "megjegyzes", "torolt"}, {}, {"aktiv", "torolt"}};
  table.rows = {{"első", "1", std::nullopt, "0"},
                {"második", "0", "szöveg", "1"},
                {std::nullopt, "0", std::nullopt, "0"}};
  jetdb::WriteDatabase(path, "", {table});
  JetDatabase db(path, "");
  EXPECT_EQ(ReadAllRows(db, "t", {"aktiv", "nev", "torolt", "megjegyzes"}),
            (std::vector<Values>{{"1", "első", "0", std::nullopt},
                                 {"0", "második", "1", "szöveg"},
                                 {"0", std::nullopt, "0", std::nullopt}}));
}

TEST(JetDatabase, StopsTheScanWhenTheVisitorSaysSo) {
  TempFolder folder;
  const std::string path = folder.file("db.mdb");
  jetdb::WriteDatabase(path, "", {{"t", {"a"}, {{"1"}, {"2"}, {"3"}}}});
  JetDatabase db(path, "");
  int seen = 0;
  db.scanTable("t", {"a"}, [&](const Values&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
}

}  // namespace
