/*
 * Pins down that build_num drops only a complete "0.0." prefix: "0.0.155" becomes "155", while
 * "0.0" lacks the last dot and stays whole.
 */
#include "proto/version.hpp"
#include "rules/build_num.hpp"

#include <gtest/gtest.h>

namespace velkrin {
namespace {

TEST(BuildNum, StripsTheLeadingZeroZero) {
  EXPECT_EQ(build_num("0.0.155"), "155");
  EXPECT_EQ(build_num("0.0.62"), "62");
  EXPECT_EQ(build_num("0.1.2"), "0.1.2");
  EXPECT_EQ(build_num("0.0"), "0.0");
  EXPECT_EQ(build_num("0.0."), "");
  EXPECT_EQ(build_num(""), "");
  EXPECT_EQ(std::string("C") + build_num(kClientVersion) + "S" + build_num(kSharedVersion), "C155S62");
}

} // namespace
} // namespace velkrin
