/*
 * Checks small text and path helpers: the log time stamp, repeated substring replacement, left
 * padding counted in characters, path lookup that returns its input when nothing is found,
 * trimming, and case-insensitive comparison that treats a zero byte as an ordinary character.
 */
#include "core/TextHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/TextCompare.h"
#include "support/TempFolder.h"

TEST(LogDateTimeString, PadsEveryFieldAndEndsInTab) {
  struct Case {
    DateTime moment;
    std::string expected;
  };
  const Case cases[] = {
      {{2024, 3, 5, 9, 7, 2, 950}, "2024.03.05 09:07:02\t"},  // milliseconds dropped
      {{999, 12, 31, 0, 0, 0, 0}, "0999.12.31 00:00:00\t"},
      {{2026, 1, 1, 23, 59, 59, 999}, "2026.01.01 23:59:59\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogDateTimeString(c.moment), c.expected);
}

TEST(StringCsere, ReplacesUntilNoOccurrenceIsLeft) {
  struct Case {
    std::string text, what, with, expected;
  };
  // Replacing "ab" in "aabb" gives "aab", which holds "ab" again, so the result is "aa". In the
  // same way "aaaa" shrinks to "aaa", "aa", then "a". An empty search string changes nothing.
  const Case cases[] = {
      {"aabb", "ab", "a", "aa"},  // a new occurrence made by the replacement goes too
      {"a b  c", " ", "_", "a_b__c"}, {"abc", "", "x", "abc"},
      {"abc", "b", "b", "abc"},       {"", "a", "b", ""},
      {"aaaa", "aa", "a", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringCsere(c.text, c.what, c.with), c.expected) << c.text;
  }
}

TEST(StringCsere, RefusesAReplacementThatBringsTheSearchBack) {
  // Replacing "a" with "aa" would recreate the search string every time and never end, so the call
  // throws.
  EXPECT_THROW(StringCsere("ab", "a", "aa"), std::invalid_argument);
}

TEST(BalraKarakterrelFeltolt, PadsWithWholeCopiesOfTheFill) {
  EXPECT_EQ(BalraKarakterrelFeltolt("7", "0", 2), "07");
  EXPECT_EQ(BalraKarakterrelFeltolt("123", "0", 2), "123");
  // Two characters are missing, and each is made up by one whole copy of "ab", giving "abab7".
  EXPECT_EQ(BalraKarakterrelFeltolt("7", "ab", 3), "abab7");
  EXPECT_EQ(BalraKarakterrelFeltolt("7", "", 3), "7");
  EXPECT_EQ(BalraKarakterrelFeltolt("é", "0", 2), "0é");  // characters, not bytes
  EXPECT_EQ(BalraKarakterrelFeltolt("x", "0", -1), "x");
}

TEST(GetLongName, KeepsFoundPathsAndReturnsTheInputOtherwise) {
  TempFolder folder;
  folder.write("Sub Folder/Req.xml", "<a/>");
  std::string sub = folder.file("Sub Folder/");
  EXPECT_EQ(GetLongName(sub + "Req.xml"), sub + "Req.xml");
  EXPECT_EQ(GetLongName(sub), sub);  // a trailing separator stays
  EXPECT_EQ(GetLongName(sub + "missing.xml"), sub + "missing.xml");
  EXPECT_EQ(GetLongName(folder.file("Missing/Req.xml")), folder.file("Missing/Req.xml"));
  EXPECT_EQ(GetLongName(sub + "req.xml"), sub + "req.xml");  // case-sensitive: not found
  EXPECT_EQ(GetLongName("/"), "/");
  EXPECT_EQ(GetLongName(""), "");

  // This changes the working folder for the rest of the process. Relative paths then come back
  // exactly as given, not made absolute.
  std::filesystem::current_path(sub);
  EXPECT_EQ(GetLongName("Req.xml"), "Req.xml");
  EXPECT_EQ(GetLongName("../Sub Folder/Req.xml"), "../Sub Folder/Req.xml");
}

TEST(Trim, RemovesBlanksAndControlCharactersAtBothEnds) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("é "), "é");
}

TEST(EqualsIgnoringCase, AZeroByteIsACharacterLikeAnyOther) {
  using namespace std::string_literals;
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  // Each pair is compared both ways. Bytes after a zero byte still count, and non-ASCII letters
  // such as Ó and Ő must match their lower case.
  const Case cases[] = {
      {"PrgParam1\0junk"s, "PrgParam1", false},
      {"PrgParam1\0junk"s, "prgparam1\0JUNK"s, true},
      {"PrgParam1\0junk"s, "PrgParam1\0other"s, false},
      {"\0"s, "", false},
      {"Jelszó\0Ő"s, "JELSZÓ\0ő"s, true},
      {"Jelszó\0"s, "JELSZÓ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal)
        << testing::PrintToString(c.a) << " / " << testing::PrintToString(c.b);
    EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal)
        << testing::PrintToString(c.b) << " / " << testing::PrintToString(c.a);
  }
}
