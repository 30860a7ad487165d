/*
 * Checks how TakeStartParameters turns the arguments into exactly four slots, with missing slots
 * left empty.
 */
#include "app/StartParameters.h"

#include <gtest/gtest.h>

TEST(TakeStartParameters, SkipsEmptyArgumentsAndEmptiesBlankOnes) {
  using P = std::array<std::string, 4>;
  EXPECT_EQ(TakeStartParameters({}), (P{"", "", "", ""}));
  EXPECT_EQ(TakeStartParameters({"job", "", "manageInvoice", "req.xml", "id"}),
            (P{"job", "manageInvoice", "req.xml", "id"}));
  // An all-space argument keeps its slot but becomes empty, unlike "" above, which is skipped.
  EXPECT_EQ(TakeStartParameters({"   ", "op"}), (P{"", "op", "", ""}));
  EXPECT_EQ(TakeStartParameters({" job ", "a b"}), (P{" job ", "a b", "", ""}));
  EXPECT_EQ(TakeStartParameters({"1", "2", "3", "4", "5"}), (P{"1", "2", "3", "4"}));
}
