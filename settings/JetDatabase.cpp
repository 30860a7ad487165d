#include "settings/JetDatabase.h"

// Debian's mdbtools.h opens its extern "C" block before including glib, which
// does not compile in C++ unless glib (and iconv) come first.
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "settings/JetPassword.h"
#include "settings/QuietStandardError.h"

namespace {

constexpr int kRowOffsetMask = 0x1FFF;

std::string DamagedMessage(const std::string& path) {
  return "The database '" + path + "' is damaged or is not a database file.";
}

struct TableDefCloser {
  void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TableDef = std::unique_ptr<MdbTableDef, TableDefCloser>;

// libmdb walks a table's usage map (the list of its data pages) without
// checking its size: a map that is missing, or a page-and-bitmap map cut
// shorter than its page number, makes it read past its buffer. A table whose
// map is like that is damaged. (A map naming pages beyond the file is read
// around by libmdb itself.)
bool UsageMapIsSound(const MdbTableDef& table) {
  if (table.usage_map == nullptr || table.map_sz < 1) return false;
  return table.usage_map[0] != 0 || table.map_sz >= 5;
}

}  // namespace

struct JetDatabase::Handle {
  Handle() = default;
  ~Handle() {
    if (mdb != nullptr) mdb_close(mdb);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  MdbHandle* mdb = nullptr;
};

JetDatabase::JetDatabase(const std::string& path, const std::string& password) : path_(path) {
  CheckJetDatabasePassword(path, password);
  QuietStandardError quiet;
  handle_ = std::make_unique<Handle>();
  handle_->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (handle_->mdb == nullptr) throw std::runtime_error(UnrecognizedDatabaseMessage(path));
  // The catalog is the table MSysObjects on page 2; libmdb reads it through
  // its usage map, which is checked first.
  MdbCatalogEntry catalog{};
  catalog.mdb = handle_->mdb;
  catalog.object_type = MDB_TABLE;
  catalog.table_pg = 2;
  std::snprintf(catalog.object_name, sizeof catalog.object_name, "MSysObjects");
  TableDef catalogTable(mdb_read_table(&catalog));
  if (!catalogTable || !UsageMapIsSound(*catalogTable) ||
      mdb_read_columns(catalogTable.get()) == nullptr) {
    throw std::runtime_error(DamagedMessage(path));
  }
  // The catalog is where a damaged file shows first; a file without one is
  // of no use anyway.
  try {
    readCatalog(catalogTable.get());
  } catch (const std::runtime_error&) {
    throw std::runtime_error(DamagedMessage(path));
  }
}

// libmdb's own catalog reading also parses every object's property records,
// and a record of length 0 makes it allocate without end. Only the tables'
// names, pages and flags are needed here, so the catalog is read like any
// other table and libmdb's list of entries filled in the same way.
void JetDatabase::readCatalog(MdbTableDef* catalogTable) {
  MdbHandle* mdb = handle_->mdb;
  mdb_free_catalog(mdb);
  mdb->catalog = g_ptr_array_new();
  mdb->num_catalog = 0;
  scanRows(catalogTable, "MSysObjects", {"Id", "Name", "Type", "Flags"}, [&](const auto& values) {
    if (!values[0] || !values[1] || !values[2]) return true;
    long type = std::strtol(values[2]->c_str(), nullptr, 10);
    if (type != MDB_TABLE) return true;
    auto* entry = static_cast<MdbCatalogEntry*>(g_malloc0(sizeof(MdbCatalogEntry)));
    entry->mdb = mdb;
    std::snprintf(entry->object_name, sizeof entry->object_name, "%s", values[1]->c_str());
    entry->object_type = static_cast<int>(type & 0x7F);
    entry->table_pg =
        static_cast<unsigned long>(std::strtol(values[0]->c_str(), nullptr, 10)) & 0x00FFFFFF;
    entry->flags = values[3] ? static_cast<int>(std::strtoll(values[3]->c_str(), nullptr, 10)) : 0;
    g_ptr_array_add(mdb->catalog, entry);
    ++mdb->num_catalog;
    return true;
  });
}

JetDatabase::~JetDatabase() = default;

std::vector<std::string> JetDatabase::tableNames() const {
  std::vector<std::string> names;
  GPtrArray* catalog = handle_->mdb->catalog;
  for (guint i = 0; catalog != nullptr && i < catalog->len; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
    if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry)) {
      names.emplace_back(entry->object_name);
    }
  }
  return names;
}

void JetDatabase::scanTable(const std::string& table, const std::vector<std::string>& columns,
                            const RowVisitor& visitor) {
  QuietStandardError quiet;
  MdbHandle* mdb = handle_->mdb;
  MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb, table.c_str());
  if (entry == nullptr || entry->object_type != MDB_TABLE) {
    throw std::runtime_error("Table '" + table + "' not found in the database '" + path_ + "'.");
  }
  TableDef def(mdb_read_table(entry));
  if (!def || !UsageMapIsSound(*def) || mdb_read_columns(def.get()) == nullptr) {
    throw std::runtime_error(DamagedMessage(path_));
  }
  scanRows(def.get(), table, columns, visitor);
}

void JetDatabase::scanRows(MdbTableDef* def, const std::string& table,
                           const std::vector<std::string>& columns, const RowVisitor& visitor) {
  MdbHandle* mdb = handle_->mdb;
  // libmdb gives NULL and the empty text alike through its bindings, so the
  // null flags come from cracking the row once more (`position` maps the
  // table's column index to the caller's).
  std::vector<std::vector<char>> buffers(columns.size(), std::vector<char>(mdb->bind_size));
  std::vector<int> lengths(columns.size());
  constexpr std::size_t kNotAsked = static_cast<std::size_t>(-1);
  std::vector<std::size_t> position(def->num_cols, kNotAsked);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::string name = columns[i];
    int number = mdb_bind_column_by_name(def, name.data(), buffers[i].data(), &lengths[i]);
    if (number < 1) {
      throw std::runtime_error("Column '" + columns[i] + "' not found in table '" + table +
                               "' of the database '" + path_ + "'.");
    }
    position[static_cast<std::size_t>(number - 1)] = i;
  }

  std::vector<MdbField> fields(def->num_cols);
  std::vector<std::optional<std::string>> values(columns.size());
  mdb_rewind_table(def);
  while (mdb_fetch_row(def)) {
    int start = 0;
    size_t size = 0;
    if (mdb_find_row(mdb, static_cast<int>(def->cur_row) - 1, &start, &size) != 0 ||
        mdb_crack_row(def, start & kRowOffsetMask, size, fields.data()) < 0) {
      throw std::runtime_error(DamagedMessage(path_));
    }
    for (const MdbField& field : fields) {
      if (field.colnum < 0 || static_cast<std::size_t>(field.colnum) >= position.size()) continue;
      std::size_t i = position[static_cast<std::size_t>(field.colnum)];
      if (i == kNotAsked) continue;
      const auto* column =
          static_cast<const MdbColumn*>(g_ptr_array_index(def->columns, field.colnum));
      if (column->col_type == MDB_BOOL) {
        // A Yes/No value lives in the null bit: a clear bit is No, not NULL.
        values[i].emplace(1, field.is_null ? '0' : '1');
      } else if (field.is_null) {
        values[i].reset();
      } else {
        values[i].emplace(buffers[i].data(), static_cast<std::size_t>(lengths[i]));
      }
    }
    if (!visitor(values)) break;
  }
}
