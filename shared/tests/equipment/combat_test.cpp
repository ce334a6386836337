/*
 * Pins the combat figures derived from strength and worn equipment: damage dice, armour, health,
 * attack interval and the combined stats. Most tests call one function with literal equipment maps
 * and compare exact results; StatsFor then checks that the pieces add up. Unknown item names and
 * extreme stats are covered too.
 */
#include "equipment/combat.hpp"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin {
namespace {

struct AttackCase {
  std::int32_t strength;
  EquipmentMap equipment;
  AttackStats expected;
};

TEST(Combat, AttackStatsAndDice) {
  // Strength adds one d4 per full 5 points, so 9 gives 1d4 and 10 gives 2d4. Dice are expected in
  // the order main hand, off hand, strength. Sword_08 adds 12 base damage, hence 12 + 12 = 24.
  const std::vector<AttackCase> cases = {
      {4, {}, {4, {}}},
      {5, {}, {5, {{1, 4}}}},
      {9, {}, {9, {{1, 4}}}},
      {10, {}, {10, {{2, 4}}}},
      {12, {{"MainHand", "Sword_08"}}, {24, {{4, 4}, {2, 4}}}},
      {0, {{"MainHand", "Dagger_04"}, {"OffHand", "Dagger_08"}}, {0, {{2, 4}, {4, 4}}}},
      {3, {{"MainHand", "Sword_04"}, {"OffHand", "Shield_20"}}, {9, {{2, 4}}}},
      {0, {{"MainHand", "Nope"}, {"Head", "Sword_20"}}, {0, {}}}, // only the hands add damage
      {-7, {}, {-7, {}}},
  };
  for (const AttackCase& c : cases) {
    EXPECT_EQ(attack_stats(c.strength, c.equipment), c.expected) << "strength " << c.strength;
  }
}

TEST(Combat, DiceSuffix) {
  EXPECT_EQ(dice_suffix({}), "");
  EXPECT_EQ(dice_suffix({{2, 4}, {1, 4}}), " + 2d4 + 1d4");
  EXPECT_EQ(dice_suffix({{10, 4}}), " + 10d4");
}

TEST(Combat, ArmourAndHealthTotals) {
  const EquipmentMap full = {
      {"Head", "Plate_Head_20"},   {"Chest", "Plate_Chest_20"}, {"Legs", "Plate_Legs_20"},
      {"Hands", "Plate_Hands_20"}, {"Feet", "Plate_Feet_20"},   {"Wrists", "Plate_Wrists_20"},
      {"Back", "Cloak_20"},        {"OffHand", "Shield_20"},    {"MainHand", "Sword_20"},
  };
  // 100 + 120 + 100 + 80 + 80 + 80 + 20 + 160
  EXPECT_EQ(total_armor(full), 740);
  // An unknown item adds nothing, so the 2 comes from the cloth head piece alone.
  EXPECT_EQ(total_armor({{"Head", "Cloth_Head_04"}, {"Neck", "Not_An_Item"}}), 2);
  EXPECT_EQ(total_armor({{"Anything", "Shield_12"}}), 96); // sums every value whatever its key
  EXPECT_EQ(total_armor({}), 0);
  EXPECT_EQ(max_health_bonus(full), 0);
  EXPECT_EQ(max_health(3, full), 30);
  EXPECT_EQ(max_health(0, {}), 0);
}

TEST(Combat, AttackIntervals) {
  const std::vector<std::pair<EquipmentMap, float>> cases = {
      {{}, 2.0F},
      {{{"MainHand", "Nope"}}, 2.0F},
      {{{"OffHand", "Dagger_04"}}, 2.0F},
      {{{"MainHand", "Dagger_04"}}, 1.5F},
      {{{"MainHand", "Staff_04"}}, 4.0F},
      {{{"MainHand", "Sword_04"}}, 2.5F},
      {{{"MainHand", "Shield_04"}}, 2.5F},
      {{{"MainHand", "Axe_01"}}, 2.5F},
  };
  for (const auto& [equipment, interval] : cases) {
    EXPECT_EQ(weapon_attack_speed(equipment), interval);
  }
}

TEST(Combat, StatsFor) {
  const Stats zero = stats_for(0, 0, {});
  EXPECT_EQ(zero.dps, 0.0F);
  EXPECT_EQ(zero.max_health, 0);

  // 2d4 averages 5, so dps is (10 + 5) / 2.0 = 7.5.
  const Stats bare = stats_for(10, 3, {});
  EXPECT_EQ(bare, (Stats{10, 3, 0, 10, {{2, 4}}, 30, 7.5F}));

  // Sword_08 and strength 12: base 24, dice 4d4 + 2d4 average 10 + 5, (15 + 24) / 2.5.
  const Stats armed = stats_for(12, 5, {{"MainHand", "Sword_08"}, {"Chest", "Plate_Chest_08"}});
  EXPECT_EQ(armed, (Stats{12, 5, 48, 24, {{4, 4}, {2, 4}}, 50, 39.0F / 2.5F}));
}

TEST(Combat, HugeStatsWrapInsteadOfOverflowing) {
  const AttackStats s = attack_stats(INT32_MAX, {{"MainHand", "Sword_20"}});
  // Sword_20 adds 30: the first 1 wraps INT32_MAX to INT32_MIN and the other 29 count up from
  // there.
  EXPECT_EQ(s.base_damage, INT32_MIN + 29);
  // Ten times INT32_MAX is 5 * 2^32 - 10, which leaves -10 in 32 bits.
  EXPECT_EQ(max_health(INT32_MAX, {}), -10);
}

TEST(Combat, MainHandImage) {
  EXPECT_EQ(main_hand_weapon_image({}), "Fist01");
  EXPECT_EQ(main_hand_weapon_image({{"MainHand", "Nope"}}), "Fist01");
  EXPECT_EQ(main_hand_weapon_image({{"OffHand", "Shield_04"}}), "Fist01");
  EXPECT_EQ(main_hand_weapon_image({{"MainHand", "Pickaxe_01"}}), "pickaxe_01");
  EXPECT_EQ(main_hand_weapon_image({{"MainHand", "Staff_12"}}), "staff_12");
}

} // namespace
} // namespace velkrin
