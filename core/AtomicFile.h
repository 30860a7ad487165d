#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/FileDescriptor.h"

// The new content of a file while it is being written: an unnamed file in
// the target's folder (or, where the file system has none, one under a short
// name of fixed length), which `commit` puts in place of the target in one
// step. Until then the target is untouched, and a pending file that is
// dropped, or a process that is killed, leaves nothing behind. A target that
// is a symbolic link keeps the link: the file it points to is replaced.
class PendingFile {
 public:
  // Throws std::runtime_error naming the target when the folder refuses.
  explicit PendingFile(const std::string& target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& target() const { return target_; }

  // Syncs the content and replaces the target with it (keeping the target's
  // permissions, or giving a new file the ordinary ones). Throws
  // std::runtime_error naming the target; the target is then untouched.
  void commit();

 private:
  std::string target_;  // the file replaced: the link's target for a link
  std::string named_;   // the short name, when the file system has no unnamed files
  FileDescriptor fd_;
};

// Replaces the file at `path` with `bytes`: the bytes go to a temporary file
// beside the target, which is then renamed over it, so a failed write leaves
// the old file whole. A file without any write permission is not replaced.
// Throws std::runtime_error with a message naming the file when anything
// fails.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// The same for content that is produced while it is written: `write` gets
// the open temporary file and writes the new content into it, throwing to
// give up.
void ReplaceFileAtomically(const std::string& path, const std::function<void(int fd)>& write);

// Writes all of `bytes` to `fd`; throws std::runtime_error naming `path`
// when the file system refuses.
void WriteAll(int fd, std::string_view bytes, const std::string& path);

// Reads a whole file; throws std::runtime_error naming the file on failure.
std::string ReadWholeFile(const std::string& path);

// The first `size` bytes of a file (fewer when it is shorter); throws
// std::runtime_error naming the file on failure.
std::string ReadFileStart(const std::string& path, std::size_t size);

// The host's file-exists test: a regular file (or a link to one) is there;
// a folder, a pipe or a device of that name is not, so the program never
// treats it as its file (a pipe would block the read).
bool FileExists(const std::string& path);
