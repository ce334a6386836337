/*
 * Holds the mob rules against one table of expected values, then against fixed generator states.
 * The table drives both the text and loot check and the range check, so a new kind needs one row
 * to be covered by both. The remaining tests pin exact rolls, the state a roll leaves behind, and
 * the fallback for an unknown kind.
 */
#include "rules/mobs.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace velkrin {
namespace {

// low and high follow from text: "4 + 1d5" rolls 4 + 1 to 4 + 5, so 5 to 9.
struct MobRow {
  MobKind kind;
  std::string text;
  std::int32_t low, high, coins_min, coins_max;
  float chance;
};

const std::vector<MobRow>& rows() {
  static const std::vector<MobRow> r = {
      {MobKind::Skeleton, "1 + 1d4", 2, 5, 1, 2, 0.4F},
      {MobKind::Goblin, "2 + 1d5", 3, 7, 1, 3, 0.5F},
      {MobKind::Orc, "4 + 1d5", 5, 9, 2, 6, 0.65F},
      {MobKind::Ghoul, "5 + 1d8", 6, 13, 3, 8, 0.75F},
      {MobKind::Troll, "7 + 1d10", 8, 17, 4, 9, 0.8F},
      {MobKind::Golem, "8 + 1d12", 9, 20, 5, 12, 0.9F},
      {MobKind::Banshee, "10 + 1d14", 11, 24, 5, 13, 0.9F},
      {MobKind::ShadowStalker, "11 + 1d16", 12, 27, 6, 15, 0.95F},
      {MobKind::Minotaur, "13 + 1d18", 14, 31, 7, 17, 0.95F},
      {MobKind::DeathKnight, "14 + 1d20", 15, 34, 8, 20, 1.0F},
      {MobKind::FrostGiant, "16 + 1d22", 17, 38, 9, 22, 1.0F},
      {MobKind::Lich, "17 + 1d24", 18, 41, 10, 25, 1.0F},
  };
  return r;
}

TEST(Mobs, DamageTextAndLoot) {
  for (const MobRow& r : rows()) {
    EXPECT_EQ(mob_damage_text(r.kind), r.text);
    EXPECT_EQ(mob_loot(r.kind), (std::vector<LootEntry>{{"Copper Coin", r.coins_min, r.coins_max, r.chance}}))
        << r.text;
  }
}

TEST(Mobs, DamageCoversExactlyTheRange) {
  for (const MobRow& r : rows()) {
    std::uint64_t state = 1;
    std::set<std::int32_t> seen;
    // With at most 24 faces, 4000 rolls leave every face many chances to appear. The fixed state
    // makes the outcome repeatable.
    for (int i = 0; i < 4000; ++i) {
      seen.insert(mob_damage(r.kind, state));
    }
    EXPECT_EQ(*seen.begin(), r.low) << r.text;
    EXPECT_EQ(*seen.rbegin(), r.high) << r.text;
    // The ends alone would not reveal a gap; the count does. For 5 to 9 the set must hold five
    // values.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(r.high - r.low + 1)) << r.text;
  }
}

TEST(Mobs, DamageSequencesFromAKnownState) {
  // Reference rolls from state 12345, computed independently with Python.
  const std::vector<std::pair<MobKind, std::vector<std::int32_t>>> cases = {
      {MobKind::Skeleton, {4, 4, 5, 3, 4, 4, 3, 2}},
      {MobKind::Goblin, {6, 5, 7, 4, 6, 6, 5, 3}},
      {MobKind::Lich, {32, 31, 39, 27, 34, 34, 29, 22}},
  };
  // Each kind restarts from the same state, so the first rolls are 1 + 3, 2 + 4 and 17 + 15.
  for (const auto& [kind, expected] : cases) {
    std::uint64_t state = 12345;
    std::vector<std::int32_t> got;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      got.push_back(mob_damage(kind, state));
    }
    EXPECT_EQ(got, expected) << mob_damage_text(kind);
  }
  // A power-of-two die never redraws: one step of the state per roll.
  std::uint64_t state = 5;
  mob_damage(MobKind::Ghoul, state);
  EXPECT_EQ(state, 5 + 0x2d358dccaa6c78a5ULL);
}

TEST(Mobs, KindOutsideTheTableDoesNotReadPastIt) {
  const auto bad = static_cast<MobKind>(200);
  // An unknown kind is treated like the skeleton row, hence the bounds 2 and 5 below.
  EXPECT_EQ(mob_damage_text(bad), "1 + 1d4");
  std::uint64_t state = 0;
  const std::int32_t d = mob_damage(bad, state);
  EXPECT_GE(d, 2);
  EXPECT_LE(d, 5);
}

} // namespace
} // namespace velkrin
