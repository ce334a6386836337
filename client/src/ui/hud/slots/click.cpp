// Left presses and right-clicks on container tiles.
#include "ui/hud/slots/click.hpp"

#include "inventory/inventory.hpp"
#include "items/catalogue.hpp"
#include "rules/houses.hpp"

#include <array>
#include <string_view>

namespace velkrin::client {

namespace ui = engine::ui;
namespace msg = client_msg;

namespace {

// The key of the equipment slot an item was taken from; empty for a value outside the twelve slots.
std::string held_slot_key(const HeldItem& held) {
  // The slot is kept as a plain number, so it is checked before the cast back to EquipSlot.
  if (held.slot >= kEquipSlotCount) {
    return {};
  }
  return std::string(slot_key(static_cast<EquipSlot>(held.slot)));
}

std::string key_of(EquipSlot slot) {
  return std::string(slot_key(slot));
}

// A stack of one of a catalogue item; none for a name the catalogue does not know.
std::optional<ItemStack> one_of(std::string_view name) {
  auto stack = make_stack(name, 1);
  if (!stack.ok()) {
    return std::nullopt;
  }
  return std::move(stack.value());
}

// Null when there is no inventory, the index is past the end or the slot is empty. The pointer
// leads into the inventory passed in, so it must not outlive that object.
const ItemStack* slot_stack(const std::optional<Inventory>& inventory, std::uint64_t index) {
  if (!inventory || index >= inventory->slots.size() || !inventory->slots[index]) {
    return nullptr;
  }
  return &*inventory->slots[index];
}

// Leaves held.slot as it was; the equipment branch of apply_slot_presses sets it afterwards.
void hold(HeldItem& held, std::optional<ItemStack> item, HeldSource source, std::uint64_t index) {
  held.item = std::move(item);
  held.source = source;
  held.index = index;
}

// False when there is no keyboard resource.
bool shift_held(const std::optional<engine::Res<engine::ButtonInput<engine::KeyCode>>>& keys) {
  return keys && ((*keys)->pressed(engine::KeyCode::ShiftLeft) || (*keys)->pressed(engine::KeyCode::ShiftRight));
}

template <class C, class F> void collect_pressed(PressedTiles<C>& tiles, F&& take) {
  for (auto [interaction, tile] : tiles) {
    if (interaction == ui::Interaction::Pressed) {
      take(tile);
    }
  }
}

// The first tile of a kind whose state is exactly hovered and that `accept` takes.
template <class C, class F>
auto first_hovered(HoverTiles<C>& tiles, F&& accept) -> std::optional<decltype(accept(std::declval<const C&>()))> {
  for (auto [interaction, tile] : tiles) {
    if (interaction == ui::Interaction::Hovered) {
      // The search ends at the first hovered tile. A tile with the left button down on it is
      // Pressed rather than Hovered and does not match.
      return accept(tile);
    }
  }
  return std::nullopt;
}

} // namespace

const ItemStack* inventory_stack(const PlayerData& player, std::uint64_t index) {
  return slot_stack(player.inventory, index);
}

// Gives 1 for a single item and 0 for the whole stack. The held amount matters after a split: a
// shift right-click on a stack of 20 holds one item while its slot still has 20, so 0 would move
// all of them where one was meant.
std::int32_t deposit_amount(const HeldItem& held, bool shift) {
  return shift || (held.item && held.item->amount == 1) ? 1 : 0;
}

// Turns presses into messages without sending them, and changes nothing but `held`. With an empty
// hand a press picks a stack up, and with a full one it puts it down. The groups run in a fixed
// order and share the hand, so an item picked up in the first loop can be put down by a later loop
// of the same call.
std::vector<ClientMessage> apply_slot_presses(const SlotPresses& presses, const ClickContext& context, HeldItem& held) {
  std::vector<ClientMessage> out;
  const std::int32_t one_or_all = context.shift ? 1 : 0;
  const std::optional<Tile>& house_tile = context.flags.house_chest;

  for (const std::uint64_t s : presses.inventory) {
    if (!holding(held)) {
      // The hand gets a copy and the stack stays in its slot. Pressing an empty slot leaves the
      // hand empty.
      if (const ItemStack* stack = inventory_stack(context.player, s)) {
        hold(held, *stack, HeldSource::Inventory, s);
      }
      continue;
    }
    switch (held.source) {
    case HeldSource::Inventory: {
      // This message carries a real count instead of 0 for all: a held stack of 20 sends 20, or 1
      // with shift, and a split-off single item sends 1.
      std::int32_t amount = held.item ? held.item->amount : 0;
      if (context.shift && amount > 0) {
        amount = 1;
      }
      out.emplace_back(msg::InventoryMove{held.index, s, amount});
      break;
    }
    case HeldSource::Equipment:
      // Names only the equipment slot; the inventory tile that was pressed is not part of the
      // message.
      out.emplace_back(msg::UnequipItem{held_slot_key(held)});
      break;
    case HeldSource::TradeChest:
      out.emplace_back(msg::ChestWithdraw{held.index, one_or_all});
      break;
    case HeldSource::HouseChest:
      // The chest may have been closed since the item was picked up. Without its tile no message
      // is made, but the hand is still emptied below.
      if (house_tile) {
        out.emplace_back(msg::HouseChestWithdraw{house_tile->first, house_tile->second, held.index, one_or_all});
      }
      break;
    case HeldSource::Nothing:
      break;
    }
    // Any press with a full hand ends the hold, even one that made no message. After a shift press
    // the rest of the stack is not lost, because the hand held only a copy.
    clear_held(held);
  }

  for (const EquipSlot e : presses.equipment) {
    if (!holding(held)) {
      // Equipment maps a slot key to an item name, not to a stack, so a stack of one is built for
      // the hand. The index has no meaning here; held.slot records where the item came from.
      if (auto it = context.player.equipment.find(key_of(e)); it != context.player.equipment.end()) {
        hold(held, one_of(it->second), HeldSource::Equipment, 0);
        held.slot = static_cast<std::uint8_t>(e);
      }
      continue;
    }
    // Items from either chest cannot be equipped directly: they make no message and the hand is
    // emptied.
    if (held.source == HeldSource::Inventory) {
      out.emplace_back(msg::EquipItem{held.index, key_of(e)});
    } else if (held.source == HeldSource::Equipment) {
      out.emplace_back(msg::MoveEquipment{held_slot_key(held), key_of(e)});
    }
    clear_held(held);
  }

  for (const std::uint64_t c : presses.trade_chest) {
    if (!holding(held)) {
      // The items are copied into an optional because slot_stack takes one. The stack pointer
      // leads into this local copy, so hold must take its own copy before the block ends.
      const std::optional<Inventory> chest =
          context.world.chest ? std::optional(context.world.chest->items) : std::nullopt;
      if (const ItemStack* stack = slot_stack(chest, c)) {
        hold(held, *stack, HeldSource::TradeChest, c);
      }
      continue;
    }
    // Only inventory items can be deposited. An item picked up from this chest and pressed onto
    // another of its tiles is simply let go.
    if (held.source == HeldSource::Inventory) {
      out.emplace_back(msg::ChestDeposit{held.index, deposit_amount(held, context.shift)});
    }
    clear_held(held);
  }

  // Looting takes one press and neither needs nor changes the hand. Presses are ignored while no
  // corpse is open.
  for (const std::uint64_t i : presses.corpse) {
    if (context.corpse.corpse_id) {
      out.emplace_back(msg::LootCorpseItem{*context.corpse.corpse_id, i});
    }
  }

  for (const std::uint64_t h : presses.house_chest) {
    if (!holding(held)) {
      if (const ItemStack* stack = slot_stack(context.house_chest.items, h)) {
        hold(held, *stack, HeldSource::HouseChest, h);
      }
      continue;
    }
    if (held.source == HeldSource::Inventory && house_tile) {
      out.emplace_back(msg::HouseChestDeposit{house_tile->first, house_tile->second, held.index,
                                              deposit_amount(held, context.shift)});
    }
    clear_held(held);
  }

  // Shop and coin buttons do nothing while an item is held, including one picked up earlier in
  // this call. Messages already collected are still returned.
  if (holding(held)) {
    return out;
  }
  const std::optional<std::string>& vendor = context.flags.vendor;
  for (const std::string& name : presses.vendor_items) {
    if (vendor) {
      out.emplace_back(msg::BuyItem{*vendor, name, 1});
    }
  }
  for (const std::uint64_t b : presses.buyback) {
    if (vendor) {
      out.emplace_back(msg::VendorBuyback{*vendor, b});
    }
  }
  for (const ChestCoinButton& coins : presses.chest_coins) {
    if (coins.deposit) {
      out.emplace_back(msg::ChestDepositCoins{coins.amount});
    } else {
      out.emplace_back(msg::ChestWithdrawCoins{coins.amount});
    }
  }
  for (const HouseChestCoinButton& coins : presses.house_coins) {
    if (!house_tile) {
      continue;
    }
    if (coins.deposit) {
      out.emplace_back(msg::HouseChestDepositCoins{house_tile->first, house_tile->second, coins.amount});
    } else {
      out.emplace_back(msg::HouseChestWithdrawCoins{house_tile->first, house_tile->second, coins.amount});
    }
  }
  return out;
}

// Handles one target per click, in the order inventory, equipment, trade chest, corpse, house
// chest. The outcome is a message, a house to place, a changed hand or nothing at all.
RightClickResult apply_right_click(const RightClickTargets& targets, const ClickContext& context, HeldItem& held) {
  RightClickResult result;
  if (targets.inventory) {
    const std::uint64_t s = *targets.inventory;
    const ItemStack* stack = inventory_stack(context.player, s);
    if (stack == nullptr) {
      return result;
    }
    const std::string& name = stack->name;
    // A split needs at least two items; a shift right-click on a single one falls through to the
    // normal action below.
    if (context.shift && stack->amount >= 2) {
      hold(held, one_of(name), HeldSource::Inventory, s);
    } else if (const std::optional<HouseKind> kind = house_kind_from_deed(name)) {
      // A deed sends nothing yet; the caller starts the placement with this kind.
      result.place = *kind;
    } else if (name == "Bread" || name == "Cheese" || name == "GoldCoin") {
      result.message = msg::UseItem{s};
    } else if (const ItemDef* def = item_by_name(name); def != nullptr && def->item_type == ItemType::Equipment) {
      result.message = msg::EquipItem{s, std::string()};
    }
    return result;
  }
  if (targets.equipment) {
    result.message = msg::UnequipItem{key_of(*targets.equipment)};
  } else if (targets.trade_chest) {
    result.message = msg::ChestWithdraw{*targets.trade_chest, 0};
  } else if (targets.corpse) {
    if (context.corpse.corpse_id) {
      result.message = msg::LootCorpseItem{*context.corpse.corpse_id, *targets.corpse};
    }
  } else if (targets.house_chest) {
    if (const std::optional<Tile>& tile = context.flags.house_chest) {
      result.message = msg::HouseChestWithdraw{tile->first, tile->second, *targets.house_chest, 0};
    }
  }
  return result;
}

void slot_click_system(PressedTiles<InvSlot> inventory, PressedTiles<EquipSlotButton> equipment,
                       PressedTiles<ChestSlot> trade_chest, PressedTiles<CorpseSlot> corpse_tiles,
                       PressedTiles<HouseChestSlot> house_chest_slots,
                       PressedTiles<HouseChestCoinButton> house_chest_coins, PressedTiles<VendorItemButton> vendor,
                       PressedTiles<BuybackSlot> buyback, PressedTiles<ChestCoinButton> chest_coins,
                       engine::Res<CorpseLootState> corpse, engine::Res<HouseChestState> house_chest,
                       engine::ResMut<HeldItem> held, engine::ResMut<NetClient> net, engine::Res<HudFlags> flags,
                       engine::Res<PlayerData> player, engine::Res<WorldState> world,
                       std::optional<engine::Res<engine::ButtonInput<engine::KeyCode>>> keys) {
  SlotPresses presses;
  collect_pressed(inventory, [&](const InvSlot& t) { presses.inventory.push_back(t.index); });
  collect_pressed(equipment, [&](const EquipSlotButton& t) { presses.equipment.push_back(t.slot); });
  collect_pressed(trade_chest, [&](const ChestSlot& t) { presses.trade_chest.push_back(t.index); });
  collect_pressed(corpse_tiles, [&](const CorpseSlot& t) { presses.corpse.push_back(t.index); });
  collect_pressed(house_chest_slots, [&](const HouseChestSlot& t) { presses.house_chest.push_back(t.index); });
  collect_pressed(vendor, [&](const VendorItemButton& t) { presses.vendor_items.push_back(t.item_name); });
  collect_pressed(buyback, [&](const BuybackSlot& t) { presses.buyback.push_back(t.index); });
  collect_pressed(chest_coins, [&](const ChestCoinButton& t) { presses.chest_coins.push_back(t); });
  collect_pressed(house_chest_coins, [&](const HouseChestCoinButton& t) { presses.house_coins.push_back(t); });
  const bool any = !presses.inventory.empty() || !presses.equipment.empty() || !presses.trade_chest.empty() ||
                   !presses.corpse.empty() || !presses.house_chest.empty() || !presses.vendor_items.empty() ||
                   !presses.buyback.empty() || !presses.chest_coins.empty() || !presses.house_coins.empty();
  // Returns before `held` is dereferenced for writing, so a run without presses leaves that
  // resource untouched.
  if (!any) {
    return;
  }
  const ClickContext context{*player, world->snapshot, *corpse, *house_chest, *flags, shift_held(keys)};
  for (const ClientMessage& m : apply_slot_presses(presses, context, *held)) {
    net->send(m);
  }
}

void mouse_click_system(std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> mouse,
                        std::optional<engine::Res<engine::ButtonInput<engine::KeyCode>>> keys,
                        HoverTiles<InvSlot> inventory, HoverTiles<EquipSlotButton> equipment,
                        HoverTiles<ChestSlot> trade_chest, HoverTiles<CorpseSlot> corpse_tiles,
                        HoverTiles<HouseChestSlot> house_chest_slots, engine::Res<CorpseLootState> corpse,
                        engine::Res<HouseChestState> house_chest, engine::Res<HudFlags> flags,
                        engine::Res<PlayerData> player, engine::Res<WorldState> world, engine::ResMut<HeldItem> held,
                        engine::ResMut<NetClient> net, std::optional<engine::ResMut<PlacingDeed>> placing) {
  if (!mouse || !(*mouse)->just_pressed(engine::MouseButton::Right)) {
    return;
  }
  RightClickTargets targets;
  // An empty inventory slot under the pointer is passed over, so look for the first filled one.
  for (auto [interaction, slot] : inventory) {
    // Empty slots leave the target unset, so a hovered tile of another kind can still be chosen by
    // apply_right_click.
    if (interaction == ui::Interaction::Hovered && inventory_stack(*player, slot.index) != nullptr) {
      targets.inventory = slot.index;
      break;
    }
  }
  targets.equipment = first_hovered(equipment, [](const EquipSlotButton& t) { return t.slot; });
  targets.trade_chest = first_hovered(trade_chest, [](const ChestSlot& t) { return t.index; });
  targets.corpse = first_hovered(corpse_tiles, [](const CorpseSlot& t) { return t.index; });
  targets.house_chest = first_hovered(house_chest_slots, [](const HouseChestSlot& t) { return t.index; });

  const ClickContext context{*player, world->snapshot, *corpse, *house_chest, *flags, shift_held(keys)};
  HeldItem next = held.get();
  const RightClickResult result = apply_right_click(targets, context, next);
  // apply_right_click works on a copy, and `held` is written only if that copy differs. Source,
  // index and item are enough to compare, since a right-click changes the hand only through hold,
  // which sets exactly these three.
  if (next.source != held.get().source || next.index != held.get().index || next.item != held.get().item) {
    *held = std::move(next);
  }
  if (result.message) {
    net->send(*result.message);
  }
  if (result.place && placing) {
    // The first star opens the optional and the second the resource. The rotation is reset so that
    // a turn left over from an earlier placement does not carry over.
    PlacingDeed& deed = **placing;
    deed.kind = *result.place;
    deed.active = true;
    deed.rotated = false;
    deed.fresh = true;
  }
}

} // namespace velkrin::client
