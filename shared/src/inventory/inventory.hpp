// Inventory operations that the server and client compute alike: making stacks, counting, adding with
// stacking, removing and moving between slots. Slot order matters: every search runs from slot 0 upward.
#pragma once

#include "base/result.hpp"
#include "proto/item_stack.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkrin {

struct InventoryError {
  enum class Kind : std::uint8_t { NoSuchItem, NoSpace };
  Kind kind = Kind::NoSuchItem;
  std::string item;
  std::int32_t amount = 0; // NoSpace: what did not fit

  bool operator==(const InventoryError&) const = default;
};

// A stack of `amount` (taken as given, also 0 or less) with the catalogue's stack size and type name.
base::Result<ItemStack, InventoryError> make_stack(std::string_view name, std::int32_t amount);

Inventory make_inventory(std::size_t slot_count, std::uint64_t row_length);

std::int32_t count_item(const Inventory& inv, std::string_view name);

bool has_space_for(const Inventory& inv, std::string_view name, std::int32_t amount);

// Tops up partial stacks first, then fills empty slots. On NoSpace what fitted stays placed.
std::optional<InventoryError> add_item(Inventory& inv, std::string_view name, std::int32_t amount);

// True when the whole amount was removed; stacks emptied on the way stay empty either way.
bool remove_item(Inventory& inv, std::string_view name, std::int32_t amount);

// The amount taken from one slot.
std::int32_t remove_from_slot(Inventory& inv, std::size_t index, std::int32_t amount);

void move_between_slots(Inventory& inv, std::size_t from, std::size_t to, std::int32_t amount);

} // namespace velkrin
