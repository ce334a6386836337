/*
 * Feeds sanitize_look good, bad and borderline looks and compares the whole struct afterwards, so
 * a change to a neighbouring field shows up too.
 */
#include "rules/looks.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velkrin {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Looks, BadPartsAndTintsAreReplaced) {
  CharLook look{"x", "hair_mohawk", "brows_regular", "beard", {0.5F, 5.0F, kNaN}, {kInf, -kInf, -0.5F}};
  sanitize_look(look);
  // Colour channels are replaced one by one: 0.5 survives beside 5.0 and NaN, which both become
  // 1.0. The beard stays for "m" but is cleared for "f" below.
  EXPECT_EQ(look, (CharLook{"m", "", "brows_regular", "beard", {0.5F, 1.0F, 1.0F}, {1.0F, 1.0F, 1.0F}}));

  CharLook female{"f", "hair_mohawk", "brows_regular", "beard", {0.5F, 5.0F, kNaN}, {1.0F, 1.0F, 1.0F}};
  sanitize_look(female);
  EXPECT_EQ(female, (CharLook{"f", "", "brows_regular", "", {0.5F, 1.0F, 1.0F}, {1.0F, 1.0F, 1.0F}}));
}

TEST(Looks, AcceptedValuesStay) {
  for (const char* hair : {"", "hair_long", "hair_buns", "hair_buzzed", "hair_buzzed_f", "hair_simple_parted"}) {
    CharLook look{"m", hair, "brows_female", "", {4.0F, 0.0F, -0.0F}, {0.25F, 3.9F, 1.0F}};
    const CharLook before = look;
    sanitize_look(look);
    EXPECT_EQ(look, before) << hair;
    EXPECT_TRUE(std::signbit(look.skin[2])); // -0.0 stays as it is
  }
}

TEST(Looks, EdgesOfTheColourRange) {
  // The range runs from 0 to 4 inclusive, so 4.0 stays while 4.0001 and -1e-30 become 1.0. Part
  // names are case-sensitive.
  CharLook look{"M", "Hair_long", "brows", "Beard", {4.0001F, 0.0F, 4.0F}, {-1e-30F, 1.0F, 1.0F}};
  sanitize_look(look);
  EXPECT_EQ(look, (CharLook{"m", "", "", "", {1.0F, 0.0F, 4.0F}, {1.0F, 1.0F, 1.0F}}));
}

} // namespace
} // namespace velkrin
