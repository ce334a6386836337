// The left button's release: the held item lands on what lies under the pointer.
#include "ui/hud/slots/click.hpp"

namespace velkrin::client {

namespace ui = engine::ui;
namespace msg = client_msg;

namespace {

// The range check comes before the cast, so a slot number that names no equipment slot gives an
// empty key instead of an invalid enum value.
std::string held_key(const HeldItem& held) {
  return held.slot < kEquipSlotCount ? std::string(slot_key(static_cast<EquipSlot>(held.slot))) : std::string();
}

// Hovered and pressed both count, as everything but None does. The pointer may be over several
// nodes with the marker, and the first hit settles it.
template <class C> bool any_under(DropAreas<C>& nodes) {
  for (const ui::Interaction interaction : nodes) {
    if (interaction != ui::Interaction::None) {
      return true;
    }
  }
  return false;
}

// Fewer items on the cursor than in the slot they came from: the shift right-click split.
bool split_off(const HeldItem& held, const PlayerData& player) {
  const ItemStack* source = inventory_stack(player, held.index);
  return held.item && source != nullptr && held.item->amount < source->amount;
}

} // namespace

std::optional<ClientMessage> apply_drop(const DropTargets& targets, const HudFlags& flags, const PlayerData& player,
                                        HeldItem& held) {
  std::optional<ClientMessage> out;
  const HeldSource source = held.source;
  const std::optional<Tile>& house_tile = flags.house_chest;
  // The branches form a fixed priority: inventory, equipment, trade chest, house chest, sell area.
  // The first target present decides alone, so a pair it does not handle, such as a chest item on
  // an equipment tile, sends nothing and does not fall through to the next branch.
  if (targets.inventory) {
    switch (source) {
    case HeldSource::Inventory:
      out = msg::InventoryMove{held.index, *targets.inventory, held.item ? held.item->amount : 0};
      break;
    case HeldSource::Equipment:
      out = msg::UnequipItem{held_key(held)};
      break;
    case HeldSource::TradeChest:
      // The inventory slot under the pointer is not part of a withdrawal or an unequip; only the
      // source is named. The 0 stands for the whole stack.
      out = msg::ChestWithdraw{held.index, 0};
      break;
    case HeldSource::HouseChest:
      if (house_tile) {
        out = msg::HouseChestWithdraw{house_tile->first, house_tile->second, held.index, 0};
      }
      break;
    case HeldSource::Nothing:
      break;
    }
  } else if (targets.equipment) {
    const std::string to(slot_key(*targets.equipment));
    if (source == HeldSource::Inventory) {
      out = msg::EquipItem{held.index, to};
    } else if (source == HeldSource::Equipment) {
      out = msg::MoveEquipment{held_key(held), to};
    }
  } else if (targets.trade_chest) {
    if (source == HeldSource::Inventory) {
      // Shift plays no part in a release, hence the false. A held stack of 7 asks for 0, the whole
      // stack, while a single item split from it asks for 1.
      out = msg::ChestDeposit{held.index, deposit_amount(held, false)};
    } else if (source == HeldSource::TradeChest && targets.trade_chest_slot == held.index) {
      out = msg::ChestWithdraw{held.index, 0};
    }
  } else if (targets.house_chest) {
    if (source == HeldSource::Inventory && house_tile) {
      out = msg::HouseChestDeposit{house_tile->first, house_tile->second, held.index, deposit_amount(held, false)};
    } else if (source == HeldSource::HouseChest && house_tile && targets.house_chest_slot == held.index) {
      out = msg::HouseChestWithdraw{house_tile->first, house_tile->second, held.index, 0};
    }
  } else if (targets.sell) {
    // One item split from a stack of 7 fails the last test, because the message would name the
    // slot and so the other six as well.
    if (source == HeldSource::Inventory && flags.vendor && !split_off(held, player)) {
      out = msg::SellItem{*flags.vendor, held.index};
    }
  }
  // This must stay after the branches, since held_key, deposit_amount and split_off all read
  // `held`. It runs on every path, so a drop on nothing simply lets go of the item.
  clear_held(held);
  return out;
}

void held_drop_system(std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> mouse,
                      DropNodes<InvSlot> inventory, DropNodes<EquipSlotButton> equipment,
                      DropAreas<ChestPane> chest_pane, DropNodes<ChestSlot> chest_slots,
                      DropAreas<HouseChestPane> house_pane, DropNodes<HouseChestSlot> house_slots,
                      DropAreas<SellPane> sell_pane, DropAreas<BuybackSlot> buyback, engine::Res<HudFlags> flags,
                      engine::Res<PlayerData> player, engine::ResMut<HeldItem> held, engine::ResMut<NetClient> net) {
  // Runs only in the frame of the release and only with something held, so an ordinary click
  // elsewhere sends nothing from here.
  if (!mouse || !(*mouse)->just_released(engine::MouseButton::Left) || !holding(held.get())) {
    return;
  }
  DropTargets targets;
  // Empty inventory tiles count as well, which is what lets a stack be moved to a free slot.
  for (auto [interaction, slot] : inventory) {
    if (interaction != ui::Interaction::None) {
      targets.inventory = slot.index;
      break;
    }
  }
  for (auto [interaction, tile] : equipment) {
    if (interaction != ui::Interaction::None) {
      targets.equipment = tile.slot;
      break;
    }
  }
  for (auto [interaction, slot] : chest_slots) {
    if (interaction != ui::Interaction::None) {
      targets.trade_chest_slot = slot.index;
      break;
    }
  }
  for (auto [interaction, slot] : house_slots) {
    if (interaction != ui::Interaction::None) {
      targets.house_chest_slot = slot.index;
      break;
    }
  }
  // A slot hit is enough by itself, so the chest still counts as the target when only the tile,
  // and not the pane around it, reports the pointer.
  targets.trade_chest = any_under(chest_pane) || targets.trade_chest_slot.has_value();
  targets.house_chest = any_under(house_pane) || targets.house_chest_slot.has_value();
  targets.sell = any_under(sell_pane) || any_under(buyback);
  if (const std::optional<ClientMessage> message = apply_drop(targets, *flags, *player, *held)) {
    net->send(*message);
  }
}

} // namespace velkrin::client
