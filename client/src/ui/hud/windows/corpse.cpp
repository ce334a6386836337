/*
 * Appends the open corpse's loot to a content node: a coin line if there are coins, then the items
 * in rows of slot faces, then a hint. It never clears the node, so the caller has to empty it
 * before building again.
 */
#include "ui/hud/windows/corpse.hpp"

#include "engine/ui/components.hpp"
#include "inventory/coins.hpp"
#include "theme.hpp"
#include "ui/hud/slots/slots.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velkrin::client {

namespace ui = engine::ui;

namespace {

constexpr std::size_t kTilesPerRow = 5;

} // namespace

void build_corpse_content(engine::Commands& cmd, engine::Entity content, const CorpseLootState& loot,
                          const engine::AssetServer& assets) {
  if (!loot.corpse_id) {
    return;
  }
  cmd.entity(content).with_children([&](engine::ChildBuilder& b) {
    // Comes before the check for items, so a corpse that held only coins shows this line and
    // "Empty." below it.
    if (loot.coins >= 1) {
      ui::Style s;
      s.margin.bottom = ui::Val::px(4.0F);
      b.spawn(s, ui::Text{fmt::format("Looted {} to your purse.", format_coins(loot.coins)), 11.0F,
                          theme::hud_text(theme::kTextNote), std::nullopt});
    }
    if (loot.items.empty()) {
      spawn_hud_text(b, "Empty.", 12.0F, 0.6F);
      return;
    }
    // Seven items give rows starting at 0 and 5, the second with two tiles.
    for (std::size_t start = 0; start < loot.items.size(); start += kTilesPerRow) {
      ui::Style row;
      row.flex_direction = ui::FlexDirection::Row;
      row.column_gap = ui::Val::px(kSlotGap);
      row.margin.bottom = ui::Val::px(kSlotGap);
      b.spawn(row).with_children([&](engine::ChildBuilder& tiles) {
        for (std::size_t i = start; i < std::min(loot.items.size(), start + kTilesPerRow); ++i) {
          engine::EntityCommands tile = spawn_slot_face(tiles);
          // The index counts through the whole item list, not within the row.
          tile.insert(CorpseSlot{i});
          fill_stack_face(tile, loot.items[i], assets);
        }
      });
    }
    spawn_hud_text(b, "click an item to take it", 11.0F, theme::kTextHint);
  });
}

} // namespace velkrin::client
