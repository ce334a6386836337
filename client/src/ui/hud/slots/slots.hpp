// The small widgets the container windows are made of (item slots, equipment tiles, coin buttons) and the
// components that say what each stands for. The widgets only display: the click, right-click and drop systems turn
// their components into client messages.
#pragma once

#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/gfx/color.hpp"
#include "equipment/slots.hpp"
#include "proto/item_stack.hpp"
#include "proto/world.hpp"
#include "ui/hud/window_state.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velkrin::client {

// ---- what a widget stands for

struct InvSlot {
  std::uint64_t index = 0;
};
struct ChestSlot {
  std::uint64_t index = 0;
};
struct HouseChestSlot {
  std::uint64_t index = 0;
};
struct EquipSlotButton {
  EquipSlot slot = EquipSlot::MainHand;
};
// Coins in copper; deposit: from the player into the chest.
struct ChestCoinButton {
  std::int64_t amount = 0;
  bool deposit = false;
};
struct HouseChestCoinButton {
  std::int64_t amount = 0;
  bool deposit = false;
};
// The drop areas of the two chests.
struct ChestPane {};
struct HouseChestPane {};

// ---- tooltips (the panel, the fixed text and the held-item icon are the HUD layout's) and the held item

// A catalogue item's tooltip with an optional line under it (a price, say).
struct TooltipItem {
  std::string name;
  std::string extra;
};

// Whether something is on the cursor (HeldItem), and emptying it.
[[nodiscard]] inline bool holding(const HeldItem& held) {
  return held.source != HeldSource::Nothing;
}
inline void clear_held(HeldItem& held) {
  held.item.reset();
  held.source = HeldSource::Nothing;
}

// ---- looks

inline constexpr float kSlotSize = 40.0F;
inline constexpr float kSlotIconSize = 30.0F;
inline constexpr float kTileIconSize = 26.0F;
inline constexpr float kSlotGap = 3.0F;

// The five coin buttons of a chest row: label and copper amount ("All" asks for everything).
struct CoinChoice {
  std::string_view label;
  std::int64_t amount;
};
[[nodiscard]] std::span<const CoinChoice> coin_choices();

// The item a slot shows for a stack: its catalogue icon path, or none (an unknown item shows an empty face).
[[nodiscard]] std::optional<std::string> item_icon(std::string_view item_name);

// The item an equipment tile shows: the slot's entry, or for the off hand a two-handed main-hand item (faded).
struct TileItem {
  std::string name;
  bool faded = false;
};
[[nodiscard]] std::optional<TileItem> tile_item(EquipSlot slot, const EquipmentMap& equipment);

// The letter an empty equipment tile shows: the first of the slot's label.
[[nodiscard]] std::string empty_tile_letter(EquipSlot slot);

// ---- spawners: each adds its nodes as children of `parent`

// A 40 x 40 face with the slot's border and background, children centred, an interaction state.
engine::EntityCommands spawn_slot_face(engine::ChildBuilder& parent);
// Icon, amount label (above 1) and tooltip of a stack shown on a face; nothing for an unknown item.
void fill_stack_face(engine::EntityCommands& face, const std::optional<ItemStack>& stack,
                     const engine::AssetServer& assets);

void spawn_inv_slot(engine::ChildBuilder& parent, std::uint64_t index, const std::optional<ItemStack>& stack,
                    const engine::AssetServer& assets);
void spawn_chest_slot(engine::ChildBuilder& parent, std::uint64_t index, const std::optional<ItemStack>& stack,
                      const engine::AssetServer& assets);
void equip_tile(engine::ChildBuilder& parent, EquipSlot slot, const EquipmentMap& equipment,
                const engine::AssetServer& assets);
void equip_column(engine::ChildBuilder& parent, std::span<const EquipSlot> slots, const EquipmentMap& equipment,
                  const engine::AssetServer& assets);
void coin_button_impl(engine::ChildBuilder& parent, bool deposit, std::string_view label, std::int64_t amount,
                      bool house);

// A text node in the HUD's light text colour.
engine::EntityCommands spawn_hud_text(engine::ChildBuilder& parent, std::string_view text, float size, float alpha);
// An image node of the given square size showing an asset by path.
engine::EntityCommands spawn_item_image(engine::ChildBuilder& parent, const engine::AssetServer& assets,
                                        const std::string& path, float size, engine::Color tint);

} // namespace velkrin::client
