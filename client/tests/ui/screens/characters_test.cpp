// The character list against the scripted server: the roster and slot line, selecting a row, entering the world,
// deleting, the slot limit on Create New, the password dialog flag and the administrators' Accounts button.
#include "theme.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/pause.hpp"
#include "ui/screens/characters.hpp"
#include "ui/screens/menu_flow.hpp"

#include <gtest/gtest.h>
#include <map>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
namespace ui = engine::ui;
using testing::character;
using testing::game_for_alice;
using testing::notice;
using testing::press_button;

class CharacterList : public testing::MenuFlow {
protected:
  // The rows by index: their label and background.
  struct Row {
    engine::Entity entity;
    std::string label;
    engine::Color background;
  };
  std::map<std::uint64_t, Row> rows() {
    std::map<std::uint64_t, Row> out;
    engine::World& w = app_.world();
    for (auto [e, row, children, bg] :
         w.query<engine::Entity, const CharacterRow&, const engine::Children&, const ui::BackgroundColor&>()) {
      out[row.index] = Row{e, w.get<ui::Text>(children[0])->text, bg.color};
    }
    return out;
  }
  // A press on a row rebuilds the rows in the same frame, so there is no row left to release.
  void press_row(std::uint64_t index) {
    testing::set_interaction(app_.world(), rows().at(index).entity, ui::Interaction::Pressed);
    app_.update();
  }
  std::string slot_text() {
    const auto e = testing::one_with<CharacterSlotText>(app_.world());
    return e ? app_.world().get<ui::Text>(*e)->text : "<none>";
  }
  // The menu buttons' labels in their row, left to right.
  std::vector<std::string> button_labels() {
    engine::World& w = app_.world();
    const auto first = testing::button_for(w, MenuAction::EnterWorld);
    std::vector<std::string> out;
    const engine::Entity row = w.get<engine::Parent>(*first)->get();
    for (const engine::Entity b : *w.get<engine::Children>(row)) {
      out.push_back(w.get<ui::Text>((*w.get<engine::Children>(b))[0])->text);
    }
    return out;
  }
};

TEST(SlotLine, CountsAgainstTheLimitOrShowsNoLimit) {
  Session s;
  s.characters = {testing::character("a", "Warrior", 1), testing::character("b", "Rogue", 2),
                  testing::character("c", "Priest", 3)};
  s.max_characters = 5;
  EXPECT_EQ(slot_line(s), "Characters: 3/5");
  s.max_characters = kNoCharacterLimit;
  EXPECT_EQ(slot_line(s), "Characters: 3 (\xE2\x88\x9E)");
  s.characters.clear();
  s.max_characters = 0;
  EXPECT_EQ(slot_line(s), "Characters: 0/0");
}

TEST_F(CharacterList, ShowsTheRosterWithItsSlotLineAndNothingSelected) {
  auto game = game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)});
  game.max_characters = 5;
  log_in(test_server::game_script(game));
  EXPECT_EQ(slot_text(), "Characters: 2/5");
  const auto r = rows();
  ASSERT_EQ(r.size(), 2U);
  EXPECT_EQ(r.at(0).label, "Bob  [Warrior]  Lv 3");
  EXPECT_EQ(r.at(1).label, "Eve  [Rogue]  Lv 12");
  EXPECT_EQ(r.at(0).background, theme::kButton);
  EXPECT_EQ(app_.res<Session>().selected, kNoRow);
  EXPECT_EQ(button_labels(),
            (std::vector<std::string>{"Join Server", "Create New", "Delete Selected", "Password", "Back"}))
      << "no Accounts button for a player";
}

TEST_F(CharacterList, AnEmptyAccountInvitesToCreate) {
  log_in(test_server::game_script(game_for_alice({})));
  EXPECT_EQ(slot_text(), "Characters: 0/4");
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(shows("No characters yet \xE2\x80\x94 create one!"));
}

TEST_F(CharacterList, SelectingARowHighlightsItAndJoinEntersTheWorld) {
  log_in(test_server::game_script(game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)})));
  press_button(app_, MenuAction::EnterWorld); // nothing selected: nothing sent
  app_.update(3);
  EXPECT_EQ(sent_count<cm::SelectCharacter>(), 0U);
  EXPECT_EQ(app_.res<Session>().character, "");

  press_row(1);
  EXPECT_EQ(app_.res<Session>().selected, 1U);
  auto r = rows();
  EXPECT_EQ(r.at(1).background, theme::kButtonPressed);
  EXPECT_EQ(r.at(0).background, theme::kButton);

  press_button(app_, MenuAction::EnterWorld);
  EXPECT_EQ(app_.res<Session>().character, "Eve");
  ASSERT_TRUE(wait_sent<cm::SelectCharacter>(1));
  EXPECT_EQ(last_sent<cm::SelectCharacter>().character_name, "Eve");
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Game; }));
}

TEST_F(CharacterList, DeleteSendsTheSelectedNameAndTheAnswerShows) {
  log_in(test_server::game_script(game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)})));
  press_button(app_, MenuAction::DeleteSelected);
  press_row(0);
  press_button(app_, MenuAction::DeleteSelected);
  ASSERT_TRUE(wait_sent<cm::DeleteCharacter>(1));
  EXPECT_EQ(last_sent<cm::DeleteCharacter>().character_name, "Bob");
  ASSERT_TRUE(app_.update_until([&] { return notice(app_.world()) == "Character deleted"; }));
  EXPECT_EQ(sent_count<cm::DeleteCharacter>(), 1U) << "without a selection Delete sends nothing";
  EXPECT_EQ(app_.state(), AppState::Characters);
}

TEST_F(CharacterList, ADeletedCharacterLeavesTheList) {
  log_in(test_server::game_script(game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)})));
  const std::size_t asked = sent_count<cm::ListCharacters>();
  press_row(0);
  press_button(app_, MenuAction::DeleteSelected);
  ASSERT_TRUE(app_.update_until([&] { return rows().size() == 1U; }));
  ASSERT_TRUE(wait_sent<cm::ListCharacters>(asked + 1)) << "the roster is asked for again";
  EXPECT_EQ(rows().at(0).label, "Eve  [Rogue]  Lv 12");
  EXPECT_EQ(rows().at(0).background, theme::kButton) << "nothing is selected after the deletion";
  EXPECT_EQ(app_.res<Session>().selected, kNoRow);
  EXPECT_EQ(notice(app_.world()), "Character deleted");
  EXPECT_EQ(slot_text(), "Characters: 1/4");

  press_button(app_, MenuAction::EnterWorld);
  press_button(app_, MenuAction::DeleteSelected);
  app_.update(3);
  EXPECT_EQ(sent_count<cm::SelectCharacter>(), 0U);
  EXPECT_EQ(sent_count<cm::DeleteCharacter>(), 1U) << "a second press deletes nobody else";
}

TEST_F(CharacterList, CreateNewNeedsAFreeSlot) {
  auto game = game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)});
  game.max_characters = 2;
  log_in(test_server::game_script(game));
  press_button(app_, MenuAction::NewCharacter);
  EXPECT_EQ(app_.state(), AppState::Characters);
  EXPECT_EQ(notice(app_.world()), "No free character slots \xE2\x80\x94 a Small House adds 2.");

  app_.res<Session>().max_characters = 3;
  press_button(app_, MenuAction::NewCharacter);
  EXPECT_EQ(app_.state(), AppState::CreateCharacter);
}

TEST_F(CharacterList, PasswordOpensTheDialogAndLeavingClosesIt) {
  log_in(test_server::game_script(game_for_alice({})));
  press_button(app_, MenuAction::OpenPasswordChange);
  EXPECT_TRUE(app_.res<HudFlags>().pw_change);
  app_.update();
  ASSERT_TRUE(testing::one_with<PwChangeRoot>(app_.world())) << "the HUD's dialog runs on this screen";
  testing::fill_field<PwOldField>(app_, "pw");
  testing::fill_field<PwNewField>(app_, "better");
  for (auto [e, a] : app_.world().query<engine::Entity, const PwAction&>()) {
    if (a == PwAction::Submit) {
      testing::click(app_, e);
      break;
    }
  }
  ASSERT_TRUE(wait_sent<cm::ChangePassword>(1));
  EXPECT_EQ(last_sent<cm::ChangePassword>(), (cm::ChangePassword{"pw", "better"}));
  press_button(app_, MenuAction::Back);
  EXPECT_EQ(app_.state(), AppState::Login);
  EXPECT_FALSE(app_.res<HudFlags>().pw_change);
  app_.update();
  EXPECT_FALSE(testing::one_with<PwChangeRoot>(app_.world()));
  EXPECT_TRUE(app_.res<NetClient>().connected()) << "Back to the login keeps the connection";
  EXPECT_EQ(sent_count<cm::Logout>(), 0U);
}

TEST_F(CharacterList, AdministratorsGetAccountsBetweenPasswordAndBack) {
  log_in(test_server::game_script(game_for_alice({}, /*admin=*/true)));
  EXPECT_EQ(button_labels(),
            (std::vector<std::string>{"Join Server", "Create New", "Delete Selected", "Password", "Accounts", "Back"}));
  press_button(app_, MenuAction::OpenAccounts);
  EXPECT_EQ(app_.state(), AppState::Accounts);
}

TEST_F(CharacterList, ReenteringStartsWithoutSelectionAndRebuildsFromTheNewRoster) {
  log_in(test_server::game_script(game_for_alice({character("Bob", "Warrior", 3)})));
  press_row(0);
  press_button(app_, MenuAction::Back);
  ASSERT_EQ(app_.state(), AppState::Login);
  app_.enter(AppState::Characters);
  EXPECT_EQ(app_.res<Session>().selected, kNoRow);
  wait_for_revision(3);
  ASSERT_EQ(rows().size(), 1U);
  EXPECT_EQ(rows().at(0).background, theme::kButton);
}

} // namespace
} // namespace velkrin::client
