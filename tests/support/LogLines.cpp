/*
 * Helpers that bring log lines and raw bytes into the form the test assertions compare.
 */
#include "support/LogLines.h"

#include <cstdio>

#include "core/Log.h"

std::vector<std::string> Messages(const std::vector<std::string>& lines) {
  std::vector<std::string> messages;
  for (const std::string& line : lines) {
    // A line such as "T\tSent" gives "Sent"; a line without a TAB is kept whole.
    std::size_t tab = line.find('\t');
    messages.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
  }
  return messages;
}

std::vector<std::string> Messages(const Log& log) { return Messages(log.texts()); }

std::string EscapedBytes(const std::string& bytes) {
  std::string shown;
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F) {
      shown += static_cast<char>(byte);
    } else {
      // Five chars hold "\xNN" and its terminating NUL. Byte 0x0A becomes "\x0A", and 0x7F is
      // escaped as well.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    }
  }
  return shown;
}
