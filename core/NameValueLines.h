#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Lists of name=value text lines: the settings file and both messages of the
// host link are read this way.

// Splits at CR LF, a lone CR or a lone LF; a line break at the very end adds
// no empty line, and an empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text);

// The value of the first line whose text before its first "=" equals the
// name, letter case ignored: everything after that "=", untrimmed. Empty
// when no line carries the name.
std::string NameValue(const std::vector<std::string>& lines, std::string_view name);

// The same lookup in a text that is not split into lines first: the lines are
// read where they lie, as SplitLines would cut them.
std::string NameValue(std::string_view text, std::string_view name);
