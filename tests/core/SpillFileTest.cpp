/*
 * Checks SpillFile, an append-only store of byte runs. Each append returns the offset and length
 * where its bytes landed, and read hands a range back through a callback in pieces. Reading past
 * the end throws, and so does appending where no file can be made.
 */
#include "core/SpillFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

std::string ReadBack(const SpillFile& spill, SpillFile::Range range) {
  std::string text;
  spill.read(range, [&](std::string_view piece) { text += piece; });
  return text;
}

TEST(SpillFile, GivesBackEachRunOfBytesWhole) {
  SpillFile spill;
  std::string large(3 * 1024 * 1024 + 17, '\0');
  // A pattern over 251 values means a misplaced or repeated piece in the multi-megabyte read would
  // not match.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 % 251);
  SpillFile::Range first = spill.append("head ");
  SpillFile::Range second = spill.append(large);
  SpillFile::Range third = spill.append(std::string_view("\0tail", 5));
  EXPECT_EQ(second.offset, first.offset + first.length);
  EXPECT_EQ(spill.end(), third.offset + third.length);
  EXPECT_EQ(ReadBack(spill, second), large);
  EXPECT_EQ(ReadBack(spill, third), std::string("\0tail", 5));
  // Consecutive appends read back as one run.
  EXPECT_EQ(ReadBack(spill, {first.offset, first.length + second.length}), "head " + large);
  EXPECT_EQ(ReadBack(spill, {0, 0}), "");
}

TEST(SpillFile, RefusesWhatItCannotHold) {
  SpillFile spill;
  EXPECT_THROW(ReadBack(spill, {0, 1}), std::runtime_error);
  spill.append("abc");
  // An offset of 2 plus a length of 2 reaches byte 4 of a 3-byte store, which is past its end.
  EXPECT_THROW(ReadBack(spill, {2, 2}), std::runtime_error);

  // A temporary folder that is a regular file: nothing can be made there.
  std::filesystem::path blocked = std::filesystem::temp_directory_path() / "spill-not-a-folder";
  std::ofstream(blocked) << "x";
  SpillFile::useFolder(blocked.string());
  SpillFile nowhere;
  EXPECT_THROW(nowhere.append("abc"), std::runtime_error);
  // A failed append must leave the end at zero.
  EXPECT_EQ(nowhere.end(), 0u);
  SpillFile::useFolder("/tmp");
  std::filesystem::remove(blocked);
}

}  // namespace
