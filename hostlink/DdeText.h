#pragma once

#include <string>
#include <string_view>
#include <vector>

class CodePage;

// The text of a received CF_TEXT block: up to its first zero byte (or its
// end), converted from `codePage` to UTF-8.
std::string CfText(std::string_view block, const CodePage& codePage);

// The lines of a received CF_TEXT block: the text up to its first zero byte
// (or its end), converted from `codePage` to UTF-8, split at CR LF, CR or LF.
// A line break at the very end adds no empty line; an empty text has none.
std::vector<std::string> CfTextLines(std::string_view block, const CodePage& codePage);
