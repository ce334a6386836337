// Wire records of one stack of items and of an inventory grid; the inventory rules operate on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkrin {

struct ItemStack {
  std::string name;
  std::int32_t amount = 0;
  std::int32_t stack_size = 0;
  std::string type; // ItemType name: "Food", "Currency", "Equipment", "Material" or "Deed"

  bool operator==(const ItemStack&) const = default;
};

struct Inventory {
  std::vector<std::optional<ItemStack>> slots;
  std::uint64_t row_length = 0;

  bool operator==(const Inventory&) const = default;
};

} // namespace velkrin
