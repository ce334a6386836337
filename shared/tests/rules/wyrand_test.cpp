/*
 * Pins the generator to known outputs and, just as strictly, to the state left after each call.
 * Since a draw adds kStep to the state modulo 2^64, the final state reveals how many draws a call
 * used.
 */
#include "rules/wyrand.hpp"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace velkrin {
namespace {

constexpr std::uint64_t kStep = 0x2d358dccaa6c78a5ULL;

// Reference outputs of the generator, computed independently with Python's big integers.
TEST(Wyrand, ReferenceSequences) {
  struct Case {
    std::uint64_t seed;
    std::array<std::uint64_t, 6> values;
  };
  const std::vector<Case> cases = {
      {0,
       {0x9a45cd888d59f0d6ULL, 0x01445b6a189663f5ULL, 0x1842218b97e7a496ULL, 0x4dda1bc7277a55f9ULL,
        0x120d43ca60abacb4ULL, 0x4d8c1a51fabcc9a2ULL}},
      {42,
       {0xca71d87c76983989ULL, 0x7e5ba61552085fc6ULL, 0xcdf101e3bab88b9fULL, 0x0a3825ad73267808ULL,
        0x8ac0adc15d671c29ULL, 0x74b0aa52525d790dULL}},
  };
  for (const Case& c : cases) {
    std::uint64_t state = c.seed;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(wyrand_next(state), c.values[i]) << "seed " << c.seed << " draw " << i;
      EXPECT_EQ(state, c.seed + kStep * (i + 1));
    }
  }
  std::uint64_t top = ~0ULL;
  EXPECT_EQ(wyrand_next(top), 0x10ba1525e333549eULL); // the state wraps
  // Adding kStep to 2^64 - 1 wraps round to kStep - 1.
  EXPECT_EQ(top, kStep - 1);
  std::uint64_t low = 0;
  // The 32-bit draw is the low half of the first 64-bit value for seed 0, 0x9a45cd888d59f0d6.
  EXPECT_EQ(wyrand_u32(low), 0x8d59f0d6U);
}

// Ranges near 2^31 make Lemire's rejection frequent, so the redraw path and the state it leaves are checked.
TEST(Wyrand, BoundedMultiplyWithRedraws) {
  struct Case {
    std::uint32_t n;
    std::uint64_t seed;
    std::uint32_t value;
    std::uint64_t draws;
  };
  // Seed 0 draws 2371481814; times 2^31 + 1, the upper 32 bits are 1185740907. The lower 32 bits,
  // 2371481814, are not below the rejection limit 2^31 - 1, so one draw is enough.
  const std::vector<Case> cases = {
      {2147483649U, 0, 1185740907U, 1}, {2147483649U, 1, 2039292739U, 3}, {2147483649U, 2, 874143912U, 2},
      {2147483649U, 6, 498186483U, 2},  {3000000000U, 1, 2000518483U, 2}, {3000000000U, 3, 2939317274U, 2},
      {3000000000U, 4, 1421232134U, 1},
  };
  for (const Case& c : cases) {
    std::uint64_t state = c.seed;
    EXPECT_EQ(wyrand_below(state, c.n), c.value) << c.n << " seed " << c.seed;
    EXPECT_EQ(state, c.seed + kStep * c.draws) << c.n << " seed " << c.seed;
  }
  std::uint64_t state = 99;
  EXPECT_EQ(wyrand_below(state, 1), 0U);
}

} // namespace
} // namespace velkrin
