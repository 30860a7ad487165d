#include "nav/request/RequestReadAhead.h"

#include <libxml/parser.h>
#include <sys/stat.h>

#include <chrono>
#include <exception>

#include "core/AtomicFile.h"
#include "core/TextHelpers.h"
#include "nav/request/RequestChecks.h"
#include "nav/request/RequestPreparation.h"
#include "nav/request/RequestSignature.h"
#include "nav/service/ApiVersion.h"
#include "xml/XmlText.h"

std::optional<RequestReadAhead::FileStamp> RequestReadAhead::stampOf(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  auto nanoseconds = [](const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
  };
  return FileStamp{file.st_dev, file.st_ino, file.st_size, nanoseconds(file.st_mtim),
                   nanoseconds(file.st_ctim)};
}

void RequestReadAhead::wait() {
  if (thread_.joinable()) thread_.join();
}

void RequestReadAhead::start(const std::string& VegrehajtandoFEaldat,
                             const std::string& XmlFileNeve,
                             std::optional<RequestCheckKeys> checks) {
  wait();
  prepared_.reset();
  // The lock is the first thing done with the file: from here until the
  // exchange has ended no other run sends it or writes its answer.
  lock_ = FileLock::tryLock(GetLongName(XmlFileNeve));
  if (lock_.inUse()) return;
  // The parser's global state is set up here, on the program's main thread,
  // before another thread parses.
  xmlInitParser();
  thread_ = std::thread([this, VegrehajtandoFEaldat, XmlFileNeve, checks = std::move(checks)] {
    read(VegrehajtandoFEaldat, XmlFileNeve, checks);
  });
}

void RequestReadAhead::read(const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve,
                            const std::optional<RequestCheckKeys>& checks) {
  try {
    std::string path = GetLongName(XmlFileNeve);
    if (Trim(path).empty() || !FileExists(path)) return;
    std::optional<FileStamp> before = stampOf(path);
    if (!before) return;
    PreparedRequest prepared{XmlDocument::loadFile(path), {}, std::nullopt};
    if (stampOf(path) != before) return;  // written while it was read

    std::string foundName;
    xmlNode* version = FindRequestVersion(prepared.document.documentElement(), foundName);
    std::string NAV_API_Verzio = version != nullptr ? ElementText(version) : "";
    if (VersionAbove(NAV_API_Verzio, "1.1")) {
      try {
        ComputeIndexHashes(VegrehajtandoFEaldat, NAV_API_Verzio, prepared.document,
                           prepared.indexHashes);
      } catch (const std::exception&) {
        // The exchange meets the same failure and reports it; the hashes
        // computed before it stay valid.
      }
    }
    if (checks) {
      try {
        prepared.findings =
            RunRequestChecks(prepared.document, *checks, std::chrono::system_clock::now());
      } catch (const std::exception&) {
        // The exchange runs the checks itself and logs why they cannot run.
      }
    }
    path_ = std::move(path);
    stamp_ = before;
    prepared_ = std::move(prepared);
  } catch (const std::exception&) {
    // The exchange loads the file itself and reports what is wrong with it.
  }
}

FileLock RequestReadAhead::takeLock(const std::string& path) {
  if (lock_.path() != path) return {};
  return std::move(lock_);
}

std::optional<PreparedRequest> RequestReadAhead::take(const std::string& path) {
  wait();
  std::optional<PreparedRequest> prepared = std::move(prepared_);
  prepared_.reset();
  if (!prepared || path != path_ || stampOf(path) != stamp_) return std::nullopt;
  return prepared;
}
