#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include "core/FileDescriptor.h"

namespace {

std::runtime_error FileError(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " \"" + path + "\": " + std::strerror(errno));
}

}  // namespace

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw FileError("Cannot write", path);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

namespace {

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write to `path` replaces: the file a symbolic link points to
// (through every link in turn), or `path` itself.
std::string ReplacedFile(const std::string& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // a dangling link is replaced itself
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// A name of fixed length beside the target: the target's own name may
// already be as long as the file system allows.
std::string ShortNameBeside(const std::string& target) {
  std::string folder = FolderOf(target);
  return (folder == "/" ? "" : folder) + "/.orvento-XXXXXX";
}

// Gives the unnamed file `fd` a short name beside `target`, for the moment of
// the rename, and returns it.
std::string LinkBeside(int fd, const std::string& target) {
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ShortNameBeside(target);
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
      name[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    }
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return name;
    }
    if (errno != EEXIST) break;
  }
  throw FileError("Cannot replace", target);
}

}  // namespace

PendingFile::PendingFile(const std::string& target) : target_(ReplacedFile(target)) {
  fd_.reset(::open(FolderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
  if (!fd_ && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    named_ = ShortNameBeside(target_);
    fd_.reset(::mkostemp(named_.data(), O_CLOEXEC));
    if (!fd_) named_.clear();
  }
  if (!fd_) throw FileError("Cannot create a file beside", target);
}

PendingFile::~PendingFile() {
  if (!named_.empty()) ::unlink(named_.c_str());
}

void PendingFile::commit() {
  struct stat existing {};
  bool exists = ::stat(target_.c_str(), &existing) == 0;
  // Renaming over a file needs no write permission on the file itself, and
  // root ignores permission bits anyway: a file that nobody may write is
  // refused explicitly, as writing it in place would be.
  if (exists && (existing.st_mode & 0222) == 0) {
    throw std::runtime_error("Cannot replace the read-only file \"" + target_ + "\"");
  }
  ::fchmod(fd_.get(), exists ? (existing.st_mode & 07777) : 0644);
  if (::fsync(fd_.get()) != 0) throw FileError("Cannot write", target_);
  if (named_.empty()) named_ = LinkBeside(fd_.get(), target_);
  if (!fd_.close()) throw FileError("Cannot write", target_);
  if (::rename(named_.c_str(), target_.c_str()) != 0) throw FileError("Cannot replace", target_);
  named_.clear();
}

void ReplaceFileAtomically(const std::string& path, const std::function<void(int fd)>& write) {
  PendingFile pending(path);
  write(pending.fd());
  pending.commit();
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  ReplaceFileAtomically(path, [&](int fd) { WriteAll(fd, bytes, path); });
}

std::string ReadWholeFile(const std::string& path) {
  return ReadFileStart(path, std::string::npos);
}

std::string ReadFileStart(const std::string& path, std::size_t size) {
  // Plain read(2): a stream opened on a folder reads as an empty file
  // instead of failing.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw FileError("Cannot open", path);
  std::string content;
  char buffer[65536];
  while (content.size() < size) {
    ssize_t got = ::read(fd.get(), buffer, std::min(sizeof buffer, size - content.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError("Cannot read", path);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

bool FileExists(const std::string& path) {
  struct stat entry {};
  return !path.empty() && ::stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}
