#pragma once

#include <string>
#include <vector>

#include "core/FileDescriptor.h"

// An exclusive lock on a regular file, for as long as the object lives:
// flock(2) on the file's own inode, so no lock file is made and none is
// left behind, and the lock goes with the process however the process
// ends. The lock is advisory: it keeps out whoever asks for it (another run
// of this program), and reading or replacing the file is not hindered.
//
// A file that is replaced by renaming another over it is a new inode, which
// a lock on the old one does not cover; the replacement is therefore locked
// too before it takes the path (holdAlso). A run that opened the old inode
// just before the rename and locked it just after has the wrong file: after
// locking, the path must still name the inode locked, or the run tries
// again.
class FileLock {
 public:
  enum class State {
    Held,     // this object holds the lock
    InUse,    // another holder has it
    NotHeld,  // no regular file there, or a file system without locks
  };

  // Holds nothing.
  FileLock() = default;
  // A lock moved from holds nothing any more.
  FileLock(FileLock&& other) noexcept { *this = std::move(other); }
  FileLock& operator=(FileLock&& other) noexcept;

  // Locks the file at `path` without waiting for another holder.
  static FileLock tryLock(const std::string& path);

  const std::string& path() const { return path_; }
  State state() const { return state_; }
  bool held() const { return state_ == State::Held; }
  bool inUse() const { return state_ == State::InUse; }

  // Also locks the file open as `fd` (the lock keeps a descriptor of its
  // own): the file about to be renamed over the locked one, so that the
  // path is never unlocked while the holder works on it. Does nothing when
  // no lock is held or the file system refuses.
  void holdAlso(int fd);

 private:
  std::string path_;
  State state_ = State::NotHeld;
  std::vector<FileDescriptor> locked_;
};
