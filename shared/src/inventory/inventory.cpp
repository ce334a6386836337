/*
 * Changes an inventory in place, one slot at a time, with the catalogue supplying the stack size
 * and type for new stacks. Adding and removing are not all-or-nothing: both keep what they managed
 * before running out of room or items. A caller that needs the whole amount or nothing has to ask
 * has_space_for or count_item first. A slot whose stack is used up is reset, since an empty slot
 * is what later additions look for.
 */
#include "inventory/inventory.hpp"

#include "items/catalogue.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace velkrin {

// Stacks may come off the wire with any amount and stack size, so differences and running totals are taken in
// 64 bits; every value written back into a stack lies between two 32-bit values it was computed from.

namespace {

// Saturates instead of wrapping, so a total above the 32-bit maximum is reported as that maximum.
std::int32_t narrow(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

ItemStack stack_of(const ItemDef& def, std::int32_t amount) {
  return ItemStack{def.name, amount, def.stack_size, std::string(item_type_name(def.item_type))};
}

} // namespace

base::Result<ItemStack, InventoryError> make_stack(std::string_view name, std::int32_t amount) {
  const ItemDef* def = item_by_name(name);
  if (def == nullptr) {
    return InventoryError{InventoryError::Kind::NoSuchItem, std::string(name), 0};
  }
  return stack_of(*def, amount);
}

Inventory make_inventory(std::size_t slot_count, std::uint64_t row_length) {
  Inventory inv;
  inv.slots.resize(slot_count);
  inv.row_length = row_length;
  return inv;
}

std::int32_t count_item(const Inventory& inv, std::string_view name) {
  std::int64_t sum = 0;
  for (const auto& slot : inv.slots) {
    if (slot && slot->name == name) {
      sum += slot->amount; // at most 2^31 per slot: no 64-bit overflow for any realistic slot count
    }
  }
  return narrow(sum);
}

// One pass is enough because only the total room counts, not where items would land. With 25 Bread
// (stack size 20), an empty slot takes 20 and a stack of 15 takes the other 5. A known item with
// an amount of 0 or less fits whenever there is at least one slot.
bool has_space_for(const Inventory& inv, std::string_view name, std::int32_t amount) {
  const ItemDef* def = item_by_name(name);
  if (def == nullptr || inv.slots.empty()) {
    return false;
  }
  const std::int64_t size = def->stack_size;
  std::int64_t left = amount;
  for (const auto& slot : inv.slots) {
    if (!slot) {
      left -= std::min(size, left);
    } else if (slot->name == name && slot->amount < size) {
      left -= std::min(size - slot->amount, left);
    }
    if (left <= 0) {
      break;
    }
  }
  return left <= 0;
}

std::optional<InventoryError> add_item(Inventory& inv, std::string_view name, std::int32_t amount) {
  if (amount <= 0) {
    return std::nullopt;
  }
  const ItemDef* def = item_by_name(name);
  if (def == nullptr) {
    return InventoryError{InventoryError::Kind::NoSuchItem, std::string(name), 0};
  }
  // The limit comes from the catalogue, not from the stack_size stored in the slot.
  const std::int64_t size = def->stack_size;
  std::int64_t left = amount;
  for (auto& slot : inv.slots) {
    if (slot && slot->name == name && slot->amount < size) {
      const std::int64_t take = std::min(size - slot->amount, left);
      slot->amount = narrow(slot->amount + take);
      left -= take;
      if (left == 0) {
        return std::nullopt;
      }
    }
  }
  // Empty slots are opened only after all partial stacks are full; merging the two loops could
  // start a new stack while a later one still had room.
  for (auto& slot : inv.slots) {
    if (!slot) {
      const std::int64_t take = std::min(size, left);
      slot = stack_of(*def, narrow(take));
      left -= take;
      if (left <= 0) {
        return std::nullopt;
      }
    }
  }
  return InventoryError{InventoryError::Kind::NoSpace, std::string(name), narrow(left)};
}

bool remove_item(Inventory& inv, std::string_view name, std::int32_t amount) {
  if (amount <= 0) {
    return true;
  }
  std::int64_t left = amount;
  for (auto& slot : inv.slots) {
    if (!slot || slot->name != name) {
      continue;
    }
    // Strictly less, so a stack that is used up exactly goes on to the reset below and no stack of
    // 0 is left. Removing 25 from stacks of 20 and 10 clears the first and leaves 5 in the second.
    if (left < slot->amount) {
      slot->amount = narrow(slot->amount - left);
      return true;
    }
    left -= slot->amount;
    slot.reset();
    if (left <= 0) {
      return true;
    }
  }
  return false;
}

std::int32_t remove_from_slot(Inventory& inv, std::size_t index, std::int32_t amount) {
  if (amount <= 0 || index >= inv.slots.size() || !inv.slots[index]) {
    return 0;
  }
  auto& slot = inv.slots[index];
  if (amount < slot->amount) {
    slot->amount -= amount;
    return amount;
  }
  const std::int32_t all = slot->amount;
  slot.reset();
  return all;
}

void move_between_slots(Inventory& inv, std::size_t from, std::size_t to, std::int32_t amount) {
  if (from == to || from >= inv.slots.size() || to >= inv.slots.size() || !inv.slots[from]) {
    return;
  }
  auto& src = inv.slots[from];
  auto& dst = inv.slots[to];
  // Asking for more than the stack holds moves the whole stack; an amount of 0 or less moves
  // nothing.
  const std::int32_t n = std::min(amount, src->amount);
  if (n < 1) {
    return;
  }
  if (!dst) {
    dst = *src;
    dst->amount = n;
    src->amount -= n;
    if (src->amount <= 0) {
      src.reset();
    }
    return;
  }
  if (dst->name == src->name) {
    // Merging stops at the stack size and the rest stays behind: 8 Bread moved onto 15 of 20 gives
    // 20 and leaves 3.
    const std::int64_t space = std::int64_t{src->stack_size} - dst->amount;
    if (space < 1) {
      return;
    }
    const auto moved = static_cast<std::int32_t>(std::min<std::int64_t>(space, n));
    dst->amount = narrow(std::int64_t{dst->amount} + moved);
    src->amount -= moved;
    if (src->amount <= 0) {
      src.reset();
    }
    return;
  }
  // Different items can only trade places as whole stacks. A partial amount has nowhere to go, so
  // nothing changes.
  if (amount >= src->amount) {
    std::swap(src, dst);
  }
}

} // namespace velkrin
