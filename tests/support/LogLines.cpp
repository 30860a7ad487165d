#include "support/LogLines.h"

#include "core/Log.h"

std::vector<std::string> Messages(const std::vector<std::string>& lines) {
  std::vector<std::string> messages;
  for (const std::string& line : lines) {
    std::size_t tab = line.find('\t');
    messages.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
  }
  return messages;
}

std::vector<std::string> Messages(const Log& log) { return Messages(log.lines()); }
