#pragma once

#include "core/FileDescriptor.h"

// While one lives, whatever the process writes to its standard error goes to
// /dev/null; standard error is put back when it goes, on every path. libmdb
// prints its warnings about a file it reads there ("Warning: unrecognized
// usage map type: 4", "offset 32768 is beyond EOF"); they are not the
// program's messages, and a file that cannot be used ends in the program's own
// failure text anyway. The redirection holds for the whole process: it is
// for the start-up's short reading of the databases, when nothing else in the
// program has anything to write there.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  FileDescriptor saved_;  // standard error as it was; none when nothing was changed
};
