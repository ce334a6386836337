// The item catalogue: ten fixed items followed by five tiers of generated gear. Built once on first use (safe
// from any thread) and read-only afterwards; pointers and references into it stay valid for the whole process.
#pragma once

#include "items/item_def.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_map>

namespace velkrin {

inline constexpr std::size_t kItemCount = 215;

// Every definition, in catalogue order.
std::span<const ItemDef> all_items();

// The map from `name` to its definition.
const std::unordered_map<std::string_view, const ItemDef*>& by_name();

// Exact, case-sensitive lookup; nullptr when the name is not in the catalogue.
const ItemDef* item_by_name(std::string_view name);

} // namespace velkrin
