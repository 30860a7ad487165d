/*
 * Checks that Utf8Check, fed a byte string in pieces of 1, 3 and 64 bytes, reports through
 * complete() whether the whole string is UTF-8. The cases cover two-, three- and four-byte
 * characters and the largest code point, and reject values above U+10FFFF, overlong forms, a
 * surrogate, a lone continuation byte, a cut-off ending and a start byte where a continuation
 * belongs. The small pieces split sequences across feed calls, so the check must carry partial
 * characters from one call to the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Utf8.h"

namespace {

TEST(Utf8Check, TellsUtf8FromWhatIsNotInAnyPieces) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
  };
  const std::string ascii(37, 'a');  // runs longer than a word, and their tails
  const Case cases[] = {
      {"ASCII", ascii, true},
      {"two, three and four bytes", ascii + "é€😀" + ascii, true},
      {"the largest character", "\xF4\x8F\xBF\xBF", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"an overlong slash", "\xC0\xAF", false},
      {"an overlong three-byte form", "\xE0\x80\xAF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"a lone continuation byte", ascii + "\x80" + ascii, false},
      {"cut short at the end", ascii + "\xE2\x82", false},
      {"a start byte where a continuation belongs", "\xC3\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(64)}) {
      Utf8Check check;
      // The last piece may be shorter, because substr stops at the end. For example, the four-byte
      // largest character in pieces of 3 is fed as 3 bytes and then 1.
      for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
        check.feed(std::string_view(c.bytes).substr(at, piece));
      }
      EXPECT_EQ(check.complete(), c.utf8) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
