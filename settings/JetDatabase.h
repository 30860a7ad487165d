#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct S_MdbTableDef;  // libmdb's table definition

// A Jet 4.0 database file opened read-only through libmdb, shared with any
// other program that has it open. The database password is checked before
// libmdb sees the file, since libmdb itself ignores it. libmdb's warnings
// about the file are kept off standard error while it reads
// (QuietStandardError).
class JetDatabase {
 public:
  // One row's values in the order the columns were asked for; std::nullopt
  // is NULL. Return false to stop the scan.
  using RowVisitor = std::function<bool(const std::vector<std::optional<std::string>>& values)>;

  // Throws std::runtime_error: "Not a valid password." for a wrong password,
  // a message naming the file when it is missing, unreadable, not a Jet 4.0
  // database or damaged.
  JetDatabase(const std::string& path, const std::string& password);
  ~JetDatabase();
  JetDatabase(const JetDatabase&) = delete;
  JetDatabase& operator=(const JetDatabase&) = delete;

  const std::string& path() const { return path_; }

  // The user tables (system tables left out), in catalog order.
  std::vector<std::string> tableNames() const;

  // Reads `columns` (each named once) of every row of `table` in the order
  // the file holds them, as UTF-8 text; a Yes/No column gives "1" or "0",
  // never NULL. Table and column names are matched without regard
  // to ASCII case, as Jet does. Throws std::runtime_error naming the table or
  // column that does not exist, or the file when a page cannot be read.
  void scanTable(const std::string& table, const std::vector<std::string>& columns,
                 const RowVisitor& visitor);

 private:
  struct Handle;  // libmdb's handle; its header stays out of ours

  void readCatalog(S_MdbTableDef* catalogTable);
  void scanRows(S_MdbTableDef* def, const std::string& table,
                const std::vector<std::string>& columns, const RowVisitor& visitor);

  std::string path_;
  std::unique_ptr<Handle> handle_;
};
