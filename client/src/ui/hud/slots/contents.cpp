/*
 * Fills the inventory, player, trade chest and house chest windows by spawning UI nodes under a
 * given content node. The public builders share the row, coin and grid helpers above them and pass
 * each container entry to a spawner, which draws a tile and tags it with its slot kind and index.
 * Those tags and the two pane markers are what the click and drop systems query, so the layout
 * built here also decides what can be clicked or dropped on. No builder removes earlier children,
 * so the content node has to be empty on entry.
 */
#include "ui/hud/slots/contents.hpp"

#include "engine/ui/components.hpp"
#include "equipment/combat.hpp"
#include "inventory/coins.hpp"
#include "theme.hpp"
#include "ui/hud/doll.hpp"
#include "ui/hud/slots/slots.hpp"

#include <array>
#include <fmt/format.h>
#include <limits>

namespace velkrin::client {

namespace ui = engine::ui;

namespace {

// Each grid's row count is its window's shown-slot constant divided by this in whole numbers: 15 /
// 5 gives three rows, 10 / 5 gives two. A shown count that is not a multiple of five would
// silently lose its last slots.
constexpr std::size_t kSlotsPerRow = 5;

constexpr std::array<EquipSlot, 5> kLeftColumn = {EquipSlot::Head, EquipSlot::Neck, EquipSlot::Back, EquipSlot::Chest,
                                                  EquipSlot::Wrists};
constexpr std::array<EquipSlot, 5> kRightColumn = {EquipSlot::Hands, EquipSlot::Legs, EquipSlot::Feet,
                                                   EquipSlot::Finger1, EquipSlot::Finger2};

using SlotSpawner = void (*)(engine::ChildBuilder&, std::uint64_t, const std::optional<ItemStack>&,
                             const engine::AssetServer&);

ui::Style row_style(float gap) {
  ui::Style s;
  s.flex_direction = ui::FlexDirection::Row;
  s.column_gap = ui::Val::px(gap);
  return s;
}

// `rows` rows of five, indices 5r .. 5r + 4, each with the list's entry there or nothing past its end.
void spawn_slot_rows(engine::ChildBuilder& parent, std::size_t rows, const std::vector<std::optional<ItemStack>>& slots,
                     const engine::AssetServer& assets, SlotSpawner spawn) {
  // The tile's position fixes the index it carries, so row 2 holds slots 10 to 14. A short list
  // still yields a full grid, and entries past the last row are not drawn.
  for (std::size_t r = 0; r < rows; ++r) {
    parent.spawn(row_style(kSlotGap)).with_children([&](engine::ChildBuilder& row) {
      for (std::size_t i = r * kSlotsPerRow; i < (r + 1) * kSlotsPerRow; ++i) {
        // A named empty optional keeps both arms of the conditional const lvalues of one type, so
        // the entry is passed by reference. Writing std::nullopt there would copy every stack into
        // a temporary.
        const std::optional<ItemStack> none;
        spawn(row, i, i < slots.size() ? slots[i] : none, assets);
      }
    });
  }
}

// Has the SlotSpawner signature so that spawn_slot_rows can take it by pointer. The tag goes on
// before the stack is looked at, so an empty tile still tells the drop system which slot lies
// under the pointer.
void house_chest_slot(engine::ChildBuilder& parent, std::uint64_t index, const std::optional<ItemStack>& stack,
                      const engine::AssetServer& assets) {
  engine::EntityCommands face = spawn_slot_face(parent);
  face.insert(HouseChestSlot{index});
  fill_stack_face(face, stack, assets);
}

engine::EntityCommands spawn_margin_text(engine::ChildBuilder& parent, std::string_view text, float size, float alpha,
                                         ui::UiRect margin) {
  ui::Style s;
  s.margin = margin;
  return parent.spawn(s, ui::Text{std::string(text), size, theme::hud_text(alpha), std::nullopt});
}

// Gold, silver and copper icons of `icon_size`, each followed by its count; `after` is the right margin after
// each count.
void coin_counts(engine::ChildBuilder& parent, std::int64_t copper, float icon_size, std::array<float, 3> after,
                 const engine::AssetServer& assets) {
  const CoinSplit split = split_coins(copper);
  const std::array<std::pair<std::string_view, std::int64_t>, 3> parts = {{
      {"GoldCoin", split.gold},
      {"SilverCoin", split.silver},
      {"CopperCoin", split.copper},
  }};
  // One index reads both arrays, so `parts` and `after` must keep the same gold, silver, copper
  // order. A count of zero is drawn too, which keeps three icons in the row whatever the sum.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    spawn_item_image(parent, assets, item_icon_path(parts[i].first), icon_size, engine::Color::srgb(1.0F, 1.0F, 1.0F));
    spawn_margin_text(parent, std::to_string(parts[i].second), 13.0F, theme::kTextValue,
                      ui::UiRect::px(0.0F, after[i], 0.0F, 0.0F));
  }
}

void pot_row(engine::ChildBuilder& parent, std::int64_t coins, float after_copper, const engine::AssetServer& assets) {
  ui::Style s = row_style(4.0F);
  s.align_items = ui::AlignItems::Center;
  parent.spawn(s).with_children([&](engine::ChildBuilder& row) {
    spawn_margin_text(row, "Pot:", 13.0F, theme::kTextLabel, ui::UiRect::px(0.0F, 4.0F, 0.0F, 0.0F));
    coin_counts(row, coins, 16.0F, {8.0F, 8.0F, after_copper}, assets);
  });
}

// Builds the "Put" row and then the "Take" row, each with a button per coin choice. `house` is
// only passed through: coin_button_impl turns it into the component that says which chest the
// button belongs to.
void coin_rows(engine::ChildBuilder& parent, bool house) {
  for (const bool deposit : {true, false}) {
    ui::Style s = row_style(4.0F);
    s.align_items = ui::AlignItems::Center;
    s.margin.top = ui::Val::px(4.0F);
    parent.spawn(s).with_children([&](engine::ChildBuilder& row) {
      ui::Style label;
      // A fixed label width makes the buttons of both rows start at the same place, although
      // "Put:" and "Take:" differ in length.
      label.width = ui::Val::px(32.0F);
      row.spawn(label, ui::Text{fmt::format("{}:", deposit ? "Put" : "Take"), 12.0F, theme::hud_text(theme::kTextLabel),
                                std::nullopt});
      for (const CoinChoice& choice : coin_choices()) {
        coin_button_impl(row, deposit, choice.label, choice.amount, house);
      }
    });
  }
}

ui::Style grid_style() {
  ui::Style s;
  s.flex_direction = ui::FlexDirection::Column;
  s.row_gap = ui::Val::px(kSlotGap);
  s.margin.top = ui::Val::px(8.0F);
  return s;
}

} // namespace

void build_inventory_content(engine::Commands& cmd, engine::Entity content, const PlayerData& player,
                             const engine::AssetServer& assets) {
  // With no inventory yet, fifteen empty entries stand in, so the window shows its full grid of
  // tiles instead of a blank area.
  const std::vector<std::optional<ItemStack>> slots =
      player.inventory ? player.inventory->slots : std::vector<std::optional<ItemStack>>(kInventoryShown);
  cmd.entity(content).with_children([&](engine::ChildBuilder& b) {
    spawn_slot_rows(b, kInventoryShown / kSlotsPerRow, slots, assets, &spawn_inv_slot);
    ui::Style coins = row_style(4.0F);
    coins.margin.top = ui::Val::px(8.0F);
    coins.align_items = ui::AlignItems::Center;
    b.spawn(coins).with_children([&](engine::ChildBuilder& row) {
      coin_counts(row, player.coins, 18.0F, {10.0F, 10.0F, 0.0F}, assets);
    });
  });
}

// Without a known current health the maximum is shown in its place: a maximum of 50 reads "HP: 50
// / 50". The dice suffix follows the base damage with no space between them.
std::string stats_line(const Stats& stats, std::optional<std::int32_t> health) {
  return fmt::format("HP: {} / {}   Attack: {}{}   DPS: {:.1f}   Armor: {}", health.value_or(stats.max_health),
                     stats.max_health, stats.base_damage, dice_suffix(stats.dice), stats.dps, stats.armor);
}

void build_player_content(engine::Commands& cmd, engine::Entity content, const PlayerData& player,
                          const engine::AssetServer& assets, std::optional<std::int32_t> health) {
  cmd.entity(content).with_children([&](engine::ChildBuilder& b) {
    ui::Style equipment = row_style(kSlotGap);
    equipment.align_items = ui::AlignItems::Center;
    // The two columns flank the picture, and the weapon tiles get their own centred row below.
    // Together they cover twelve equipment slots, and a slot left out of these lists would have no
    // tile to click.
    b.spawn(equipment).with_children([&](engine::ChildBuilder& row) {
      equip_column(row, kLeftColumn, player.equipment, assets);
      ui::Style picture;
      picture.width = ui::Val::px(150.0F);
      picture.height = ui::Val::px(200.0F);
      picture.border = ui::UiRect::all(ui::Val::px(1.0F));
      // The image starts empty here; the PaperdollImage component marks the node so that it can be
      // found, and the Interaction lets it report the pointer.
      row.spawn(picture, ui::BackgroundColor{theme::kFrameBackground}, ui::BorderColor::all(theme::kHudBorder),
                ui::UiImage{}, PaperdollImage{}, ui::Interaction::None);
      equip_column(row, kRightColumn, player.equipment, assets);
    });
    ui::Style weapons = row_style(kSlotGap);
    weapons.justify_content = ui::JustifyContent::Center;
    b.spawn(weapons).with_children([&](engine::ChildBuilder& row) {
      equip_tile(row, EquipSlot::MainHand, player.equipment, assets);
      equip_tile(row, EquipSlot::OffHand, player.equipment, assets);
    });
    spawn_hud_text(b, stats_line(player.stats, health), 13.0F, theme::kTextLabel);
  });
}

void build_chest_content(engine::Commands& cmd, engine::Entity content, const WorldState& world,
                         const engine::AssetServer& assets) {
  // With no chest in the snapshot the content node stays empty, and the dereference below relies
  // on this check.
  if (!world.snapshot.chest) {
    return;
  }
  const ChestSnapshot& chest = *world.snapshot.chest;
  cmd.entity(content).with_children([&](engine::ChildBuilder& b) {
    spawn_margin_text(b, "Shared chest \xE2\x80\x94 everyone sees the same items.", 12.0F, theme::kTextNote,
                      ui::UiRect::px(0.0F, 0.0F, 0.0F, 4.0F));
    pot_row(b, chest.coins, 0.0F, assets);
    coin_rows(b, false);
    // The pane marker and the Interaction sit on the grid itself, so a drop in the gap between two
    // tiles still counts as a drop on the chest. The pot, coin rows and hint are outside it and
    // take no drops.
    b.spawn(grid_style(), ChestPane{}, ui::Interaction::None).with_children([&](engine::ChildBuilder& grid) {
      spawn_slot_rows(grid, kTradeChestShown / kSlotsPerRow, chest.items.slots, assets, &spawn_chest_slot);
    });
    spawn_margin_text(b, "drag items here to put in - click a slot to take out", 11.0F, theme::kTextHint,
                      ui::UiRect::px(0.0F, 0.0F, 6.0F, 0.0F));
  });
}

void build_house_chest_content(engine::Commands& cmd, engine::Entity content, const HouseChestState& chest,
                               const PlayerData& player, const engine::AssetServer& assets) {
  // The items are optional, and until they are present nothing is drawn, not even the pot.
  if (!chest.items) {
    return;
  }
  cmd.entity(content).with_children([&](engine::ChildBuilder& b) {
    spawn_margin_text(b, "Only you can open this chest.", 12.0F, theme::kTextNote,
                      ui::UiRect::px(0.0F, 0.0F, 0.0F, 4.0F));
    pot_row(b, chest.coins, 12.0F, assets);
    // The purse is the player's own money and the pot above is the chest's, so both sides of a
    // coin transfer can be read in one window.
    spawn_hud_text(b, fmt::format("Purse: {}", format_coins(player.coins)), 11.0F, 0.6F);
    coin_rows(b, true);
    // HouseChestPane rather than ChestPane is what makes a drop here go to the house chest, since
    // held_drop_system gathers the two areas through separate queries.
    b.spawn(grid_style(), HouseChestPane{}, ui::Interaction::None).with_children([&](engine::ChildBuilder& grid) {
      spawn_slot_rows(grid, kHouseChestShown / kSlotsPerRow, chest.items->slots, assets, &house_chest_slot);
    });
    spawn_margin_text(b, "drag items here to store - click a slot to take out", 11.0F, theme::kTextHint,
                      ui::UiRect::px(0.0F, 0.0F, 6.0F, 0.0F));
  });
}

} // namespace velkrin::client
