/*
 * String, path and time helpers over byte strings. Padding counts characters through Utf8Length,
 * which rests on IsUtf8Continuation; LogDateTimeString pads each date field with
 * BalraKarakterrelFeltolt, and GetLongName walks a path by handing each growing prefix to
 * GetLongNameOfLastComponent.
 */
#include "core/TextHelpers.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "core/Utf8.h"

DateTime DateTime::now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Milliseconds are the remainder of the same instant's milliseconds since the epoch.
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,           local.tm_hour,
          local.tm_min,         local.tm_sec,     static_cast<int>(millis)};
}

std::string LogDateTimeString(const DateTime& t) {
  try {
    auto field = [](int value, int width) {
      // Year 999 becomes "0999", month 3 becomes "03".
      return BalraKarakterrelFeltolt(std::to_string(value), "0", width);
    };
    return field(t.year, 4) + "." + field(t.month, 2) + "." + field(t.day, 2) + " " +
           field(t.hour, 2) + ":" + field(t.minute, 2) + ":" + field(t.second, 2) + "\t";
  } catch (...) {
    // Any exception, such as a failed allocation, gives an empty prefix.
    return {};
  }
}

std::string StringCsere(const std::string& ValtoztatandoString, const std::string& Mit,
                        const std::string& Mire) {
  if (Mit == Mire || ValtoztatandoString.empty() || Mit.empty()) return ValtoztatandoString;
  if (Mire.find(Mit) != std::string::npos) {
    // The replacement would bring Mit back for ever.
    throw std::invalid_argument("StringCsere: the replacement contains the searched text");
  }
  std::string text = ValtoztatandoString;
  // Each search restarts where the last replacement began: anything before it
  // held no occurrence, and a new one can only arise across the replacement.
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(Mit, from)) != std::string::npos;) {
    text.replace(at, Mit.size(), Mire);
    // A new occurrence must overlap the replacement, so it starts at most Mit.size()-1 bytes
    // before it: "aab" with Mit "ab" and Mire "b" becomes "ab", and the restart at 0 leaves "b".
    from = at >= Mit.size() ? at - Mit.size() + 1 : 0;
  }
  return text;
}

std::string BalraKarakterrelFeltolt(const std::string& FeltoltendoString,
                                    const std::string& MilyenKarakterrel,
                                    int HamnyKarakterHosszuraToltse) {
  auto length = static_cast<long long>(Utf8Length(FeltoltendoString));
  if (length >= HamnyKarakterHosszuraToltse) return FeltoltendoString;
  std::string result;
  // One whole copy is added per missing character, whatever its own length: "ab" padded with "xy"
  // to 4 is "xyxyab".
  for (long long i = length; i < HamnyKarakterHosszuraToltse; ++i) result += MilyenKarakterrel;
  return result + FeltoltendoString;
}

std::string GetLongNameOfLastComponent(const std::string& sShortName, bool& bError) {
  bError = false;
  std::string path = sShortName;
  bool trailingSeparator = !path.empty() && path.back() == '/';
  if (trailingSeparator) path.pop_back();
  // The root has no name of its own to look up.
  if (path.empty()) return sShortName;

  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = path.substr(folder.size());
  struct stat entry {};
  // lstat does not follow symbolic links, so a link with a missing target is still found; a
  // doubled trailing slash leaves an empty name, which fails.
  if (name.empty() || ::lstat(path.c_str(), &entry) != 0) {
    bError = true;
    return sShortName;
  }
  // The file system is case-sensitive: the entry is listed under exactly the
  // name that found it.
  return folder + name + (trailingSeparator ? "/" : "");
}

std::string GetLongName(const std::string& sShortName) {
  std::string converted;
  std::string rest = sShortName;
  bool bError = false;
  // Each pass appends one component with its slash and checks that prefix: "/usr/lib" checks "/",
  // "/usr/", then "/usr/lib"; an empty path returns empty.
  for (std::size_t slash; (slash = rest.find('/')) != std::string::npos;) {
    converted += rest.substr(0, slash + 1);
    rest.erase(0, slash + 1);
    converted = GetLongNameOfLastComponent(converted, bError);
    if (bError) return sShortName;
  }
  if (!rest.empty()) {
    converted = GetLongNameOfLastComponent(converted + rest, bError);
    if (bError) return sShortName;
  }
  return converted;
}

std::string Trim(std::string_view text) {
  // The unsigned cast keeps bytes from 0x80 up, the parts of UTF-8 characters, from counting as
  // blank.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change, so non-ASCII bytes pass through and the length is kept.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Every byte but a continuation starts a character, so the two bytes of "é" count once.
    if (!IsUtf8Continuation(c)) ++count;
  }
  return count;
}
