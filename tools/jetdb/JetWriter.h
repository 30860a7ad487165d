#pragma once

#include <optional>
#include <string>
#include <vector>

// A writer of minimal Jet 4.0 (Access 2000) database files: a header with a
// database password, the MSysObjects catalog and tables of text columns. It
// exists for the host stand-in and the tests, which need real databases to
// read; the program itself only ever reads them.
namespace jetdb {

// A table whose columns are TEXT(255), except those named in `yesNoColumns`,
// which are Yes/No columns. Each row holds one value per column;
// std::nullopt is NULL. A Yes/No value is "0" (No) or "1" (Yes); Jet keeps
// it in the row's null bit, so it cannot be NULL.
struct Table {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::vector<std::string> yesNoColumns = {};
};

// Writes the database to `path`, replacing any file there. Text is UTF-8.
// The password (at most 20 UTF-16 units, empty for none) is stored the way
// Access stores it. Throws std::invalid_argument when the tables cannot be
// stored (a value over 255 characters, duplicate names, too many tables or
// pages for this minimal layout) and std::runtime_error when the file
// cannot be written.
void WriteDatabase(const std::string& path, const std::string& password,
                   const std::vector<Table>& tables);

}  // namespace jetdb
