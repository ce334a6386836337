// The vendor window's content: a Buy tab with the stock the vendor sells and their prices, a Sell tab with the area
// items are dropped on to sell them and the player's recent sales to buy back, and the two tab buttons.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ui/components.hpp"
#include "state.hpp"
#include "ui/hud/windows/windows.hpp"

#include <cstdint>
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

// The buyable entries in the order the Buy tab shows them: by vendor sort key, the server's order among equals.
[[nodiscard]] std::vector<StockEntry> buy_tab_entries(const std::vector<StockEntry>& stock);

// Fills the vendor window's content node for the open vendor, on the tab VendorUi names.
void build_vendor_content(engine::Commands& cmd, engine::Entity content, std::string_view vendor_id,
                          const VendorShop& shop, const VendorUi& vendor_ui, const engine::AssetServer& assets);

// A press on a tab button selects its tab; the window then rebuilds.
void vendor_tab_system(
    engine::Query<const engine::ui::Interaction&, const VendorTabButton&, engine::Changed<engine::ui::Interaction>>
        buttons,
    engine::ResMut<VendorUi> vendor_ui);

} // namespace velkrin::client
