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
