#include "core/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace {

// How often the path may turn out to name another file than the one just
// locked before the file counts as in use: each time some holder replaced
// it in between, which only a run working on it does.
constexpr int kAttempts = 5;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FileLock FileLock::tryLock(const std::string& path) {
  FileLock lock;
  lock.path_ = path;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Non-blocking, so that a pipe of that name does not wait for a writer.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return lock;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) lock.state_ = State::InUse;
      return lock;
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && SameFile(named, opened)) {
      lock.locked_.push_back(std::move(fd));
      lock.state_ = State::Held;
      return lock;
    }
  }
  lock.state_ = State::InUse;
  return lock;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    path_ = std::exchange(other.path_, {});
    state_ = std::exchange(other.state_, State::NotHeld);
    locked_ = std::exchange(other.locked_, {});
  }
  return *this;
}

void FileLock::holdAlso(int fd) {
  if (!held()) return;
  FileDescriptor own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (own && ::flock(own.get(), LOCK_EX | LOCK_NB) == 0) locked_.push_back(std::move(own));
}
