// The vendor window's content: a Buy tab with the stock the vendor sells and their prices, a Sell tab with the area
// items are dropped on to sell them and the player's recent sales to buy back, and the two tab buttons.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/text.hpp"
#include "state.hpp"
#include "ui/hud/windows/windows.hpp"

#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {

inline constexpr std::size_t kBuybackPlaces = 10;

struct VendorTabButton {
  std::uint8_t tab = 0; // 0 Buy, 1 Sell
};
// A stock tile: buys one of the item on a press.
struct VendorItemButton {
  std::string item_name;
};
// The Sell tab's drop area.
struct SellPane {};
// A filled buyback place: buys the entry back on a press.
struct BuybackSlot {
  std::uint64_t index = 0;
};

// The short price on a stock tile ("1s 50c", or "20L+8S" for a price in items) and the long one of its tooltip
// ("20x Log + 8x Stone").
struct VendorPrice {
  std::string short_text;
  std::string long_text;
};
[[nodiscard]] VendorPrice vendor_price_texts(const StockEntry& entry);

// How a price is laid out in its tile: its lines, top to bottom, each of whole pieces (broken after a "+" of a price in
// items, at a space of a price in coins), right-aligned; the last one beside the amount of a buyback place when it
// fits there, else the price stands above the amount. The font is 10 px, smaller only when the price would not fit
// its tile at that size.
inline constexpr float kPriceFontSize = 10.0F;
inline constexpr float kPriceMinFontSize = 6.0F;
struct PriceFit {
  std::vector<std::string> lines;
  float font_size = kPriceFontSize;
  bool last_beside_amount = false;
};
// `room` is the width of a line, `bottom_room` that of the bottom line beside the amount (equal without one),
// `max_height` the height all lines may take; `measure` gives a text's size at a font size.
[[nodiscard]] PriceFit fit_price(std::string_view price, float room, float bottom_room, float max_height,
                                 const std::function<glm::vec2(std::string_view, float)>& measure);

// The buyable entries in the order the Buy tab shows them: by vendor sort key, the server's order among equals.
[[nodiscard]] std::vector<StockEntry> buy_tab_entries(const std::vector<StockEntry>& stock);

// Fills the vendor window's content node for the open vendor, on the tab VendorUi names; `text` measures the prices
// (without it they are laid out as if every text were empty).
void build_vendor_content(engine::Commands& cmd, engine::Entity content, std::string_view vendor_id,
                          const VendorShop& shop, const VendorUi& vendor_ui, const engine::AssetServer& assets,
                          const engine::ui::TextEngine* text);

// A press on a tab button selects its tab; the window then rebuilds.
void vendor_tab_system(
    engine::Query<const engine::ui::Interaction&, const VendorTabButton&, engine::Changed<engine::ui::Interaction>>
        buttons,
    engine::ResMut<VendorUi> vendor_ui);

} // namespace velkrin::client
