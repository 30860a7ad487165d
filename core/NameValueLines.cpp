#include "core/NameValueLines.h"

#include "core/TextCompare.h"

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

std::string NameValue(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    std::size_t separator = line.find('=');
    if (separator == std::string::npos) continue;
    if (EqualsIgnoringCase(std::string_view(line).substr(0, separator), name)) {
      return line.substr(separator + 1);
    }
  }
  return {};
}
