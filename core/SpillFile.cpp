/*
 * Keeps appended bytes in a temporary file with no name, made on the first append. It reads any
 * earlier range back through one buffer of at most a megabyte. Appends use pwrite at the tracked
 * end offset. A failed append sets refused_, which stops every later append.
 */
#include "core/SpillFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t kReadPiece = 1 << 20;

std::runtime_error SpillError(const char* what) {
  return std::runtime_error(std::string(what) + " the temporary file: " + std::strerror(errno));
}

// A function-local static shared by every SpillFile; useFolder changes it only for files made
// afterwards.
std::string& TemporaryFolder() {
  static std::string folder = "/tmp";
  return folder;
}

// An unnamed file where the file system has them, else one unlinked at once.
int OpenUnnamed() {
  const std::string& folder = TemporaryFolder();
  // O_TMPFILE makes a nameless file in the folder; where the file system lacks it, open fails and
  // mkostemp is used.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/orvento-spill.XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  // Unlinked at once, so the file is gone when its last descriptor closes.
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

void SpillFile::useFolder(std::string folder) { TemporaryFolder() = std::move(folder); }

SpillFile::Range SpillFile::append(std::string_view bytes) {
  if (refused_) throw std::runtime_error("The temporary file refused an earlier write");
  if (!fd_) {
    fd_.reset(OpenUnnamed());
    if (!fd_) {
      refused_ = true;
      throw SpillError("Cannot create");
    }
  }
  // end_ moves only after every byte is written, so a failed append leaves end() unchanged.
  Range range{end_, bytes.size()};
  std::uint64_t at = end_;
  while (!bytes.empty()) {
    ssize_t written = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes is reported as a full disk.
      if (written == 0) errno = ENOSPC;
      // What was written of these bytes lies beyond the end, never read.
      refused_ = true;
      throw SpillError("Cannot write");
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    at += static_cast<std::uint64_t>(written);
  }
  end_ = at;
  return range;
}

void SpillFile::read(Range range, const std::function<void(std::string_view)>& piece) const {
  if (range.length == 0) return;
  if (!fd_ || range.offset + range.length > end_) {
    errno = EINVAL;
    throw SpillError("Cannot read");
  }
  // Example: a range of 2.5 MiB is handed over as 1 MiB, 1 MiB and 0.5 MiB, or in smaller pieces
  // when pread returns less.
  std::string buffer(std::min<std::uint64_t>(range.length, kReadPiece), '\0');
  std::uint64_t at = range.offset;
  std::uint64_t left = range.length;
  while (left > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    ssize_t got = ::pread(fd_.get(), buffer.data(), want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      throw SpillError("Cannot read");
    }
    piece(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    at += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
}
