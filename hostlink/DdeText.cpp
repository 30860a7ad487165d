/*
 * Converts a received CF_TEXT block, cut at its first zero byte, into UTF-8 text or lines.
 */
#include "hostlink/DdeText.h"

#include "core/CodePage.h"
#include "core/NameValueLines.h"

std::string CfText(std::string_view block, const CodePage& codePage) {
  return codePage.toUtf8(block.substr(0, block.find('\0')));
}

std::vector<std::string> CfTextLines(std::string_view block, const CodePage& codePage) {
  return SplitLines(CfText(block, codePage));
}
