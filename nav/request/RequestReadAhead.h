#pragma once

#include <optional>
#include <string>
#include <thread>

#include "core/FileLock.h"
#include "nav/request/RequestPreparation.h"

// Reads, parses and hashes the request on a thread of its own while the
// window waits out its start delay, so that a large request is not parsed
// and hashed after it. Nothing of it shows: it logs nothing and fails
// silently; the exchange takes its result only when the file is the one it
// read, unchanged, and otherwise loads the file itself as it would anyway.
class RequestReadAhead {
 public:
  RequestReadAhead() = default;
  RequestReadAhead(const RequestReadAhead&) = delete;
  RequestReadAhead& operator=(const RequestReadAhead&) = delete;
  ~RequestReadAhead() { wait(); }

  // Starts reading the request the host named for the operation, its path
  // resolved against the current folder as the exchange resolves it. The
  // file is locked first, on the calling thread; a file that another run
  // holds is not read. With `checks`, the checks before sending run on it
  // too (their findings only: the exchange logs them).
  void start(const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve,
             std::optional<RequestCheckKeys> checks = std::nullopt);

  // Waits for the reading to end.
  void wait();

  // Waits for the reading; then the request when it was read from `path`
  // and the file has not changed since. Hands it over once.
  std::optional<PreparedRequest> take(const std::string& path);

  // The lock taken on the request when the read-ahead started, when it was
  // taken on `path`; hands it over once.
  FileLock takeLock(const std::string& path);

 private:
  // What identifies the file's content without reading it: the same file
  // with the same size, written and changed at the same moments.
  struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNanoseconds = 0;
    long long changedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
  };

  static std::optional<FileStamp> stampOf(const std::string& path);
  void read(const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve,
            const std::optional<RequestCheckKeys>& checks);

  FileLock lock_;
  std::thread thread_;
  std::string path_;
  std::optional<FileStamp> stamp_;
  std::optional<PreparedRequest> prepared_;
};
