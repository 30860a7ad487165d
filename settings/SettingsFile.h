#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/CodePage.h"
#include "core/NameValueLines.h"

// The host's settings file Tobrin.zip: plain text lines of name=value.

// The file's lines in UTF-8. A UTF-8 or UTF-16 (either byte order)
// byte-order mark decides the encoding; without one the text is in
// `codePage`. Lines end at CR LF, a lone CR or a lone LF.
std::vector<std::string> DecodeSettingsLines(std::string_view bytes, const CodePage& codePage);

// Reads and decodes the file; throws std::runtime_error naming the file when
// it cannot be read or is larger than 1 MiB.
std::vector<std::string> ReadSettingsFile(const std::string& path, const CodePage& codePage);
