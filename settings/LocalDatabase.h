#pragma once

#include <memory>
#include <string>

#include "settings/JetDatabase.h"

// The program's one database connection (ADOConnectionLocal): start-up opens
// the settings database and then the company's local database through it,
// and it stays connected until the window closes.
class LocalDatabaseConnection {
 public:
  // Disconnects, then opens `path` with the host's fixed database password.
  // Throws std::runtime_error (see JetDatabase) and stays disconnected then.
  void Connect(const std::string& path);
  void Disconnect();

  bool connected() const { return database_ != nullptr; }
  const std::string& connectedPath() const { return path_; }
  // The open database; only valid while connected().
  JetDatabase& database() const;

 private:
  std::unique_ptr<JetDatabase> database_;
  std::string path_;
};
