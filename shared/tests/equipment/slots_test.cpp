/*
 * Pins the equipment rules as tables: the slots with their text forms, the slots an item may take
 * with and without regard to class, the block a two-handed weapon puts on the off hand, the slot
 * chosen for a new item, and the vendor order. The rules build on one another, since choosing a
 * slot needs the class rights, the worn equipment and the block together. Slot queries have three
 * kinds of answer: nullopt for what is not equipment or not known, an empty list for equipment the
 * class may not use, and otherwise the permitted slots.
 */
#include "equipment/slots.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin {
namespace {

using Slots = std::optional<std::vector<EquipSlot>>;
using enum EquipSlot;

TEST(EquipSlots, KeysLabelsAndFromKey) {
  const std::vector<std::tuple<EquipSlot, std::string, std::string>> rows = {
      {MainHand, "MainHand", "Main Hand"},
      {OffHand, "OffHand", "Off Hand"},
      {Head, "Head", "Head"},
      {Neck, "Neck", "Neck"},
      {Chest, "Chest", "Chest"},
      {Legs, "Legs", "Legs"},
      {Feet, "Feet", "Feet"},
      {Wrists, "Wrists", "Wrists"},
      {Hands, "Hands", "Hands"},
      {Finger1, "Finger1", "Finger 1"},
      {Finger2, "Finger2", "Finger 2"},
      {Back, "Back", "Back"},
  };
  // The table has to cover the whole enum, so a new slot needs a row here; the assert stops the
  // test before shorter coverage could pass.
  ASSERT_EQ(rows.size(), kEquipSlotCount);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [slot, key, label] = rows[i];
    // Slot values must run from 0 without gaps in table order, so inserting a slot in the middle
    // shifts the later ones.
    EXPECT_EQ(static_cast<std::size_t>(slot), i);
    EXPECT_EQ(slot_key(slot), key);
    EXPECT_EQ(slot_label(slot), label);
    EXPECT_EQ(from_key(key), slot);
  }
  // Keys match exactly: other case, a trailing space, the label form with its space, and Finger
  // without its digit give no slot.
  for (const char* bad : {"mainhand", "MAINHAND", "Finger", "Main Hand", "", "Back "}) {
    EXPECT_EQ(from_key(bad), std::nullopt) << bad;
  }
}

// Without a class a dagger fits the main hand alone; the off hand is a right that a class adds, as
// the Rogue row in ClassRights shows.
TEST(EquipSlots, ValidSlotsIgnoringClass) {
  EXPECT_EQ(valid_equipment_slots("Sword_04"), Slots({MainHand}));
  EXPECT_EQ(valid_equipment_slots("Dagger_04"), Slots({MainHand}));
  EXPECT_EQ(valid_equipment_slots("Shield_04"), Slots({OffHand}));
  EXPECT_EQ(valid_equipment_slots("Cloak_20"), Slots({Back}));
  EXPECT_EQ(valid_equipment_slots("Plate_Wrists_12"), Slots({Wrists}));
  EXPECT_EQ(valid_equipment_slots("Bread"), std::nullopt);
  EXPECT_EQ(valid_equipment_slots("House_Deed"), std::nullopt);
  EXPECT_EQ(valid_equipment_slots("Nope"), std::nullopt);
}

struct RightsCase {
  std::string item;
  std::string char_class;
  Slots slots;
};

TEST(EquipSlots, ClassRights) {
  const Slots none = std::nullopt;
  const Slots empty = std::vector<EquipSlot>{};
  const std::vector<RightsCase> cases = {
      {"Dagger_04", "Rogue", Slots({MainHand, OffHand})},
      {"Dagger_04", "Priest", empty},
      {"Dagger_04", "Warrior", Slots({MainHand})},
      {"Dagger_04", "Bard", Slots({MainHand})},
      {"Plate_Chest_04", "Rogue", empty},
      {"Plate_Chest_04", "Warrior", Slots({Chest})},
      {"Chain_Head_08", "Priest", empty},
      {"Studded_Legs_16", "Rogue", Slots({Legs})},
      {"Leather_Feet_04", "Priest", empty},
      {"Cloth_Hands_04", "Priest", Slots({Hands})},
      {"Cloth_Hands_04", "warrior", Slots({Hands})},
      {"Leather_Hands_04", "warrior", empty}, // class names are exact
      {"Sword_04", "Warrior", Slots({MainHand})},
      {"Sword_04", "Rogue", empty},
      {"Shield_04", "Priest", empty},
      {"Staff_04", "Priest", Slots({MainHand})},
      {"Staff_04", "Warrior", Slots({MainHand})},
      {"Staff_04", "Rogue", empty},
      {"Cloak_04", "Bard", Slots({Back})},
      {"Pickaxe_01", "Priest", Slots({MainHand})},
      {"Bread", "Warrior", none},
      {"Nope", "Warrior", none},
  };
  for (const RightsCase& c : cases) {
    EXPECT_EQ(valid_equipment_slots_for(c.item, c.char_class), c.slots) << c.item << " / " << c.char_class;
  }
  // These follow from the lists above: OffHand is in the Rogue's dagger list but not in the
  // Warrior's. An empty list and nullopt both come out as false here, so the difference between
  // them is lost.
  EXPECT_TRUE(can_equip_in_slot("Dagger_04", "Rogue", OffHand));
  EXPECT_FALSE(can_equip_in_slot("Dagger_04", "Warrior", OffHand));
  EXPECT_FALSE(can_equip_in_slot("Dagger_04", "Priest", MainHand));
  EXPECT_FALSE(can_equip_in_slot("Bread", "Warrior", MainHand));
}

// The item in MainHand decides, so a staff filed under OffHand blocks nothing. Staff_99 has no
// catalogue entry, and an unknown name counts as not two-handed.
TEST(EquipSlots, OffhandBlockedByTwoHandedMainHand) {
  EXPECT_TRUE(offhand_blocked({{"MainHand", "Staff_04"}}));
  EXPECT_FALSE(offhand_blocked({{"MainHand", "Sword_04"}}));
  EXPECT_FALSE(offhand_blocked({{"OffHand", "Staff_04"}}));
  EXPECT_FALSE(offhand_blocked({{"MainHand", "Staff_99"}}));
  EXPECT_FALSE(offhand_blocked({}));
}

struct EmptySlotCase {
  std::string what;
  EquipmentMap equipment;
  std::string item;
  std::string char_class;
  std::optional<EquipSlot> preferred;
  std::optional<EquipSlot> expected;
};

// A preferred slot wins if it is permitted, free and not blocked; otherwise the permitted slots
// are tried in order. A Rogue's dagger may go in MainHand, then OffHand, so with Dagger_04 in the
// main hand it lands in the off hand. With Staff_04 there instead, the off hand is free but
// blocked, and no slot is left.
TEST(EquipSlots, EmptyEquipmentSlot) {
  const std::vector<EmptySlotCase> cases = {
      {"staff blocks a preferred free off hand",
       {{"MainHand", "Staff_04"}},
       "Dagger_04",
       "Rogue",
       OffHand,
       std::nullopt},
      {"rogue dagger, main hand taken", {{"MainHand", "Dagger_04"}}, "Dagger_08", "Rogue", std::nullopt, OffHand},
      {"rogue dagger, both hands taken",
       {{"MainHand", "Dagger_04"}, {"OffHand", "Dagger_04"}},
       "Dagger_08",
       "Rogue",
       std::nullopt,
       std::nullopt},
      {"preferred and free", {}, "Dagger_04", "Rogue", OffHand, OffHand},
      {"preferred but occupied falls through", {{"OffHand", "Dagger_04"}}, "Dagger_04", "Rogue", OffHand, MainHand},
      {"preferred but not allowed falls through", {}, "Sword_04", "Warrior", Head, MainHand},
      {"class may not", {}, "Plate_Chest_04", "Priest", std::nullopt, std::nullopt},
      {"not equipment", {}, "Bread", "Warrior", std::nullopt, std::nullopt},
      {"armour in its slot", {{"Head", "Cloth_Head_04"}}, "Cloth_Chest_04", "Priest", std::nullopt, Chest},
      {"armour slot taken", {{"Chest", "Cloth_Chest_04"}}, "Cloth_Chest_08", "Priest", std::nullopt, std::nullopt},
  };
  for (const EmptySlotCase& c : cases) {
    EXPECT_EQ(empty_equipment_slot(c.equipment, c.item, c.char_class, c.preferred), c.expected) << c.what;
  }
}

// Equipment sorts at 10 plus the position of its slot in the enum: Head is 2 and gives 12, Back is
// 11 and gives 21. Reordering the enum therefore reorders the vendor list too. Bread comes before
// the other non-equipment, and 999 puts an unknown name last.
TEST(EquipSlots, VendorSortOrder) {
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"Bread", 1},
      {"Cheese", 2},
      {"Log_01", 2},
      {"House_Deed", 2},
      {"GoldCoin", 2},
      {"Sword_04", 10},
      {"Pickaxe_01", 10},
      {"Shield_04", 11},
      {"Cloth_Head_08", 12},
      {"Plate_Chest_20", 14},
      {"Chain_Legs_04", 15},
      {"Chain_Feet_04", 16},
      {"Splint_Wrists_04", 17},
      {"Leather_Hands_04", 18},
      {"Cloak_04", 21},
      {"Unknown", 999},
  };
  for (const auto& [item, key] : cases) {
    EXPECT_EQ(vendor_sort_order(item), key) << item;
  }
}

} // namespace
} // namespace velkrin
