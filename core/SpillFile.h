#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/FileDescriptor.h"

// Bytes set aside in an unnamed temporary file instead of memory, so that a
// text of many megabytes (a whole invoice in a log line, a message of the
// service on its way to the host) costs page cache, not the process's own
// memory. The file is made on the first append, in the folder for temporary
// files, and vanishes with the object (or the process) since it never has a
// name.
class SpillFile {
 public:
  // The folder for temporary files (/tmp until the program says otherwise).
  static void useFolder(std::string folder);

  // A run of bytes in the file.
  struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  SpillFile() = default;
  SpillFile(SpillFile&&) noexcept = default;
  SpillFile& operator=(SpillFile&&) noexcept = default;

  // Appends the bytes at the end and returns where they lie; consecutive
  // appends lie one after the other. Throws std::runtime_error when no file
  // can be made or the bytes cannot be written; the file then holds what it
  // held before, and refuses every later append at once.
  Range append(std::string_view bytes);

  // The offset the next append starts at.
  std::uint64_t end() const { return end_; }

  // Hands `range`'s bytes to `piece` in order, a bounded piece at a time.
  // Throws std::runtime_error when the file cannot be read.
  void read(Range range, const std::function<void(std::string_view)>& piece) const;

 private:
  FileDescriptor fd_;
  std::uint64_t end_ = 0;
  bool refused_ = false;
};
