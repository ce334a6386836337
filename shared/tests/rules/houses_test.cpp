/*
 * Checks how deed names map to house kinds and how a set of buildings decides the playable
 * classes.
 */
#include "rules/houses.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin {
namespace {

HouseSnapshot building(HouseKind kind) {
  return HouseSnapshot{10, 20, kind, HouseFacing::South, "a", "A"};
}

TEST(Houses, KindFromDeed) {
  EXPECT_EQ(house_kind_from_deed("House_Deed"), HouseKind::House);
  EXPECT_EQ(house_kind_from_deed("Chapel_Deed"), HouseKind::Chapel);
  EXPECT_EQ(house_kind_from_deed("Tavern_Deed"), HouseKind::Tavern);
  // Matching is case-sensitive, and a name that is no deed gives nullopt rather than a default
  // kind.
  EXPECT_EQ(house_kind_from_deed("house_deed"), std::nullopt);
  EXPECT_EQ(house_kind_from_deed("Bread"), std::nullopt);
  EXPECT_EQ(house_kind_from_deed(""), std::nullopt);
}

TEST(Houses, UnlockedClasses) {
  using V = std::vector<std::string>;
  EXPECT_EQ(unlocked_classes({}), V({"Warrior"}));
  EXPECT_EQ(unlocked_classes({building(HouseKind::House)}), V({"Warrior"}));
  EXPECT_EQ(unlocked_classes({building(HouseKind::Chapel)}), V({"Warrior", "Priest"}));
  EXPECT_EQ(unlocked_classes({building(HouseKind::Tavern)}), V({"Warrior", "Rogue"}));
  // The buildings come in as chapel, house, tavern, yet Rogue precedes Priest: the result has a
  // fixed class order, and a plain house adds nothing.
  EXPECT_EQ(unlocked_classes({building(HouseKind::Chapel), building(HouseKind::House), building(HouseKind::Tavern)}),
            V({"Warrior", "Rogue", "Priest"}));
}

} // namespace
} // namespace velkrin
