#include "core/CodePage.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(CodePage, ConvertsBothWaysWithSubstitutes) {
  CodePage latin2("ISO-8859-2");
  EXPECT_EQ(latin2.fromUtf8("árvíztűrő"), "\xE1rv\xEDzt\xFBr\xF5");
  EXPECT_EQ(latin2.toUtf8("\xE1rv\xEDzt\xFBr\xF5"), "árvíztűrő");
  EXPECT_EQ(latin2.fromUtf8("a€b"), "a?b");  // the set lacks the euro sign
  EXPECT_EQ(CodePage("UTF-8").toUtf8("a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(CodePage("CP1250").fromUtf8("ő€"), "\xF5\x80");
}

TEST(CodePage, ThePlainCLocaleCountsAsUtf8) {
  std::string previous = setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
  EXPECT_TRUE(CodePage::system().isUtf8());
  EXPECT_EQ(CodePage::system().name(), "UTF-8");
  setlocale(LC_CTYPE, previous.c_str());
}

TEST(CodePage, InvalidBytesBecomeReplacementCharactersAmongLongValidRuns) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string sanitised;
  };
  const Case cases[] = {
      {"abcdefghijklmnop", "abcdefghijklmnop"},
      {"abcdefgh\xFFijklmnop", "abcdefgh" + r + "ijklmnop"},
      {"\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91", "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91"},
      {"abcdefg\xC5", "abcdefg" + r},  // a sequence cut off at the end
      {"\xC5"
       "abcdefgh",
       r + "abcdefgh"},             // a lead byte without its continuation
      {"\xED\xA0\x80", r + r + r},  // a surrogate
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeUtf8(c.bytes), c.sanitised) << c.bytes;
}

TEST(CodePage, PiecesOfALongTextJoinToTheWholeConversion) {
  // A text a few megabytes long whose piece boundaries fall inside
  // characters, with a character the code page lacks and an invalid byte.
  std::string text;
  while (text.size() < 3 * 1024 * 1024) text += "a\xC5\x91";
  text += "\xE2\x82\xAC\xFF";
  text.insert(1024 * 1024 - 2, "\xFF\xE2\x82\xAC");  // the euro sign across the first cut
  for (const char* name : {"UTF-8", "ISO-8859-2"}) {
    CodePage target(name);
    std::string joined;
    int pieces = 0;
    target.fromUtf8InPieces(text, [&](std::string_view piece) {
      joined += piece;
      ++pieces;
    });
    EXPECT_EQ(joined, target.fromUtf8(text)) << name;
    EXPECT_GT(pieces, 1) << name;
  }
}

TEST(CodePage, ATextFedInPiecesConvertsAsWhenWhole) {
  // The same text cut into pieces of every awkward size: one byte, a size
  // that splits characters, one just over the converter's own piece.
  std::string text;
  while (text.size() < 3 * 1024 * 1024) text += "a\xC5\x91";
  text.insert(1024 * 1024 - 1, "\xFF\x80\x80");
  text.insert(2 * 1024 * 1024 - 2, "\xE2\x82\xAC");  // a euro sign, which Latin-2 lacks
  for (const char* name : {"UTF-8", "ISO-8859-2"}) {
    CodePage target(name);
    std::vector<std::string> whole;
    target.fromUtf8InPieces(text, [&](std::string_view piece) { whole.emplace_back(piece); });
    for (std::size_t feedSize : {std::size_t{1}, std::size_t{7}, std::size_t{65537},
                                 std::size_t{1024 * 1024 + 1}, text.size()}) {
      std::vector<std::string> fed;
      CodePage::PieceConverter converter(
          target, [&](std::string_view piece) { fed.emplace_back(piece); });
      for (std::size_t at = 0; at < text.size(); at += feedSize) {
        converter.feed(std::string_view(text).substr(at, feedSize));
      }
      converter.finish();
      EXPECT_EQ(fed, whole) << name << ", fed " << feedSize << " bytes at a time";
    }
  }
}

TEST(CodePage, ATextFullOfCharactersTheCodePageLacksConvertsCharacterByCharacter) {
  // Long runs the code page has, then runs it lacks, so that conversion
  // meets both at every length: each lacking character is one '?'.
  std::string text;
  std::string expected;
  for (int run = 1; run < 3000; run += 37) {
    for (int i = 0; i < run; ++i) {
      text += "a\xC5\x91";  // "aő"
      expected += "a\xF5";
    }
    for (int i = 0; i < run % 200; ++i) {
      text += i % 2 ? "\xE2\x82\xAC" : "\xF0\x9F\x98\x80";  // a euro sign, an emoji
      expected += "?";
    }
  }
  EXPECT_EQ(CodePage("ISO-8859-2").fromUtf8(text), expected);
}
