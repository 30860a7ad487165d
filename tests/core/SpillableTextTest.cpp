/*
 * Checks SpillableText, which keeps appended text in memory up to a limit. Past that limit it
 * moves the text to a SpillFile shared with other texts and keeps only the first kHead bytes as
 * its head. When the file cannot take the text, it keeps everything in memory, so no byte is lost.
 */
#include "core/SpillableText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

namespace {

// A text of exactly this many bytes stays in memory; one byte more leaves memory.
constexpr std::size_t kLargestInMemory = 64 * 1024;
constexpr std::size_t kHead = 100;

std::string WholeOf(const SpillableText& text) {
  std::string whole;
  text.read([&](std::string_view piece) { whole += piece; });
  // The reported size must match the bytes read back, whether they come from memory or from the
  // file.
  EXPECT_EQ(whole.size(), text.size());
  return whole;
}

// `size` bytes that differ from place to place, appended in pieces of 1,000.
std::string AppendPattern(SpillableText& text, std::size_t size) {
  std::string all;
  // Letters follow i*7 mod 26, so a shifted or repeated piece would show.
  for (std::size_t i = 0; i < size; ++i) all += static_cast<char>('a' + i * 7 % 26);
  for (std::size_t at = 0; at < size; at += 1000) text.append(std::string_view(all).substr(at, 1000));
  return all;
}

TEST(SpillableText, StaysInMemoryWhileShortAndWaitsInTheFileOnceLong) {
  auto spill = std::make_shared<SpillFile>();
  SpillableText shortText(spill, kLargestInMemory, kHead);
  std::string expectedShort = AppendPattern(shortText, kLargestInMemory);
  EXPECT_TRUE(shortText.inMemory());
  // While the text is in memory, its head is the whole text and not only the first kHead bytes.
  EXPECT_EQ(shortText.head(), expectedShort);

  // Two long texts in one file, one after the other, each read back alone.
  SpillableText first(spill, kLargestInMemory, kHead);
  std::string expectedFirst = AppendPattern(first, 3 * kLargestInMemory);
  SpillableText second(spill, kLargestInMemory, kHead, std::string(kLargestInMemory + 1, 'x'));
  second.append("tail");
  EXPECT_FALSE(first.inMemory());
  EXPECT_FALSE(second.inMemory());
  EXPECT_EQ(first.head(), expectedFirst.substr(0, kHead));
  EXPECT_EQ(WholeOf(first), expectedFirst);
  EXPECT_EQ(WholeOf(second), std::string(kLargestInMemory + 1, 'x') + "tail");
}

TEST(SpillableText, KeepsTheWholeTextInMemoryWhereTheFileRefuses) {
  TempFolder folder;
  {
    SCOPED_TRACE("no file can be made");
    std::ofstream(folder.file("not-a-folder")) << "x";
    SpillFile::useFolder(folder.file("not-a-folder"));
    SpillableText text(std::make_shared<SpillFile>(), kLargestInMemory, kHead);
    std::string expected = AppendPattern(text, 3 * kLargestInMemory);
    EXPECT_TRUE(text.inMemory());
    EXPECT_EQ(text.head(), expected);
  }
  {
    SCOPED_TRACE("the file fills up half way");
    SpillFile::useFolder(folder.path());
    auto spill = std::make_shared<SpillFile>();
    SpillableText text(spill, kLargestInMemory, kHead);
    SpillableText later(spill, kLargestInMemory, kHead);
    std::string expected;
    std::string expectedLater;
    {
      // Capping the file size at twice the limit makes the spill fail part way; both texts must
      // then fall back to memory with every byte kept.
      FileSizeLimit limit(2 * kLargestInMemory);
      expected = AppendPattern(text, 4 * kLargestInMemory);
      expectedLater = AppendPattern(later, 2 * kLargestInMemory);
    }
    EXPECT_TRUE(text.inMemory());
    EXPECT_EQ(text.head(), expected);
    EXPECT_TRUE(later.inMemory());
    EXPECT_EQ(later.head(), expectedLater);
  }
  SpillFile::useFolder("/tmp");
}

}  // namespace
