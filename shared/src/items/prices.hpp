// Prices in copper over the item catalogue: vendor prices of gear, base prices of simple goods, values of
// retired item names, the anchor sell prices derive from, and the pool of items that can drop.
#pragma once

#include "items/item_def.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velkrin {

// 10, 100, 500, 2500, 15000 for the gear levels 4, 8, 12, 16, 20; none for any other level.
std::optional<std::int64_t> tier_price(std::int32_t level);

// 0 when the item has no vendor price (every fixed item).
std::int64_t vendor_price(const ItemDef& item);

std::int64_t dagger_price(std::int32_t level);

std::optional<std::int64_t> base_buy_price(std::string_view name);

// Value of an item name that is no longer in the catalogue.
std::optional<std::int64_t> retired_value(std::string_view name);

std::optional<std::int64_t> item_sell_anchor(std::string_view name);

// Gear with 0 < level < max_level and a vendor price, in catalogue order.
std::vector<const ItemDef*> drop_pool(std::int32_t max_level);

} // namespace velkrin
