#pragma once

#include <string>
#include <vector>

#include "core/CodePage.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "settings/LocalDatabase.h"

// Start-up's reading of the host's settings: the settings file Tobrin.zip
// gives the technical user, its password, the exchange key, the company
// database name and the proxy (settings/ProxyKeys.h); the settings database
// Tobdef32.dll names the company's local database, which is opened and kept
// open on ADOConnectionLocal.
//
// A missing file is logged and start-up goes on with the values it has;
// every other problem throws std::runtime_error with a message for the error
// dialog, and the log keeps the lines written so far.
void ReadSettingsAndOpenDatabases(const std::string& programFolder, JobState& job, Log& log,
                                  std::vector<std::string>& MemoIni,
                                  LocalDatabaseConnection& ADOConnectionLocal,
                                  const CodePage& codePage);

// The local database file that the settings database lists for the company
// database `databaseName` (compared as Jet compares text, letter case
// ignored), from the first matching row; empty when no row matches. The name
// is only ever compared, never put into a query. Throws std::runtime_error
// naming the table or column when it is missing.
std::string LocalDatabaseFileName(JetDatabase& settingsDatabase, const std::string& databaseName);
