/*
 * Reads this process's memory figures from /proc/self/status and resets its peak through
 * /proc/self/clear_refs.
 */
#include "support/ProcessMemory.h"

#include <fstream>

long StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // For "VmRSS:   1234 kB" the text after the colon goes to stol, which skips the blanks and
    // stops at " kB", giving 1234.
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  // A write the kernel rejects leaves the stream failed, which makes the result false.
  return static_cast<bool>(clear);
}
