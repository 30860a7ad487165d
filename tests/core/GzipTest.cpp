/*
 * Checks that Gunzip returns the unpacked bytes only for complete gzip input within the size
 * limit, and nullopt otherwise.
 */
#include "core/Gzip.h"

#include <gtest/gtest.h>

namespace {

TEST(Gunzip, UnpacksWholeStreamsOnly) {
  // "hello\n" gzip-compressed, as gzip writes it.
  const std::string hello(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\xe7\x02\x00"
      "\x20\x30\x3a\x36\x06\x00\x00\x00",
      26);
  EXPECT_EQ(Gunzip(hello, 100), "hello\n");
  EXPECT_EQ(Gunzip(hello + hello, 100), "hello\nhello\n") << "every member";
  EXPECT_EQ(Gunzip(hello.substr(0, 20), 100), std::nullopt) << "cut short";
  EXPECT_EQ(Gunzip("hello", 100), std::nullopt) << "not gzip";
  // The second argument caps the output: the six unpacked bytes exceed a limit of five.
  EXPECT_EQ(Gunzip(hello, 5), std::nullopt) << "over the limit";
}

}  // namespace
