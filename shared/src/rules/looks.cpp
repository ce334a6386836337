/*
 * Repairs a character look in place, field by field, and never rejects it. Part names are checked
 * against fixed lists, and tint channels against a range.
 */
#include "rules/looks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

namespace velkrin {

namespace {

constexpr std::array<std::string_view, 6> kHair{
    "", "hair_long", "hair_buns", "hair_buzzed", "hair_buzzed_f", "hair_simple_parted"};
constexpr std::array<std::string_view, 3> kBrows{"", "brows_female", "brows_regular"};
constexpr std::array<std::string_view, 2> kBeard{"", "beard"};

template <std::size_t N> void keep_if_listed(std::string& part, const std::array<std::string_view, N>& accepted) {
  if (std::find(accepted.begin(), accepted.end(), part) == accepted.end()) {
    part.clear();
  }
}

void clamp_tint(std::array<float, 3>& tint) {
  for (float& c : tint) {
    // A bad channel is reset to 1 rather than moved to the nearest bound: 4.5 becomes 1, not 4.
    // NaN needs the isfinite test because both comparisons are false for it.
    if (!std::isfinite(c) || c < 0.0F || c > 4.0F) { // -0.0 is not below 0 and stays as it is
      c = 1.0F;
    }
  }
}

} // namespace

void sanitize_look(CharLook& look) {
  if (look.body != "m" && look.body != "f") {
    look.body = std::string("m"); // not a literal assignment: it trips a false -Wrestrict in GCC 12
  }
  keep_if_listed(look.hair, kHair);
  keep_if_listed(look.brows, kBrows);
  keep_if_listed(look.beard, kBeard);
  // Runs after the body is settled: an unknown body has become "m" by now and keeps a listed
  // beard.
  if (look.body == "f") {
    look.beard.clear();
  }
  clamp_tint(look.skin);
  clamp_tint(look.hair_color);
}

} // namespace velkrin
