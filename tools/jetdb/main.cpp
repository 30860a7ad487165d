// jetdb: writes a Jet 4.0 database of text tables from the command line.
//
//   jetdb [--password PASSWORD] FILE --table NAME COLUMN... [--row VALUE...]... [--table ...]
//
// Every --row gives one value per column of the table before it; a value
// written as \N is NULL. Arguments are UTF-8.

#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "jetdb/JetWriter.h"

namespace {

// Printed alone after a parse error and together with kOptions for --help, so it holds only the
// grammar line and one sentence.
constexpr const char* kUsage =
    "usage: jetdb [--password PASSWORD] FILE --table NAME COLUMN... [--row VALUE...]... "
    "[--table ...]\n"
    "Writes a Jet 4.0 database with tables of text columns. A value written as \\N is NULL.\n";

constexpr const char* kOptions =
    "\n"
    "  --password PASSWORD  the database password (default: none)\n"
    "  FILE                 the file to write (replaced when it exists)\n"
    "  --table NAME COLUMN...\n"
    "                       a table and its columns\n"
    "  --row VALUE...       a row of the table before it, one value per column\n"
    "  -h, --help           this text\n"
    "\n"
    "For example, the host's settings database:\n"
    "  jetdb --password MossyPeak5830 Tobdef32.dll --table tb_helyi_adatbazisok \\\n"
    "    tb_hab_adatb_neve tb_hab_lokalis_fajlnev --row mintaceg_2026 /path/to/mintaceg_2026.mdb\n";

// Filled by Parse in command-line order; each --row is appended to the last table, so rows can
// only follow their own table.
struct Arguments {
  std::string password;
  std::string path;
  std::vector<jetdb::Table> tables;
};

Arguments Parse(int argc, char** argv) {
  Arguments args;
  int i = 1;
  auto fail = [](const std::string& message) { throw std::invalid_argument(message); };
  // Any number of leading --password pairs is accepted and the last one wins; a --password after
  // FILE is reported as an unexpected argument.
  while (i < argc && std::strcmp(argv[i], "--password") == 0) {
    if (i + 1 >= argc) fail("--password needs a value");
    args.password = argv[i + 1];
    i += 2;
  }
  if (i >= argc) fail("no output file given");
  args.path = argv[i++];
  if (i >= argc) fail("no --table given");
  while (i < argc) {
    std::string word = argv[i++];
    if (word == "--table") {
      if (i >= argc) fail("--table needs a name");
      jetdb::Table table;
      table.name = argv[i++];
      while (i < argc && std::strncmp(argv[i], "--", 2) != 0) table.columns.emplace_back(argv[i++]);
      args.tables.push_back(std::move(table));
    } else if (word == "--row") {
      if (args.tables.empty()) fail("--row before any --table");
      std::vector<std::optional<std::string>> row;
      // Values end only at --table or --row, so a value such as --help is kept as data; the count
      // of values is not compared with the table's columns here.
      while (i < argc && std::strcmp(argv[i], "--table") != 0 &&
             std::strcmp(argv[i], "--row") != 0) {
        std::string value = argv[i++];
        if (value == "\\N") {
          row.emplace_back();
        } else {
          row.emplace_back(std::move(value));
        }
      }
      args.tables.back().rows.push_back(std::move(row));
    } else {
      fail("unexpected argument \"" + word + "\"");
    }
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is given only when it is the sole argument; anywhere else -h would be read as FILE or as
  // a value.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage << kOptions;
    return 0;
  }
  Arguments args;
  try {
    args = Parse(argc, argv);
  } catch (const std::invalid_argument& error) {
    // Exit status 2 marks a usage error and 1 a failed write, including the std::invalid_argument
    // that WriteDatabase throws for tables it cannot store.
    std::cerr << "jetdb: " << error.what() << "\n" << kUsage;
    return 2;
  }
  try {
    jetdb::WriteDatabase(args.path, args.password, args.tables);
  } catch (const std::exception& error) {
    std::cerr << "jetdb: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
