// Clicks on the container windows' tiles: a left press picks an item up onto the cursor or puts the held one down,
// a right-click is a tile's quick action, and the left button's release drops the held item on what lies under
// the pointer. Each intent becomes one client message; the client never changes its own copy of a container.
// The decisions are plain functions over the tiles hit this frame; the systems gather those and send.
#pragma once

#include "engine/app/app.hpp"
#include "engine/input/input.hpp"
#include "engine/ui/components.hpp"
#include "net.hpp"
#include "proto/client_message.hpp"
#include "proto/common.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/slots/slots.hpp"
#include "ui/hud/windows/corpse.hpp"
#include "ui/hud/windows/vendor.hpp"
#include "world/placement.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkrin::client {

// What the click decisions read.
struct ClickContext {
  const PlayerData& player;
  const WorldSnapshot& world;
  const CorpseLootState& corpse;
  const HouseChestState& house_chest;
  const HudFlags& flags;
  bool shift = false;
};

// The tiles pressed this frame, kind by kind, in query order.
struct SlotPresses {
  std::vector<std::uint64_t> inventory;
  std::vector<EquipSlot> equipment;
  std::vector<std::uint64_t> trade_chest;
  std::vector<std::uint64_t> corpse;
  std::vector<std::uint64_t> house_chest;
  std::vector<std::string> vendor_items;
  std::vector<std::uint64_t> buyback;
  std::vector<ChestCoinButton> chest_coins;
  std::vector<HouseChestCoinButton> house_coins;
};

// The left presses of one frame, in the fixed order of tile kinds; picks up into or clears `held`.
std::vector<ClientMessage> apply_slot_presses(const SlotPresses& presses, const ClickContext& context, HeldItem& held);

// The first hovered tile of each kind when the right button went down (only tiles exactly hovered count; an
// inventory slot only when it holds a stack).
struct RightClickTargets {
  std::optional<std::uint64_t> inventory;
  std::optional<EquipSlot> equipment;
  std::optional<std::uint64_t> trade_chest;
  std::optional<std::uint64_t> corpse;
  std::optional<std::uint64_t> house_chest;
};
struct RightClickResult {
  std::optional<ClientMessage> message;
  std::optional<HouseKind> place; // start house placement with this kind
};
// One right-click does at most one thing: the first target in the order above decides.
RightClickResult apply_right_click(const RightClickTargets& targets, const ClickContext& context, HeldItem& held);

// The inventory slots that hold a stack, for picking the first filled hovered one.
[[nodiscard]] const ItemStack* inventory_stack(const PlayerData& player, std::uint64_t index);

// The amount a chest deposit of the held inventory item asks for: 1 with shift or when a single item is on the
// cursor (the shift right-click split), else 0 for the whole stack. A split must not move its whole source stack.
[[nodiscard]] std::int32_t deposit_amount(const HeldItem& held, bool shift);

// What lies under the pointer at the left button's release, kind by kind (the first node of each kind).
struct DropTargets {
  std::optional<std::uint64_t> inventory;
  std::optional<EquipSlot> equipment;
  bool trade_chest = false; // the chest's area or one of its slots
  bool house_chest = false;
  // The chest slot under the pointer: a release over the slot the item was taken from is a click on it, which takes
  // the stack out, as the chests' hints say.
  std::optional<std::uint64_t> trade_chest_slot;
  std::optional<std::uint64_t> house_chest_slot;
  bool sell = false; // the sell area or a buyback tile
};
// The release: one message (or none) by where the item came from and where it lands; always empties `held`.
// Selling names only a slot, so an item split off its stack is not sold: that drop is cancelled.
std::optional<ClientMessage> apply_drop(const DropTargets& targets, const HudFlags& flags, const PlayerData& player,
                                        HeldItem& held);

template <class C>
using PressedTiles = engine::Query<const engine::ui::Interaction&, const C&, engine::Changed<engine::ui::Interaction>>;

void slot_click_system(PressedTiles<InvSlot> inventory, PressedTiles<EquipSlotButton> equipment,
                       PressedTiles<ChestSlot> trade_chest, PressedTiles<CorpseSlot> corpse_tiles,
                       PressedTiles<HouseChestSlot> house_chest_slots,
                       PressedTiles<HouseChestCoinButton> house_chest_coins, PressedTiles<VendorItemButton> vendor,
                       PressedTiles<BuybackSlot> buyback, PressedTiles<ChestCoinButton> chest_coins,
                       engine::Res<CorpseLootState> corpse, engine::Res<HouseChestState> house_chest,
                       engine::ResMut<HeldItem> held, engine::ResMut<NetClient> net, engine::Res<HudFlags> flags,
                       engine::Res<PlayerData> player, engine::Res<WorldState> world,
                       std::optional<engine::Res<engine::ButtonInput<engine::KeyCode>>> keys);

template <class C> using HoverTiles = engine::Query<const engine::ui::Interaction&, const C&>;

void mouse_click_system(std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> mouse,
                        std::optional<engine::Res<engine::ButtonInput<engine::KeyCode>>> keys,
                        HoverTiles<InvSlot> inventory, HoverTiles<EquipSlotButton> equipment,
                        HoverTiles<ChestSlot> trade_chest, HoverTiles<CorpseSlot> corpse_tiles,
                        HoverTiles<HouseChestSlot> house_chest_slots, engine::Res<CorpseLootState> corpse,
                        engine::Res<HouseChestState> house_chest, engine::Res<HudFlags> flags,
                        engine::Res<PlayerData> player, engine::Res<WorldState> world, engine::ResMut<HeldItem> held,
                        engine::ResMut<NetClient> net, std::optional<engine::ResMut<PlacingDeed>> placing);

template <class C> using DropNodes = engine::Query<const engine::ui::Interaction&, const C&>;
template <class M> using DropAreas = engine::Query<const engine::ui::Interaction&, engine::With<M>>;

void held_drop_system(std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> mouse,
                      DropNodes<InvSlot> inventory, DropNodes<EquipSlotButton> equipment,
                      DropAreas<ChestPane> chest_pane, DropNodes<ChestSlot> chest_slots,
                      DropAreas<HouseChestPane> house_pane, DropNodes<HouseChestSlot> house_slots,
                      DropAreas<SellPane> sell_pane, DropAreas<BuybackSlot> buyback, engine::Res<HudFlags> flags,
                      engine::Res<PlayerData> player, engine::ResMut<HeldItem> held, engine::ResMut<NetClient> net);

} // namespace velkrin::client
