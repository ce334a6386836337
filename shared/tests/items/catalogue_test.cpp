/*
 * Checks the item catalogue: its order and size, its lookup by exact name, the values of sample
 * entries, and its first use from several threads. The list and the name map are two views of the
 * same objects, so the tests compare addresses and not just contents. Position carries meaning as
 * well, with the fixed items first and the gear after them, tier by tier.
 */
#include "items/catalogue.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velkrin {
namespace {

// Ten fixed items come first, then five tiers of 41 pieces. A tier holds 36 armour pieces (six
// kinds by six slots), a cloak, a shield and three weapons. Level 4 thus starts at 10, level 8 at
// 10 + 41 = 51, and the last entry is 10 + 5 x 41 - 1 = 214. Adding an item shifts whatever
// follows it.
TEST(Catalogue, IndicesOfLandmarkEntries) {
  const auto items = all_items();
  // An assert, because the loop below indexes up to 214.
  ASSERT_EQ(items.size(), 215U);
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, "Bread"},          {2, "GoldCoin"},   {9, "Tavern_Deed"}, {10, "Cloth_Head_04"}, {15, "Cloth_Wrists_04"},
      {46, "Cloak_04"},      {47, "Shield_04"}, {48, "Sword_04"},   {49, "Dagger_04"},     {50, "Staff_04"},
      {51, "Cloth_Head_08"}, {214, "Staff_20"},
  };
  for (const auto& [index, name] : cases) {
    EXPECT_EQ(items[index].name, name) << "index " << index;
  }
}

TEST(Catalogue, NamesAreUniqueAndMapped) {
  std::set<std::string> names;
  for (const ItemDef& d : all_items()) {
    EXPECT_TRUE(names.insert(d.name).second) << d.name;
    // The map must point at the list's own element, not at a copy. A missing name makes at()
    // throw, which also fails the test.
    EXPECT_EQ(by_name().at(d.name), &d);
  }
  EXPECT_EQ(by_name().size(), 215U);
}

// A miss gives nullptr, which callers have to check. The level in a name is padded to two digits,
// so Sword_4 finds nothing.
TEST(Catalogue, LookupIsExact) {
  EXPECT_EQ(item_by_name("bread"), nullptr);
  EXPECT_EQ(item_by_name("Bread"), &all_items()[0]);
  EXPECT_EQ(item_by_name(""), nullptr);
  EXPECT_EQ(item_by_name("Sword_4"), nullptr);
}

// The fields a row spells out. The stackable flag, the dice sides and the health bonus are left
// out because the loop derives or fixes them.
struct Entry {
  std::string name;
  std::string display_name;
  std::string image;
  std::optional<std::string> slot_key;
  ItemType item_type;
  std::int32_t stack_size;
  std::int32_t level;
  std::int32_t armor;
  std::int32_t base_damage;
  std::int32_t dice_count;
  std::optional<ArmorKind> armor_kind;
  std::optional<HandKind> hand;
  bool two_handed;
};

TEST(Catalogue, Entries) {
  // Gear values here scale with level. Weapons roll level / 2 dice, and sword and staff add 1.5 x
  // level: Staff_20 has 10 dice and 30 base damage, while a dagger adds 0. Armour is level times a
  // factor for kind and slot, such as 6 for a plate chest (20 x 6 = 120) and 0.5 for a cloth hood
  // (4 x 0.5 = 2).
  const std::vector<Entry> cases = {
      {"Bread", "Bread", "Bread", std::nullopt, ItemType::Food, 20, 0, 0, 0, 0, std::nullopt, std::nullopt, false},
      {"GoldCoin", "GoldCoin", "GoldCoin", std::nullopt, ItemType::Currency, 100, 0, 0, 0, 0, std::nullopt,
       std::nullopt, false},
      {"Pickaxe_01", "Pickaxe", "pickaxe_01", "MainHand", ItemType::Equipment, 1, 0, 0, 3, 1, std::nullopt,
       std::nullopt, false},
      {"Log_01", "Log", "Log_01", std::nullopt, ItemType::Material, 99, 0, 0, 0, 0, std::nullopt, std::nullopt, false},
      {"House_Deed", "House Deed", "HouseDeed", std::nullopt, ItemType::Deed, 1, 0, 0, 0, 0, std::nullopt, std::nullopt,
       false},
      {"Cloth_Head_04", "Simple Cloth Hood", "cloth_head_04", "Head", ItemType::Equipment, 1, 4, 2, 0, 0,
       ArmorKind::Cloth, std::nullopt, false},
      {"Leather_Head_04", "Simple Leather Cap", "leather_head_04", "Head", ItemType::Equipment, 1, 4, 6, 0, 0,
       ArmorKind::Leather, std::nullopt, false},
      {"Studded_Chest_12", "Fine Studded Leather Vest", "studded_chest_12", "Chest", ItemType::Equipment, 1, 12, 36, 0,
       0, ArmorKind::Studded, std::nullopt, false},
      {"Studded_Legs_16", "Superior Studded Leather Pants", "studded_legs_16", "Legs", ItemType::Equipment, 1, 16, 32,
       0, 0, ArmorKind::Studded, std::nullopt, false},
      {"Chain_Hands_08", "Sturdy Chainmail Gauntlets", "chain_hands_08", "Hands", ItemType::Equipment, 1, 8, 20, 0, 0,
       ArmorKind::Chain, std::nullopt, false},
      {"Splint_Wrists_20", "Masterwork Splint Mail Vambraces", "splint_wrists_20", "Wrists", ItemType::Equipment, 1, 20,
       70, 0, 0, ArmorKind::Splint, std::nullopt, false},
      {"Plate_Chest_20", "Masterwork Plate Cuirass", "plate_chest_20", "Chest", ItemType::Equipment, 1, 20, 120, 0, 0,
       ArmorKind::Plate, std::nullopt, false},
      {"Cloak_16", "Superior Cloak", "cloak_16", "Back", ItemType::Equipment, 1, 16, 16, 0, 0, std::nullopt,
       std::nullopt, false},
      {"Shield_12", "Fine Shield", "shield_12", "OffHand", ItemType::Equipment, 1, 12, 96, 0, 0, std::nullopt,
       HandKind::Shield, false},
      {"Sword_04", "Simple Sword", "sword_04", "MainHand", ItemType::Equipment, 1, 4, 0, 6, 2, std::nullopt,
       HandKind::Sword, false},
      {"Dagger_08", "Sturdy Dagger", "dagger_08", "MainHand", ItemType::Equipment, 1, 8, 0, 0, 4, std::nullopt,
       HandKind::Dagger, false},
      {"Staff_20", "Masterwork Staff", "staff_20", "MainHand", ItemType::Equipment, 1, 20, 0, 30, 10, std::nullopt,
       HandKind::Staff, true},
  };
  for (const Entry& e : cases) {
    // Names the entry in failure messages, since the checks below do not print it.
    SCOPED_TRACE(e.name);
    const ItemDef* d = item_by_name(e.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->display_name, e.display_name);
    EXPECT_EQ(d->image, e.image);
    EXPECT_EQ(d->slot_key, e.slot_key);
    EXPECT_EQ(d->item_type, e.item_type);
    EXPECT_EQ(d->stack_size, e.stack_size);
    // The flag must agree with the stack size: 20 for Bread means stackable, 1 for a sword means
    // not.
    EXPECT_EQ(d->stackable, e.stack_size > 1);
    EXPECT_EQ(d->level, e.level);
    EXPECT_EQ(d->armor, e.armor);
    EXPECT_EQ(d->base_damage, e.base_damage);
    EXPECT_EQ(d->dice_count, e.dice_count);
    // These two hold for items without dice too, such as Bread with a dice count of 0.
    EXPECT_EQ(d->dice_sides, 4);
    EXPECT_EQ(d->health_bonus, 0);
    EXPECT_EQ(d->armor_kind, e.armor_kind);
    EXPECT_EQ(d->hand, e.hand);
    EXPECT_EQ(d->two_handed, e.two_handed);
  }
}

TEST(Catalogue, FixedItemsCarryKindsActionsAndDescriptions) {
  const auto items = all_items();
  // The first ten enum values double as list positions, so ItemKind and the fixed items have to be
  // reordered together. What follows them shares the kind Gear, as entry 10 shows.
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(items[i].kind, static_cast<ItemKind>(i)) << items[i].name;
  }
  EXPECT_EQ(items[10].kind, ItemKind::Gear);
  EXPECT_EQ(item_by_name("Cheese")->use_action, "food_buff");
  EXPECT_EQ(item_by_name("Chapel_Deed")->use_action, "place_house");
  EXPECT_EQ(item_by_name("Axe_01")->use_action, std::nullopt);
  EXPECT_EQ(item_by_name("GoldCoin")->description,
            (std::vector<std::string>{"Shiny!", "Right-click : convert the stack to copper (1:1)."}));
  EXPECT_EQ(item_by_name("Tavern_Deed")->description,
            (std::vector<std::string>{"Right-click, then click a spot.", "7x4 on grass, next to a road.",
                                      "No extra character slots."}));
  EXPECT_TRUE(item_by_name("Pickaxe_01")->description.empty());
  EXPECT_TRUE(item_by_name("Sword_20")->description.empty());
}

TEST(Catalogue, ConcurrentFirstUseSeesOneCatalogue) {
  // Run in its own process by ctest, so this may well be the very first use.
  std::vector<std::thread> threads;
  // Sized up front so that each thread writes its own element through a stable reference. No lock
  // is needed, because the results are read after the joins.
  std::vector<const ItemDef*> seen(8, nullptr);
  threads.reserve(seen.size());
  for (const ItemDef*& slot : seen) {
    threads.emplace_back([&slot] { slot = item_by_name("Staff_20"); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const ItemDef* d : seen) {
    // Had two threads each built a catalogue, some of these addresses would differ.
    EXPECT_EQ(d, &all_items()[214]);
  }
}

} // namespace
} // namespace velkrin
