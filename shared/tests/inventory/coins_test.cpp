/*
 * Checks how copper splits into gold, silver and copper, at 100 to the next coin, and how the text
 * drops zero parts but keeps 0c for nothing or less.
 */
#include "inventory/coins.hpp"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin {
namespace {

// INT64_MAX ends in 5807 below the gold, which gives 58s 7c.
TEST(Coins, SplitAndFormat) {
  struct Case {
    std::int64_t copper;
    CoinSplit split;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, {0, 0, 0}, "0c"},           {15, {0, 0, 15}, "15c"},
      {100, {0, 1, 0}, "1s"},         {199, {0, 1, 99}, "1s 99c"},
      {10000, {1, 0, 0}, "1g"},       {10050, {1, 0, 50}, "1g 50c"},
      {10100, {1, 1, 0}, "1g 1s"},    {12345, {1, 23, 45}, "1g 23s 45c"},
      {1000000, {100, 0, 0}, "100g"}, {-5, {0, 0, 0}, "0c"},
      {INT64_MIN, {0, 0, 0}, "0c"},   {INT64_MAX, {922337203685477, 58, 7}, "922337203685477g 58s 7c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_coins(c.copper), c.split) << c.copper;
    EXPECT_EQ(format_coins(c.copper), c.text) << c.copper;
  }
}

} // namespace
} // namespace velkrin
