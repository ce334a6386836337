/*
 * Derives copper prices from an item's level, hand kind and armour, with fixed tables for simple
 * goods and retired names. tier_price is the base that vendor_price scales, and vendor_price in
 * turn feeds the sell anchor and the drop pool.
 */
#include "items/prices.hpp"

#include "items/catalogue.hpp"

#include <array>
#include <utility>

namespace velkrin {

std::optional<std::int64_t> tier_price(std::int32_t level) {
  switch (level) {
  case 4:
    return 10;
  case 8:
    return 100;
  case 12:
    return 500;
  case 16:
    return 2500;
  case 20:
    return 15000;
  default:
    return std::nullopt;
  }
}

// The order of the checks matters. Shields and cloaks also have armour, so they must be handled
// before the general armour formula; a cloak would otherwise cost a third of the tier price.
// Daggers reach the end and cost exactly the tier price.
std::int64_t vendor_price(const ItemDef& item) {
  const auto p = tier_price(item.level);
  if (!p) {
    return 0;
  }
  const std::int64_t price = *p;
  if (item.hand == HandKind::Sword) {
    return 3 * price / 2;
  }
  if (item.hand == HandKind::Shield) {
    // Integer division drops the fraction: at level 4, 160 / 6 gives 26.
    return 16 * price / 6;
  }
  if (item.hand == HandKind::Staff) {
    return 2 * price;
  }
  if (item.slot_key == "Back") {
    return price;
  }
  // A level 4 Cloth Hood has 2 armour: (10 x 2 + 6) / 12 gives 2. The Plate Cuirass has 24 and
  // costs 20.
  if (item.armor > 0) {
    const std::int64_t three_l = 3 * std::int64_t{item.level};
    return (price * item.armor + three_l / 2) / three_l; // price x armour / 3L, rounded half up
  }
  return price;
}

std::int64_t dagger_price(std::int32_t level) {
  return tier_price(level).value_or(0);
}

std::optional<std::int64_t> base_buy_price(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::int64_t>, 6> kPrices{{
      {"Bread", 1},
      {"Cheese", 3},
      {"Pickaxe_01", 20},
      {"Axe_01", 20},
      {"Stone_01", 8},
      {"Log_01", 8},
  }};
  for (const auto& [n, price] : kPrices) {
    if (n == name) {
      return price;
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> retired_value(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::int64_t>, 21> kValues{{
      {"Sword_Wood_01", 10},     {"Dagger_Wood_01", 10},   {"Shield_Wood_01", 10},   {"Legs_Copper_01", 10},
      {"Chest_Copper_01", 10},   {"Boots_Copper_01", 10},  {"Helmet_Copper_01", 10}, {"Gloves_Copper_01", 10},
      {"Bracers_Copper_01", 10}, {"Legs_Iron_01", 100},    {"Sword_Iron_01", 100},   {"Chest_Iron_01", 100},
      {"Boots_Iron_01", 100},    {"Dagger_Iron_01", 100},  {"Shield_Iron_01", 100},  {"Helmet_Iron_01", 100},
      {"Gloves_Iron_01", 100},   {"Bracers_Iron_01", 100}, {"Sword_Steel_01", 500},  {"Dagger_Steel_01", 500},
      {"Shield_Steel_01", 500},
  }};
  for (const auto& [n, value] : kValues) {
    if (n == name) {
      return value;
    }
  }
  return std::nullopt;
}

// Only names absent from the catalogue reach the retired values. Currency has no anchor, whereas a
// deed gets 0, because it has neither a base price nor a tier level.
std::optional<std::int64_t> item_sell_anchor(std::string_view name) {
  const ItemDef* def = item_by_name(name);
  if (def == nullptr) {
    return retired_value(name);
  }
  if (def->item_type == ItemType::Currency) {
    return std::nullopt;
  }
  if (const auto base = base_buy_price(name)) {
    return base;
  }
  return vendor_price(*def);
}

std::vector<const ItemDef*> drop_pool(std::int32_t max_level) {
  std::vector<const ItemDef*> out;
  for (const ItemDef& def : all_items()) {
    // The upper bound is exclusive: 8 yields level 4 gear only, and 4 yields an empty pool.
    if (def.level > 0 && def.level < max_level && vendor_price(def) > 0) {
      out.push_back(&def);
    }
  }
  return out;
}

} // namespace velkrin
