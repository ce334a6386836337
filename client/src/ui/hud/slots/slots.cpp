/*
 * Supplies the building blocks of the container windows: bare slot faces, item icons, equipment
 * tiles and coin buttons. A tile is made in steps: spawn_slot_face creates the frame, the caller
 * inserts a component naming the slot, and the icon, tooltip and count are added when there is an
 * item to show. Icons are found by looking up the item's name in the catalogue, and a name it does
 * not know leaves the tile looking empty. No state is kept between calls; everything shown comes
 * from the arguments.
 */
#include "ui/hud/slots/slots.hpp"

#include "engine/ui/components.hpp"
#include "items/catalogue.hpp"
#include "state.hpp"
#include "theme.hpp"

#include <array>
#include <limits>

namespace velkrin::client {

namespace ui = engine::ui;

namespace {

// Amounts are in copper, so 1s is 100 and 1g is 10'000. "All" carries the largest 64-bit value
// instead of a real balance, which lets the table stay constant while the pot and purse change.
constexpr std::array<CoinChoice, 5> kCoinChoices = {{
    {"1c", 1},
    {"10c", 10},
    {"1s", 100},
    {"1g", 10'000},
    {"All", std::numeric_limits<std::int64_t>::max()},
}};

ui::Style square(float size) {
  ui::Style s;
  s.width = ui::Val::px(size);
  s.height = ui::Val::px(size);
  return s;
}

} // namespace

// The span points into a constant with static storage, so callers may keep it.
std::span<const CoinChoice> coin_choices() {
  return kCoinChoices;
}

// An unknown name gives nullopt, which callers must handle by drawing no icon.
std::optional<std::string> item_icon(std::string_view item_name) {
  const ItemDef* def = item_by_name(item_name);
  if (def == nullptr) {
    return std::nullopt;
  }
  return item_icon_path(def->image);
}

// An item worn in the slot itself always wins. Only the off hand has a fallback, and its result is
// marked as faded so that it can be told from a real off-hand item.
std::optional<TileItem> tile_item(EquipSlot slot, const EquipmentMap& equipment) {
  if (auto it = equipment.find(std::string(slot_key(slot))); it != equipment.end()) {
    return TileItem{it->second, false};
  }
  if (slot != EquipSlot::OffHand) {
    return std::nullopt;
  }
  // A two-handed weapon fills both hands; the off hand shows it faded.
  if (auto main = equipment.find(std::string(slot_key(EquipSlot::MainHand))); main != equipment.end()) {
    const ItemDef* def = item_by_name(main->second);
    // A main-hand item missing from the catalogue counts as one-handed here, and the off hand then
    // shows as empty.
    if (def != nullptr && def->two_handed) {
      return TileItem{main->second, true};
    }
  }
  return std::nullopt;
}

std::string empty_tile_letter(EquipSlot slot) {
  const std::string_view label = slot_label(slot);
  return label.empty() ? std::string() : std::string(label.substr(0, 1));
}

engine::EntityCommands spawn_hud_text(engine::ChildBuilder& parent, std::string_view text, float size, float alpha) {
  return parent.spawn(ui::Style{}, ui::Text{std::string(text), size, theme::hud_text(alpha), std::nullopt});
}

engine::EntityCommands spawn_item_image(engine::ChildBuilder& parent, const engine::AssetServer& assets,
                                        const std::string& path, float size, engine::Color tint) {
  return parent.spawn(square(size), ui::UiImage{assets.load<engine::Image>(path), tint});
}

// The face starts with an Interaction because the click, hover and drop queries all require one
// beside the slot component. Callers add that component, as the face does not know its own kind.
engine::EntityCommands spawn_slot_face(engine::ChildBuilder& parent) {
  ui::Style s = square(kSlotSize);
  s.border = ui::UiRect::all(ui::Val::px(1.0F));
  s.justify_content = ui::JustifyContent::Center;
  s.align_items = ui::AlignItems::Center;
  return parent.spawn(s, ui::BackgroundColor{theme::kHudSlot}, ui::BorderColor::all(theme::kHudBorder),
                      ui::Interaction::None);
}

void fill_stack_face(engine::EntityCommands& face, const std::optional<ItemStack>& stack,
                     const engine::AssetServer& assets) {
  if (!stack) {
    return;
  }
  const std::optional<std::string> icon = item_icon(stack->name);
  // A stack whose name has no catalogue entry gets neither icon, tooltip nor count. The caller has
  // already tagged the face, so the slot still answers to clicks and drops.
  if (!icon) {
    return;
  }
  face.insert(TooltipItem{stack->name, {}});
  const std::int32_t amount = stack->amount;
  face.with_children([&](engine::ChildBuilder& b) {
    spawn_item_image(b, assets, *icon, kSlotIconSize, engine::Color::srgb(1.0F, 1.0F, 1.0F));
    // A single item shows no number. The count is positioned absolutely in the lower right corner,
    // so it takes no part in the layout and the icon stays centred.
    if (amount > 1) {
      ui::Style at;
      at.position = ui::PositionType::Absolute;
      at.right = ui::Val::px(2.0F);
      at.bottom = ui::Val::px(0.0F);
      b.spawn(at, ui::Text{std::to_string(amount), 12.0F, theme::hud_text(theme::kTextValue), std::nullopt});
    }
  });
}

void spawn_inv_slot(engine::ChildBuilder& parent, std::uint64_t index, const std::optional<ItemStack>& stack,
                    const engine::AssetServer& assets) {
  engine::EntityCommands face = spawn_slot_face(parent);
  face.insert(InvSlot{index});
  fill_stack_face(face, stack, assets);
}

void spawn_chest_slot(engine::ChildBuilder& parent, std::uint64_t index, const std::optional<ItemStack>& stack,
                      const engine::AssetServer& assets) {
  engine::EntityCommands face = spawn_slot_face(parent);
  face.insert(ChestSlot{index});
  fill_stack_face(face, stack, assets);
}

void equip_tile(engine::ChildBuilder& parent, EquipSlot slot, const EquipmentMap& equipment,
                const engine::AssetServer& assets) {
  engine::EntityCommands face = spawn_slot_face(parent);
  face.insert(EquipSlotButton{slot});
  // The tile keeps its own slot even when it shows another slot's item: with a two-handed weapon
  // the off-hand tile carries the weapon's tooltip and its icon at 0.35 opacity, but a click on it
  // still names the off hand.
  const std::optional<TileItem> shown = tile_item(slot, equipment);
  const std::optional<std::string> icon = shown ? item_icon(shown->name) : std::nullopt;
  if (shown && icon) {
    face.insert(TooltipItem{shown->name, {}});
    const engine::Color tint = engine::Color::srgb(1.0F, 1.0F, 1.0F, shown->faded ? 0.35F : 1.0F);
    face.with_children([&](engine::ChildBuilder& b) { spawn_item_image(b, assets, *icon, kTileIconSize, tint); });
    // Returning here keeps the letter for tiles with no icon, whether the slot is empty or its
    // item is unknown.
    return;
  }
  face.with_children(
      [&](engine::ChildBuilder& b) { spawn_hud_text(b, empty_tile_letter(slot), 12.0F, theme::kTextEmptySlot); });
}

void equip_column(engine::ChildBuilder& parent, std::span<const EquipSlot> slots, const EquipmentMap& equipment,
                  const engine::AssetServer& assets) {
  ui::Style column;
  column.flex_direction = ui::FlexDirection::Column;
  column.row_gap = ui::Val::px(kSlotGap);
  parent.spawn(column).with_children([&](engine::ChildBuilder& b) {
    for (const EquipSlot slot : slots) {
      equip_tile(b, slot, equipment, assets);
    }
  });
}

void coin_button_impl(engine::ChildBuilder& parent, bool deposit, std::string_view label, std::int64_t amount,
                      bool house) {
  ui::Style s;
  s.padding = ui::UiRect::px(7.0F, 7.0F, 2.0F, 2.0F);
  s.border = ui::UiRect::all(ui::Val::px(1.0F));
  s.justify_content = ui::JustifyContent::Center;
  s.align_items = ui::AlignItems::Center;
  engine::EntityCommands button =
      parent.spawn(s, ui::BackgroundColor{theme::kHudButton}, ui::BorderColor::all(theme::kHudBorder),
                   ui::BorderRadius::all(theme::kHudCornerRadius), ui::Interaction::None);
  // The component type alone tells the two chests apart, as both hold the same amount and
  // direction. The click system queries each type separately, so a button must carry exactly one
  // of them.
  if (house) {
    button.insert(HouseChestCoinButton{amount, deposit});
  } else {
    button.insert(ChestCoinButton{amount, deposit});
  }
  button.with_children([&](engine::ChildBuilder& b) { spawn_hud_text(b, label, 11.0F, theme::kTextValue); });
}

} // namespace velkrin::client
