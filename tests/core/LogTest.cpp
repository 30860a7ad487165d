/*
 * Checks Log and WriteLogFile. Log stamps each message with a time prefix, splits it at CR, LF or
 * CRLF and tells a listener about each line. WriteLogFile writes those lines in a chosen code
 * page. A line too long for memory goes to a spill file, and only its head stays in memory.
 * Splitting and writing must give the same result whether a message arrives whole or in pieces.
 */
#include "core/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/CodePage.h"

#include "support/LogLines.h"
#include "support/TempFolder.h"

TEST(Log, PrefixesEachMessageAndSplitsLineBreaks) {
  Log log;
  std::vector<std::string> seen;
  log.setListener([&](const Log::Line& line) { seen.push_back(line.head()); });
  log.add("first ");
  log.add("two\r\nlines\nand\rmore");
  EXPECT_EQ(Messages(log), (std::vector<std::string>{"first ", "two", "lines", "and", "more"}));
  // The line is 26 bytes: a 20-byte prefix ending in a tab at index 19, then the six bytes of
  // "first ".
  EXPECT_EQ(log.lines()[0].size(), 20u + 6u);  // prefix, then the message
  EXPECT_EQ(log.lines()[0].head()[19], '\t');
  EXPECT_EQ(seen, log.texts());
}

namespace {

Log LogOf(std::initializer_list<std::string> messages) {
  Log log;
  for (const std::string& message : messages) log.add(message);
  return log;
}

// The time prefix of a line: ASCII, the same in every code page.
std::string Prefix(const Log& log, std::size_t line) {
  // Takes the text up to and including the first tab, so expected file contents can use the prefix
  // stamped at run time.
  return log.texts().at(line).substr(0, log.texts().at(line).find('\t') + 1);
}

// A text over the longest line kept in memory, with two-byte characters
// everywhere (so that pieces are cut inside them) and no line break.
std::string LongText() {
  std::string text;
  while (text.size() < 3 * 1024 * 1024) text += "\xC5\x91" "a";  // "őa"
  return text;
}

}  // namespace

TEST(LogFile, WritesCrLfLinesInTheCodePageAndReplacesTheFile) {
  TempFolder folder;
  std::string path = folder.file("Orvento.log");
  WriteLogFile(LogOf({"első futás", "x"}), path, "UTF-8");
  Log second = LogOf({"második ő", "y"});
  // The second write replaces the first file instead of appending to it, so only the second log's
  // lines appear and the folder holds a single entry.
  WriteLogFile(second, path, "ISO-8859-2");
  EXPECT_EQ(ReadFile(path),
            Prefix(second, 0) + "m\xE1sodik \xF5\r\n" + Prefix(second, 1) + "y\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(LogFile, IgnoresEveryFailure) {
  TempFolder folder;
  // A folder stands where the file should be; WriteLogFile must swallow this failure and leave the
  // folder as it is.
  std::filesystem::create_directory(folder.file("Orvento.log"));  // a folder in the way
  Log log = LogOf({"x"});
  EXPECT_NO_THROW(WriteLogFile(log, folder.file("Orvento.log"), "UTF-8"));
  EXPECT_NO_THROW(WriteLogFile(log, folder.file("missing/Orvento.log"), "UTF-8"));
  EXPECT_NO_THROW(WriteLogFile(log, folder.file("Orvento.log"), "NO-SUCH-CHARSET"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("Orvento.log")));
}

TEST(Log, AMessageInPiecesMakesTheLinesOfTheWholeMessage) {
  const std::string longText = LongText();
  const std::vector<std::vector<std::string>> cases = {
      {"a\r", "\nb"},          // CR LF across two pieces
      {"a\r", "", "\nb"},      // ... with an empty piece between
      {"a\r", "b"},            // CR alone
      {"a\n", "\nb\r"},        // LF LF, and a CR at the very end
      {"", "x", ""},
      {"NAV szerver üzente: \"", longText, "\" "},
      {"first\r\n", longText, "\n", longText + "\r", "\nlast"},
  };
  for (const auto& pieces : cases) {
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    Log whole = LogOf({joined});
    Log inPieces;
    std::vector<std::string_view> views(pieces.begin(), pieces.end());
    // The add overload takes a braced list of views, so each case size needs its own call.
    if (views.size() == 2) inPieces.add({views[0], views[1]});
    if (views.size() == 3) inPieces.add({views[0], views[1], views[2]});
    if (views.size() == 5) inPieces.add({views[0], views[1], views[2], views[3], views[4]});
    EXPECT_EQ(Messages(inPieces), Messages(whole)) << EscapedBytes(joined.substr(0, 40));
  }
}

TEST(Log, ALongLineWaitsOutsideMemoryAndIsWrittenWhole) {
  TempFolder folder;
  const std::string text = LongText();
  Log log;
  std::vector<std::string> heads;
  log.setListener([&](const Log::Line& line) { heads.push_back(line.head()); });
  // This message is over the in-memory line limit, so its line is spilled and keeps only
  // kHeadBytes in memory; the short line after it stays in memory.
  log.add({"NAV szerver üzente: \"", text, "\" "});
  log.add("short");

  const Log::Line& line = log.lines().at(0);
  EXPECT_FALSE(line.inMemory());
  EXPECT_TRUE(log.lines().at(1).inMemory());
  std::string expected = Prefix(log, 0) + "NAV szerver üzente: \"" + text + "\" ";
  EXPECT_EQ(log.texts().at(0), expected);
  EXPECT_EQ(line.size(), expected.size());
  EXPECT_EQ(line.head(), expected.substr(0, Log::kHeadBytes));
  EXPECT_EQ(heads.at(0), line.head());

  std::string path = folder.file("Orvento.log");
  WriteLogFile(log, path, "ISO-8859-2");
  EXPECT_EQ(ReadFile(path), CodePage("ISO-8859-2").fromUtf8(expected) + "\r\n" +
                                Prefix(log, 1) + "short\r\n");
}

TEST(Log, ALongLineStaysWholeInMemoryWhereNothingCanBeSpilled) {
  TempFolder folder;
  std::string blocked = folder.file("not-a-folder");
  std::ofstream(blocked) << "x";
  // A regular file as the spill folder makes every spill fail, so long lines must stay whole in
  // memory; resetting to /tmp afterwards keeps later tests unaffected.
  SpillFile::useFolder(blocked);
  Log log;
  const std::string text = LongText();
  log.add({"a ", text});
  log.add(std::string(text));
  SpillFile::useFolder("/tmp");
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.lines()[0].inMemory());
  EXPECT_EQ(Messages(log), (std::vector<std::string>{"a " + text, text}));
}
