#include "core/Log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/LogLines.h"
#include "support/TempFolder.h"

TEST(Log, PrefixesEachMessageAndSplitsLineBreaks) {
  Log log;
  std::vector<std::string> seen;
  log.setListener([&](const std::string& line) { seen.push_back(line); });
  log.add("first ");
  log.add("two\r\nlines\nand\rmore");
  EXPECT_EQ(Messages(log), (std::vector<std::string>{"first ", "two", "lines", "and", "more"}));
  EXPECT_EQ(log.lines()[0].size(), 20u + 6u);  // prefix, then the message
  EXPECT_EQ(log.lines()[0][19], '\t');
  EXPECT_EQ(seen, log.lines());
}

TEST(LogFile, WritesCrLfLinesInTheCodePageAndReplacesTheFile) {
  TempFolder folder;
  std::string path = folder.file("Orvento.log");
  WriteLogFile({"első futás", "x"}, path, "UTF-8");
  WriteLogFile({"második ő", "y"}, path, "ISO-8859-2");
  EXPECT_EQ(ReadFile(path), "m\xE1sodik \xF5\r\ny\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(LogFile, IgnoresEveryFailure) {
  TempFolder folder;
  std::filesystem::create_directory(folder.file("Orvento.log"));  // a folder in the way
  EXPECT_NO_THROW(WriteLogFile({"x"}, folder.file("Orvento.log"), "UTF-8"));
  EXPECT_NO_THROW(WriteLogFile({"x"}, folder.file("missing/Orvento.log"), "UTF-8"));
  EXPECT_NO_THROW(WriteLogFile({"x"}, folder.file("Orvento.log"), "NO-SUCH-CHARSET"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("Orvento.log")));
}
