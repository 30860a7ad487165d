#pragma once

// Whether `byte` continues a UTF-8 sequence (10xxxxxx) instead of starting a
// character: counting the bytes that are not continuations counts the
// characters, and a cut before one that is not keeps characters whole.
constexpr bool IsUtf8Continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

#include <cstdint>
#include <cstring>
#include <string_view>

// Checks UTF-8 given a piece at a time, as it is read: no sequence cut short
// or overlong, no surrogate, nothing above U+10FFFF.
class Utf8Check {
 public:
  // False once the bytes so far cannot be UTF-8.
  bool feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Runs of ASCII, most of an answer, eight bytes at a time.
      if (left_ == 0) {
        while (i + 8 <= bytes.size() && (Load8(bytes.data() + i) & 0x8080808080808080ULL) == 0) {
          i += 8;
        }
        if (i == bytes.size()) break;
      }
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (left_ == 0) {
        if (byte < 0x80) continue;
        if (byte >= 0xC2 && byte <= 0xDF) {
          left_ = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
          left_ = 2;
          low_ = byte == 0xE0 ? 0xA0 : 0x80;  // not overlong
          high_ = byte == 0xED ? 0x9F : 0xBF;  // no surrogate
          continue;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
          left_ = 3;
          low_ = byte == 0xF0 ? 0x90 : 0x80;
          high_ = byte == 0xF4 ? 0x8F : 0xBF;
          continue;
        } else {
          return valid_ = false;
        }
        low_ = 0x80;
        high_ = 0xBF;
        continue;
      }
      if (byte < low_ || byte > high_) return valid_ = false;
      --left_;
      low_ = 0x80;
      high_ = 0xBF;
    }
    return valid_;
  }
  // Whether the whole text was UTF-8, none of it cut short at the end.
  bool complete() const { return valid_ && left_ == 0; }

 private:
  static std::uint64_t Load8(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  int left_ = 0;  // continuation bytes still expected
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  bool valid_ = true;
};
