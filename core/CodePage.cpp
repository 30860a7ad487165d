#include "core/CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/Utf8.h"

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle OpenConverter(const std::string& to, const std::string& from) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("Unknown character set \"" + (to == "UTF-8" ? from : to) + "\"");
  }
  return IconvHandle(cd);
}

bool IsUtf8Name(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "UTF-8" || name == "UTF8";
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t ValidSequenceLength(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsUtf8Continuation(s[i])) return 0;
  }
  return length;
}

}  // namespace

std::string SanitizeUtf8(std::string_view bytes) {
  // Valid runs are copied whole; ASCII, the bulk of most texts, is passed
  // over eight bytes at a time.
  std::string out;
  out.reserve(bytes.size());
  std::size_t validFrom = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    if (std::size_t length = ValidSequenceLength(bytes.substr(i))) {
      i += length;
      continue;
    }
    out.append(bytes.substr(validFrom, i - validFrom));
    out += kReplacementCharacter;
    validFrom = ++i;
  }
  out.append(bytes.substr(validFrom));
  return out;
}

CodePage::CodePage(std::string name) : name_(std::move(name)) {}

CodePage CodePage::system() {
  std::string codeset = nl_langinfo(CODESET);
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
      codeset == "US-ASCII") {
    return CodePage("UTF-8");
  }
  return CodePage(codeset);
}

bool CodePage::isUtf8() const { return IsUtf8Name(name_); }

namespace {

// How much valid UTF-8 one iconv call gets, cut before a character. glibc
// converts UTF-8 through an inner step that runs ahead of the output; at a
// character the target lacks it converts again all it ran ahead, so a text
// full of such characters would cost that much per character. The window
// shrinks at such a character and grows again while the text converts.
constexpr std::size_t kSmallestUtf8Window = 64;
constexpr std::size_t kLargestUtf8Window = 64 * 1024;

std::size_t Utf8WindowEnd(const char* in, std::size_t inLeft, std::size_t window) {
  if (inLeft <= window) return inLeft;
  std::size_t end = window;
  while (end > 0 && IsUtf8Continuation(in[end])) --end;
  return end > 0 ? end : window;
}

// Runs iconv over the whole input. At a sequence the converter cannot take,
// `substitute` is appended and `skip` tells how many input bytes to pass over.
// `utf8Windows`: the input is valid UTF-8, given to iconv in short windows.
template <typename Skip>
std::string Convert(const IconvHandle& cd, std::string source, std::string_view substitute,
                    Skip skip, bool utf8Windows = false) {
  std::string out;
  out.reserve(source.size() * 2);
  char* in = source.data();
  std::size_t inLeft = source.size();
  char buffer[4096];
  std::size_t window = kLargestUtf8Window;
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t given = utf8Windows ? Utf8WindowEnd(in, inLeft, window) : inLeft;
    std::size_t givenLeft = given;
    std::size_t rc = iconv(cd.get(), &in, &givenLeft, &outPtr, &outLeft);
    inLeft -= given - givenLeft;
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    bool failed = rc == static_cast<std::size_t>(-1) && errno != E2BIG;
    window = failed ? kSmallestUtf8Window : std::min(window * 2, kLargestUtf8Window);
    if (failed) {
      out += substitute;
      std::size_t length =
          std::min(inLeft, std::max<std::size_t>(1, skip(std::string_view(in, inLeft))));
      in += length;
      inLeft -= length;
    }
  }
  return out;
}

}  // namespace

std::string CodePage::fromUtf8(std::string_view utf8) const {
  std::string valid = SanitizeUtf8(utf8);
  if (isUtf8()) return valid;
  // A character the target set lacks becomes one '?' for the whole character.
  return Convert(OpenConverter(name_, "UTF-8"), std::move(valid), "?", ValidSequenceLength,
                 true);
}

namespace {

constexpr std::size_t kConvertedPiece = 1 << 20;

// Where the next piece of `utf8` ends: about a megabyte in, moved back
// before a byte that begins a character, so that no sequence is split
// between two pieces.
std::size_t PieceEnd(std::string_view utf8) {
  std::size_t cut = std::min(kConvertedPiece, utf8.size());
  std::size_t atCharacter = cut;
  while (atCharacter > 0 && atCharacter < utf8.size() && IsUtf8Continuation(utf8[atCharacter])) {
    --atCharacter;
  }
  return atCharacter > 0 ? atCharacter : cut;
}

}  // namespace

void CodePage::fromUtf8InPieces(std::string_view utf8,
                                const std::function<void(std::string_view)>& take) const {
  while (!utf8.empty()) {
    std::size_t cut = PieceEnd(utf8);
    take(fromUtf8(utf8.substr(0, cut)));
    utf8.remove_prefix(cut);
  }
}

CodePage::PieceConverter::PieceConverter(const CodePage& codePage,
                                         std::function<void(std::string_view)> take)
    : codePage_(codePage), take_(std::move(take)) {}

void CodePage::PieceConverter::feed(std::string_view utf8) {
  // Fed in pieces of up to a megabyte, at most two are held: a cut is only
  // placed where the whole text would have it, which needs the byte after
  // the cut to be here.
  while (!utf8.empty()) {
    std::size_t room = kConvertedPiece + 1 - std::min(pending_.size(), kConvertedPiece);
    std::size_t taken = std::min(room, utf8.size());
    pending_.append(utf8.substr(0, taken));
    utf8.remove_prefix(taken);
    convertWhileMoreThanAPiece();
  }
}

void CodePage::PieceConverter::convertWhileMoreThanAPiece() {
  std::size_t from = 0;
  while (pending_.size() - from > kConvertedPiece) {
    std::string_view rest = std::string_view(pending_).substr(from);
    std::size_t cut = PieceEnd(rest);
    take_(codePage_.fromUtf8(rest.substr(0, cut)));
    from += cut;
  }
  pending_.erase(0, from);
}

void CodePage::PieceConverter::finish() {
  codePage_.fromUtf8InPieces(pending_, take_);
  pending_.clear();
}

std::size_t CodePage::tailBytes(std::string_view bytes, std::size_t count) const {
  std::size_t position = bytes.size();
  if (isUtf8()) {
    while (count > 0 && position > 0) {
      --position;
      // Continuation bytes belong to the character that starts before them.
      if (!IsUtf8Continuation(bytes[position])) --count;
    }
    return bytes.size() - position;
  }
  // Other code pages are read from the start, one character at a time: in
  // a multi-byte set a character's end cannot be told from its last byte.
  IconvHandle cd = OpenConverter("UTF-32LE", name_);
  std::string source(bytes);
  char* in = source.data();
  std::size_t inLeft = source.size();
  std::vector<std::size_t> starts;
  while (inLeft > 0) {
    starts.push_back(source.size() - inLeft);
    char character[4];
    char* out = character;
    std::size_t outLeft = sizeof character;
    iconv(cd.get(), &in, &inLeft, &out, &outLeft);
    if (out == character && source.size() - inLeft == starts.back()) {
      ++in;
      --inLeft;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  if (starts.size() <= count) return bytes.size();
  return bytes.size() - starts[starts.size() - count];
}

std::string CodePage::toUtf8(std::string_view bytes) const {
  if (isUtf8()) return SanitizeUtf8(bytes);
  // A converter from a set iconv knows under another name for UTF-8 passes
  // invalid sequences (code points above U+10FFFF) through: what comes out is
  // checked like UTF-8 input.
  return SanitizeUtf8(Convert(OpenConverter("UTF-8", name_), std::string(bytes),
                              kReplacementCharacter,
                              [](std::string_view) { return std::size_t{1}; }));
}
