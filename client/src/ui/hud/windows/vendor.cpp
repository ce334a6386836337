/*
 * Builds the vendor window's content and fits prices into its small tiles. build_vendor_content
 * adds the tab row and then the selected tab, whose tiles get their price texts from
 * vendor_price_texts or format_coins and their footer from spawn_tile_footer, which asks fit_price
 * for the line breaks and font size. A press on a tab only changes VendorUi::tab through
 * vendor_tab_system; the content follows when the window's owner sees that the tab differs from
 * the built one and calls the builder again. The builder only adds children, so the content node
 * has to be emptied first.
 */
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
constexpr float kAmountFontSize = 12.0F;
constexpr float kSlotBorder = 1.0F;
constexpr float kPriceInset = 2.0F; // from the tile's border, and between the amount and the price
const engine::Color kPriceShadow = engine::Color::srgb(0.15F, 0.15F, 0.18F, 0.9F);

// The first character of a name (a whole UTF-8 sequence), "?" for an empty name.
std::string first_char(std::string_view name) {
  if (name.empty()) {
    return "?";
  }
  std::size_t n = 1;
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence. For the bytes C3 89 61 the loop stops at
  // n = 2 and keeps the whole two-byte letter.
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

// The bottom of a tile: the amount at the left (a buyback place), the price's lines right-aligned above and beside it.
void spawn_tile_footer(engine::ChildBuilder& face, std::optional<std::int32_t> amount, std::string_view price,
                       const engine::ui::TextEngine* text) {
  // Stays 0 without an amount or without a text engine.
  float amount_width = 0.0F;
  if (amount && text != nullptr) {
    amount_width = text->measure(std::to_string(*amount), {.font_size = kAmountFontSize, .font = {}, .wrap = false}).x;
  }
  // Border and inset are taken off on both sides, 2 * (1 + 2) = 6 px less than the slot. Beside an
  // amount the last line also loses the amount's width and a 2 px gap.
  const float room = kSlotSize - 2.0F * (kSlotBorder + kPriceInset);
  const PriceFit fit = fit_price(price, room, amount ? room - amount_width - kPriceInset : room,
                                 kSlotSize - 2.0F * kSlotBorder, [&](std::string_view line, float size) {
                                   // Without a text engine every line measures zero, so the price
                                   // counts as fitting on a single line.
                                   return text != nullptr
                                              ? text->measure(line, {.font_size = size, .font = {}, .wrap = false})
                                              : glm::vec2(0.0F);
                                 });
  // Wrapping is off because fit_price has already chosen the line breaks; a second wrap would add
  // rows it did not count.
  const auto price_text = [&](std::string line) {
    return ui::Text{.text = std::move(line),
                    .font_size = fit.font_size,
                    .color = theme::hud_text(theme::kTextLabel),
                    .shadow = ui::TextShadow{.color = kPriceShadow, .offset = {1.0F, 1.0F}},
                    .wrap = false};
  };
  // Taken out of the flow and pinned to the bottom of the tile, so extra price lines grow upwards
  // over the icon.
  ui::Style footer;
  footer.position = ui::PositionType::Absolute;
  footer.left = ui::Val::px(kPriceInset);
  footer.right = ui::Val::px(kPriceInset);
  footer.bottom = ui::Val::px(0.0F);
  footer.flex_direction = ui::FlexDirection::Column;
  footer.align_items = ui::AlignItems::End;
  face.spawn(footer).with_children([&](engine::ChildBuilder& col) {
    // Says whether the last price line goes into the bottom row. With three lines that do not fit
    // beside the amount, all three go above and the row holds the amount alone. The check for
    // empty lines also guards the back() call below.
    const bool bottom_line = !fit.lines.empty() && (fit.last_beside_amount || !amount);
    const std::size_t above = fit.lines.size() - (bottom_line ? 1U : 0U);
    for (std::size_t i = 0; i < above; ++i) {
      col.spawn(ui::Style{.flex_shrink = 0}, price_text(fit.lines[i]));
    }
    ui::Style bottom{.width = ui::Val::percent(100), .flex_shrink = 0};
    bottom.justify_content = ui::JustifyContent::End;
    bottom.align_items = ui::AlignItems::End;
    col.spawn(bottom).with_children([&](engine::ChildBuilder& row) {
      if (amount) {
        // It takes the room the price leaves, so the price's last line ends at the right.
        row.spawn(ui::Style{.flex_grow = 1}, ui::Text{std::to_string(*amount), kAmountFontSize,
                                                      theme::hud_text(theme::kTextValue), std::nullopt, false});
      }
      if (bottom_line) {
        row.spawn(ui::Style{.flex_shrink = 0}, price_text(fit.lines.back()));
      }
    });
  });
}

// A label's position in the array is the tab number stored in its button, and build_vendor_content
// picks the content by that number, so the order has to stay Buy, Sell.
void spawn_tab_row(engine::ChildBuilder& b, std::uint8_t selected) {
  ui::Style row;
  row.flex_direction = ui::FlexDirection::Row;
  row.column_gap = ui::Val::px(4.0F);
  b.spawn(row).with_children([&](engine::ChildBuilder& tabs) {
    const std::array<std::string_view, 2> labels = {"Buy", "Sell"};
    for (std::uint8_t tab = 0; tab < 2; ++tab) {
      ui::Style s;
      s.padding = ui::UiRect::px(12.0F, 12.0F, 4.0F, 4.0F);
      s.border = ui::UiRect::all(ui::Val::px(1.0F));
      const engine::Color background = tab == selected ? theme::kHudSelected : theme::kHudButton;
      tabs.spawn(s, ui::BackgroundColor{background}, ui::BorderColor::all(theme::kHudBorder), ui::Interaction::None,
                 VendorTabButton{tab})
          .with_children(
              [&](engine::ChildBuilder& label) { spawn_hud_text(label, labels[tab], 13.0F, theme::kTextValue); });
    }
  });
}

void spawn_buy_tab(engine::ChildBuilder& b, const VendorShop& shop, const engine::AssetServer& assets,
                   const engine::ui::TextEngine* text) {
  const std::vector<StockEntry> entries = buy_tab_entries(shop.stock);
  for (std::size_t start = 0; start < entries.size(); start += kTilesPerRow) {
    b.spawn(tile_row()).with_children([&](engine::ChildBuilder& row) {
      for (std::size_t i = start; i < std::min(entries.size(), start + kTilesPerRow); ++i) {
        const StockEntry& entry = entries[i];
        engine::EntityCommands tile = spawn_slot_face(row);
        // Holds the item's name, not its index: the entries here are filtered and sorted, so their
        // positions differ from those in the stock list.
        tile.insert(VendorItemButton{entry.item_name});
        const std::optional<std::string> icon = item_icon(entry.item_name);
        if (!icon) {
          continue; // an unknown item stays an empty square that still buys
        }
        const VendorPrice price = vendor_price_texts(entry);
        // The tooltip has room for the long price; the tile face gets the short one.
        tile.insert(TooltipItem{entry.item_name, fmt::format("Cost : {}", price.long_text)});
        tile.with_children([&](engine::ChildBuilder& face) {
          spawn_item_image(face, assets, *icon, kSlotIconSize, engine::Color::srgb(1.0F, 1.0F, 1.0F));
          spawn_tile_footer(face, std::nullopt, price.short_text, text);
        });
      }
    });
  }
}

void spawn_sell_tab(engine::ChildBuilder& b, const VendorShop& shop, const engine::AssetServer& assets,
                    const engine::ui::TextEngine* text) {
  spawn_hud_text(b, "Drag items here to sell \xE2\x80\x94 25% of buy price.", 11.0F, 0.7F);
  ui::Style pane;
  pane.flex_direction = ui::FlexDirection::Column;
  pane.row_gap = ui::Val::px(kSlotGap);
  pane.min_height = ui::Val::px(100.0F);
  pane.padding = ui::UiRect::all(ui::Val::px(6.0F));
  pane.border = ui::UiRect::all(ui::Val::px(1.0F));
  // The pane itself carries SellPane and an interaction state, so it can be found under the
  // pointer even where it holds no item.
  b.spawn(pane, ui::BorderColor::all(theme::kHudBorder), SellPane{}, ui::Interaction::None)
      .with_children([&](engine::ChildBuilder& area) {
        for (std::size_t start = 0; start < kBuybackPlaces; start += kTilesPerRow) {
          area.spawn(tile_row()).with_children([&](engine::ChildBuilder& row) {
            // Not cut off at kBuybackPlaces, so whole rows of five are drawn and a count that is
            // not a multiple of five is rounded up.
            for (std::size_t i = start; i < start + kTilesPerRow; ++i) {
              // Places without an entry become faint squares with no BuybackSlot, so they fill the
              // grid but refer to nothing.
              if (i >= shop.buyback.size()) {
                ui::Style s;
                s.width = ui::Val::px(kSlotSize);
                s.height = ui::Val::px(kSlotSize);
                s.border = ui::UiRect::all(ui::Val::px(1.0F));
                row.spawn(s, ui::BackgroundColor{theme::kHudSlot.with_alpha(0.4F)},
                          ui::BorderColor::all(theme::kHudBorder.with_alpha(0.5F)));
                continue;
              }
              const BuybackEntry& entry = shop.buyback[i];
              engine::EntityCommands tile = spawn_slot_face(row);
              // Inserted before the icon lookup, so an entry without an icon still has its index
              // into shop.buyback, but no tooltip or footer.
              tile.insert(BuybackSlot{i});
              const std::optional<std::string> icon = item_icon(entry.item_name);
              if (!icon) {
                continue;
              }
              const std::string price = format_coins(entry.cost_copper);
              tile.insert(TooltipItem{entry.item_name, fmt::format("Buy back : {}", price)});
              tile.with_children([&](engine::ChildBuilder& face) {
                spawn_item_image(face, assets, *icon, kSlotIconSize, engine::Color::srgb(1.0F, 1.0F, 1.0F));
                // A single item shows no number, which leaves the price the full width of the
                // tile.
                spawn_tile_footer(face, entry.amount > 1 ? std::optional(entry.amount) : std::nullopt, price, text);
              });
            }
          });
        }
      });
}

} // namespace

// A price in items takes precedence: cost_copper is read only when cost_items is empty. Two of
// "Iron" and five of "Oak" give the short text "2I+5O" and, when the display names are the same,
// the long text "2x Iron + 5x Oak". The short text takes its letter from the item's name, the long
// one prefers the display name and falls back to the name for an item not in the catalogue.
VendorPrice vendor_price_texts(const StockEntry& entry) {
  if (entry.cost_items.empty()) {
    std::string coins = format_coins(entry.cost_copper);
    return {coins, coins};
  }
  VendorPrice price;
  for (const auto& [name, count] : entry.cost_items) {
    // Works as a test for the first item because each piece adds at least a count and one
    // character.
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

// Splits the price into pieces that are never broken, then tries font sizes from large to small
// until every line fits its width and all rows fit `max_height`. `bottom_room` is the width left
// beside an amount; pass the same value as `room` when there is none. An empty price gives no
// lines.
PriceFit fit_price(std::string_view price, float room, float bottom_room, float max_height,
                   const std::function<glm::vec2(std::string_view, float)>& measure) {
  // Whole pieces: "20L+" and "20S" of a price in items, "1s" and "50c" of one in coins.
  std::vector<std::string> pieces;
  // A plus sign marks a price in items. "2I+5O" splits into "2I+" and "5O" and is joined without a
  // gap, "1s 50c" splits into "1s" and "50c" and is joined with a space.
  const bool coins = price.find('+') == std::string_view::npos;
  std::string piece;
  for (const char c : price) {
    if (c != ' ') {
      piece += c;
    }
    if ((c == ' ' || c == '+') && !piece.empty()) {
      pieces.push_back(std::move(piece));
      // A moved-from string has no guaranteed content, so it is cleared before the next piece is
      // collected.
      piece.clear();
    }
  }
  if (!piece.empty()) {
    pieces.push_back(std::move(piece));
  }
  const std::string separator = coins ? " " : "";

  // Lines filled from the end, so the last pieces share the bottom with the amount when they fit beside it; a piece
  // wider than a whole line still gets one (the caller tries a smaller size first). Whether every line fits.
  const auto pack = [&](float size, PriceFit& fit) {
    const auto width_of = [&](const std::string& line) { return measure(line, size).x; };
    bool all_fit = true;
    std::size_t end = pieces.size();
    // The 1e-3 here and below absorbs rounding in the measured widths. With equal rooms there is
    // no amount to avoid, so this branch is not taken.
    if (end > 0 && width_of(pieces[end - 1]) > bottom_room + 1e-3F && bottom_room < room) {
      fit.last_beside_amount = false; // not even the last piece fits beside the amount: the price goes above it
    } else {
      fit.last_beside_amount = end > 0;
    }
    float width = fit.last_beside_amount ? bottom_room : room;
    // With 6 px per character, room 40 and bottom room 20, "3A+2B+4C" goes like this: "4C" is 12
    // wide, "2B+4C" would be 30 and breaks off, then the next line has the full 40 and takes
    // "3A+2B+" at 36. The result is "3A+2B+" above "4C".
    while (end > 0) {
      std::string line = pieces[end - 1];
      // Only a line's first piece needs this check, since a longer line is accepted below only if
      // it fits.
      all_fit = all_fit && width_of(line) <= width + 1e-3F;
      std::size_t begin = end - 1;
      while (begin > 0) {
        std::string longer = pieces[begin - 1];
        longer += separator;
        longer += line;
        if (width_of(longer) > width + 1e-3F) {
          break;
        }
        line = std::move(longer);
        --begin;
      }
      fit.lines.insert(fit.lines.begin(), std::move(line));
      end = begin;
      // Only the bottom line shares its row with the amount; the lines above it get the full
      // width.
      width = room;
    }
    // An amount that the price could not sit beside takes a row of its own: two price lines above
    // it count as three rows. The height of "0" stands for the height of each row.
    const std::size_t rows = fit.lines.size() + (fit.last_beside_amount || bottom_room >= room ? 0U : 1U);
    return all_fit && static_cast<float>(rows) * measure("0", size).y <= max_height + 1e-3F;
  };
  PriceFit fit;
  // Half a point smaller each time, down to just above the smallest size.
  constexpr int kLargerSizes = static_cast<int>((kPriceFontSize - kPriceMinFontSize) / 0.5F);
  for (int step = 0; step < kLargerSizes; ++step) {
    const float size = kPriceFontSize - 0.5F * static_cast<float>(step);
    // Starts from an empty result each time, because pack inserts into `lines` and would otherwise
    // keep those of the larger size.
    fit = PriceFit{{}, size, false};
    if (pack(size, fit)) {
      return fit;
    }
  }
  fit = PriceFit{{}, kPriceMinFontSize, false};
  // The result is ignored: there is no smaller size to try, so these lines are returned even if
  // they are too wide or too tall.
  pack(kPriceMinFontSize, fit); // as far as the smallest size fits
  return fit;
}

// Works on copies, so the shop's stock keeps its order. The sort is stable: entries with the same
// sort order stay as the stock lists them.
std::vector<StockEntry> buy_tab_entries(const std::vector<StockEntry>& stock) {
  std::vector<StockEntry> entries;
  std::copy_if(stock.begin(), stock.end(), std::back_inserter(entries), [](const StockEntry& e) { return e.buyable; });
  std::stable_sort(entries.begin(), entries.end(), [](const StockEntry& a, const StockEntry& b) {
    return vendor_sort_order(a.item_name) < vendor_sort_order(b.item_name);
  });
  return entries;
}

void build_vendor_content(engine::Commands& cmd, engine::Entity content, std::string_view vendor_id,
                          const VendorShop& shop, const VendorUi& vendor_ui, const engine::AssetServer& assets,
                          const engine::ui::TextEngine* text) {
  cmd.entity(content).with_children([&](engine::ChildBuilder& b) {
    spawn_tab_row(b, vendor_ui.tab);
    // The shop data can still belong to another vendor, so its goods are shown only once the ids
    // match. The tab row is already there by then and can be used while loading.
    if (shop.npc_id != vendor_id) {
      spawn_hud_text(b, "Loading\xE2\x80\xA6", 12.0F, 0.6F);
      return;
    }
    if (vendor_ui.tab == 0) {
      spawn_buy_tab(b, shop, assets, text);
    } else if (vendor_ui.tab == 1) {
      spawn_sell_tab(b, shop, assets, text);
    }
  });
}

// The Changed filter lets a press through when the state changes, not on each frame the button is
// held. Nothing is rebuilt here: ensure_windows compares tab with built_tab and refills the
// content.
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
