#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/JetDatabase.h"

using JetValues = std::vector<std::optional<std::string>>;

// Every row of a table, the named columns in the order given.
inline std::vector<JetValues> ReadAllRows(JetDatabase& db, const std::string& table,
                                          const std::vector<std::string>& columns) {
  std::vector<JetValues> rows;
  db.scanTable(table, columns, [&](const JetValues& values) {
    rows.push_back(values);
    return true;
  });
  return rows;
}
