#include "hostlink/DdeText.h"

#include "core/CodePage.h"
#include "core/NameValueLines.h"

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

std::string CfText(std::string_view block, const CodePage& codePage) {
  return codePage.toUtf8(block.substr(0, block.find('\0')));
}

std::vector<std::string> CfTextLines(std::string_view block, const CodePage& codePage) {
  return SplitLines(CfText(block, codePage));
}
