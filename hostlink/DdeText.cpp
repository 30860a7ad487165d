#include "hostlink/DdeText.h"

#include "app/CodePage.h"

std::string CfTextBlock(const std::vector<std::string>& lines, const CodePage& codePage) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  std::string block = codePage.fromUtf8(text);
  block += '\0';
  return block;
}

std::vector<std::string> CfTextLines(std::string_view block, const CodePage& codePage) {
  std::string text = codePage.toUtf8(block.substr(0, block.find('\0')));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}
