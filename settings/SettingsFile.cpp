#include "settings/SettingsFile.h"

#include <stdexcept>

#include "core/AtomicFile.h"
#include "core/NameValueLines.h"

namespace {

std::string DecodeText(std::string_view bytes, const CodePage& codePage) {
  auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (startsWith("\xEF\xBB\xBF")) return SanitizeUtf8(bytes.substr(3));
  if (startsWith("\xFF\xFE")) return CodePage("UTF-16LE").toUtf8(bytes.substr(2));
  if (startsWith("\xFE\xFF")) return CodePage("UTF-16BE").toUtf8(bytes.substr(2));
  return codePage.toUtf8(bytes);
}

}  // namespace

std::vector<std::string> DecodeSettingsLines(std::string_view bytes, const CodePage& codePage) {
  return SplitLines(DecodeText(bytes, codePage));
}

std::vector<std::string> ReadSettingsFile(const std::string& path, const CodePage& codePage) {
  // A real one is a few hundred bytes; a huge one is not read into memory
  // (and then again as lines) at all.
  constexpr std::size_t kMaxBytes = 1 << 20;
  std::string bytes = ReadFileStart(path, kMaxBytes + 1);
  if (bytes.size() > kMaxBytes) {
    throw std::runtime_error("The settings file \"" + path + "\" is larger than 1 MiB");
  }
  return DecodeSettingsLines(bytes, codePage);
}
