// The pause menu, the change-password dialog, the house panel with its demolish confirmation, and the action bar:
// what each shows, what each button sends and which state it moves to.
#include "hud/hud_fixture.hpp"
#include "items/catalogue.hpp"
#include "ui/hud/actionbar.hpp"
#include "ui/hud/house.hpp"
#include "ui/hud/pause.hpp"
#include "ui/screens/screens.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
namespace ui = engine::ui;
using testing::HudApp;

// Finds a button by the value of its action component, so the tests don't depend on layout or
// label. The first match wins, and the result is empty when no entity carries the action, for
// instance because the menu has not been built yet.
template <class Action> std::optional<engine::Entity> button(HudApp& hud, Action action) {
  for (auto [e, a] : hud.world().query<engine::Entity, const Action&>()) {
    if (a == action) {
      return e;
    }
  }
  return std::nullopt;
}

// A failed ASSERT returns from this helper only, not from the calling test, which then runs on
// without the click.
template <class Action> void press(HudApp& hud, Action action) {
  const auto b = button(hud, action);
  ASSERT_TRUE(b) << "no such button";
  hud.click(*b);
}

// The labels of the root's buttons (children with an interaction state), in order.
template <class Root> std::vector<std::string> button_labels(HudApp& hud) {
  std::vector<std::string> out;
  for (const engine::Entity c : *hud.world().get<engine::Children>(hud.one<Root>())) {
    // Titles and other plain text children have no interaction state and are skipped, so the
    // result holds labels of clickable children only. The root must exist and have children.
    if (hud.world().has<ui::Interaction>(c)) {
      out.push_back(hud.child_text(c));
    }
  }
  return out;
}

// What was sent, without the character list's own request for the list.
std::vector<ClientMessage> without_list_requests(std::vector<ClientMessage> sent) {
  // Entering the character list makes the client ask for the roster by itself; dropping that
  // message lets a test compare the rest exactly.
  std::erase_if(sent, [](const ClientMessage& m) { return std::holds_alternative<cm::ListCharacters>(m); });
  return sent;
}

// ---- pause menu

TEST(PauseMenu, FollowsThePausedFlag) {
  HudApp hud;
  hud.press(engine::KeyCode::Escape);
  // The key press has already set the flag, but the menu entities are looked at only after the
  // next update, which builds them from it.
  ASSERT_TRUE(hud.res<HudFlags>().paused);
  hud.update();
  EXPECT_EQ(button_labels<PauseRoot>(hud),
            (std::vector<std::string>{"Resume", "Characters", "Settings", "Log Out", "Quit Game"}));
  // The count spans the whole world, not just the menu, so adding or removing a click-blocking
  // element elsewhere in the HUD changes this 10 as well.
  EXPECT_TRUE(hud.all_with<BlocksClicks>().size() == 10U) << "the menu does not keep clicks from the world";
  press(hud, PauseAction::Resume);
  EXPECT_FALSE(hud.res<HudFlags>().paused);
  hud.update();
  EXPECT_TRUE(hud.all_with<PauseRoot>().empty());
  hud.press(engine::KeyCode::Escape);
  hud.update();
  hud.press(engine::KeyCode::Escape);
  hud.update();
  EXPECT_TRUE(hud.all_with<PauseRoot>().empty()) << "the second Escape closed it";
  // Opening and closing the menu is purely local: pausing tells the server nothing.
  EXPECT_TRUE(hud.sent().empty());
}

TEST(PauseMenu, CharactersLeavesTheWorldOnce) {
  HudApp hud;
  hud.res<HudFlags>().paused = true;
  hud.update();
  const auto b = button(hud, PauseAction::Characters);
  ASSERT_TRUE(b);
  // The state is set directly instead of through a click so that the button stays pressed over
  // several updates. Acting on the state and not on its change would send LeaveWorld more than
  // once.
  hud.set_interaction(*b, ui::Interaction::Pressed);
  hud.update(3); // held: acts once
  EXPECT_EQ(hud.state(), AppState::Characters);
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
  // The client has already dropped its connection, so this shows that Logout still got out first.
  // The wait is needed because the server receives it on its own time.
  ASSERT_TRUE(
      hud.server().wait_for([](const test_server::Transcript& t) { return test_server::count<cm::Logout>(t) == 1; }));
}

TEST(PauseMenu, SettingsComesBackToTheGame) {
  HudApp hud;
  hud.res<HudFlags>().paused = true;
  hud.update();
  press(hud, PauseAction::Settings);
  EXPECT_EQ(hud.state(), AppState::Settings);
  // The settings screen is also a state of its own, so the place to go back to is remembered here;
  // Back must lead to the game and not to the title.
  EXPECT_EQ(hud.res<SettingsReturn>().state, AppState::Game);
  EXPECT_FALSE(hud.res<HudFlags>().paused);
  for (auto [e, a] : hud.world().query<engine::Entity, const MenuAction&>()) {
    if (a == MenuAction::Back) {
      hud.click(e);
      // The click switches the state and can change the entities that the query is walking over,
      // so the loop must end right after it.
      break;
    }
  }
  EXPECT_EQ(hud.state(), AppState::Game);
  hud.one<HudRoot>();
  EXPECT_TRUE(hud.all_with<PauseRoot>().empty());
}

TEST(PauseMenu, QuitSendsLogoutThenExits) {
  HudApp hud;
  hud.res<HudFlags>().paused = true;
  hud.update();
  press(hud, PauseAction::QuitGame);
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
  // This reference is used only before the next update; later checks fetch the component again,
  // since changes to the world may move or remove it.
  const TextField& f = *hud.world().get<TextField>(old_field);
  EXPECT_EQ(f.placeholder, "current password");
  EXPECT_EQ(f.max_len, 32U);
  EXPECT_EQ(f.kind, TextFieldKind::Password);
  EXPECT_EQ(hud.world().get<TextField>(new_field)->placeholder, "new password");

  // Empty fields are sent as they are, and a second press sends again without waiting for an
  // answer; both show up as the two empty messages in the list below.
  press(hud, PwAction::Submit);
  press(hud, PwAction::Submit);
  // Typed characters go to the field that has the focus, so each field is clicked before its text
  // is typed.
  hud.click(old_field);
  hud.type("old1");
  hud.update();
  hud.click(new_field);
  hud.type("new2");
  hud.update();
  // Four typed letters give four stars before the trailing underscore. Only the display is masked:
  // the message below carries "new2" itself.
  EXPECT_EQ(hud.child_text(new_field), "****_") << "masked";
  press(hud, PwAction::Submit);
  EXPECT_EQ(hud.sent(), (std::vector<ClientMessage>{cm::ChangePassword{"", ""}, cm::ChangePassword{"", ""},
                                                    cm::ChangePassword{"old1", "new2"}}));
  EXPECT_EQ(hud.all_with<PwChangeRoot>().size(), 1U) << "the dialog stays open";

  // A refusal leaves the dialog open with the texts; an acceptance closes it.
  hud.res<NetClient>().incoming.emplace_back(server_msg::PasswordChangeFail{"Wrong password"});
  // Two updates leave room for the message to be handled and for the dialog to follow the result.
  hud.update(2);
  EXPECT_EQ(hud.all_with<PwChangeRoot>().size(), 1U);
  // Reading through the old entity also proves that the refusal did not rebuild the dialog, which
  // would have lost the typed text.
  EXPECT_EQ(hud.world().get<TextField>(old_field)->text, "old1");
  hud.res<NetClient>().incoming.emplace_back(server_msg::PasswordChangeOk{});
  hud.update(2);
  EXPECT_TRUE(hud.all_with<PwChangeRoot>().empty());
  EXPECT_EQ(hud.res<Session>().status, "Password changed.");

  hud.res<HudFlags>().pw_change = true;
  hud.update();
  EXPECT_EQ(hud.world().get<TextField>(hud.one<PwOldField>())->text, "") << "built fresh";
  hud.click(hud.one<PwOldField>());
  // Makes sure there is a focus to lose; without it the check after Cancel would pass for the
  // wrong reason.
  ASSERT_TRUE(hud.res<TextFocus>().entity);
  press(hud, PwAction::Cancel);
  EXPECT_FALSE(hud.res<HudFlags>().pw_change);
  // The focus is dropped together with the flag, before the update that removes the field, so it
  // does not point to a dead entity.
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
  press(hud, PwAction::Submit);
  EXPECT_EQ(without_list_requests(hud.sent()), (std::vector<ClientMessage>{cm::ChangePassword{"", ""}}));
  hud.enter(AppState::Login);
  // Leaving the screen resets the flag too; if it stayed set, the dialog would open again on the
  // next screen that supports it.
  EXPECT_FALSE(hud.res<HudFlags>().pw_change);
  EXPECT_TRUE(hud.all_with<PwChangeRoot>().empty());
}

// ---- house panel

WorldSnapshot with_house(HouseKind kind, std::string owner) {
  WorldSnapshot s;
  // The tile is fixed at (100, 200), and the tests select exactly that tile; a selection elsewhere
  // would find no house. Ownership goes by `owner`, while `placed_by` stays "Hero" in every case.
  s.houses = {HouseSnapshot{.tx = 100, .ty = 200, .kind = kind, .owner = std::move(owner), .placed_by = "Hero"}};
  return s;
}

TEST(HousePanel, ShownForOwnedHousesWithTheirKind) {
  struct Case {
    HouseKind kind;
    const char* owner;
    const char* label; // none: no panel
  };
  // The owner is compared without regard to case, so all three spellings of alice count as the
  // player's own. The match is on the whole name: "alicia" shares the first four letters and still
  // gets no panel.
  const Case cases[] = {
      {HouseKind::House, "Alice", "Demolish House"},
      {HouseKind::Chapel, "ALICE", "Demolish Chapel"},
      {HouseKind::Tavern, "alice", "Demolish Tavern"},
      {HouseKind::House, "alicia", nullptr},
      {HouseKind::House, "bob", nullptr},
  };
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
    // Each case starts without a panel, so one left from the case before cannot satisfy the next.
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
  // The new snapshot has no houses, as after a demolition. The selection itself must go, not just
  // the panel, or a later house on the same tile would appear selected.
  hud.store(WorldSnapshot{});
  hud.update(2);
  EXPECT_FALSE(hud.res<SelectedHouse>().tile);
  EXPECT_TRUE(hud.all_with<HousePanel>().empty());
}

TEST(DemolishConfirmation, DemolishSendsOnceAndCancelKeepsThePanel) {
  HudApp hud;
  hud.store(with_house(HouseKind::Chapel, "alice"));
  hud.res<SelectedHouse>().tile = Tile{100, 200};
  hud.update();
  hud.click(hud.one<DemolishButton>());
  // The click only raises the flag; the dialog is built from it by the next update.
  EXPECT_TRUE(hud.res<HudFlags>().demolish_confirm);
  hud.update();
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const engine::Entity c : *hud.world().get<engine::Children>(hud.one<DemolishConfirmRoot>())) {
      // Only direct text children are collected. Button labels sit one level deeper, under their
      // buttons, and are checked separately below.
      if (const auto* t = hud.world().get<ui::Text>(c)) {
        out.push_back(t->text);
      }
    }
    return out;
  }();
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Demolish this chapel?",
                                      "You get back 40% of the materials\n(20x Log + 8x Stone). The deed is lost."}));
  EXPECT_EQ(button_labels<DemolishConfirmRoot>(hud), (std::vector<std::string>{"Demolish", "Cancel"}));

  press(hud, DemolishAction::Cancel);
  hud.update();
  EXPECT_TRUE(hud.all_with<DemolishConfirmRoot>().empty());
  // Cancel closes the question but keeps the selection, which is why the panel is still there to
  // be clicked again.
  EXPECT_EQ(hud.all_with<HousePanel>().size(), 1U);

  hud.click(hud.one<DemolishButton>());
  hud.update();
  press(hud, DemolishAction::Confirm);
  hud.update();
  EXPECT_TRUE(hud.all_with<DemolishConfirmRoot>().empty());
  EXPECT_TRUE(hud.all_with<HousePanel>().empty());
  // No new snapshot was stored, so the house still exists for the client. The panel is gone only
  // because Confirm clears the selection at once, without waiting for the server.
  EXPECT_FALSE(hud.res<SelectedHouse>().tile);
  // The list covers the whole test, so it also proves that the cancelled attempt sent nothing.
  EXPECT_EQ(hud.sent(), (std::vector<ClientMessage>{cm::DemolishHouse{100, 200}}));
}

TEST(DemolishConfirmation, WithoutASelectionItSaysHouseAndSendsNothing) {
  HudApp hud;
  hud.res<HudFlags>().demolish_confirm = true;
  hud.update();
  // The first child is the question. With no selected house to take the kind from, the wording
  // falls back to "house".
  EXPECT_EQ(
      hud.world().get<ui::Text>(hud.world().get<engine::Children>(hud.one<DemolishConfirmRoot>())->get()[0])->text,
      "Demolish this house?");
  // Without a tile there is nothing to name in the message, so Confirm just closes the dialog.
  press(hud, DemolishAction::Confirm);
  EXPECT_FALSE(hud.res<HudFlags>().demolish_confirm);
  EXPECT_TRUE(hud.sent().empty());
}

// ---- action bar

TEST(ActionBar, TheFirstSlotShowsTheWeaponAndAttacks) {
  HudApp hud;
  auto& assets = hud.res<engine::AssetServer>();
  // Icons are compared by asset id, which relies on the asset server giving the same id when the
  // same path is loaded again.
  const auto icon = [&] { return hud.world().get<ui::UiImage>(hud.one<ActionbarIcon>())->image.id(); };
  EXPECT_EQ(icon(), assets.load<engine::Image>("textures/items/Fist01.png").id());

  std::string sword;
  for (const ItemDef& def : all_items()) {
    // Takes the first sword in the catalogue instead of a fixed name, so renaming items does not
    // break the test.
    if (def.hand == HandKind::Sword) {
      sword = def.name;
      break;
    }
  }
  // The lookup by name below is dereferenced, so it needs a real item.
  ASSERT_FALSE(sword.empty());
  hud.res<PlayerData>().equipment["MainHand"] = sword;
  hud.update();
  EXPECT_EQ(icon(), assets.load<engine::Image>(item_icon_path(item_by_name(sword)->image)).id());
  // Emptying the equipment must bring the fist back; an icon that is set only when a weapon is
  // present would keep showing the sword.
  hud.res<PlayerData>().equipment.clear();
  hud.update();
  EXPECT_EQ(icon(), assets.load<engine::Image>("textures/items/Fist01.png").id());

  const engine::Entity slot = hud.one<ActionbarAttack>();
  EXPECT_EQ(hud.world().get<TooltipText>(slot)->text, "Auto Attack  [1]");
  hud.set_interaction(slot, ui::Interaction::Pressed);
  hud.update(3); // held: one message
  // The release is what makes the following click count as a new press. Three held updates give
  // one message and the click gives the second, hence two in all.
  hud.set_interaction(slot, ui::Interaction::None);
  hud.update();
  hud.click(slot);
  EXPECT_EQ(hud.sent(), (std::vector<ClientMessage>{cm::AutoAttack{}, cm::AutoAttack{}}));

  // The other four slots are plain frames that clicks pass through.
  const engine::Entity row = hud.world().get<engine::Parent>(slot)->get();
  const auto& cells = *hud.world().get<engine::Children>(row);
  ASSERT_EQ(cells.size(), 5U);
  // Starts at 1 because the first cell is the attack slot, which does react to clicks.
  for (std::size_t i = 1; i < cells.size(); ++i) {
    EXPECT_FALSE(hud.world().has<ui::Interaction>(cells[i]));
    EXPECT_FALSE(hud.world().has<BlocksClicks>(cells[i]));
  }
}

} // namespace
} // namespace velkrin::client
