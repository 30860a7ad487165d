// A Jet database file, opened with the program's password and scanned the
// way the program scans its tables.
#include <fstream>
#include <stdexcept>

#include "FuzzCheck.h"
#include "settings/JetDatabase.h"

// Writes the input to a scratch file, opens it, and scans each listed table plus MSysObjects with
// each of four column sets.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/adatbazis.mdb";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    JetDatabase db(path, "MossyPeak5830");
    std::vector<std::string> tables = db.tableNames();
    tables.push_back("MSysObjects");
    const std::vector<std::vector<std::string>> columnSets = {
        {"tb_hab_adatb_neve", "tb_hab_lokalis_fajlnev"}, {"Name", "Id"}, {"a"}, {"a", "b"}};
    for (const std::string& table : tables) {
      for (const std::vector<std::string>& columns : columnSets) {
        // A catch for each scan: a missing table or column skips only that pair.
        try {
          std::size_t rows = 0;
          db.scanTable(table, columns, [&](const std::vector<std::optional<std::string>>& values) {
            FUZZ_CHECK(values.size() == columns.size());
            // Asks to stop after 10000 rows, bounding the time spent on one table.
            return ++rows < 10000;
          });
        } catch (const std::runtime_error&) {
        }
      }
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
