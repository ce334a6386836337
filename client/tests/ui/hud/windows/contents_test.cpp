// What the windows show: slots and tiles, coins, the chests' texts, the vendor's tabs and prices, the corpse, and
// the tooltips and held-item icon that follow the pointer.
#include "inventory/coins.hpp"
#include "items/tooltip.hpp"
#include "ui/hud/setup.hpp"
#include "ui/hud/slots/tooltip.hpp"
#include "ui/hud/windows/corpse.hpp"
#include "ui/hud/windows/vendor.hpp"
#include "windows_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace velkrin::client::testing {
namespace {

namespace ui = engine::ui;
using engine::Entity;

// Walks the tree below `root` depth first with its own stack and gathers the texts in building
// order: a node's own text first, then those of its children, left to right. Tests may therefore
// rely on the order as well as on the presence of a text.
std::vector<std::string> texts_below(engine::World& w, Entity root) {
  std::vector<std::string> out;
  std::vector<Entity> stack{root};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    if (const auto* t = w.get<ui::Text>(e)) {
      out.push_back(t->text);
    }
    if (const auto* c = w.get<engine::Children>(e)) {
      // Children go on the stack last to first, because the stack hands back the newest entry: for
      // children A and B, B is pushed before A, so A and all below it is read before B.
      for (auto it = c->get().rbegin(); it != c->get().rend(); ++it) {
        stack.push_back(*it);
      }
    }
  }
  return out;
}

// Reads only the tree below the window's `content` entity, so texts elsewhere in the frame are not
// found here. A window that is not open fails the expectation but yields an empty list, and the
// test runs on without dereferencing a missing frame.
std::vector<std::string> window_texts(WindowsApp& app, WindowKind kind) {
  const auto frame = app.frame_of(kind);
  EXPECT_TRUE(frame);
  return frame ? texts_below(app.world(), app.world().get<GameWindow>(*frame)->content) : std::vector<std::string>{};
}

// Compares whole texts, not parts of them: "3" is found only if some node shows exactly "3", not
// because a price such as "3c" is on screen.
bool contains(const std::vector<std::string>& texts, std::string_view t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// The off hand mirrors a two-handed weapon from the main hand as a faded tile. An item of its own
// takes precedence over that mirror, and a one-handed weapon such as Axe_01 casts none.
TEST(TileRules, WhatAnEquipmentTileShows) {
  EquipmentMap two_handed{{"MainHand", "Staff_04"}};
  const auto off = tile_item(EquipSlot::OffHand, two_handed);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->name, "Staff_04");
  EXPECT_TRUE(off->faded);
  // The staff stays in the main hand here, so this shows that the off hand's own entry is looked
  // up before the mirrored one.
  two_handed["OffHand"] = "Axe_01";
  EXPECT_EQ(tile_item(EquipSlot::OffHand, two_handed)->name, "Axe_01");
  EXPECT_FALSE(tile_item(EquipSlot::OffHand, two_handed)->faded);
  EXPECT_FALSE(tile_item(EquipSlot::OffHand, EquipmentMap{{"MainHand", "Axe_01"}}));
  EXPECT_FALSE(tile_item(EquipSlot::Head, two_handed));

  // The letter is only a hint and does not identify a slot: Head and Hands share "H", and Feet and
  // both finger slots share "F".
  const std::pair<EquipSlot, std::string_view> letters[] = {
      {EquipSlot::MainHand, "M"}, {EquipSlot::OffHand, "O"}, {EquipSlot::Head, "H"},    {EquipSlot::Neck, "N"},
      {EquipSlot::Chest, "C"},    {EquipSlot::Legs, "L"},    {EquipSlot::Feet, "F"},    {EquipSlot::Wrists, "W"},
      {EquipSlot::Hands, "H"},    {EquipSlot::Finger1, "F"}, {EquipSlot::Finger2, "F"}, {EquipSlot::Back, "B"},
  };
  for (const auto& [slot, letter] : letters) {
    EXPECT_EQ(empty_tile_letter(slot), letter);
  }
}

TEST(VendorRules, PricesAndOrder) {
  // A price in items is written twice: the short text takes the first letter of each item and
  // joins the pieces with "+" for the tile, the long one spells the names out, with Log_01 shown
  // as "Log".
  const VendorPrice items = vendor_price_texts(StockEntry{"House_Deed", 0, true, {{"Log_01", 20}, {"Stone_01", 8}}});
  EXPECT_EQ(items.short_text, "20L+8S");
  EXPECT_EQ(items.long_text, "20x Log + 8x Stone");
  // An empty item name becomes "?" in the short text but stays empty in the long one, which is why
  // two spaces follow "2x". A cost of one is still written out as "1M".
  const VendorPrice unknown = vendor_price_texts(StockEntry{"X", 0, true, {{"", 2}, {"Mystery", 1}}});
  EXPECT_EQ(unknown.short_text, "2?+1M");
  EXPECT_EQ(unknown.long_text, "2x  + 1x Mystery");
  // Without item costs the price is in coins, and a price of zero still gives a text. 150 copper
  // make 1 silver and 50 copper.
  EXPECT_EQ(vendor_price_texts(StockEntry{"Bread", 0, true, {}}).short_text, format_coins(0));
  EXPECT_EQ(vendor_price_texts(StockEntry{"Bread", 150, true, {}}).long_text, "1s 50c");

  // The Bread entry for 2 has its flag set to false and must be left out. The others come out by
  // group, not by stock position, price or name: Bread for 3 precedes Log_01 for 1, and Axe_01
  // follows Stone_01.
  const std::vector<StockEntry> stock = {
      {"Cloth_Head_04", 10, true, {}}, {"Log_01", 1, true, {}},   {"Bread", 2, false, {}},
      {"Axe_01", 5, true, {}},         {"Stone_01", 1, true, {}}, {"Bread", 3, true, {}},
  };
  std::vector<std::string> order;
  for (const StockEntry& e : buy_tab_entries(stock)) {
    // The cost is appended so that the two Bread entries can be told apart in the result.
    order.push_back(e.item_name + ":" + std::to_string(e.cost_copper));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Bread:3", "Log_01:1", "Stone_01:1", "Axe_01:5", "Cloth_Head_04:10"}));
}

// The number of slots on screen is fixed at 15: they are there before any inventory has arrived,
// and a record with 20 places does not add more.
TEST(WindowContents, InventoryBeforeTheFirstRecordAndWithMoreSlots) {
  WindowsApp app;
  app.res<HudFlags>().inventory = true;
  app.update(2);
  EXPECT_EQ(app.all_with<InvSlot>().size(), 15U);
  EXPECT_TRUE(app.all_with<TooltipItem>().empty());
  const auto texts = window_texts(app, WindowKind::Inventory);
  // The count relies on whole-text matches, so exactly three nodes read "0"; a slot that showed a
  // zero amount would raise the number.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "0"), 3) << "gold, silver and copper";

  std::vector<std::optional<ItemStack>> twenty(20, stack("Log_01", 2));
  // Place 3 lies within the 15 visible slots, so of these only 14 may carry a tooltip.
  twenty[3] = stack("Unknown_Thing", 4);
  app.res<PlayerData>().inventory = Inventory{twenty, 5};
  // The test replaces the record directly, so it also has to mark it as changed before the update
  // that redraws the slots.
  app.res<PlayerData>().dirty = true;
  app.update();
  EXPECT_EQ(app.all_with<InvSlot>().size(), 15U);
  EXPECT_EQ(app.all_with<TooltipItem>().size(), 14U) << "an unknown item looks empty";
  const auto* unknown_children = app.world().get<engine::Children>(*app.inv_slot(3));
  // A slot that never had children may lack the component altogether, while one that was emptied
  // may keep an empty list; both count as an empty slot.
  EXPECT_TRUE(unknown_children == nullptr || unknown_children->empty());
  const auto* known = app.world().get<engine::Children>(*app.inv_slot(0));
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(known->size(), 2U) << "icon and count";
  // The order of the children matters: the icon is built first and the amount second, so index 1
  // is the text.
  EXPECT_EQ(app.world().get<ui::Text>((*known)[1])->text, "2");
}

TEST(WindowContents, ChestsAndTheirTexts) {
  WindowsApp app;
  app.open_containers();
  const auto trade = window_texts(app, WindowKind::TradeChest);
  // The bytes E2 80 94 are the UTF-8 form of the long dash. The comparison is by bytes, so the
  // dash in the window has to be encoded the same way.
  for (const char* t : {"Shared chest \xE2\x80\x94 everyone sees the same items.", "Pot:", "Put:", "Take:", "1c", "10c",
                        "1s", "1g", "All", "drag items here to put in - click a slot to take out"}) {
    EXPECT_TRUE(contains(trade, t)) << t;
  }
  const auto house = window_texts(app, WindowKind::HouseChest);
  for (const char* t : {"Only you can open this chest.", "Purse: 123g 45s 67c",
                        "drag items here to store - click a slot to take out"}) {
    EXPECT_TRUE(contains(house, t)) << t;
  }
  // The two chests differ in size, 10 places against 15, and use separate slot types, so a click
  // on one cannot be taken for the other.
  EXPECT_EQ(app.all_with<HouseChestSlot>().size(), 10U);
  EXPECT_EQ(app.all_with<ChestSlot>().size(), 15U);
  // Ten buttons for each chest are the five amounts 1c, 10c, 1s, 1g and All, once under "Put:" and
  // once under "Take:".
  EXPECT_EQ(app.all_with<ChestCoinButton>().size(), 10U);
  EXPECT_EQ(app.all_with<HouseChestCoinButton>().size(), 10U);
  EXPECT_EQ(app.all_with<ChestPane>().size(), 1U);
  EXPECT_EQ(app.all_with<HouseChestPane>().size(), 1U);
}

// The window opens as soon as the flag names a house's tile, but it has no slots until the chest's
// contents arrive. That keeps a chest still waiting for its reply apart from one that is known to
// be empty.
TEST(WindowContents, HouseChestWaitsForItsFirstReply) {
  WindowsApp app;
  // The house has to stand in the snapshot at the very tile the flag names, 163 and 500, so both
  // are set before the first update.
  app.res<WorldState>().snapshot.houses.push_back(
      HouseSnapshot{163, 500, HouseKind::House, HouseFacing::South, "alice", "Ann"});
  app.res<HudFlags>().house_chest = Tile{163, 500};
  app.update(3);
  ASSERT_TRUE(app.frame_of(WindowKind::HouseChest));
  EXPECT_TRUE(app.all_with<HouseChestSlot>().empty());
  auto& chest = app.res<HouseChestState>();
  chest.items = Inventory{std::vector<std::optional<ItemStack>>(20, stack("Stone_01", 1)), 5};
  // The raised revision marks the contents as new. The 20 places delivered still give only the 10
  // slots of this window.
  ++chest.revision;
  app.update();
  EXPECT_EQ(app.all_with<HouseChestSlot>().size(), 10U);
}

TEST(WindowContents, VendorTabsRebuildAndTheSellTabShowsTenPlaces) {
  WindowsApp app;
  app.open_containers();
  auto& shop = app.res<VendorShop>();
  shop.stock.clear();
  for (int i = 0; i < 7; ++i) {
    // The loop index is the cost, so the seven entries cost 0 to 6 copper and the text "6c" below
    // can only come from the last one.
    shop.stock.push_back(StockEntry{"Log_01", i, true, {}});
  }
  // Two distinct entries followed by ten Breads make twelve, two more than the tab shows. The
  // numbers are the amount and then the price, so Stone_01 is three pieces for 1 copper.
  shop.buyback = {BuybackEntry{"Log_01", 1, 2}, BuybackEntry{"Stone_01", 3, 1}};
  for (int i = 0; i < 10; ++i) {
    shop.buyback.push_back(BuybackEntry{"Bread", 1, 1});
  }
  ++shop.revision;
  app.update();
  EXPECT_EQ(app.all_with<VendorItemButton>().size(), 7U);
  const auto texts = window_texts(app, WindowKind::Vendor);
  EXPECT_TRUE(contains(texts, "Buy"));
  EXPECT_TRUE(contains(texts, "Sell"));
  EXPECT_TRUE(contains(texts, "6c"));

  // Changing the tab rebuilds the content without a new shop revision: the buy tiles are gone once
  // the press has been handled.
  app.press(app.find<VendorTabButton>([](const VendorTabButton& b) { return b.tab == 1; }));
  EXPECT_TRUE(app.all_with<VendorItemButton>().empty());
  EXPECT_EQ(app.all_with<BuybackSlot>().size(), 10U) << "the first ten of twelve";
  const auto sell = window_texts(app, WindowKind::Vendor);
  EXPECT_TRUE(contains(sell, "Drag items here to sell \xE2\x80\x94 25% of buy price."));
  EXPECT_TRUE(contains(sell, "3")) << "an amount above one";
  const auto* tip =
      app.world().get<TooltipItem>(*app.find<BuybackSlot>([](const BuybackSlot& b) { return b.index == 1; }));
  ASSERT_NE(tip, nullptr);
  // The price belongs to the whole stack: three Stone_01 are bought back for the stored 1 copper,
  // with no multiplication by the amount.
  EXPECT_EQ(tip->extra, "Buy back : 1c");

  app.press(app.find<VendorTabButton>([](const VendorTabButton& b) { return b.tab == 0; }));
  EXPECT_EQ(app.all_with<VendorItemButton>().size(), 7U);

  // The list is emptied while the buy tab is showing, so the sell tab must be built from the
  // current list when it is opened again and not from what it showed before.
  shop.buyback.clear();
  ++shop.revision;
  app.update();
  app.press(app.find<VendorTabButton>([](const VendorTabButton& b) { return b.tab == 1; }));
  EXPECT_TRUE(app.all_with<BuybackSlot>().empty()) << "ten empty places, none of them a tile";
}

TEST(WindowContents, CorpseRowsOfFive) {
  WindowsApp app;
  app.open_containers();
  auto& loot = app.res<CorpseLootState>();
  // Eleven items fill two rows of five and start a third with a single one. That last one is a
  // stack of two, the only item that should show an amount.
  loot.items = std::vector<ItemStack>(11, stack("Log_01", 1));
  loot.items[10] = stack("Stone_01", 2);
  loot.coins = 0;
  ++loot.revision;
  app.update();
  EXPECT_EQ(app.all_with<CorpseSlot>().size(), 11U);
  const auto texts = window_texts(app, WindowKind::Corpse);
  EXPECT_TRUE(contains(texts, "2"));
  EXPECT_FALSE(contains(texts, "1")) << "single items show no amount";
  // With no coins the line about the purse is left out entirely, not written with a zero.
  EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("Looted"); }));

  // The next answer took every item and brought coins: the content is rebuilt whole.
  loot.items.clear();
  loot.coins = 250;
  ++loot.revision;
  app.update();
  EXPECT_TRUE(app.all_with<CorpseSlot>().empty());
  const auto emptied = window_texts(app, WindowKind::Corpse);
  EXPECT_TRUE(contains(emptied, "Looted " + format_coins(250) + " to your purse."));
  EXPECT_TRUE(contains(emptied, "Empty."));
  // The hint about clicking goes together with the items: with nothing left to take, only the coin
  // line and "Empty." remain.
  EXPECT_FALSE(contains(emptied, "click an item to take it"));
}

// Each test gets a fresh app with the container windows already open, so hovers, held keys and a
// carried item do not leak from one test into the next.
class Tooltips : public ::testing::Test {
protected:
  void SetUp() override { app_.open_containers(); }
  // Reads the text whether or not the tooltip is visible, so it says nothing about being shown. If
  // there is not exactly one box, a marker text is returned that makes a failed comparison explain
  // itself.
  std::string tooltip_text() {
    const auto boxes = app_.all_with<TooltipBox>();
    return boxes.size() == 1 ? app_.world().get<ui::Text>(boxes.front())->text : "<no tooltip box>";
  }
  // The tooltip's root entity stays alive while hidden; only its display mode tells whether it is
  // on screen, so counting the entities is not enough.
  bool tooltip_shown() {
    const auto roots = app_.all_with<TooltipRoot>();
    return roots.size() == 1 && app_.world().get<ui::Style>(roots.front())->display == ui::Display::Flex;
  }
  WindowsApp app_;
};

TEST_F(Tooltips, ItemTextShortAndDetailed) {
  app_.hover(app_.inv_slot(0));
  ASSERT_TRUE(tooltip_shown());
  const ItemDef& log = *item_by_name("Log_01");
  EXPECT_EQ(tooltip_text(), full_tooltip(log, false));
  // Holding Tab switches to the detailed text while the pointer rests, and letting go switches
  // back, so the text must follow the key and not only a change of hovered tile.
  app_.hold_key(engine::KeyCode::Tab, true);
  app_.update();
  EXPECT_EQ(tooltip_text(), full_tooltip(log, true));
  app_.hold_key(engine::KeyCode::Tab, false);
  app_.update();
  EXPECT_EQ(tooltip_text(), full_tooltip(log, false));

  // The panel sits 14 HUD pixels right of and below the pointer.
  const glm::vec2 pointer = app_.centre_of(*app_.inv_slot(0)) / kHudScale;
  // Slot centres are in window pixels and styles in HUD pixels, hence the division by `kHudScale`
  // before the two are compared.
  const auto& style = *app_.world().get<ui::Style>(app_.all_with<TooltipRoot>().front());
  EXPECT_NEAR(style.left.value, pointer.x + 14.0F, 0.01F);
  EXPECT_NEAR(style.top.value, pointer.y + 14.0F, 0.01F);
}

TEST_F(Tooltips, VendorTileAddsItsCost) {
  app_.hover(app_.find<VendorItemButton>([](const VendorItemButton& b) { return b.item_name == "Bread"; }));
  // The cost is a line of its own after the item's usual text, so the item part must match what
  // the same item shows elsewhere.
  EXPECT_EQ(tooltip_text(), full_tooltip(*item_by_name("Bread"), false) + "\nCost : 5c");
}

// Each hidden state is reached from a visible one, except the empty slot at the start, so a
// tooltip that simply never appeared could not pass.
TEST_F(Tooltips, HiddenWhileHoldingOutsideTheWindowAndOverNothing) {
  app_.hover(app_.inv_slot(4));
  EXPECT_FALSE(tooltip_shown()) << "an empty slot has no tooltip";
  app_.hover(app_.inv_slot(0));
  EXPECT_TRUE(tooltip_shown());
  app_.mouse(engine::MouseButton::Left, true);
  app_.update();
  EXPECT_FALSE(tooltip_shown()) << "an item on the cursor";
  // The button goes up over the same slot, so the pointer has not moved and the tooltip must
  // return without a new hover.
  app_.mouse(engine::MouseButton::Left, false);
  app_.update();
  EXPECT_TRUE(tooltip_shown());
  // The pointer leaving the window arrives as an event, not as a new position; the last known
  // position still lies over the filled slot and must no longer count.
  engine::write_input_event(app_.world(), engine::CursorLeft{});
  app_.update();
  EXPECT_FALSE(tooltip_shown());
}

// Each axis is decided on its own: 14 px after the pointer if the panel fits, else 14 px before
// it, else pushed against the far edge but not below zero. At x 900 with a 200 px panel, 900 + 14
// + 200 is past 1000, so the corner is 900 - 14 - 200 = 686. At x 150 with 900 px, neither side
// has room, so it is 1000 - 900 = 100.
TEST(TooltipRules, TheOffsetHoldsWhereItFitsElseTheTooltipFlipsOrMovesInside) {
  struct Row {
    const char* what;
    glm::vec2 pointer;
    glm::vec2 panel;
    glm::vec2 corner;
  };
  const glm::vec2 window(1000.0F, 600.0F);
  const Row rows[] = {
      {"room right and below", {100, 100}, {200, 80}, {114, 114}},
      {"exactly fits", {786, 506}, {200, 80}, {800, 520}},
      {"right edge: to the pointer's left", {900, 100}, {200, 80}, {686, 114}},
      {"bottom edge: above the pointer", {100, 560}, {200, 80}, {114, 466}},
      {"bottom right corner: both flip", {990, 590}, {200, 80}, {776, 496}},
      {"room on neither side: against the far edge", {150, 100}, {900, 80}, {100, 114}},
      {"wider than the window: at its left edge", {500, 100}, {1200, 80}, {0, 114}},
  };
  for (const Row& row : rows) {
    // Exact comparison works here because all the inputs are whole numbers that a float holds
    // exactly.
    EXPECT_EQ(tooltip_corner(row.pointer, row.panel, window), row.corner) << row.what;
  }
}

TEST_F(Tooltips, StayInsideTheWindowAtItsRightAndBottomEdges) {
  // The inventory window pushed into the bottom right corner of the 1920 x 1080 window.
  const Entity frame = *app_.frame_of(WindowKind::Inventory);
  // The window's size is brought into HUD pixels first, since the frame's node size and style are
  // in that unit too.
  const glm::vec2 room = glm::vec2(1920.0F, 1080.0F) / kHudScale;
  const glm::vec2 size = app_.world().get<ui::Node>(frame)->size;
  auto* style = app_.world().get_mut<ui::Style>(frame);
  style->left = ui::Val::px(room.x - size.x);
  style->top = ui::Val::px(room.y - size.y);
  // The same place is also stored in `WindowPositions`, so that the remembered position and the
  // live style agree when the next update runs.
  app_.res<WindowPositions>().by_kind[WindowKind::Inventory] = {room.x - size.x, room.y - size.y};
  app_.update();
  for (const std::uint64_t slot : {0U, 3U, 5U, 6U}) {
    SCOPED_TRACE(slot);
    app_.hover(app_.inv_slot(slot));
    app_.update(); // laid out with this frame's text
    ASSERT_TRUE(tooltip_shown());
    const ui::Node& tip = *app_.world().get<ui::Node>(app_.all_with<TooltipRoot>().front());
    EXPECT_GE(tip.global.x, 0.0F);
    EXPECT_GE(tip.global.y, 0.0F);
    EXPECT_LE(tip.global.x + tip.size.x, room.x + 0.01F) << "cut at the window's right edge";
    EXPECT_LE(tip.global.y + tip.size.y, room.y + 0.01F) << "cut at the window's bottom edge";
    const glm::vec2 pointer = app_.centre_of(*app_.inv_slot(slot)) / kHudScale;
    // Pushing the panel back inside would alone satisfy the four edge checks, but could put it
    // under the pointer; this check demands the flip.
    EXPECT_FALSE(tip.rect().contains(pointer)) << "flipped beside the pointer, not over it";
    if (slot == 3) {
      EXPECT_LE(tip.global.x + tip.size.x, pointer.x - 14.0F + 0.01F) << "no room on the right: on the left";
    }
  }
}

// The text nodes below `root` with their laid-out boxes, in building order.
std::vector<std::pair<std::string, ui::Node>> text_boxes_below(engine::World& w, Entity root) {
  std::vector<std::pair<std::string, ui::Node>> out;
  std::vector<Entity> stack{root};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    if (const auto* t = w.get<ui::Text>(e)) {
      // The box is copied, so the result stays valid if the world changes later. Each text node
      // below `root` must already have a `ui::Node`, since it is read without a check.
      out.emplace_back(t->text, *w.get<ui::Node>(e));
    }
    if (const auto* c = w.get<engine::Children>(e)) {
      for (auto it = c->get().rbegin(); it != c->get().rend(); ++it) {
        stack.push_back(*it);
      }
    }
  }
  return out;
}

// The font size of the text node below `root` showing `text`.
float font_of(engine::World& w, Entity root, const std::string& text) {
  std::vector<Entity> stack{root};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    // The first match ends the search. Children are pushed first to last here, so of two nodes
    // with the same text the later built one is found first.
    if (const auto* t = w.get<ui::Text>(e); t != nullptr && t->text == text) {
      return t->font_size;
    }
    for (const Entity c : w.children_of(e)) {
      stack.push_back(c);
    }
  }
  // Zero means that no node shows the text. The caller asks only for texts it has just collected
  // from the same tile.
  return 0.0F;
}

// The comparisons are strict, so boxes that merely touch do not overlap: one that ends at x 10 and
// another that begins there are fine side by side.
bool overlap(const ui::Node& a, const ui::Node& b) {
  return a.global.x < b.global.x + b.size.x && b.global.x < a.global.x + a.size.x &&
         a.global.y < b.global.y + b.size.y && b.global.y < a.global.y + a.size.y;
}

// Lines of whole pieces, filled from the end so the last ones stand beside the amount; smaller type only when a piece
// or the lines' height would not fit; nothing ever dropped. Every character is 5 px wide and 10 px high here.
TEST(VendorPrices, FitBreaksBetweenWholePiecesAndShrinksOnlyWhenItMust) {
  // Width grows with the type size, half of it per character, so shrinking really does make room:
  // eight characters take 40 px at size 10 and 34 px at 8.5.
  const auto measure = [](std::string_view text, float size) {
    return glm::vec2(static_cast<float>(text.size()) * size / 2.0F, size);
  };
  // `bottom_room` is the width left on the last line beside the amount, while the lines above may
  // use the full width. `beside` tells whether the last line shares the amount's row or has to
  // stand above it.
  struct Case {
    const char* price;
    float bottom_room;
    std::vector<std::string> lines;
    float font_size;
    bool beside;
  };
  // At 34 px wide, "20L+20S" needs 35 px and breaks, one pixel too many. With 12 px beside the
  // amount even "50c" at 15 px fails, so the price moves above it and gets the full width back,
  // where "1s 50c" at 30 px fits on one line. Four lines fit a height of 38 px at 9.5 each.
  const Case cases[] = {
      {"1s 50c", 34, {"1s 50c"}, 10, true},            // 30 px
      {"12g 50s 3c", 34, {"12g", "50s 3c"}, 10, true}, // the end first
      {"20L+20S", 34, {"20L+", "20S"}, 10, true},      // the "+" stays with its piece
      {"1s 50c", 16, {"1s", "50c"}, 10, true},         // "50c" (15 px) beside a wide amount
      {"1s 50c", 12, {"1s 50c"}, 10, false},           // not even "50c" beside it: above the amount
      {"1234567g", 34, {"1234567g"}, 8.5F, true},      // 40 px at 10: smaller type
      {"1L+2L+3L+4L+5L+6L+", 34, {"1L+2L+", "3L+4L+", "5L+6L+"}, 10, true},
      {"1L+2L+3L+4L+5L+6L+7L+8L+",
       34,
       {"1L+2L+", "3L+4L+", "5L+6L+", "7L+8L+"},
       9.5F,
       true},                                                                        // four 10 px lines: too tall
      {"123456789012345678g", 34, {"123456789012345678g"}, kPriceMinFontSize, true}, // kept whole at the floor
  };
  for (const Case& c : cases) {
    // The arguments are the full width of 34, the room beside the amount, and the height of 38. A
    // price that fills its room exactly still counts as fitting.
    const PriceFit fit = fit_price(c.price, 34, c.bottom_room, 38, measure);
    EXPECT_EQ(fit.lines, c.lines) << c.price << " with " << c.bottom_room;
    EXPECT_EQ(fit.font_size, c.font_size) << c.price << " with " << c.bottom_room;
    EXPECT_EQ(fit.last_beside_amount, c.beside) << c.price << " with " << c.bottom_room;
  }
}

// Every price lies inside its own tile's border, right-aligned 2 px from it, on as few lines as it needs, beside the
// amount of a buyback place and never over it.
TEST(VendorPrices, EveryPriceReadsInsideItsOwnTile) {
  using Lines = std::vector<std::vector<std::string>>; // the texts of each line, top to bottom, left to right
  struct Case {
    const char* what;
    StockEntry stock;
    std::optional<BuybackEntry> buyback;
    Lines lines;
    std::optional<float> font_size; // none: smaller than 10 px
  };
  // Coins convert at 100 copper to the silver and 100 silver to the gold: 125'003 copper are 12g
  // 50s 3c, and 1'234'560'000 are 123456g with no remainder, so that one long piece cannot be
  // broken and has to shrink.
  const Case cases[] = {
      {"5c", StockEntry{"Bread", 5, true, {}}, std::nullopt, {{"5c"}}, 10.0F},
      {"1s 50c", StockEntry{"Bread", 150, true, {}}, std::nullopt, {{"1s 50c"}}, 10.0F},
      {"12g 50s 3c", StockEntry{"Bread", 125'003, true, {}}, std::nullopt, {{"12g"}, {"50s 3c"}}, 10.0F},
      {"20L+20S",
       StockEntry{"Bread", 0, true, {{"Log_01", 20}, {"Stone_01", 20}}},
       std::nullopt,
       {{"20L+"}, {"20S"}},
       10.0F},
      {"3L+2S+1B",
       StockEntry{"Bread", 0, true, {{"Log_01", 3}, {"Stone_01", 2}, {"Bread", 1}}},
       std::nullopt,
       {{"3L+"}, {"2S+"}, {"1B"}},
       10.0F},
      {"123456g, wider than a tile at 10 px",
       StockEntry{"Bread", 1'234'560'000, true, {}},
       std::nullopt,
       {{"123456g"}},
       std::nullopt},
      {"2c beside the amount 3", StockEntry{"Bread", 5, true, {}}, BuybackEntry{"Log_01", 3, 2}, {{"3", "2c"}}, 10.0F},
      {"1s 50c above the amount 12",
       StockEntry{"Bread", 5, true, {}},
       BuybackEntry{"Log_01", 12, 150},
       {{"1s 50c"}, {"12"}},
       10.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowsApp app;
    app.open_containers();
    auto& shop = app.res<VendorShop>();
    shop.stock = {c.stock};
    shop.buyback.clear();
    if (c.buyback) {
      shop.buyback = {*c.buyback};
      // The tab is set directly instead of pressing its button; together with the raised revision
      // this builds the sell tab in the updates that follow.
      app.res<VendorUi>().tab = 1;
    }
    ++shop.revision;
    app.update(3);
    // The stock and the buyback list hold one entry each at most, so a search that accepts the
    // first tile finds the right one.
    const auto tile = c.buyback ? app.find<BuybackSlot>([](const BuybackSlot&) { return true; })
                                : app.find<VendorItemButton>([](const VendorItemButton&) { return true; });
    ASSERT_TRUE(tile);
    const ui::Node& box = *app.world().get<ui::Node>(*tile);
    const glm::vec2 inner_min = box.global + glm::vec2(1.0F);                  // inside the 1 px border
    const glm::vec2 inner_max = box.global + box.size - glm::vec2(1.0F, 1.0F); // likewise
    auto texts = text_boxes_below(app.world(), *tile);
    ASSERT_FALSE(texts.empty());

    // Texts are grouped by their bottom edge because the amount is set larger than the price: on a
    // shared line their tops differ while their bottoms meet, and rounding absorbs fractions. The
    // map's ascending keys give the lines from top to bottom.
    std::map<float, std::vector<std::pair<float, std::string>>> by_line; // bottom edge -> (left edge, text)
    float rightmost = 0.0F;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto& [text, node] = texts[i];
      EXPECT_GE(node.global.x, inner_min.x) << text;
      EXPECT_GE(node.global.y, inner_min.y) << text;
      EXPECT_LE(node.global.x + node.size.x, inner_max.x + 0.01F) << text;
      EXPECT_LE(node.global.y + node.size.y, inner_max.y + 0.01F) << text;
      // Starting at the next index compares each pair once and keeps a text from being tested
      // against itself.
      for (std::size_t j = i + 1; j < texts.size(); ++j) {
        EXPECT_FALSE(overlap(node, texts[j].second)) << text << " over " << texts[j].first;
      }
      by_line[std::round(node.global.y + node.size.y)].emplace_back(node.global.x, text);
      rightmost = std::max(rightmost, node.global.x + node.size.x);
    }
    Lines got;
    for (auto& [bottom, line] : by_line) {
      // Pairs sort by their left edge first, which puts the texts of a line in reading order
      // whatever order they were built in.
      std::sort(line.begin(), line.end());
      got.emplace_back();
      for (const auto& [x, text] : line) {
        got.back().push_back(text);
      }
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_NEAR(rightmost, inner_max.x - 2.0F, 0.01F) << "the price ends 2 px inside the tile's border";
    for (const auto& [text, node] : texts) {
      const float size = font_of(app.world(), *tile, text);
      // The amount is recognised by its text alone. This is unambiguous because a price carries
      // its unit, as in "2c", while the amount is a bare number.
      if (c.buyback && text == std::to_string(c.buyback->amount)) {
        EXPECT_NEAR(node.global.x, inner_min.x + 2.0F, 0.01F) << "the amount 2 px from the left";
        EXPECT_EQ(size, 12.0F);
      } else if (c.font_size) {
        EXPECT_EQ(size, *c.font_size) << text;
      } else {
        EXPECT_LT(size, 10.0F) << text;
      }
    }
  }
}

// An item takes precedence over a fixed text, and the choice is made before the item is looked up:
// an unknown one gives no tooltip and does not fall back to the fixed text.
TEST(TooltipRules, FixedTextAndUnknownItems) {
  const TooltipText fixed{"T-Pose  (inspect armor fit)"};
  const TooltipItem unknown{"Nope", "Cost : 1c"};
  EXPECT_EQ(tooltip_for(&fixed, nullptr, false), std::optional<std::string>("T-Pose  (inspect armor fit)"));
  EXPECT_FALSE(tooltip_for(&fixed, &unknown, false)) << "an unknown item hides the fixed text too";
  EXPECT_FALSE(tooltip_for(nullptr, nullptr, true));
}

// One icon entity serves every held item: it is shown, hidden and given another image, not spawned
// anew. Comparing image ids tells whether an item's image was kept or replaced.
TEST_F(Tooltips, HeldIconFollowsThePointerAndLoadsOncePerItem) {
  const auto icons = app_.all_with<HeldItemVisual>();
  ASSERT_EQ(icons.size(), 1U);
  const Entity icon = icons.front();
  // Both helpers read the components afresh on each call, so they report the state after the
  // latest update.
  auto shown = [&] { return app_.world().get<ui::Style>(icon)->display == ui::Display::Flex; };
  auto image = [&] { return app_.world().get<ui::UiImage>(icon)->image.id(); };
  EXPECT_FALSE(shown());

  app_.hover(app_.inv_slot(0));
  app_.mouse(engine::MouseButton::Left, true);
  app_.update();
  EXPECT_TRUE(shown());
  const engine::AssetId log_icon = image();
  EXPECT_TRUE(log_icon.valid());
  const glm::vec2 pointer = app_.centre_of(*app_.inv_slot(0)) / kHudScale;
  // The icon sits 6 HUD pixels from the pointer, closer than the tooltip's 14.
  EXPECT_NEAR(app_.world().get<ui::Style>(icon)->left.value, pointer.x + 6.0F, 0.01F);
  app_.move_off_windows();
  app_.mouse(engine::MouseButton::Left, false);
  app_.update();
  EXPECT_FALSE(shown());

  app_.hover(app_.inv_slot(5)); // the same item again keeps its image
  app_.mouse(engine::MouseButton::Left, true);
  app_.update();
  // The item comes from another slot this time, so the image must depend on the item and not on
  // the slot it was picked up from.
  EXPECT_EQ(image(), log_icon);
  app_.move_off_windows();
  app_.mouse(engine::MouseButton::Left, false);

  app_.hover(app_.inv_slot(1)); // another item loads its own
  app_.mouse(engine::MouseButton::Left, true);
  app_.update();
  EXPECT_NE(image(), log_icon);
  app_.move_off_windows();
  app_.mouse(engine::MouseButton::Left, false);
}

} // namespace
} // namespace velkrin::client::testing
