// The pause menu, the change-password dialog, the house panel with its demolish confirmation, and the action bar:
// what each shows, what each button sends and which state it moves to.
#include "engine/render/camera.hpp"
#include "engine/window/window_plugin.hpp"
#include "items/catalogue.hpp"
#include "ui/hud/actionbar.hpp"
#include "ui/hud/house.hpp"
#include "ui/hud/hud_fixture.hpp"
#include "ui/hud/pause.hpp"
#include "ui/screens/screens.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
namespace ui = engine::ui;
using testing::HudApp;

// Finds a button by the action it carries, so the tests do not depend on its place or label. The
// result is empty when there is no such button, for instance while its overlay is not built.
template <class Action> std::optional<engine::Entity> button(HudApp& hud, Action action) {
  for (auto [e, a] : hud.world().query<engine::Entity, const Action&>()) {
    if (a == action) {
      return e;
    }
  }
  return std::nullopt;
}

// The assertion leaves only this helper: when the button is missing, the failure is recorded but
// the calling test goes on.
template <class Action> void press(HudApp& hud, Action action) {
  const auto b = button(hud, action);
  ASSERT_TRUE(b) << "no such button";
  hud.click(*b);
}

// The labels of the root's buttons (children with an interaction state), in order.
template <class Root> std::vector<std::string> button_labels(HudApp& hud) {
  std::vector<std::string> out;
  // Looks at direct children only; a button nested deeper in the overlay would not be listed.
  for (const engine::Entity c : *hud.world().get<engine::Children>(hud.one<Root>())) {
    if (hud.world().has<ui::Interaction>(c)) {
      out.push_back(hud.child_text(c));
    }
  }
  return out;
}

// What was sent, without the character list's own request for the list.
std::vector<ClientMessage> without_list_requests(std::vector<ClientMessage> sent) {
  // Works on its own copy of the list. The character screen asks for its list by itself, and that
  // request is not what these tests are about.
  std::erase_if(sent, [](const ClientMessage& m) { return std::holds_alternative<cm::ListCharacters>(m); });
  return sent;
}

// ---- pause menu

TEST(PauseMenu, FollowsThePausedFlag) {
  HudApp hud;
  hud.press(engine::KeyCode::Escape);
  ASSERT_TRUE(hud.res<HudFlags>().paused);
  // The key press sets the flag; one more update lets the overlay be built from it.
  hud.update();
  EXPECT_EQ(button_labels<PauseRoot>(hud),
            (std::vector<std::string>{"Resume", "Characters", "Settings", "Log Out", "Quit Game"}));
  const engine::Entity root = hud.one<PauseRoot>();
  EXPECT_TRUE(hud.world().has<BlocksClicks>(root)) << "the whole overlay keeps clicks from the world";
  EXPECT_TRUE(hud.world().has<NoFx>(root)) << "and keeps its dim colour under the pointer";
  // Resume only lowers the flag. The overlay is checked after a further update, as it follows the
  // flag.
  press(hud, PauseAction::Resume);
  EXPECT_FALSE(hud.res<HudFlags>().paused);
  hud.update();
  EXPECT_TRUE(hud.all_with<PauseRoot>().empty());
  hud.press(engine::KeyCode::Escape);
  hud.update();
  hud.press(engine::KeyCode::Escape);
  hud.update();
  EXPECT_TRUE(hud.all_with<PauseRoot>().empty()) << "the second Escape closed it";
  // Opening and closing the menu, by key or by button, stays on the client.
  EXPECT_TRUE(hud.sent().empty());
}

TEST(PauseMenu, CharactersLeavesTheWorldOnce) {
  HudApp hud;
  hud.res<HudFlags>().paused = true;
  hud.update();
  const auto b = button(hud, PauseAction::Characters);
  ASSERT_TRUE(b);
  // The interaction is set by hand because a click would also release the button, and here it has
  // to stay down over several frames.
  hud.set_interaction(*b, ui::Interaction::Pressed);
  hud.update(3); // held: acts once
  EXPECT_EQ(hud.state(), AppState::Characters);
  // Exactly one LeaveWorld, although the button was down for three updates.
  EXPECT_EQ(without_list_requests(hud.sent()), std::vector<ClientMessage>{cm::LeaveWorld{}});
  EXPECT_FALSE(hud.res<HudFlags>().paused) << "leaving the game reset the flags";
}

TEST(PauseMenu, LogOutSendsLogoutAndReturnsToTheTitle) {
  HudApp hud;
  hud.res<HudFlags>().paused = true;
  hud.update();
  press(hud, PauseAction::LogOut);
  EXPECT_EQ(hud.state(), AppState::Intro);
  EXPECT_FALSE(hud.res<NetClient>().connected());
  // The client has already disconnected, while the test server receives on its own time, so the
  // test waits until the Logout shows up in the transcript.
  ASSERT_TRUE(
      hud.server().wait_for([](const test_server::Transcript& t) { return test_server::count<cm::Logout>(t) == 1; }));
}

TEST(PauseMenu, SettingsComesBackToTheGame) {
  HudApp hud;
  hud.res<HudFlags>().paused = true;
  hud.update();
  press(hud, PauseAction::Settings);
  EXPECT_EQ(hud.state(), AppState::Settings);
  // The settings screen can be opened from more than one place; this is where it keeps the state
  // that Back returns to.
  EXPECT_EQ(hud.res<SettingsReturn>().state, AppState::Game);
  // The flag is already down when the game is left, so the menu does not greet the player on the
  // way back.
  EXPECT_FALSE(hud.res<HudFlags>().paused);
  for (auto [e, a] : hud.world().query<engine::Entity, const MenuAction&>()) {
    if (a == MenuAction::Back) {
      hud.click(e);
      // The loop ends right after the click: the click changes the screen, which can remove the
      // entities the query is still walking over.
      break;
    }
  }
  EXPECT_EQ(hud.state(), AppState::Game);
  // Called for its check that the HUD stands again; the entity itself is not needed.
  hud.one<HudRoot>();
  EXPECT_TRUE(hud.all_with<PauseRoot>().empty());
}

// A private line and a client notice exist only on this side: a full snapshot does not bring them back.
TEST(PauseMenu, ASettingsVisitKeepsTheChatLeavingTheGameClearsIt) {
  struct Case {
    PauseAction leave;
    AppState lands_in;
    bool kept;
  };
  // The detour through the settings ends in the game with the chat intact. The character list and
  // the title end the visit to the world, and the chat goes with it.
  const Case cases[] = {
      {PauseAction::Settings, AppState::Game, true},
      {PauseAction::Characters, AppState::Characters, false},
      {PauseAction::LogOut, AppState::Intro, false},
  };
  for (const Case& c : cases) {
    HudApp hud;
    auto& net = hud.res<NetClient>();
    // The messages are put straight into the client's queue, without the server. They give one
    // line of each sort: a public one, a private one (the last field is true) and the notice that
    // the client makes from the password answer.
    net.incoming.emplace_back(server_msg::Chat{"Bob", "hello", 5, false});
    net.incoming.emplace_back(server_msg::Chat{"Cid", "psst", 6, true});
    net.incoming.emplace_back(server_msg::PasswordChangeOk{});
    hud.update(2);
    ASSERT_EQ(hud.res<ChatLog>().entries.size(), 3U);
    hud.res<HudFlags>().paused = true;
    hud.update();
    press(hud, c.leave);
    // Only the settings have a way back to press; the other two are checked on the screen they
    // lead to.
    if (c.leave == PauseAction::Settings) {
      ASSERT_EQ(hud.state(), AppState::Settings);
      for (auto [e, a] : hud.world().query<engine::Entity, const MenuAction&>()) {
        if (a == MenuAction::Back) {
          hud.click(e);
          break;
        }
      }
    }
    ASSERT_EQ(hud.state(), c.lands_in);
    hud.update();
    const std::size_t lines = c.kept ? 3U : 0U;
    EXPECT_EQ(hud.res<ChatLog>().entries.size(), lines) << static_cast<int>(c.leave);
    // The extras hold just the lines that exist on this side alone, the private one and the
    // notice, hence 2 where the log has 3.
    EXPECT_EQ(hud.res<ChatExtras>().entries.size(), c.kept ? 2U : 0U) << static_cast<int>(c.leave);
    // The lines on screen have to match the log as well: three after the HUD is built anew, none
    // on the other screens.
    EXPECT_EQ(hud.all_with<ChatLine>().size(), lines) << static_cast<int>(c.leave);
  }
}

TEST(PauseMenu, QuitSendsLogoutThenExits) {
  HudApp hud;
  hud.res<HudFlags>().paused = true;
  hud.update();
  press(hud, PauseAction::QuitGame);
  // The app has ended with code 0, and the Logout below was still handed over before that.
  EXPECT_EQ(hud.app().exit_code(), 0);
  EXPECT_EQ(hud.sent(), std::vector<ClientMessage>{cm::Logout{}});
}

// ---- password dialog

TEST(PasswordDialog, SubmitSendsTheTypedTextsAndCancelCloses) {
  HudApp hud;
  hud.res<HudFlags>().pw_change = true;
  hud.update();
  EXPECT_EQ(button_labels<PwChangeRoot>(hud).back(), "Cancel");
  const engine::Entity old_field = hud.one<PwOldField>();
  const engine::Entity new_field = hud.one<PwNewField>();
  const TextField& f = *hud.world().get<TextField>(old_field);
  EXPECT_EQ(f.placeholder, "current password");
  EXPECT_EQ(f.max_len, 32U);
  EXPECT_EQ(f.kind, TextFieldKind::Password);
  EXPECT_EQ(hud.world().get<TextField>(new_field)->placeholder, "new password");

  // Empty fields are not held back on this side, and the dialog does not wait for an answer before
  // it sends again, so two presses give two messages with empty texts.
  press(hud, PwAction::Submit);
  press(hud, PwAction::Submit);
  hud.click(old_field);
  hud.type("old1");
  // The typed text goes to the focused field during an update, so it has to pass before the click
  // below moves the focus.
  hud.update();
  hud.click(new_field);
  hud.type("new2");
  hud.update();
  // Four stars for the four characters of "new2" and the cursor behind them.
  EXPECT_EQ(hud.child_text(new_field), "****_") << "masked";
  press(hud, PwAction::Submit);
  EXPECT_EQ(hud.sent(), (std::vector<ClientMessage>{cm::ChangePassword{"", ""}, cm::ChangePassword{"", ""},
                                                    cm::ChangePassword{"old1", "new2"}}));
  EXPECT_EQ(hud.all_with<PwChangeRoot>().size(), 1U) << "the dialog stays open";

  // A refusal leaves the dialog open with the texts; an acceptance closes it.
  hud.res<NetClient>().incoming.emplace_back(server_msg::PasswordChangeFail{"Wrong password"});
  hud.update(2);
  EXPECT_EQ(hud.all_with<PwChangeRoot>().size(), 1U);
  // The texts survive a refusal, so the player can correct one without typing both again.
  EXPECT_EQ(hud.world().get<TextField>(old_field)->text, "old1");
  hud.res<NetClient>().incoming.emplace_back(server_msg::PasswordChangeOk{});
  hud.update(2);
  EXPECT_TRUE(hud.all_with<PwChangeRoot>().empty());
  EXPECT_EQ(hud.res<Session>().status, "Password changed.");

  hud.res<HudFlags>().pw_change = true;
  hud.update();
  EXPECT_EQ(hud.world().get<TextField>(hud.one<PwOldField>())->text, "") << "built fresh";
  // Gives the field the focus, so that there is something for Cancel to clear.
  hud.click(hud.one<PwOldField>());
  ASSERT_TRUE(hud.res<TextFocus>().entity);
  press(hud, PwAction::Cancel);
  EXPECT_FALSE(hud.res<HudFlags>().pw_change);
  // The focus is dropped with the flag and checked before the dialog is gone, so it does not go on
  // naming a field that is about to be removed.
  EXPECT_FALSE(hud.res<TextFocus>().entity);
  hud.update();
  EXPECT_TRUE(hud.all_with<PwChangeRoot>().empty());
}

TEST(PasswordDialog, OnTheCharacterListItClosesWithTheScreen) {
  HudApp hud(false);
  hud.enter(AppState::Characters);
  hud.res<HudFlags>().pw_change = true;
  hud.update();
  ASSERT_EQ(hud.all_with<PwChangeRoot>().size(), 1U) << "registered for the character list too";
  // The dimmed backdrop covers the list: the pointer over a list button behind it does not reach the button.
  std::optional<engine::Entity> behind;
  // No break: the last menu button found is kept. Which one does not matter, since the backdrop
  // covers the whole list.
  for (auto [e, action] : hud.world().query<engine::Entity, const MenuAction&>()) {
    behind = e;
  }
  ASSERT_TRUE(behind);
  hud.hover(*behind);
  EXPECT_EQ(*hud.world().get<ui::Interaction>(*behind), ui::Interaction::None);
  press(hud, PwAction::Submit);
  EXPECT_EQ(without_list_requests(hud.sent()), (std::vector<ClientMessage>{cm::ChangePassword{"", ""}}));
  hud.enter(AppState::Login);
  // Leaving the screen lowers the flag too; otherwise the dialog would be built again on a later
  // screen that supports it.
  EXPECT_FALSE(hud.res<HudFlags>().pw_change);
  EXPECT_TRUE(hud.all_with<PwChangeRoot>().empty());
}

// ---- house panel

WorldSnapshot with_house(HouseKind kind, std::string owner) {
  // The house stands at tile (100, 200), the tile that the tests below select.
  WorldSnapshot s;
  s.houses = {HouseSnapshot{.tx = 100, .ty = 200, .kind = kind, .owner = std::move(owner), .placed_by = "Hero"}};
  return s;
}

TEST(HousePanel, ShownForOwnedHousesWithTheirKind) {
  struct Case {
    HouseKind kind;
    const char* owner;
    const char* label; // none: no panel
  };
  // The owner is compared without regard to case but in full: "ALICE" owns the house, "alicia"
  // does not, although the two names begin alike. The label follows the kind of house.
  const Case cases[] = {
      {HouseKind::House, "Alice", "Demolish House"},
      {HouseKind::Chapel, "ALICE", "Demolish Chapel"},
      {HouseKind::Tavern, "alice", "Demolish Tavern"},
      {HouseKind::House, "alicia", nullptr},
      {HouseKind::House, "bob", nullptr},
  };
  // One app serves all the cases. Each one puts another house on the same tile, so the selection
  // is cleared at the end of a round for the next to start without a panel.
  HudApp hud;
  for (const Case& c : cases) {
    hud.store(with_house(c.kind, c.owner));
    hud.res<SelectedHouse>().tile = Tile{100, 200};
    hud.update();
    if (c.label == nullptr) {
      EXPECT_TRUE(hud.all_with<HousePanel>().empty()) << c.owner;
    } else {
      EXPECT_EQ(hud.child_text(hud.one<DemolishButton>()), c.label) << c.owner;
    }
    hud.res<SelectedHouse>().tile.reset();
    hud.update();
    EXPECT_TRUE(hud.all_with<HousePanel>().empty());
  }
}

TEST(HousePanel, AHouseThatIsGoneClearsTheSelection) {
  HudApp hud;
  hud.store(with_house(HouseKind::House, "alice"));
  hud.res<SelectedHouse>().tile = Tile{100, 200};
  hud.update();
  ASSERT_EQ(hud.all_with<HousePanel>().size(), 1U);
  // The new snapshot has no houses while the tile is still selected.
  hud.store(WorldSnapshot{});
  hud.update(2);
  // The selection itself goes, not just the panel; otherwise a house built later on that tile
  // would come up selected.
  EXPECT_FALSE(hud.res<SelectedHouse>().tile);
  EXPECT_TRUE(hud.all_with<HousePanel>().empty());
}

TEST(DemolishConfirmation, DemolishSendsOnceAndCancelKeepsThePanel) {
  HudApp hud;
  hud.store(with_house(HouseKind::Chapel, "alice"));
  hud.res<SelectedHouse>().tile = Tile{100, 200};
  hud.update();
  hud.click(hud.one<DemolishButton>());
  EXPECT_TRUE(hud.res<HudFlags>().demolish_confirm);
  hud.update();
  // Gathers the texts that are direct children of the overlay. The buttons keep their labels below
  // themselves, so those do not appear here.
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const engine::Entity c : *hud.world().get<engine::Children>(hud.one<DemolishConfirmRoot>())) {
      if (const auto* t = hud.world().get<ui::Text>(c)) {
        out.push_back(t->text);
      }
    }
    return out;
  }();
  // The question names the kind of house, here a chapel.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Demolish this chapel?",
                                      "You get back 40% of the materials\n(20x Log + 8x Stone). The deed is lost."}));
  EXPECT_EQ(button_labels<DemolishConfirmRoot>(hud), (std::vector<std::string>{"Demolish", "Cancel"}));

  press(hud, DemolishAction::Cancel);
  hud.update();
  EXPECT_TRUE(hud.all_with<DemolishConfirmRoot>().empty());
  // Cancel leaves the selection alone, so the panel stays and its button can open the confirmation
  // a second time.
  EXPECT_EQ(hud.all_with<HousePanel>().size(), 1U);

  hud.click(hud.one<DemolishButton>());
  hud.update();
  press(hud, DemolishAction::Confirm);
  hud.update();
  EXPECT_TRUE(hud.all_with<DemolishConfirmRoot>().empty());
  // The stored snapshot still contains the chapel, so the panel goes because the client drops the
  // selection at once, without waiting for the server.
  EXPECT_TRUE(hud.all_with<HousePanel>().empty());
  EXPECT_FALSE(hud.res<SelectedHouse>().tile);
  // One message for both rounds together, which also shows that Cancel sent nothing.
  EXPECT_EQ(hud.sent(), (std::vector<ClientMessage>{cm::DemolishHouse{100, 200}}));
}

TEST(DemolishConfirmation, WithoutASelectionItSaysHouseAndSendsNothing) {
  HudApp hud;
  // The flag is raised directly, without the panel's button, so the confirmation belongs to no
  // house.
  hud.res<HudFlags>().demolish_confirm = true;
  hud.update();
  // The first child is the question. With no house to take a kind from, it falls back to "house".
  EXPECT_EQ(
      hud.world().get<ui::Text>(hud.world().get<engine::Children>(hud.one<DemolishConfirmRoot>())->get()[0])->text,
      "Demolish this house?");
  press(hud, DemolishAction::Confirm);
  // Confirm closes the dialog even when it has nothing to demolish.
  EXPECT_FALSE(hud.res<HudFlags>().demolish_confirm);
  EXPECT_TRUE(hud.sent().empty());
}

// ---- clicks on the full-screen overlays

// The scene with two of the account's houses around the own character, picked by the world unless an overlay is up.
class OverlayClicks : public ::testing::Test, public testing::PointerScene {
protected:
  // The houses go into the scene's snapshot before start(), so they are part of the world that the
  // tests begin with.
  void SetUp() override {
    snapshot.houses = {
        HouseSnapshot{.tx = kHouseA.first, .ty = kHouseA.second, .kind = HouseKind::House, .owner = "alice"},
        HouseSnapshot{.tx = kHouseB.first, .ty = kHouseB.second, .kind = HouseKind::House, .owner = "alice"},
    };
    start();
  }

  static constexpr Tile kHouseA{144, 495};
  static constexpr Tile kHouseB{156, 484};
};

TEST_F(OverlayClicks, ResumeOverAnNpcClosesTheMenuAndNothingElse) {
  hud.res<HudFlags>().paused = true;
  hud.update(2);
  const auto resume = button(hud, PauseAction::Resume);
  ASSERT_TRUE(resume);
  const auto [top_left, size] = rect_of(*resume);

  // The vendor stands where the camera shows it behind "Resume": a step straight away from the camera.
  glm::vec2 spot = kMe;
  // Larger than a miss on the screen can be, so the first candidate is taken and later ones only
  // have to improve on it.
  float best = 1e9F;
  for (int step = 0; step < 700; ++step) { // up to 7 units away, 0.01 at a time
    const float d = 0.01F * static_cast<float>(step);
    // The step applies to both axes, so the distance is d times the root of 2. The last candidate,
    // with d = 6.99, lies about 9.89 from the character, still within the 10 at which a click
    // opens a vendor.
    const glm::vec2 candidate = kMe - glm::vec2(d, d);
    // The miss is the distance on the screen between the projected ground point and the middle of
    // the button.
    const float miss = glm::distance(project({candidate.x, 0.0F, candidate.y}), top_left + size / 2.0F);
    if (miss < best) {
      best = miss;
      spot = candidate;
    }
  }
  snapshot.npcs["smith"] = NpcSnapshot{"smith", "Smith", 1, {spot.x, spot.y}, 0.0F, true};
  hud.store(snapshot);
  hud.update(3);
  const glm::vec2 npc = screen_of(EntityId{EntityId::Npc{"smith"}});
  // The search used a point on the ground, while the click goes to where the vendor itself
  // appears, so the test makes sure that this place is still inside the button.
  ASSERT_TRUE(npc.x > top_left.x && npc.x < top_left.x + size.x && npc.y > top_left.y && npc.y < top_left.y + size.y)
      << "the vendor is not behind the button";

  // The menu disappears through this very click, and the vendor is right behind it. No part of the
  // click may fall through to the world once the button is gone.
  click_at(npc);
  EXPECT_FALSE(hud.res<HudFlags>().paused);
  EXPECT_TRUE(hud.all_with<PauseRoot>().empty());
  // A click on the world would leave three traces: an open vendor, a target and messages. None of
  // them may be there.
  EXPECT_FALSE(hud.res<HudFlags>().vendor);
  EXPECT_EQ(hud.res<CurrentTarget>().target_type, TargetType::None);
  EXPECT_TRUE(hud.sent().empty());

  click_at(npc); // with the menu gone the same click reaches the vendor
  // One click on a vendor in the world does both, and the target is set before the vendor is
  // opened.
  EXPECT_EQ(hud.sent(),
            (std::vector<ClientMessage>{cm::SetTarget{TargetType::Npc, "smith", false}, cm::OpenVendor{"smith"}}));
}

TEST_F(OverlayClicks, DemolishActsOnTheHouseTheConfirmationWasOpenedFor) {
  // Taken before the confirmation opens, as this is the spot clicked later through the dimmed
  // area.
  const glm::vec2 house_b = screen_of(EntityId{EntityId::House{kHouseB.first, kHouseB.second}});
  click_at(house_b); // the world is within reach of the pointer there
  ASSERT_EQ(hud.res<SelectedHouse>().tile, kHouseB);
  click_at(screen_of(EntityId{EntityId::House{kHouseA.first, kHouseA.second}}));
  ASSERT_EQ(hud.res<SelectedHouse>().tile, kHouseA);
  // sent() also empties the list, so the last comparison sees only what Demolish sends.
  hud.sent(); // the near house's chest was asked for on the way
  click_at(middle_of(hud.one<DemolishButton>()));
  ASSERT_TRUE(hud.res<HudFlags>().demolish_confirm);
  hud.update();

  // A click on the dimmed area, right over the other house, leaves the selection alone.
  for (const DemolishAction action : {DemolishAction::Confirm, DemolishAction::Cancel}) {
    const auto [at, size] = rect_of(*button(hud, action));
    // If the other house lay under one of the two buttons, the click below would press that button
    // and say nothing about the dimmed area.
    ASSERT_FALSE(house_b.x > at.x && house_b.x < at.x + size.x && house_b.y > at.y && house_b.y < at.y + size.y);
  }
  click_at(house_b);
  EXPECT_EQ(hud.res<SelectedHouse>().tile, kHouseA);
  EXPECT_TRUE(hud.res<HudFlags>().demolish_confirm);

  click_at(middle_of(*button(hud, DemolishAction::Confirm)));
  EXPECT_FALSE(hud.res<HudFlags>().demolish_confirm);
  EXPECT_EQ(hud.sent(), (std::vector<ClientMessage>{cm::DemolishHouse{kHouseA.first, kHouseA.second}}));
}

// Whatever moves the selection while the confirmation is up, "Demolish" never reaches another house.
TEST(DemolishConfirmation, SendsOnlyForTheHouseItWasOpenedForWhileItStands) {
  struct Case {
    const char* what;
    // What is selected at the moment "Demolish" is pressed.
    std::optional<Tile> selected_later;
    bool house_gone;
    bool sends;
  };
  // A message goes out only when the selection is still the tile the confirmation was opened for
  // and a house still stands there. The other cases each break one of these two conditions.
  const Case cases[] = {
      {"nothing changed", Tile{100, 200}, false, true},
      {"another house selected", Tile{110, 200}, false, false},
      {"the selection cleared", std::nullopt, false, false},
      {"the house demolished meanwhile", Tile{100, 200}, true, false},
  };
  for (const Case& c : cases) {
    HudApp hud;
    WorldSnapshot s = with_house(HouseKind::House, "alice");
    // The second house is the account's own as well, so nothing but the changed selection can be
    // the reason for sending nothing.
    s.houses.push_back(HouseSnapshot{.tx = 110, .ty = 200, .kind = HouseKind::House, .owner = "alice"});
    hud.store(s);
    hud.res<SelectedHouse>().tile = Tile{100, 200};
    hud.update();
    // Opened through the panel's button, which ties the confirmation to the house selected at that
    // time, tile (100, 200).
    hud.click(hud.one<DemolishButton>());
    hud.update();
    ASSERT_EQ(hud.all_with<DemolishConfirmRoot>().size(), 1U) << c.what;
    if (c.house_gone) {
      // The first entry is the house at (100, 200) from with_house; the one at tx 110 stays.
      s.houses.erase(s.houses.begin());
      hud.store(s);
    }
    hud.res<SelectedHouse>().tile = c.selected_later;
    press(hud, DemolishAction::Confirm);
    // The dialog closes in each case, also when the request is dropped.
    EXPECT_FALSE(hud.res<HudFlags>().demolish_confirm) << c.what;
    const std::vector<ClientMessage> want =
        c.sends ? std::vector<ClientMessage>{cm::DemolishHouse{100, 200}} : std::vector<ClientMessage>{};
    EXPECT_EQ(hud.sent(), want) << c.what;
  }
}

// ---- action bar

TEST(ActionBar, TheFirstSlotShowsTheWeaponAndAttacks) {
  HudApp hud;
  auto& assets = hud.res<engine::AssetServer>();
  // Looks the image up anew at each call, since the slot changes it with the equipment. Loading
  // the same path again gives the same id, which makes the ids comparable.
  const auto icon = [&] { return hud.world().get<ui::UiImage>(hud.one<ActionbarIcon>())->image.id(); };
  EXPECT_EQ(icon(), assets.load<engine::Image>("textures/items/Fist01.png").id());

  std::string sword;
  // Takes the first sword of the catalogue and not a fixed name, so the test does not depend on
  // one item staying in it.
  for (const ItemDef& def : all_items()) {
    if (def.hand == HandKind::Sword) {
      sword = def.name;
      break;
    }
  }
  ASSERT_FALSE(sword.empty());
  hud.res<PlayerData>().equipment["MainHand"] = sword;
  hud.update();
  // The icon comes from the item's image field, which is looked up by the equipped name.
  EXPECT_EQ(icon(), assets.load<engine::Image>(item_icon_path(item_by_name(sword)->image)).id());
  // With nothing in the hand the slot goes back to the fist.
  hud.res<PlayerData>().equipment.clear();
  hud.update();
  EXPECT_EQ(icon(), assets.load<engine::Image>("textures/items/Fist01.png").id());

  const engine::Entity slot = hud.one<ActionbarAttack>();
  EXPECT_EQ(hud.world().get<TooltipText>(slot)->text, "Auto Attack  [1]");
  hud.set_interaction(slot, ui::Interaction::Pressed);
  hud.update(3); // held: one message
  // The slot has to be released first, so that the click below counts as a new press.
  hud.set_interaction(slot, ui::Interaction::None);
  hud.update();
  hud.click(slot);
  // One attack for the press held over three updates and one for the click.
  EXPECT_EQ(hud.sent(), (std::vector<ClientMessage>{cm::AutoAttack{}, cm::AutoAttack{}}));

  // The other four slots are plain frames that clicks pass through.
  const engine::Entity row = hud.world().get<engine::Parent>(slot)->get();
  const auto& cells = *hud.world().get<engine::Children>(row);
  ASSERT_EQ(cells.size(), 5U);
  // Begins at 1, as the cell at 0 is the attack slot tested above.
  for (std::size_t i = 1; i < cells.size(); ++i) {
    EXPECT_FALSE(hud.world().has<ui::Interaction>(cells[i]));
    EXPECT_FALSE(hud.world().has<BlocksClicks>(cells[i]));
  }
}

} // namespace
} // namespace velkrin::client
