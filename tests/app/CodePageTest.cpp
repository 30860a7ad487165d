#include "app/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, ConvertsBothWaysWithSubstitutes) {
  CodePage latin2("ISO-8859-2");
  EXPECT_EQ(latin2.fromUtf8("árvíztűrő"), "\xE1rv\xEDzt\xFBr\xF5");
  EXPECT_EQ(latin2.toUtf8("\xE1rv\xEDzt\xFBr\xF5"), "árvíztűrő");
  EXPECT_EQ(latin2.fromUtf8("a€b"), "a?b");  // the set lacks the euro sign
  EXPECT_EQ(CodePage("UTF-8").toUtf8("a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(CodePage("CP1250").fromUtf8("ő€"), "\xF5\x80");
}

TEST(CodePage, ThePlainCLocaleCountsAsUtf8) {
  // The tests run in the C locale unless the caller set another.
  if (std::string(setlocale(LC_CTYPE, nullptr)) == "C") {
    EXPECT_TRUE(CodePage::system().isUtf8());
  }
}
