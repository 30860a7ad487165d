#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

void ReplaceFileAtomically(const std::string& path, const std::function<void(int fd)>& write) {
  struct stat existing {};
  bool exists = ::stat(path.c_str(), &existing) == 0;
  // Renaming over a file needs no write permission on the file itself, and
  // root ignores permission bits anyway: a file that nobody may write is
  // refused explicitly, as writing it in place would be.
  if (exists && (existing.st_mode & 0222) == 0) {
    throw std::runtime_error("Cannot replace the read-only file \"" + path + "\"");
  }

  std::string temporary = path + ".XXXXXX";
  FileDescriptor fd(::mkstemp(temporary.data()));
  if (!fd) throw FileError("Cannot create a file beside", path);
  try {
    // Keep the permissions of the file being replaced; a new file gets the
    // ordinary ones instead of mkstemp's owner-only mode.
    ::fchmod(fd.get(), exists ? (existing.st_mode & 07777) : 0644);
    write(fd.get());
    if (::fsync(fd.get()) != 0 || !fd.close()) throw FileError("Cannot write", path);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw FileError("Cannot replace", path);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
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
