#include "core/NameValueLines.h"

#include "core/TextCompare.h"

namespace {

// Calls `take` with each line of `text` in place; stops when it returns true.
template <typename Take>
void EachLine(std::string_view text, Take take) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      take(text.substr(start));
      return;
    }
    if (take(text.substr(start, end - start))) return;
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
}

// Compares line names with one name folded once. A name in ASCII is compared
// without folding it: ASCII folds to its own lower case.
class NameMatcher {
 public:
  explicit NameMatcher(std::string_view name) : folded_(CaseFolded(name)) {}

  // The value when `line` carries the name.
  std::optional<std::string_view> valueIn(std::string_view line) const {
    std::size_t separator = line.find('=');
    if (separator == std::string_view::npos) return std::nullopt;
    if (!matches(line.substr(0, separator))) return std::nullopt;
    return line.substr(separator + 1);
  }

 private:
  bool matches(std::string_view name) const {
    bool ascii = true;
    for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) return CaseFolded(name) == folded_;
    if (name.size() != folded_.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != folded_[i]) return false;
    }
    return true;
  }

  std::string folded_;
};

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  EachLine(text, [&](std::string_view line) {
    lines.emplace_back(line);
    return false;
  });
  return lines;
}

std::string NameValue(const std::vector<std::string>& lines, std::string_view name) {
  NameMatcher matcher(name);
  for (const std::string& line : lines) {
    if (std::optional<std::string_view> value = matcher.valueIn(line)) return std::string(*value);
  }
  return {};
}

std::string NameValue(std::string_view text, std::string_view name) {
  NameMatcher matcher(name);
  std::string found;
  EachLine(text, [&](std::string_view line) {
    std::optional<std::string_view> value = matcher.valueIn(line);
    if (value) found = *value;
    return value.has_value();
  });
  return found;
}
