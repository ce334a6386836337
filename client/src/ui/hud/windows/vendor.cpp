#include "ui/hud/windows/vendor.hpp"

#include "equipment/slots.hpp"
#include "inventory/coins.hpp"
#include "items/catalogue.hpp"
#include "theme.hpp"
#include "ui/hud/slots/slots.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velkrin::client {

namespace ui = engine::ui;

namespace {

constexpr std::size_t kTilesPerRow = 5;

// The first character of a name (a whole UTF-8 sequence), "?" for an empty name.
std::string first_char(std::string_view name) {
  if (name.empty()) {
    return "?";
  }
  std::size_t n = 1;
  while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0U) == 0x80U) {
    ++n;
  }
  return std::string(name.substr(0, n));
}

ui::Style tile_row() {
  ui::Style s;
  s.flex_direction = ui::FlexDirection::Row;
  s.column_gap = ui::Val::px(kSlotGap);
  return s;
}

ui::Style corner_text(bool right) {
  ui::Style s;
  s.position = ui::PositionType::Absolute;
  if (right) {
    s.right = ui::Val::px(2.0F);
  } else {
    s.left = ui::Val::px(2.0F);
  }
  s.bottom = ui::Val::px(0.0F);
  return s;
}

// One line, anchored at the tile's bottom right: a price wider than the tile runs out to the left.
void spawn_price(engine::ChildBuilder& b, const std::string& text) {
  b.spawn(corner_text(true), ui::Text{.text = text,
                                      .font_size = 10.0F,
                                      .color = theme::hud_text(theme::kTextLabel),
                                      .shadow = std::nullopt,
                                      .wrap = false});
}

void spawn_tab_row(engine::ChildBuilder& b, std::uint8_t selected) {
  ui::Style row;
  row.flex_direction = ui::FlexDirection::Row;
  row.column_gap = ui::Val::px(4.0F);
  b.spawn(std::move(row)).with_children([&](engine::ChildBuilder& tabs) {
    const std::array<std::string_view, 2> labels = {"Buy", "Sell"};
    for (std::uint8_t tab = 0; tab < 2; ++tab) {
      ui::Style s;
      s.padding = ui::UiRect::px(12.0F, 12.0F, 4.0F, 4.0F);
      s.border = ui::UiRect::all(ui::Val::px(1.0F));
      const engine::Color background = tab == selected ? theme::kHudSelected : theme::kHudButton;
      tabs.spawn(std::move(s), ui::BackgroundColor{background}, ui::BorderColor::all(theme::kHudBorder),
                 ui::Interaction::None, VendorTabButton{tab})
          .with_children(
              [&](engine::ChildBuilder& label) { spawn_hud_text(label, labels[tab], 13.0F, theme::kTextValue); });
    }
  });
}

void spawn_buy_tab(engine::ChildBuilder& b, const VendorShop& shop, const engine::AssetServer& assets) {
  const std::vector<StockEntry> entries = buy_tab_entries(shop.stock);
  for (std::size_t start = 0; start < entries.size(); start += kTilesPerRow) {
    b.spawn(tile_row()).with_children([&](engine::ChildBuilder& row) {
      for (std::size_t i = start; i < std::min(entries.size(), start + kTilesPerRow); ++i) {
        const StockEntry& entry = entries[i];
        engine::EntityCommands tile = spawn_slot_face(row);
        tile.insert(VendorItemButton{entry.item_name});
        const std::optional<std::string> icon = item_icon(entry.item_name);
        if (!icon) {
          continue; // an unknown item stays an empty square that still buys
        }
        const VendorPrice price = vendor_price_texts(entry);
        tile.insert(TooltipItem{entry.item_name, fmt::format("Cost : {}", price.long_text)});
        tile.with_children([&](engine::ChildBuilder& face) {
          spawn_item_image(face, assets, *icon, kSlotIconSize, engine::Color::srgb(1.0F, 1.0F, 1.0F));
          spawn_price(face, price.short_text);
        });
      }
    });
  }
}

void spawn_sell_tab(engine::ChildBuilder& b, const VendorShop& shop, const engine::AssetServer& assets) {
  spawn_hud_text(b, "Drag items here to sell \xE2\x80\x94 25% of buy price.", 11.0F, 0.7F);
  ui::Style pane;
  pane.flex_direction = ui::FlexDirection::Column;
  pane.row_gap = ui::Val::px(kSlotGap);
  pane.min_height = ui::Val::px(100.0F);
  pane.padding = ui::UiRect::all(ui::Val::px(6.0F));
  pane.border = ui::UiRect::all(ui::Val::px(1.0F));
  b.spawn(std::move(pane), ui::BorderColor::all(theme::kHudBorder), SellPane{}, ui::Interaction::None)
      .with_children([&](engine::ChildBuilder& area) {
        for (std::size_t start = 0; start < kBuybackPlaces; start += kTilesPerRow) {
          area.spawn(tile_row()).with_children([&](engine::ChildBuilder& row) {
            for (std::size_t i = start; i < start + kTilesPerRow; ++i) {
              if (i >= shop.buyback.size()) {
                ui::Style s;
                s.width = ui::Val::px(kSlotSize);
                s.height = ui::Val::px(kSlotSize);
                s.border = ui::UiRect::all(ui::Val::px(1.0F));
                row.spawn(std::move(s), ui::BackgroundColor{theme::kHudSlot.with_alpha(0.4F)},
                          ui::BorderColor::all(theme::kHudBorder.with_alpha(0.5F)));
                continue;
              }
              const BuybackEntry& entry = shop.buyback[i];
              engine::EntityCommands tile = spawn_slot_face(row);
              tile.insert(BuybackSlot{i});
              const std::optional<std::string> icon = item_icon(entry.item_name);
              if (!icon) {
                continue;
              }
              const std::string price = format_coins(entry.cost_copper);
              tile.insert(TooltipItem{entry.item_name, fmt::format("Buy back : {}", price)});
              tile.with_children([&](engine::ChildBuilder& face) {
                spawn_item_image(face, assets, *icon, kSlotIconSize, engine::Color::srgb(1.0F, 1.0F, 1.0F));
                if (entry.amount > 1) {
                  face.spawn(corner_text(false), ui::Text{std::to_string(entry.amount), 12.0F,
                                                          theme::hud_text(theme::kTextValue), std::nullopt});
                }
                spawn_price(face, price);
              });
            }
          });
        }
      });
}

} // namespace

VendorPrice vendor_price_texts(const StockEntry& entry) {
  if (entry.cost_items.empty()) {
    std::string coins = format_coins(entry.cost_copper);
    return {coins, coins};
  }
  VendorPrice price;
  for (const auto& [name, count] : entry.cost_items) {
    if (!price.short_text.empty()) {
      price.short_text += "+";
      price.long_text += " + ";
    }
    price.short_text += fmt::format("{}{}", count, first_char(name));
    const ItemDef* def = item_by_name(name);
    price.long_text += fmt::format("{}x {}", count, def != nullptr ? std::string_view(def->display_name) : name);
  }
  return price;
}

std::vector<StockEntry> buy_tab_entries(const std::vector<StockEntry>& stock) {
  std::vector<StockEntry> entries;
  std::copy_if(stock.begin(), stock.end(), std::back_inserter(entries), [](const StockEntry& e) { return e.buyable; });
  std::stable_sort(entries.begin(), entries.end(), [](const StockEntry& a, const StockEntry& b) {
    return vendor_sort_order(a.item_name) < vendor_sort_order(b.item_name);
  });
  return entries;
}

void build_vendor_content(engine::Commands& cmd, engine::Entity content, std::string_view vendor_id,
                          const VendorShop& shop, const VendorUi& vendor_ui, const engine::AssetServer& assets) {
  cmd.entity(content).with_children([&](engine::ChildBuilder& b) {
    spawn_tab_row(b, vendor_ui.tab);
    if (shop.npc_id != vendor_id) {
      spawn_hud_text(b, "Loading\xE2\x80\xA6", 12.0F, 0.6F);
      return;
    }
    if (vendor_ui.tab == 0) {
      spawn_buy_tab(b, shop, assets);
    } else if (vendor_ui.tab == 1) {
      spawn_sell_tab(b, shop, assets);
    }
  });
}

void vendor_tab_system(
    engine::Query<const engine::ui::Interaction&, const VendorTabButton&, engine::Changed<engine::ui::Interaction>>
        buttons,
    engine::ResMut<VendorUi> vendor_ui) {
  for (auto [interaction, button] : buttons) {
    if (interaction == engine::ui::Interaction::Pressed) {
      vendor_ui->tab = button.tab;
    }
  }
}

} // namespace velkrin::client
