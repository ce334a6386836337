// Window frames: opening and closing from the HUD flags, the distance rules, rebuilds when the shown data changes,
// dragging with remembered positions, and the close button.
#include "ui/hud/slots/contents.hpp"
#include "ui/hud/window_state.hpp"
#include "ui/hud/windows/corpse.hpp"
#include "ui/hud/windows/vendor.hpp"
#include "windows_fixture.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

namespace velkrin::client::testing {
namespace {

namespace ui = engine::ui;
using engine::Entity;

// Relies on the order of the children: the title bar is the first child of the frame and the title
// text the first child of the bar. Each missing level returns its own placeholder, so a failed
// comparison shows where the tree ended.
std::string title_of(WindowsApp& app, Entity frame) {
  const auto* children = app.world().get<engine::Children>(frame);
  if (children == nullptr || children->empty()) {
    return "<no title bar>";
  }
  const auto* bar = app.world().get<engine::Children>((*children)[0]);
  if (bar == nullptr || bar->empty()) {
    return "<empty title bar>";
  }
  const auto* text = app.world().get<ui::Text>((*bar)[0]);
  return text != nullptr ? text->text : "<no title text>";
}

// Walks the tree depth first with its own stack, the root included. The last child is taken first,
// so the result is not in reading order and suits only a search for a text.
std::vector<std::string> texts_under(WindowsApp& app, Entity root) {
  std::vector<std::string> out;
  std::vector<Entity> stack{root};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    if (const auto* t = app.world().get<ui::Text>(e)) {
      out.push_back(t->text);
    }
    if (const auto* c = app.world().get<engine::Children>(e)) {
      for (const Entity child : *c) {
        stack.push_back(child);
      }
    }
  }
  return out;
}

// A window that is not open is recorded as a failure and gives the null entity instead of
// dereferencing a missing frame.
Entity content_of(WindowsApp& app, WindowKind kind) {
  const auto frame = app.frame_of(kind);
  EXPECT_TRUE(frame);
  return frame ? app.world().get<GameWindow>(*frame)->content : Entity::null();
}

// Compares whole texts, not parts of them: "4" does not match a node that reads "45".
bool has_text(WindowsApp& app, WindowKind kind, std::string_view text) {
  for (const std::string& t : texts_under(app, content_of(app, kind))) {
    if (t == text) {
      return true;
    }
  }
  return false;
}

TEST(WindowSpecs, TitlesWidthsAndDefaultPlaces) {
  struct Case {
    WindowKind kind;
    std::string_view title;
    float width, left, top;
  };
  // Widths and places are in HUD pixels, before the UI scale. The dragging test below starts from
  // the 60, 60 of the inventory.
  const Case cases[] = {
      {WindowKind::Inventory, "Inventory", 260, 60, 60},      {WindowKind::Player, "Player", 340, 320, 60},
      {WindowKind::Vendor, "Vendor", 300, 620, 60},           {WindowKind::Admin, "Admin", 320, 320, 160},
      {WindowKind::TradeChest, "Trade Chest", 300, 620, 330}, {WindowKind::Corpse, "Corpse", 300, 900, 330},
      {WindowKind::HouseChest, "House Chest", 300, 900, 60},  {WindowKind::Tune, "Tune", 300, 960, 160},
  };
  for (const Case& c : cases) {
    const WindowSpec spec = window_spec(c.kind);
    EXPECT_EQ(spec.title, c.title);
    EXPECT_EQ(spec.width, c.width) << c.title;
    EXPECT_EQ(spec.left, c.left) << c.title;
    EXPECT_EQ(spec.top, c.top) << c.title;
  }
}

// The distance rules: strictly beyond the limit closes; a missing object or player closes some windows only.
TEST(AutoClose, DistanceRules) {
  WorldSnapshot snap;
  // The vendor stands at x 170, the corpse at 166 and the house at 150, all with z 500. Seen from
  // a player at x 160, they are 10, 6 and 10 away.
  snap.npcs["smith"] = NpcSnapshot{"smith", "Smith", 1, {170.0F, 500.0F}, 0.0F, true};
  CorpseSnapshot corpse;
  corpse.id = 7;
  corpse.position = {166.0F, 500.0F};
  snap.corpses[7] = corpse;
  snap.houses.push_back(HouseSnapshot{150, 500, HouseKind::House, HouseFacing::South, "alice", "Ann"});
  struct Case {
    std::string what;
    // No value stands for a missing local player, from whom no distance can be measured.
    std::optional<glm::vec2> player;
    bool vendor, corpse, house, trade;
  };
  // At x 160 everything stays open, since a distance equal to the limit is allowed. At 159.99 the
  // vendor is 10.01 and the corpse 6.01 away, so both close, while the house is nearer than
  // before. From 162.5, 496.5 the house is more than 12 away and closes. The snapshot holds no
  // trade chest, so its rule does not depend on one being there.
  const Case cases[] = {
      {"vendor, corpse and house at their limits", glm::vec2(160.0F, 500.0F), true, true, true, true},
      {"a step further west", glm::vec2(159.99F, 500.0F), false, false, true, true},
      {"no local player", std::nullopt, true, true, false, false},
      {"the trade chest at its limit, the house too far", glm::vec2(162.5F, 496.5F), true, true, false, true},
  };
  for (const Case& c : cases) {
    // Fresh flags for each case, because auto_close_windows() clears them in place.
    HudFlags f;
    f.vendor = "smith";
    f.corpse = 7;
    f.house_chest = Tile{150, 500};
    f.trade_chest = true;
    auto_close_windows(f, snap, c.player);
    EXPECT_EQ(f.vendor.has_value(), c.vendor) << c.what;
    EXPECT_EQ(f.corpse.has_value(), c.corpse) << c.what;
    EXPECT_EQ(f.house_chest.has_value(), c.house) << c.what;
    EXPECT_EQ(f.trade_chest, c.trade) << c.what;
  }
  // Gone from the snapshot: the vendor stays, the corpse and the house chest close.
  HudFlags f;
  // An id that is not among the NPCs of the snapshot.
  f.vendor = "someone else";
  f.corpse = 8;
  // One tile east of the only house. The player is within reach of it, so it is the missing house
  // that closes the window, not the distance.
  f.house_chest = Tile{151, 500};
  // Returns true here, where two of the three flags were cleared.
  EXPECT_TRUE(auto_close_windows(f, snap, glm::vec2(160.0F, 500.0F)));
  EXPECT_TRUE(f.vendor.has_value());
  EXPECT_FALSE(f.corpse.has_value());
  EXPECT_FALSE(f.house_chest.has_value());
}

TEST(GameWindows, FollowTheFlagsAndFillOnTheNextFrame) {
  WindowsApp app;
  auto& flags = app.res<HudFlags>();
  flags.inventory = true;
  flags.player = true;
  // The first frame creates the window with its title; the slots are there only after the second.
  // Tests that look at contents therefore run two frames after opening a window.
  app.update();
  const auto inventory = app.frame_of(WindowKind::Inventory);
  ASSERT_TRUE(inventory);
  EXPECT_EQ(title_of(app, *inventory), "Inventory");
  app.update();
  EXPECT_EQ(app.all_with<InvSlot>().size(), 15U);
  EXPECT_EQ(app.all_with<EquipSlotButton>().size(), 12U);

  // Frames carry what keeps clicks from the world and their own colour.
  EXPECT_NE(app.world().get<BlocksClicks>(*inventory), nullptr);
  EXPECT_NE(app.world().get<NoFx>(*inventory), nullptr);
  EXPECT_NE(app.world().get<GameEntity>(*inventory), nullptr);

  // Closing goes through the flag as well. The slots have to disappear together with their frame,
  // and the player window must not be affected.
  app.res<HudFlags>().inventory = false;
  app.update(2);
  EXPECT_FALSE(app.frame_of(WindowKind::Inventory));
  EXPECT_TRUE(app.all_with<InvSlot>().empty());
  EXPECT_TRUE(app.frame_of(WindowKind::Player));
}

TEST(GameWindows, VendorAndCorpseTitlesComeFromTheSnapshot) {
  WindowsApp app;
  auto& ws = app.res<WorldState>();
  // The vendor is 5 and the corpse 1 away from the player at 160, 500. Beyond 10 or 6 the distance
  // rules would clear the flags and there would be no frame to read.
  ws.snapshot.npcs["smith"] = NpcSnapshot{"smith", "Smith Bram", 1, {165.0F, 500.0F}, 0.0F, true};
  CorpseSnapshot corpse;
  corpse.id = 3;
  corpse.name = "Goblin";
  corpse.position = {161.0F, 500.0F};
  ws.snapshot.corpses[3] = corpse;
  app.res<HudFlags>().vendor = "smith";
  app.res<HudFlags>().corpse = 3;
  app.update();
  // One frame is enough, because the title is made with the frame. The name from the snapshot
  // replaces the general title of the window's spec.
  EXPECT_EQ(title_of(app, *app.frame_of(WindowKind::Vendor)), "Smith Bram");
  EXPECT_EQ(title_of(app, *app.frame_of(WindowKind::Corpse)), "Goblin");
}

TEST(GameWindows, RebuildWhenPlayerDataArrivesAndClearTheFlag) {
  WindowsApp app;
  app.res<HudFlags>().inventory = true;
  app.update(2);
  // Rebuilding creates new entities, so comparing the lists of slots shows whether a rebuild took
  // place.
  const std::vector<Entity> before = app.all_with<InvSlot>();
  app.update(2);
  EXPECT_EQ(app.all_with<InvSlot>(), before) << "nothing changed: nothing is rebuilt";

  auto& player = app.res<PlayerData>();
  player.inventory = inventory_of({stack("Log_01", 4)});
  player.coins = 12'345;
  // This flag is what announces new player data to the windows. The rebuild clears it, so the data
  // is not built again on every frame.
  player.dirty = true;
  app.update();
  EXPECT_FALSE(app.res<PlayerData>().dirty);
  const auto slot0 = app.inv_slot(0);
  ASSERT_TRUE(slot0);
  // None of the old slots may be found again: slot 0 has to be a new entity, not an old one with
  // its text changed.
  EXPECT_EQ(std::find(before.begin(), before.end(), *slot0), before.end());
  const auto* tip = app.world().get<TooltipItem>(*slot0);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->name, "Log_01");
  // 12,345 coins are shown in steps of a hundred: 1 x 10,000, 23 x 100 and 45. The "4" is the
  // amount on the log stack.
  for (const char* count : {"1", "23", "45", "4"}) {
    EXPECT_TRUE(has_text(app, WindowKind::Inventory, count)) << count;
  }
}

TEST(GameWindows, DirtyFlagStaysWhileNoWindowIsOpen) {
  WindowsApp app;
  app.res<PlayerData>().dirty = true;
  app.update(2);
  // Only a rebuild uses the flag up. With no window to rebuild, the news of changed data has to
  // remain.
  EXPECT_TRUE(app.res<PlayerData>().dirty);
}

TEST(GameWindows, PlayerWindowFollowsHealthAndStats) {
  WindowsApp app;
  auto& player = app.res<PlayerData>();
  player.stats.max_health = 100;
  player.stats.base_damage = 3;
  player.stats.dice = {{1, 4}};
  player.stats.dps = 4.0F;
  player.stats.armor = 2;
  // The current health is read from the character in the snapshot, while damage, dice, DPS and
  // armor come from the player's stats.
  app.place_player({160.0F, 500.0F}, 75, 100);
  app.res<HudFlags>().player = true;
  app.update(2);
  // The dice pair {1, 4} is written as 1d4 after the base damage of 3, and DPS is shown with one
  // decimal.
  EXPECT_TRUE(has_text(app, WindowKind::Player, "HP: 75 / 100   Attack: 3 + 1d4   DPS: 4.0   Armor: 2"));
  // Changes only the snapshot and runs two frames itself, so the new health has to reach the text
  // without a change to the player data.
  app.place_player({160.0F, 500.0F}, 60, 100);
  EXPECT_TRUE(has_text(app, WindowKind::Player, "HP: 60 / 100   Attack: 3 + 1d4   DPS: 4.0   Armor: 2"));
}

TEST(GameWindows, ContainerRevisionsRebuildTheirWindows) {
  WindowsApp app;
  CorpseSnapshot corpse;
  corpse.id = 5;
  corpse.position = {161.0F, 500.0F};
  app.res<WorldState>().snapshot.corpses[5] = corpse;
  auto& loot = app.res<CorpseLootState>();
  // The loot has to carry the same id as the open corpse window.
  loot.corpse_id = 5;
  loot.items = {stack("Log_01", 1), stack("Stone_01", 2), stack("Bread", 1)};
  loot.revision = 1;
  app.res<HudFlags>().corpse = 5;
  app.update(2);
  EXPECT_EQ(app.all_with<CorpseSlot>().size(), 3U);
  EXPECT_TRUE(has_text(app, WindowKind::Corpse, "click an item to take it"));

  // The items go and 250 coins arrive, shown as 2 x 100 and 50. The raised revision is what tells
  // the window that its contents are out of date.
  loot.items.clear();
  loot.coins = 250;
  ++loot.revision;
  app.update();
  EXPECT_TRUE(app.all_with<CorpseSlot>().empty());
  EXPECT_TRUE(has_text(app, WindowKind::Corpse, "Empty."));
  EXPECT_TRUE(has_text(app, WindowKind::Corpse, "Looted 2s 50c to your purse."));
  // The revision that was built is remembered; as long as both numbers agree, the window has no
  // reason to rebuild.
  EXPECT_EQ(app.res<VendorUi>().built_corpse_rev, loot.revision);
}

TEST(GameWindows, VendorShowsLoadingUntilItsStockArrives) {
  WindowsApp app;
  app.res<WorldState>().snapshot.npcs["smith"] = NpcSnapshot{"smith", "Smith", 1, {165.0F, 500.0F}, 0.0F, true};
  auto& shop = app.res<VendorShop>();
  // The shop still holds another vendor's stock while the window of "smith" is open. That stock
  // must not be shown under the wrong name, so the window says it is loading.
  shop.npc_id = "baker";
  shop.stock = {StockEntry{"Bread", 5, true, {}}};
  shop.revision = 4;
  app.res<HudFlags>().vendor = "smith";
  app.update(2);
  EXPECT_TRUE(has_text(app, WindowKind::Vendor, "Loading\xE2\x80\xA6"));
  EXPECT_TRUE(app.all_with<VendorItemButton>().empty());

  // The id now fits the open window and the revision goes from 4 to 5, the number expected below
  // as the one last built.
  shop.npc_id = "smith";
  ++shop.revision;
  app.update();
  EXPECT_EQ(app.all_with<VendorItemButton>().size(), 1U);
  const VendorUi& built = app.res<VendorUi>();
  EXPECT_EQ(built.built_stock_rev, 5U);
  EXPECT_EQ(built.built_vendor, std::optional<std::string>("smith"));
  EXPECT_EQ(built.built_tab, 0);
}

TEST(GameWindows, TradeChestRebuildsWhenItsContentsChange) {
  WindowsApp app;
  app.place_player({162.0F, 500.0F});
  app.res<HudFlags>().trade_chest = true;
  app.update(2);
  // The window stays open without a chest in the snapshot, only without slots.
  EXPECT_TRUE(app.all_with<ChestSlot>().empty()) << "no chest in the snapshot yet";

  ChestSnapshot chest;
  chest.position = {162.5F, 502.5F};
  chest.items = inventory_of({stack("Log_01", 3)});
  // No revision is raised for the trade chest. The window notices the change by its contents, and
  // the padding in inventory_of() makes one stack into 15 slots.
  app.res<WorldState>().snapshot.chest = chest;
  app.update();
  EXPECT_EQ(app.all_with<ChestSlot>().size(), 15U);
  const std::vector<Entity> before = app.all_with<ChestSlot>();
  app.update();
  EXPECT_EQ(app.all_with<ChestSlot>(), before);

  // A change to the coins alone, with the same items, also has to cause a rebuild.
  app.res<WorldState>().snapshot.chest->coins = 10;
  app.update();
  EXPECT_NE(app.all_with<ChestSlot>(), before);
  EXPECT_TRUE(has_text(app, WindowKind::TradeChest, "10"));
}

TEST(GameWindows, WalkingAwayClosesTheTradeChest) {
  WindowsApp app;
  app.place_player({162.0F, 500.0F});
  app.res<HudFlags>().trade_chest = true;
  app.update();
  EXPECT_TRUE(app.frame_of(WindowKind::TradeChest));
  // About 12 from where the player stood. place_player() runs two frames, enough to clear the flag
  // and remove the frame.
  app.place_player({150.0F, 500.0F});
  EXPECT_FALSE(app.res<HudFlags>().trade_chest);
  EXPECT_FALSE(app.frame_of(WindowKind::TradeChest));
}

TEST(GameWindows, CloseButtonClearsOnlyItsFlag) {
  WindowsApp app;
  app.res<HudFlags>().inventory = true;
  app.res<HudFlags>().admin = true;
  app.update();
  const auto close =
      app.find<WindowCloseButton>([](const WindowCloseButton& b) { return b.kind == WindowKind::Inventory; });
  // The button is pressed through its interaction state. press() runs two frames, so both the flag
  // and the frame are gone afterwards.
  app.press(close);
  EXPECT_FALSE(app.res<HudFlags>().inventory);
  EXPECT_FALSE(app.frame_of(WindowKind::Inventory));

  // The same rule on plain flags without a client: only the flag of the named window is cleared.
  HudFlags flags;
  flags.admin = true;
  flags.tune = true;
  close_window_flag(flags, WindowKind::Admin);
  EXPECT_FALSE(flags.admin);
  EXPECT_TRUE(flags.tune);
}

TEST(GameWindows, DraggingMovesTheFrameAndTheSpotIsRemembered) {
  WindowsApp app;
  app.res<HudFlags>().inventory = true;
  app.update(2);
  const auto frame = app.frame_of(WindowKind::Inventory);
  ASSERT_TRUE(frame);
  const Entity bar = (*app.world().get<engine::Children>(*frame))[0];
  const float scale = app.world().resource<ui::UiScale>().value;
  ASSERT_FLOAT_EQ(scale, kHudScale);

  // Grab the bar 20 HUD pixels right of the frame's corner, move 100 right and 50 down.
  const glm::vec2 grab_hud(60.0F + 20.0F, 60.0F + 10.0F);
  // The pointer works in physical pixels and the frame's style in HUD pixels, so each HUD position
  // is multiplied by the scale.
  app.move_to(grab_hud * scale);
  app.mouse(engine::MouseButton::Left, true);
  app.update();
  app.move_to((grab_hud + glm::vec2(100.0F, 50.0F)) * scale);
  const auto& style = *app.world().get<ui::Style>(*frame);
  // 60 + 100 and 60 + 50. The frame moves by the distance the pointer covered and does not jump to
  // the pointer, so the grab point 20, 10 inside the bar does not show in the result.
  EXPECT_NEAR(style.left.value, 160.0F, 0.01F);
  EXPECT_NEAR(style.top.value, 110.0F, 0.01F);
  app.mouse(engine::MouseButton::Left, false);
  EXPECT_FALSE(app.res<Dragging>().active);
  (void)bar;

  // Released outside the game window: the drag ends only once the pointer is back, and the frame stays put.
  app.move_to((grab_hud + glm::vec2(100.0F, 50.0F)) * scale);
  // The frame is now at 160, 110 and the pointer at 180, 120, so the press again lands 20, 10
  // inside the title bar.
  app.mouse(engine::MouseButton::Left, true);
  app.update();
  ASSERT_TRUE(app.res<Dragging>().active);
  // A negative x puts the pointer outside the game window before the button is released.
  app.move_to({-30.0F, 200.0F});
  app.mouse(engine::MouseButton::Left, false);
  EXPECT_TRUE(app.res<Dragging>().active);
  // The return ends the drag before it can move the frame: the new pointer position must not
  // become a last step of it.
  app.move_to({900.0F, 600.0F});
  EXPECT_FALSE(app.res<Dragging>().active);
  const auto& stayed = *app.world().get<ui::Style>(*frame);
  EXPECT_NEAR(stayed.left.value, 160.0F, 0.01F);
  EXPECT_NEAR(stayed.top.value, 110.0F, 0.01F);

  app.res<HudFlags>().inventory = false;
  app.update();
  app.res<HudFlags>().inventory = true;
  app.update();
  // The reopened window is a new entity, so its style is read again. It has to start at 160, 110
  // instead of the default 60, 60.
  const auto reopened = app.frame_of(WindowKind::Inventory);
  ASSERT_TRUE(reopened);
  const auto& again = *app.world().get<ui::Style>(*reopened);
  EXPECT_NEAR(again.left.value, 160.0F, 0.01F);
  EXPECT_NEAR(again.top.value, 110.0F, 0.01F);
}

TEST(GameWindows, LeavingAndReenteringTheGameKeepsPositionsAndClosesWindows) {
  WindowsApp app;
  // Stored directly, without a drag, and different from the player window's default left of 320.
  app.res<WindowPositions>().by_kind[WindowKind::Player] = {5.0F, 7.0F};
  app.res<HudFlags>().player = true;
  app.update();
  ASSERT_TRUE(app.frame_of(WindowKind::Player));
  // Leaving the game state has to remove the frame although its flag was set when the state
  // changed.
  app.res<engine::NextState<AppState>>().set(AppState::Characters);
  app.update();
  EXPECT_FALSE(app.frame_of(WindowKind::Player));
  app.res<engine::NextState<AppState>>().set(AppState::Game);
  app.update();
  // Set again after the return, since leaving the game closes the windows; the stored position has
  // to outlast that.
  app.res<HudFlags>().player = true;
  app.update();
  const auto frame = app.frame_of(WindowKind::Player);
  ASSERT_TRUE(frame);
  EXPECT_EQ(app.world().get<ui::Style>(*frame)->left, ui::Val::px(5.0F));
}

} // namespace
} // namespace velkrin::client::testing
