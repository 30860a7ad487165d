#include "crypto/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Base64Encode, StandardAlphabetWithPadding) {
  struct Case {
    std::string bytes, text;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"M", "TQ=="},
      {"Ma", "TWE="},
      {"Man", "TWFu"},
      {"\xFB\xEF\xBE", "++++"},
      {"\xFF\xFF\xFF", "////"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text) << "bytes of: " << c.text;
  }
}

TEST(Base64Encode, LargeInputsEncodeAsInOneGo) {
  // Beyond the 3 MiB pieces the encoder works in, and not a multiple of 3.
  std::string bytes(3 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  const std::string text = Base64Encode(bytes);
  EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
  // One byte in the last group: two padding characters, and none before.
  EXPECT_EQ(text.find('='), text.size() - 2);
  EXPECT_EQ(DecodeBase64Lenient(text), bytes);
}

TEST(DecodeBase64Lenient, FollowsTheLenientRules) {
  struct Case {
    std::string input, bytes;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"===", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},  // leftover bits zero: like the padded form
      {"TQ==", "M"},
      {"TQ", "M"},
      {"TR==", "M"},                       // padded: leftover bits dropped
      {"TR", std::string("M\x10")},        // unpadded: the 4 leftover bits 0001 start one more byte
      {"TWF", std::string("Ma\x40")},      // 2 leftover bits 01
      {"T", std::string("\x4C")},          // a lone value: its 6 bits, no whole byte
      {"A", ""},                           // ... unless they are all zero
      {"TW=u", std::string("M\x60\x2E")},  // an inner "=" counts as 0
      {"TW\nu", std::string("M\x60\x2E")},  // so does a line break
      {"-_ .", std::string("\0\0\0", 3)},
      {"////", "\xFF\xFF\xFF"},
      {"++++", "\xFB\xEF\xBE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBase64Lenient(c.input), c.bytes) << "input: " << c.input;
  }
}
