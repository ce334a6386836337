// The HUD's keys and clicks: world clicks that open vendors, corpses, house chests and the trade chest; the hot
// keys and Escape's order; the pointer-over flag; the keyboard capture; the T-pose button; the chest hash.
#include "ui/hud/house.hpp"
#include "ui/hud/hud_fixture.hpp"
#include "ui/hud/pause.hpp"
#include "ui/hud/windows/windows.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
namespace ui = engine::ui;
using testing::HudApp;

// Three houses ten tiles apart cover the owner cases: "ALICE" differs from the account "alice"
// only in letter case, the chapel is the account's own but of another kind, and the third belongs
// to Bob. No house stands at tx 130, which one case below relies on.
WorldSnapshot houses_snapshot() {
  WorldSnapshot s;
  s.houses = {
      HouseSnapshot{.tx = 100, .ty = 200, .kind = HouseKind::House, .owner = "ALICE", .placed_by = "Hero"},
      HouseSnapshot{.tx = 110, .ty = 200, .kind = HouseKind::Chapel, .owner = "alice", .placed_by = "Hero"},
      HouseSnapshot{.tx = 120, .ty = 200, .kind = HouseKind::House, .owner = "bob", .placed_by = "Bob"},
  };
  return s;
}

// Calls world_click directly, without an app, so each distance can be set exactly at a limit or
// just past it.
TEST(WorldClick, OpensWhatIsWithinReach) {
  Session session;
  session.account = "alice";
  const WorldSnapshot snapshot = houses_snapshot();
  struct Case {
    const char* what;
    EntityId picked;
    GroundPos at;
    // The own character's position. Without one there is nothing to measure from, so a click sends
    // nothing even on a vendor one unit away from the origin.
    std::optional<GroundPos> local;
    std::optional<ClientMessage> sent;
  };
  // The limits are inclusive: 10 for a vendor, 6 for a corpse, 8 for a house chest. The house is
  // measured from its tile and not from the clicked point: with the character at (100, 192), tile
  // (100, 200) is exactly 8 away and opens, although the click at (101, 201) is about 9.06 away.
  // At 191.9 the tile is 8.1 away and the click is refused.
  const Case cases[] = {
      {"NPC at exactly 10", {EntityId::Npc{"smith"}}, {10, 0}, GroundPos{0, 0}, cm::OpenVendor{"smith"}},
      {"NPC at 10.01", {EntityId::Npc{"smith"}}, {10.01F, 0}, GroundPos{0, 0}, std::nullopt},
      {"no own entity", {EntityId::Npc{"smith"}}, {1, 0}, std::nullopt, std::nullopt},
      {"corpse at 6", {EntityId::Corpse{9}}, {0, 6}, GroundPos{0, 0}, cm::LootCorpse{9}},
      {"corpse at 6.5", {EntityId::Corpse{9}}, {0, 6.5F}, GroundPos{0, 0}, std::nullopt},
      {"own house, owner in other case",
       {EntityId::House{100, 200}},
       {101, 201},
       GroundPos{100, 192},
       cm::OpenHouseChest{100, 200}},
      {"own house past 8 from its tile", {EntityId::House{100, 200}}, {100, 200}, GroundPos{100, 191.9F}, std::nullopt},
      {"own chapel", {EntityId::House{110, 200}}, {110, 200}, GroundPos{110, 199}, std::nullopt},
      {"another's house", {EntityId::House{120, 200}}, {120, 200}, GroundPos{120, 199}, std::nullopt},
      {"a house not in the snapshot", {EntityId::House{130, 200}}, {130, 200}, GroundPos{130, 199}, std::nullopt},
      {"a mob", {EntityId::Mob{3}}, {1, 1}, GroundPos{0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Fresh flags per case, because a vendor that is already open suppresses the message and an
    // earlier case would spoil a later one.
    HudFlags flags;
    VendorUi vendor_ui;
    // Starts on another tab than Buy, so that the reset to 0 can be seen.
    vendor_ui.tab = 1;
    EXPECT_EQ(world_click(c.picked, c.at, c.local, session, snapshot, flags, vendor_ui), c.sent) << c.what;
    // A vendor click also changes client state at once: it records the vendor and resets the tab
    // without waiting for an answer.
    if (c.sent && std::holds_alternative<cm::OpenVendor>(*c.sent)) {
      EXPECT_EQ(flags.vendor, "smith") << c.what;
      EXPECT_EQ(vendor_ui.tab, 0) << c.what << ": the tab goes back to Buy";
    }
  }
}

// One set of flags runs through the whole test, so each click meets what the earlier ones left
// behind.
TEST(WorldClick, SameVendorOrOpenHouseChestSendsNothingButCorpsesAskAgain) {
  Session session;
  session.account = "alice";
  const WorldSnapshot snapshot = houses_snapshot();
  HudFlags flags;
  VendorUi vendor_ui;
  // As if a vendor, a house chest and a corpse had been opened before the first click.
  flags.vendor = "smith";
  flags.house_chest = Tile{100, 200};
  flags.corpse = 9;
  EXPECT_EQ(world_click({EntityId::Npc{"smith"}}, {1, 0}, GroundPos{0, 0}, session, snapshot, flags, vendor_ui),
            std::nullopt);
  // Another vendor replaces the open one directly; the first need not be closed before.
  EXPECT_EQ(world_click({EntityId::Npc{"baker"}}, {1, 0}, GroundPos{0, 0}, session, snapshot, flags, vendor_ui),
            ClientMessage{cm::OpenVendor{"baker"}});
  EXPECT_EQ(flags.vendor, "baker");
  // The character stands one tile from the house, well within 8, so the missing message comes from
  // the chest being open and not from the distance.
  EXPECT_EQ(
      world_click({EntityId::House{100, 200}}, {100, 200}, GroundPos{100, 199}, session, snapshot, flags, vendor_ui),
      std::nullopt);
  // Corpse 9 is already the open one, yet the request goes out again, unlike for a vendor or a
  // house chest.
  EXPECT_EQ(world_click({EntityId::Corpse{9}}, {0, 1}, GroundPos{0, 0}, session, snapshot, flags, vendor_ui),
            ClientMessage{cm::LootCorpse{9}});
  EXPECT_FALSE(flags.trade_chest);
  // The trade chest needs no message: the click returns nothing and only raises the local flag.
  EXPECT_EQ(world_click({EntityId::Chest{}}, {6, 0}, GroundPos{0, 0}, session, snapshot, flags, vendor_ui),
            std::nullopt);
  EXPECT_TRUE(flags.trade_chest) << "the trade chest opens at once, at exactly 6";
}

TEST(HotKeys, EscapeClosesOneThingAtATimeInOrder) {
  HudFlags flags;
  // Together with the lines below this opens eleven things: seven boolean flags, the vendor, the
  // corpse, the house chest and the character view. Twelve presses then close the eleven and clear
  // the target.
  flags.demolish_confirm = flags.pw_change = flags.trade_chest = flags.inventory = flags.player = true;
  flags.admin = flags.tune = true;
  flags.vendor = "smith";
  flags.corpse = 2;
  flags.house_chest = Tile{1, 2};
  CharView view;
  view.active = true;
  CurrentTarget target{TargetType::Mob, "7"};
  // The fields of HotKeys count presses within one frame, so this is a single tap of Escape.
  const HotKeys escape{.escape = 1};
  std::vector<std::string> closed;
  for (int i = 0; i < 12; ++i) {
    // A copy from before the press shows what it closed. The chain below notes one change per
    // press, so a press that closed two things would leave the list short and fail the comparison
    // with the expected order.
    const HudFlags before = flags;
    // The character view lives outside HudFlags and needs its own copy.
    const bool view_before = view.active;
    const auto sent = hot_keys_pressed(escape, false, flags, target, view);
    // Closing a window is a local matter and sends nothing. At i = 11 the target is cleared, which
    // the server has to be told.
    EXPECT_EQ(sent.empty(), i < 11) << "only the last Escape meets nothing open and clears the target";
    if (view_before && !view.active) {
      closed.emplace_back("view");
    } else if (before.demolish_confirm != flags.demolish_confirm) {
      closed.emplace_back("demolish");
    } else if (before.pw_change != flags.pw_change) {
      closed.emplace_back("password");
    } else if (before.vendor != flags.vendor) {
      closed.emplace_back("vendor");
    } else if (before.corpse != flags.corpse) {
      closed.emplace_back("corpse");
    } else if (before.house_chest != flags.house_chest) {
      closed.emplace_back("house chest");
    } else if (before.trade_chest != flags.trade_chest) {
      closed.emplace_back("trade chest");
    } else if (before.inventory != flags.inventory) {
      closed.emplace_back("inventory");
    } else if (before.player != flags.player) {
      closed.emplace_back("player");
    } else if (before.admin != flags.admin) {
      closed.emplace_back("admin");
    } else if (before.tune != flags.tune) {
      closed.emplace_back("tune");
    }
  }
  // This is the order of precedence in which Escape looks for something to close. A new window
  // that Escape should close needs its place here, its flag set above and a branch in the chain.
  const std::vector<std::string> order = {"view",        "demolish",  "password", "vendor", "corpse", "house chest",
                                          "trade chest", "inventory", "player",   "admin",  "tune"};
  EXPECT_EQ(closed, order);
  EXPECT_FALSE(flags.paused) << "the twelfth Escape met a target, not the pause menu";
  EXPECT_EQ(target.target_type, TargetType::None);
}

TEST(HotKeys, EscapeClearsTheTargetBeforeItTogglesThePauseMenu) {
  HudFlags flags;
  // Starts with the pause menu open to show that even then the target goes first.
  flags.paused = true;
  CharView view;
  CurrentTarget target{TargetType::Mob, "7"};
  const HotKeys escape{.escape = 1};
  // Clearing the target is an ordinary SetTarget with type None and an empty id.
  const std::vector<ClientMessage> clear_target = {cm::SetTarget{TargetType::None, "", false}};
  // The target is passed by reference and cleared in the call itself, so the next press, with the
  // same variable, finds none and toggles the menu.
  EXPECT_EQ(hot_keys_pressed(escape, false, flags, target, view), clear_target);
  EXPECT_TRUE(flags.paused);
  EXPECT_TRUE(hot_keys_pressed(escape, false, flags, target, view).empty());
  EXPECT_FALSE(flags.paused);
  // Opens the menu again, so that a toggle during placement would show as a change to false.
  hot_keys_pressed(escape, false, flags, target, view);
  EXPECT_TRUE(flags.paused);
  hot_keys_pressed(escape, true, flags, target, view);
  EXPECT_TRUE(flags.paused) << "during house placement Escape belongs to placement";
}

TEST(HotKeys, SeveralKeysInOneFrameAllAct) {
  HudFlags flags;
  CharView view;
  CurrentTarget target;
  const HotKeys keys{.q = 1, .i = 1, .e = 1, .one = 1, .escape = 1};
  const auto sent = hot_keys_pressed(keys, false, flags, target, view);
  EXPECT_EQ(sent, std::vector<ClientMessage>{cm::AutoAttack{}});
  EXPECT_TRUE(flags.inventory);
  EXPECT_TRUE(flags.player);
  EXPECT_FALSE(view.active) << "Q entered the character view and Escape, acting last, left it";
  EXPECT_FALSE(flags.paused);
}

// The same keys as above, now through the running app, from the key press to the message that is
// sent.
TEST(HudInput, KeysAndCircleButtonsInTheGame) {
  HudApp hud;
  hud.press(engine::KeyCode::KeyI);
  EXPECT_TRUE(hud.res<HudFlags>().inventory);
  hud.press(engine::KeyCode::KeyE);
  EXPECT_TRUE(hud.res<HudFlags>().player);
  // The 1 of the number row attacks, the one on the number pad does not: the two presses together
  // give the single AutoAttack expected below.
  hud.press(engine::KeyCode::Digit1);
  hud.press(engine::KeyCode::Numpad1);
  hud.press(engine::KeyCode::Escape); // closes the inventory
  EXPECT_FALSE(hud.res<HudFlags>().inventory);
  EXPECT_EQ(hud.sent(), std::vector<ClientMessage>{cm::AutoAttack{}});

  // The circle buttons toggle like their keys. Escape left the inventory closed and the player
  // window open, so one click on each button swaps the two.
  for (engine::Entity button : hud.all_with<CircleButton>()) {
    hud.click(button);
  }
  EXPECT_TRUE(hud.res<HudFlags>().inventory);
  EXPECT_FALSE(hud.res<HudFlags>().player);

  // Holding a key does not repeat.
  hud.res<engine::ButtonInput<engine::KeyCode>>().press(engine::KeyCode::KeyI);
  hud.update(3);
  EXPECT_FALSE(hud.res<HudFlags>().inventory);
}

// At a low frame rate a frame may hold several presses of one hot key, each a whole tap: every one of them acts.
TEST(HudInput, EveryPressOfASlowFrameActs) {
  struct Case {
    const char* what;
    engine::KeyCode key;
    // Presses that arrive within one frame.
    int taps;
    bool inventory_open, player_open; // before
    std::size_t attacks;
    bool inventory, player, view; // after
  };
  const Case cases[] = {
      {"three taps of 1", engine::KeyCode::Digit1, 3, false, false, 3, false, false, false},
      {"two taps of I", engine::KeyCode::KeyI, 2, false, false, 0, false, false, false},
      {"three taps of I", engine::KeyCode::KeyI, 3, false, false, 0, true, false, false},
      {"two taps of Escape close two windows", engine::KeyCode::Escape, 2, true, true, 0, false, false, false},
      {"one tap of Escape closes one", engine::KeyCode::Escape, 1, true, true, 0, false, true, false},
      {"two taps of Q enter and leave the character view", engine::KeyCode::KeyQ, 2, false, false, 0, false, false,
       false},
      {"three taps of Q", engine::KeyCode::KeyQ, 3, false, false, 0, false, false, true},
  };
  for (const Case& c : cases) {
    HudApp hud;
    hud.res<HudFlags>().inventory = c.inventory_open;
    hud.res<HudFlags>().player = c.player_open;
    hud.update();
    // The key events pile up with no update between them, so the one update after the loop meets
    // all the taps in a single frame.
    for (int i = 0; i < c.taps; ++i) {
      hud.key_event(c.key, {engine::NamedKey::Character, {}});
    }
    hud.update();
    EXPECT_EQ(hud.res<HudFlags>().inventory, c.inventory) << c.what;
    EXPECT_EQ(hud.res<HudFlags>().player, c.player) << c.what;
    EXPECT_EQ(hud.res<CharView>().active, c.view) << c.what;
    // Builds a list of c.attacks equal messages. With 0 it is empty, so those cases also check
    // that nothing was sent.
    EXPECT_EQ(hud.sent(), std::vector<ClientMessage>(c.attacks, cm::AutoAttack{})) << c.what;
  }
}

TEST(HudInput, TypingSilencesTheHotKeysButNotButtonsOrWorldClicks) {
  HudApp hud;
  hud.enter_key();
  hud.update();
  // Without the open chat the checks below would say nothing about typing, so the test stops here
  // if it fails.
  ASSERT_TRUE(hud.res<HudFlags>().chat_open);
  hud.press(engine::KeyCode::KeyI);
  hud.press(engine::KeyCode::Digit1);
  hud.press(engine::KeyCode::Escape);
  EXPECT_FALSE(hud.res<HudFlags>().inventory);
  // The first circle button is the inventory's. Its click acts although the chat still has the
  // keyboard.
  hud.click(hud.all_with<CircleButton>().front());
  EXPECT_TRUE(hud.res<HudFlags>().inventory);
  EXPECT_TRUE(hud.sent().empty());
}

TEST(HudInput, WorldClicksMeasureFromTheOwnCharacter) {
  HudApp hud;
  WorldSnapshot s;
  // The character stands at (150, 150) and the vendor at (150, 158), 8 units apart and within the
  // reach of 10. From the world's origin the vendor is about 218 away, so the click succeeds only
  // when it is measured from the character.
  s.characters[hud.own_key()] = testing::character(hud.own_key(), "Hero", 3, 150, 150);
  NpcSnapshot smith;
  smith.id = "smith";
  smith.name = "Smith";
  smith.position = {150, 158};
  s.npcs["smith"] = smith;
  hud.store(s);
  ASSERT_TRUE(hud.app().world().resource<WorldState>().received);
  hud.update(2); // the world's sync gives the character its entity
  hud.pick({EntityId::Npc{"smith"}}, 150, 158);
  EXPECT_EQ(hud.res<HudFlags>().vendor, "smith");
  // The vendor is already open, so this second pick adds no message to the one expected below.
  hud.pick({EntityId::Npc{"smith"}}, 150, 158);
  EXPECT_EQ(hud.sent(), std::vector<ClientMessage>{cm::OpenVendor{"smith"}});
}

TEST(UiHover, BlockingNodesUnderThePointerSetTheFlag) {
  HudApp hud;
  EXPECT_FALSE(hud.res<UiHovered>().value);
  const engine::Entity chat_box = hud.one<ChatBox>();
  hud.hover(chat_box);
  EXPECT_TRUE(hud.res<UiHovered>().value);
  // The interaction goes from Hovered to Pressed while the pointer stays where it is, and the flag
  // has to hold through the change, or the press would count as one on the world.
  hud.set_interaction(chat_box, ui::Interaction::Pressed);
  hud.update();
  EXPECT_TRUE(hud.res<UiHovered>().value);
  // With the pointer away, a whole press and release must not leave the flag up, even though the
  // chat box was pressed last.
  hud.hover(std::nullopt);
  hud.res<engine::ButtonInput<engine::MouseButton>>().press(engine::MouseButton::Left);
  hud.update();
  hud.res<engine::ButtonInput<engine::MouseButton>>().release(engine::MouseButton::Left);
  hud.update(2);
  EXPECT_FALSE(hud.res<UiHovered>().value);
}

// A full-screen overlay keeps clicks from the world over its buttons and over the dimmed area around them.
TEST(UiHover, FullScreenOverlaysSetTheFlagEverywhere) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*open)(HudFlags&);
  };
  const Case cases[] = {
      {"pause menu", [](HudFlags& f) { f.paused = true; }},
      {"demolish confirmation", [](HudFlags& f) { f.demolish_confirm = true; }},
  };
  for (const Case& c : cases) {
    HudApp hud;
    c.open(hud.res<HudFlags>());
    hud.update(2);
    // One overlay is open per case, so one of the two queries finds nothing and the front of the
    // list is the open overlay's first button.
    std::vector<engine::Entity> buttons = hud.all_with<PauseAction>();
    for (const engine::Entity b : hud.all_with<DemolishAction>()) {
      buttons.push_back(b);
    }
    ASSERT_FALSE(buttons.empty()) << c.what;
    hud.hover(buttons.front());
    hud.update();
    EXPECT_EQ(*hud.world().get<ui::Interaction>(buttons.front()), ui::Interaction::Hovered) << c.what;
    EXPECT_TRUE(hud.res<UiHovered>().value) << c.what << ", over a button";
    // The overlay is still up here, but the flag drops: it follows the pointer and not the mere
    // presence of an overlay.
    hud.hover(std::nullopt);
    EXPECT_FALSE(hud.res<UiHovered>().value) << c.what << ", pointer outside the window";
    hud.hover_at(buttons.front(), {0.5F, -3.0F}); // the dimmed area above the first button
    // The button itself is not hovered, so the flag raised here comes from the overlay behind it.
    EXPECT_EQ(*hud.world().get<ui::Interaction>(buttons.front()), ui::Interaction::None) << c.what;
    EXPECT_TRUE(hud.res<UiHovered>().value) << c.what << ", over the dimmed area";
  }
}

// Scrolling the open chat or the player window must not also zoom or orbit the camera behind it.
TEST(UiHover, TheWheelOverTheHudLeavesTheCamera) {
  enum class Under { ChatBox, PlayerWindow, Nothing };
  struct Case {
    const char* what;
    Under under;
    bool character_view;
    bool camera_moves;
  };
  const Case cases[] = {
      {"the open chat", Under::ChatBox, false, false},
      {"no HUD node", Under::Nothing, false, true},
      {"the player window in the character view", Under::PlayerWindow, true, false},
      {"no HUD node in the character view", Under::Nothing, true, true},
  };
  for (const Case& c : cases) {
    HudApp hud;
    hud.enter_key(); // the chat open, so that it takes the wheel itself
    // The player window is open in each case, so the cases differ only in the view and in where
    // the pointer is.
    hud.res<HudFlags>().player = true;
    if (c.character_view) {
      hud.res<CharView>().enter();
    }
    hud.update(3);
    if (c.under == Under::ChatBox) {
      hud.hover(hud.one<ChatBox>());
    } else if (c.under == Under::PlayerWindow) {
      hud.hover(hud.one<GameWindow>());
    } else {
      hud.hover(std::nullopt);
    }
    // The flag has to match the pointer's place before the wheel turns, or the result would not
    // show what kept the camera still.
    ASSERT_EQ(hud.res<UiHovered>().value, c.under != Under::Nothing) << c.what;
    // The wheel can act on the zoom or on the character view's distance. Both are noted, and a
    // change in either counts as camera movement.
    const float zoom = hud.res<CameraZoom>().value;
    const float dist = hud.res<CharView>().dist;
    engine::write_input_event(hud.world(), engine::MouseWheel{{0.0F, 1.0F}});
    hud.update();
    // Exact comparison is right here: a value that nobody writes stays identical, and a tolerance
    // could hide a small step.
    const bool moved = hud.res<CameraZoom>().value != zoom || hud.res<CharView>().dist != dist;
    EXPECT_EQ(moved, c.camera_moves) << c.what;
  }
}

TEST(KeyboardCapture, FollowsTheFocusedFieldAndTheChat) {
  HudApp hud;
  const engine::Entity bar = hud.one<ChatBar>();
  // A text field with no tie to the chat stands for the fields of other windows.
  const engine::Entity other = hud.world().spawn(ui::Style{}, TextField{.max_len = 10});
  struct Case {
    const char* what;
    std::optional<engine::Entity> focus;
    bool chat_open;
    bool captured;
  };
  // A focused text field captures the keyboard, with one exception: the chat bar does so only
  // while the chat is open. The chat box may hold the focus but is not a text field, so it
  // captures nothing.
  const Case cases[] = {
      {"no focus", std::nullopt, false, false},
      {"another field", other, false, true},
      {"chat bar, chat closed", bar, false, false},
      {"chat bar, chat open", bar, true, true},
      {"not a text field", hud.one<ChatBox>(), false, false},
  };
  for (const Case& c : cases) {
    hud.res<TextFocus>().entity = c.focus;
    hud.res<HudFlags>().chat_open = c.chat_open;
    // The cases share one app, so the value starts as the opposite of what is expected. A result
    // left over from an earlier case, or an update that writes nothing, then fails.
    hud.res<KeyboardCaptured>().value = !c.captured;
    hud.update();
    EXPECT_EQ(hud.res<KeyboardCaptured>().value, c.captured) << c.what;
  }
}

TEST(CharViewTposeButton, TogglesAndFollowsTheView) {
  HudApp hud;
  hud.press(engine::KeyCode::KeyQ);
  ASSERT_TRUE(hud.res<CharView>().active);
  hud.update();
  EXPECT_TRUE(hud.shown<CharViewTposeWrap>());
  hud.click(hud.one<CharViewTpose>());
  EXPECT_TRUE(hud.res<CharView>().tpose);
  EXPECT_EQ(hud.text_of<CharViewTposeText>(), "T-Pose: ON");
  // The pose is on when the view is left, so the checks below see it reset and the label back
  // without "ON".
  hud.press(engine::KeyCode::KeyQ); // leaving the view clears the pose
  hud.update();
  EXPECT_FALSE(hud.res<CharView>().tpose);
  EXPECT_FALSE(hud.shown<CharViewTposeWrap>());
  EXPECT_EQ(hud.text_of<CharViewTposeText>(), "T-Pose");
}

TEST(ChestSignature, IsSipHash13OfTheSlotsAndCoins) {
  const std::string abc = "abc";
  // The expected numbers are fixed, so a change to the hash, or to the way a chest is fed into it,
  // fails here. SipHash reads words of 8 bytes: "abc" fits entirely into the last, partial word.
  EXPECT_EQ(siphash13(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size())),
            13851880170939887858ULL);
  // The bytes 0 to 63 make eight full words with no bytes left over, the other path through the
  // hash.
  std::vector<std::uint8_t> counting(64);
  for (std::size_t i = 0; i < counting.size(); ++i) {
    counting[i] = static_cast<std::uint8_t>(i);
  }
  EXPECT_EQ(siphash13(counting), 8493894268803903686ULL);

  ChestSnapshot chest;
  // One filled and one empty slot, so both forms of a slot go into the signature.
  chest.items.slots = {ItemStack{"Log_01", 5, 20, "Material"}, std::nullopt};
  chest.coins = 250;
  EXPECT_EQ(chest_signature(chest), 18343085554511414171ULL);

  ChestSnapshot retyped = chest;
  retyped.items.slots[0]->stack_size = 99;
  retyped.items.slots[0]->type = "Other";
  EXPECT_EQ(chest_signature(retyped), chest_signature(chest)) << "type and stack size do not count";
  // A single coin more must already give another signature.
  ChestSnapshot more = chest;
  more.coins = 251;
  EXPECT_NE(chest_signature(more), chest_signature(chest));
  // No chest at all and a chest without items or coins are different states and must not share a
  // signature.
  EXPECT_NE(chest_signature(std::nullopt), chest_signature(ChestSnapshot{}));
}

} // namespace
} // namespace velkrin::client
