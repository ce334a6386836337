/*
 * Checks the coin values of items: vendor prices by level tier, buy prices of fixed items, values
 * of retired names, the sell anchor drawn from these, and the pool of items that may drop. Amounts
 * are in copper. Missing prices take two forms, 0 from some functions and nullopt from others, and
 * the tests keep them apart.
 */
#include "items/catalogue.hpp"
#include "items/prices.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin {
namespace {

// Gives -1 for an unknown name, which matches none of the expected prices. The check is an EXPECT
// because a fatal assert cannot be used in a function that returns a value.
std::int64_t price_of(const std::string& name) {
  const ItemDef* d = item_by_name(name);
  EXPECT_NE(d, nullptr) << name;
  return d == nullptr ? -1 : vendor_price(*d);
}

TEST(Prices, VendorPricesByTier) {
  const std::vector<std::string> levels = {"04", "08", "12", "16", "20"};
  const std::vector<std::pair<std::string, std::vector<std::int64_t>>> rows = {
      {"Cloak_", {10, 100, 500, 2500, 15000}},  {"Dagger_", {10, 100, 500, 2500, 15000}},
      {"Sword_", {15, 150, 750, 3750, 22500}},  {"Shield_", {26, 266, 1333, 6666, 40000}},
      {"Staff_", {20, 200, 1000, 5000, 30000}},
  };
  for (const auto& [prefix, prices] : rows) {
    for (std::size_t t = 0; t < levels.size(); ++t) {
      EXPECT_EQ(price_of(prefix + levels[t]), prices[t]) << prefix << levels[t];
    }
  }
}

TEST(Prices, ArmourPricesAreTierPriceTimesFactorOverSixRoundedHalfUp) {
  EXPECT_EQ(price_of("Cloth_Head_04"), 2);
  EXPECT_EQ(price_of("Plate_Chest_04"), 20);
  EXPECT_EQ(price_of("Cloth_Head_20"), 2500);
  EXPECT_EQ(price_of("Plate_Chest_20"), 30000);
  for (const ItemDef& d : all_items()) {
    if (!d.armor_kind) {
      continue;
    }
    // The dereference relies on armour existing at tier levels alone.
    const std::int64_t p = *tier_price(d.level);
    // Twice the armour per level, so half steps stay whole: Chain_Hands_08 has 20 armour, 2.5 per
    // level, and a factor of 5.
    const std::int64_t factor = 2 * d.armor / d.level;
    // For Cloth_Head_04 the price is 10 and the factor 1: (10 x 1 x 2 + 6) / 12 = 2, where 10 / 6
    // = 1.67 rounded down would give 1.
    EXPECT_EQ(vendor_price(d), (p * factor * 2 + 6) / 12) << d.name; // half up: floor(p*f/6 + 1/2)
  }
}

TEST(Prices, FixedItemsHaveNoVendorPrice) {
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(vendor_price(all_items()[i]), 0) << all_items()[i].name;
  }
}

TEST(Prices, DaggerAndTierPrices) {
  EXPECT_EQ(dagger_price(4), 10);
  EXPECT_EQ(dagger_price(20), 15000);
  // Between tiers dagger_price falls back to 0, while tier_price answers nullopt.
  EXPECT_EQ(dagger_price(5), 0);
  EXPECT_EQ(dagger_price(0), 0);
  EXPECT_EQ(tier_price(-4), std::nullopt);
}

TEST(Prices, BaseRetiredAndAnchor) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> base, retired, anchor;
  };
  // The anchor is the base price or the retired value where there is one, and the vendor price for
  // gear, as with 266 for Shield_08. A deed anchors at 0, which differs from the nullopt of
  // GoldCoin and of unknown names.
  const std::vector<Case> cases = {
      {"Bread", 1, std::nullopt, 1},
      {"Cheese", 3, std::nullopt, 3},
      {"Pickaxe_01", 20, std::nullopt, 20},
      {"Axe_01", 20, std::nullopt, 20},
      {"Stone_01", 8, std::nullopt, 8},
      {"Log_01", 8, std::nullopt, 8},
      {"GoldCoin", std::nullopt, std::nullopt, std::nullopt},
      {"House_Deed", std::nullopt, std::nullopt, 0},
      {"Shield_08", std::nullopt, std::nullopt, 266},
      {"Cloak_16", std::nullopt, std::nullopt, 2500},
      {"Sword_Wood_01", std::nullopt, 10, 10},
      {"Bracers_Copper_01", std::nullopt, 10, 10},
      {"Sword_Iron_01", std::nullopt, 100, 100},
      {"Bracers_Iron_01", std::nullopt, 100, 100},
      {"Shield_Steel_01", std::nullopt, 500, 500},
      {"Sword_Gold_01", std::nullopt, std::nullopt, std::nullopt},
      {"bread", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base_buy_price(c.name), c.base) << c.name;
    EXPECT_EQ(retired_value(c.name), c.retired) << c.name;
    EXPECT_EQ(item_sell_anchor(c.name), c.anchor) << c.name;
  }
}

// An item is in the pool when its level is below the argument: 4 gives nothing, 5 gives the 41
// pieces of level 4, and 9 gives two tiers. The order is that of the catalogue, without the fixed
// items.
TEST(Prices, DropPool) {
  EXPECT_TRUE(drop_pool(0).empty());
  EXPECT_TRUE(drop_pool(4).empty());
  EXPECT_EQ(drop_pool(5).size(), 41U);
  const auto tiers12 = drop_pool(9);
  ASSERT_EQ(tiers12.size(), 82U);
  EXPECT_EQ(tiers12.front()->name, "Cloth_Head_04");
  EXPECT_EQ(tiers12.back()->name, "Staff_08");
  const auto all = drop_pool(21);
  ASSERT_EQ(all.size(), 205U);
  EXPECT_EQ(all.front(), &all_items()[10]);
  EXPECT_EQ(all.back(), &all_items()[214]);
}

} // namespace
} // namespace velkrin
