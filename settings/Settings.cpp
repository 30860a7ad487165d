#include "settings/Settings.h"

#include <filesystem>

#include "core/AtomicFile.h"
#include "core/TextCompare.h"
#include "settings/ProxyKeys.h"
#include "settings/SettingsFile.h"

namespace {

constexpr const char* kSettingsFileName = "Tobrin.zip";
constexpr const char* kSettingsDatabaseName = "Tobdef32.dll";

constexpr const char* kLocalDatabasesTable = "tb_helyi_adatbazisok";
constexpr const char* kDatabaseNameColumn = "tb_hab_adatb_neve";
constexpr const char* kLocalFileColumn = "tb_hab_lokalis_fajlnev";

// Log lines.
constexpr const char* kSettingsFileMissing = "Ini fájl nem elérhető. ";
constexpr const char* kSettingsFileLoaded = "Ini fájl betöltve. ";
std::string FileNotFound(const std::string& path) { return "A " + path + " fájl nem található. "; }
std::string DatabaseOpened(const std::string& path) {
  return "A " + path + " adatbázis megnyitva. ";
}

// The local file's path as the host wrote it, taken relative to the program
// folder (the working folder) when it is not absolute.
std::string Resolved(const std::string& programFolder, const std::string& path) {
  if (path.empty() || std::filesystem::path(path).is_absolute()) return path;
  return programFolder + path;
}

}  // namespace

std::string LocalDatabaseFileName(JetDatabase& settingsDatabase, const std::string& databaseName) {
  std::string fileName;
  settingsDatabase.scanTable(kLocalDatabasesTable, {kDatabaseNameColumn, kLocalFileColumn},
                             [&](const auto& values) {
                               // A NULL name equals nothing, not even an empty ABNev.
                               if (!values[0] || !EqualsIgnoringCase(*values[0], databaseName))
                                 return true;
                               fileName = values[1].value_or("");
                               return false;
                             });
  return fileName;
}

void ReadSettingsAndOpenDatabases(const std::string& folder, JobState& job, Log& log,
                                  std::vector<std::string>& MemoIni,
                                  LocalDatabaseConnection& ADOConnectionLocal,
                                  const CodePage& codePage) {
  const std::string programFolder = folder.empty() || folder.back() == '/' ? folder : folder + '/';
  const std::string settingsFile = programFolder + kSettingsFileName;
  if (!FileExists(settingsFile)) {
    log.add(kSettingsFileMissing);
    return;
  }
  MemoIni = ReadSettingsFile(settingsFile, codePage);
  log.add(kSettingsFileLoaded);

  job.AdatBazisNevIniben = NameValue(MemoIni, "ABNev");
  job.NAVOnlineTecnUser = NameValue(MemoIni, "NAVOnlineTecnUser");
  job.NAVOnlineTecnPass = NameValue(MemoIni, "NAVOnlineTecnPass");
  job.NAVOnlineXMLcserekulcs = NameValue(MemoIni, "NAVOnlineXMLcserekulcs");
  job.NAVOnlineXMLalairokulcs = NameValue(MemoIni, "NAVOnlineXMLalairokulcs");
  job.proxy = ProxyFromSettings(MemoIni);

  // The file system takes a path's bytes; the job state and the log keep
  // it as text. The program folder's bytes are in the code page, and so are
  // the file names the settings database holds as text.
  const std::string settingsDatabase = programFolder + kSettingsDatabaseName;
  job.AktualisAdatbazis = codePage.toUtf8(settingsDatabase);
  if (!FileExists(settingsDatabase)) {
    log.add(FileNotFound(job.AktualisAdatbazis));
    return;
  }
  ADOConnectionLocal.Connect(settingsDatabase);

  job.AktualisAdatbazis =
      LocalDatabaseFileName(ADOConnectionLocal.database(), job.AdatBazisNevIniben);
  const std::string localFile = Resolved(programFolder, codePage.fromUtf8(job.AktualisAdatbazis));
  if (!FileExists(localFile)) {
    // The settings database stays connected until the window closes.
    log.add(FileNotFound(job.AktualisAdatbazis));
    return;
  }
  ADOConnectionLocal.Connect(localFile);
  log.add(DatabaseOpened(job.AktualisAdatbazis));
}
