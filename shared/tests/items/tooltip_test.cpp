/*
 * Compares whole item tooltips, line by line and in order, for the short and the detailed form.
 * The text combines catalogue fields with values worked out from them: the damage range, the
 * damage per second, the class note and the vendor price in coins. A change to any of those
 * sources shows up here.
 */
#include "items/catalogue.hpp"
#include "items/tooltip.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin {
namespace {

struct Case {
  std::string item;
  bool detailed;
  std::string text;
};

TEST(Tooltip, Examples) {
  const std::vector<Case> cases = {
      {"Sword_04", true,
       "Simple Sword\nType : Equipment\nSlot : Main Hand\nDamage : 8 - 14\nWarrior only\nItem Level : 4\n"
       "Dice : 2d4 + 6\nDPS : 4.4\nPrice : 15c"},
      {"Sword_04", false, "Simple Sword\nType : Equipment\nSlot : Main Hand\nDamage : 8 - 14\nWarrior only"},
      {"Bread", false, "Bread\nType : Food\nRestores 2 HP/s for 60s. Buff stops on combat."},
      {"Bread", true, "Bread\nType : Food\nRestores 2 HP/s for 60s. Buff stops on combat."},
      {"Pickaxe_01", true, "Pickaxe\nType : Equipment\nSlot : Main Hand\nDamage : 4 - 7\nDice : 1d4 + 3\nDPS : 2.2"},
      // (5 x 2 x 0.5 + 0) / 1.5 = 3.333...
      {"Dagger_04", true,
       "Simple Dagger\nType : Equipment\nSlot : Main Hand\nDamage : 2 - 8\nWarrior & Rogue : also Off Hand\n"
       "Item Level : 4\nDice : 2d4 + 0\nDPS : 3.3\nPrice : 10c"},
      // (5 x 10 x 0.5 + 30) / 4.0 = 13.75 exactly: a tie, rounded to the even digit.
      {"Staff_20", true,
       "Masterwork Staff\nType : Equipment\nSlot : Two-Handed\nDamage : 40 - 70\nWarrior & Priest\n"
       "Item Level : 20\nDice : 10d4 + 30\nDPS : 13.8\nPrice : 3g"},
      {"Shield_08", true,
       "Sturdy Shield\nType : Equipment\nSlot : Off Hand\nArmor : 64\nWarrior only\nItem Level : 8\n"
       "Price : 2s 66c"},
      {"Cloth_Head_04", true,
       "Simple Cloth Hood\nType : Equipment\nSlot : Head\nArmor : 2\nItem Level : 4\n"
       "Price : 2c"},
      {"Studded_Legs_16", false,
       "Superior Studded Leather Pants\nType : Equipment\nSlot : Legs\nArmor : 32\n"
       "Warrior & Rogue"},
      {"Plate_Chest_20", true,
       "Masterwork Plate Cuirass\nType : Equipment\nSlot : Chest\nArmor : 120\n"
       "Warrior only\nItem Level : 20\nPrice : 3g"},
      {"Cloak_16", true,
       "Superior Cloak\nType : Equipment\nSlot : Back\nArmor : 16\nItem Level : 16\n"
       "Price : 25s"},
      {"House_Deed", true,
       "House Deed\nType : Deed\nRight-click, then click a spot.\n"
       "2x3 on grass, next to a road.\n+2 character slots."},
      {"GoldCoin", true, "GoldCoin\nType : Currency\nShiny!\nRight-click : convert the stack to copper (1:1)."},
  };
  for (const Case& c : cases) {
    const ItemDef* d = item_by_name(c.item);
    ASSERT_NE(d, nullptr) << c.item;
    EXPECT_EQ(full_tooltip(*d, c.detailed), c.text) << c.item << (c.detailed ? " detailed" : "");
  }
}

TEST(Tooltip, DpsRoundsTiesToEvenOnTheBinaryValue) {
  // Staves give 2.75 x L / 4: 2.75, 5.5, 8.25, 11, 13.75 (exact ties at 2.75, 8.25, 13.75).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Staff_04", "2.8"}, {"Staff_08", "5.5"},  {"Staff_12", "8.2"},  {"Staff_16", "11.0"}, {"Staff_20", "13.8"},
      {"Sword_08", "8.8"}, {"Sword_12", "13.2"}, {"Sword_16", "17.6"}, {"Sword_20", "22.0"}, {"Dagger_20", "16.7"},
  };
  for (const auto& [item, dps] : cases) {
    // The newlines on both sides make the number match as a whole line, so 8.2 cannot be found
    // inside 18.2. They also require a line after the DPS, here the price.
    EXPECT_NE(full_tooltip(*item_by_name(item), true).find("\nDPS : " + dps + "\n"), std::string::npos) << item;
  }
}

// The definition is built by hand and is not in the catalogue, so the tooltip must work from the
// passed item alone. Finger is no valid slot key, hence there is no label and the raw key is
// printed. The type line comes from the default of ItemDef.
TEST(Tooltip, UnknownSlotKeyIsShownAsIs) {
  ItemDef ring;
  ring.name = "Ring";
  ring.display_name = "Ring";
  ring.slot_key = "Finger";
  EXPECT_EQ(full_tooltip(ring, false), "Ring\nType : Equipment\nSlot : Finger");
}

} // namespace
} // namespace velkrin
