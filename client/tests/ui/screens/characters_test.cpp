// The character list against the scripted server: the roster and slot line, selecting a row, entering the world,
// deleting, the slot limit on Create New, the password dialog flag and the administrators' Accounts button.
#include "theme.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/pause.hpp"
#include "ui/screens/characters.hpp"
#include "ui/screens/menu_flow.hpp"

#include <algorithm>
#include <fmt/format.h>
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

// Fixture that reads the character screen back from the world: the rows, the slot line and the
// button row. Selecting replaces the row entities, so the tests call rows() again after each
// press.
class CharacterList : public testing::MenuFlow {
protected:
  // The rows by index: their label and background.
  struct Row {
    engine::Entity entity;
    std::string label;
    engine::Color background;
  };
  // A query promises no useful order, so the rows are keyed by the index they carry; iterating the
  // map then follows the list from top to bottom.
  std::map<std::uint64_t, Row> rows() {
    std::map<std::uint64_t, Row> out;
    engine::World& w = app_.world();
    for (auto [e, row, children, bg] :
         w.query<engine::Entity, const CharacterRow&, const engine::Children&, const ui::BackgroundColor&>()) {
      // The label is the row's first child, while the background sits on the row itself.
      out[row.index] = Row{e, w.get<ui::Text>(children[0])->text, bg.color};
    }
    return out;
  }
  // A press on a row rebuilds the rows in the same frame, so there is no row left to release.
  void press_row(std::uint64_t index) {
    // Sets the interaction directly, without cursor or hit test, so a row can be pressed wherever
    // it lies. An index with no row makes at() throw.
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
    // The row is found through the EnterWorld button, which must therefore be on screen. Its
    // siblings, in child order, are the buttons from left to right.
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
  // The line depends on the session alone, so it is tested on one built by hand, without app or
  // server.
  Session s;
  s.characters = {testing::character("a", "Warrior", 1), testing::character("b", "Rogue", 2),
                  testing::character("c", "Priest", 3)};
  s.max_characters = 5;
  EXPECT_EQ(slot_line(s), "Characters: 3/5");
  s.max_characters = kNoCharacterLimit;
  EXPECT_EQ(slot_line(s), "Characters: 3 (\xE2\x88\x9E)");
  s.characters.clear();
  // A limit of 0 is a real limit and shows as "0/0"; it must not be mistaken for having no limit.
  s.max_characters = 0;
  EXPECT_EQ(slot_line(s), "Characters: 0/0");
}

TEST_F(CharacterList, ShowsTheRosterWithItsSlotLineAndNothingSelected) {
  auto game = game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)});
  // Differs from the preset's limit of 4, so the slot line has to come from what the server sent.
  game.max_characters = 5;
  log_in(test_server::game_script(game));
  EXPECT_EQ(slot_text(), "Characters: 2/5");
  const auto r = rows();
  ASSERT_EQ(r.size(), 2U);
  EXPECT_EQ(r.at(0).label, "Bob  [Warrior]  Lv 3");
  EXPECT_EQ(r.at(1).label, "Eve  [Rogue]  Lv 12");
  EXPECT_EQ(r.at(0).background, theme::kButton);
  // The selection is held as a row index, with kNoRow standing for none.
  EXPECT_EQ(app_.res<Session>().selected, kNoRow);
  EXPECT_EQ(button_labels(),
            (std::vector<std::string>{"Join Server", "Create New", "Delete Selected", "Password", "Back"}))
      << "no Accounts button for a player";
}

TEST_F(CharacterList, AnEmptyAccountInvitesToCreate) {
  log_in(test_server::game_script(game_for_alice({})));
  // The preset leaves the limit at 4, and the slot line is shown even with no characters.
  EXPECT_EQ(slot_text(), "Characters: 0/4");
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(shows("No characters yet \xE2\x80\x94 create one!"));
}

TEST_F(CharacterList, SelectingARowHighlightsItAndJoinEntersTheWorld) {
  log_in(test_server::game_script(game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)})));
  press_button(app_, MenuAction::EnterWorld); // nothing selected: nothing sent
  app_.update(3);
  EXPECT_EQ(sent_count<cm::SelectCharacter>(), 0U);
  // The name of the character being played is also left empty by a press without a selection.
  EXPECT_EQ(app_.res<Session>().character, "");

  press_row(1);
  EXPECT_EQ(app_.res<Session>().selected, 1U);
  // The press replaced the rows, so the colours are read from the new ones: row 1 is highlighted,
  // row 0 is plain.
  auto r = rows();
  EXPECT_EQ(r.at(1).background, theme::kButtonPressed);
  EXPECT_EQ(r.at(0).background, theme::kButton);

  press_button(app_, MenuAction::EnterWorld);
  // The session takes the name at the press itself, before the server has answered; the message
  // and the move to the game are waited for below.
  EXPECT_EQ(app_.res<Session>().character, "Eve");
  ASSERT_TRUE(wait_sent<cm::SelectCharacter>(1));
  EXPECT_EQ(last_sent<cm::SelectCharacter>().character_name, "Eve");
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Game; }));
}

// More characters than the screen has room for (a server without a limit): the list keeps between the slot line
// and the buttons and scrolls with the wheel, so every row can be chosen; the preview keeps its size.
TEST_F(CharacterList, MoreRowsThanTheScreenHoldsScrollInsideTheList) {
  std::vector<CharacterSummary> many;
  many.reserve(30);
  for (int i = 0; i < 30; ++i) {
    // Hero00 to Hero29: the number in the name equals the row index.
    many.push_back(character(fmt::format("Hero{:02}", i), "Warrior", 1));
  }
  auto game = game_for_alice(many);
  // Lifts the limit, so that 30 characters are a valid roster and not one above the preset's 4.
  game.max_characters = kNoCharacterLimit;
  log_in(test_server::game_script(game));
  engine::World& w = app_.world();
  // Kept across both passes: selecting a row replaces the rows but not the list root that holds
  // the scroll position.
  const engine::Entity list = *testing::one_with<CharacterListRoot>(w);
  const auto rect = [&](engine::Entity e) { return w.get<ui::Node>(e)->rect(); };
  const auto offset = [&] { return w.get<ui::ScrollPosition>(list)->y; };
  const auto inside = [](const engine::ui::Rect& inner, const engine::ui::Rect& outer) {
    return inner.min.y >= outer.min.y - 0.5F && inner.max.y <= outer.max.y + 0.5F;
  };

  // The second size starts from the first pass's end state, with the list back at the top and row
  // 29 still selected.
  for (const glm::vec2 screen : {glm::vec2(1280.0F, 720.0F), glm::vec2(1920.0F, 1080.0F)}) {
    SCOPED_TRACE(fmt::format("{}x{}", screen.x, screen.y));
    app_.res<ui::UiViewport>().physical_size = screen;
    app_.update(2);
    ASSERT_EQ(rows().size(), 30U);
    const engine::ui::Rect box = rect(list);
    // Measures the whole button row through its parent, so the limit holds for the row and not for
    // one button in it.
    const engine::ui::Rect buttons =
        rect(w.get<engine::Parent>(*testing::button_for(w, MenuAction::EnterWorld))->get());
    // The frame is the parent of the preview image. It has to keep its 288 by 288 at both sizes,
    // however much room the long list asks for.
    const engine::ui::Rect frame = rect(w.get<engine::Parent>(*testing::one_with<CharPreviewImage>(w))->get());
    EXPECT_GE(box.min.y, rect(*testing::one_with<CharacterSlotText>(w)).max.y);
    EXPECT_LE(box.max.y, buttons.min.y) << "the buttons lie below the list";
    EXPECT_LE(rect(*testing::one_with<NoticeText>(w)).max.y, screen.y);
    EXPECT_EQ(frame.size(), glm::vec2(288.0F, 288.0F));
    EXPECT_LE(frame.max.y, buttons.min.y);
    // A fatal check, because without overflow the scroll loop below would have nothing to show.
    ASSERT_GT(w.get<ui::Node>(list)->max_scroll_y(), 0.0F);

    engine::write_input_event(w, engine::CursorMoved{(box.min + box.max) / 2.0F});
    app_.update();
    std::vector<bool> seen(30, false);
    // Below the smallest offset, so the loop body runs at least once and the rows at the top are
    // counted.
    float last = -1.0F;
    // Each round notes the rows lying wholly in the box and then turns the wheel one step; it ends
    // when a step changes nothing, which is the end of the list.
    while (offset() != last) {
      last = offset();
      for (const auto& [i, row] : rows()) {
        // The map key is the row index and the size was checked above, so i stays within the 30
        // entries of seen.
        seen[i] = seen[i] || inside(rect(row.entity), box);
      }
      engine::write_input_event(w, engine::MouseWheel{{0.0F, -1.0F}});
      app_.update();
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "rows never shown whole";

    // A real click on the last row selects it; the rebuilt rows stay where they were scrolled.
    const float scrolled = offset();
    // The loop left the list at its end, so the last row is in view and its centre can be clicked.
    const engine::ui::Rect last_row = rect(rows().at(29).entity);
    engine::write_input_event(w, engine::CursorMoved{(last_row.min + last_row.max) / 2.0F});
    engine::write_input_event(w, engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Pressed});
    app_.update();
    engine::write_input_event(w, engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Released});
    app_.update(2);
    // In the second pass row 29 is selected before the click, so this also shows that clicking a
    // selected row does not deselect it.
    EXPECT_EQ(app_.res<Session>().selected, 29U);
    EXPECT_EQ(rows().at(29).background, theme::kButtonPressed);
    // Compared exactly: the rebuild must leave the offset untouched, not merely near where it was.
    EXPECT_EQ(offset(), scrolled);

    // The cursor still rests on the last row, inside the list, so the wheel reaches it. The large
    // step must stop at 0, which resets the list for the next size.
    engine::write_input_event(w, engine::MouseWheel{{0.0F, 1000.0F}});
    app_.update(2);
    EXPECT_EQ(offset(), 0.0F);
  }
}

// A short roster is laid out as before: no scrolling, the rows from the top of the list beside the preview.
TEST_F(CharacterList, AShortRosterDoesNotScroll) {
  log_in(test_server::game_script(game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)})));
  engine::World& w = app_.world();
  const engine::Entity list = *testing::one_with<CharacterListRoot>(w);
  // A reference is enough here, because no update follows that could change the component while it
  // is in use.
  const ui::Node& node = *w.get<ui::Node>(list);
  EXPECT_EQ(node.max_scroll_y(), 0.0F);
  const engine::ui::Rect frame =
      w.get<ui::Node>(w.get<engine::Parent>(*testing::one_with<CharPreviewImage>(w))->get())->rect();
  EXPECT_EQ(node.rect().min.y, frame.min.y) << "the list starts level with the preview";
  // The first row starts exactly at the list's top edge, with no gap above it.
  EXPECT_EQ(w.get<ui::Node>(rows().at(0).entity)->rect().min.y, node.rect().min.y);
}

TEST_F(CharacterList, DeleteSendsTheSelectedNameAndTheAnswerShows) {
  log_in(test_server::game_script(game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)})));
  // Pressed before a row is selected. Its effect is checked at the end, where the count of 1 must
  // come from the second press alone.
  press_button(app_, MenuAction::DeleteSelected);
  press_row(0);
  press_button(app_, MenuAction::DeleteSelected);
  ASSERT_TRUE(wait_sent<cm::DeleteCharacter>(1));
  EXPECT_EQ(last_sent<cm::DeleteCharacter>().character_name, "Bob");
  // The notice comes with the server's answer, so it takes some frames to appear.
  ASSERT_TRUE(app_.update_until([&] { return notice(app_.world()) == "Character deleted"; }));
  EXPECT_EQ(sent_count<cm::DeleteCharacter>(), 1U) << "without a selection Delete sends nothing";
  EXPECT_EQ(app_.state(), AppState::Characters);
}

TEST_F(CharacterList, ADeletedCharacterLeavesTheList) {
  log_in(test_server::game_script(game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)})));
  // Logging in has already asked for the roster, so the new request is counted from here.
  const std::size_t asked = sent_count<cm::ListCharacters>();
  press_row(0);
  press_button(app_, MenuAction::DeleteSelected);
  // The row goes once the server has answered and the list is rebuilt, so the test waits for the
  // size to fall from 2 to 1.
  ASSERT_TRUE(app_.update_until([&] { return rows().size() == 1U; }));
  ASSERT_TRUE(wait_sent<cm::ListCharacters>(asked + 1)) << "the roster is asked for again";
  EXPECT_EQ(rows().at(0).label, "Eve  [Rogue]  Lv 12");
  // Eve moves up from index 1 to 0, the index that was selected for Bob. A selection kept by
  // number would now point at her.
  EXPECT_EQ(rows().at(0).background, theme::kButton) << "nothing is selected after the deletion";
  EXPECT_EQ(app_.res<Session>().selected, kNoRow);
  EXPECT_EQ(notice(app_.world()), "Character deleted");
  EXPECT_EQ(slot_text(), "Characters: 1/4");

  // With the selection cleared both buttons must do nothing; had index 0 survived, they would act
  // on Eve.
  press_button(app_, MenuAction::EnterWorld);
  press_button(app_, MenuAction::DeleteSelected);
  app_.update(3);
  EXPECT_EQ(sent_count<cm::SelectCharacter>(), 0U);
  EXPECT_EQ(sent_count<cm::DeleteCharacter>(), 1U) << "a second press deletes nobody else";
}

TEST_F(CharacterList, CreateNewNeedsAFreeSlot) {
  auto game = game_for_alice({character("Bob", "Warrior", 3), character("Eve", "Rogue", 12)});
  // Two characters against a limit of 2: the account is exactly full, which already counts as no
  // free slot.
  game.max_characters = 2;
  log_in(test_server::game_script(game));
  press_button(app_, MenuAction::NewCharacter);
  EXPECT_EQ(app_.state(), AppState::Characters);
  EXPECT_EQ(notice(app_.world()), "No free character slots \xE2\x80\x94 a Small House adds 2.");

  // Raised in the client's session alone. The button reads the limit at the press, so 2 of 3 lets
  // it through without a new roster.
  app_.res<Session>().max_characters = 3;
  press_button(app_, MenuAction::NewCharacter);
  EXPECT_EQ(app_.state(), AppState::CreateCharacter);
}

TEST_F(CharacterList, PasswordOpensTheDialogAndLeavingClosesIt) {
  log_in(test_server::game_script(game_for_alice({})));
  press_button(app_, MenuAction::OpenPasswordChange);
  // The press sets the flag at once; the dialog itself is built in the next frame.
  EXPECT_TRUE(app_.res<HudFlags>().pw_change);
  app_.update();
  ASSERT_TRUE(testing::one_with<PwChangeRoot>(app_.world())) << "the HUD's dialog runs on this screen";
  testing::fill_field<PwOldField>(app_, "pw");
  testing::fill_field<PwNewField>(app_, "better");
  // The dialog's buttons are told apart by their PwAction value, so the Submit button is searched
  // for by it.
  for (auto [e, a] : app_.world().query<engine::Entity, const PwAction&>()) {
    if (a == PwAction::Submit) {
      testing::click(app_, e);
      // The loop ends with the click, so the query is not stepped further after the click has had
      // its effect on the world.
      break;
    }
  }
  ASSERT_TRUE(wait_sent<cm::ChangePassword>(1));
  EXPECT_EQ(last_sent<cm::ChangePassword>(), (cm::ChangePassword{"pw", "better"}));
  press_button(app_, MenuAction::Back);
  EXPECT_EQ(app_.state(), AppState::Login);
  // Leaving the screen clears the flag straight away, while the dialog's entities are checked one
  // frame later.
  EXPECT_FALSE(app_.res<HudFlags>().pw_change);
  app_.update();
  EXPECT_FALSE(testing::one_with<PwChangeRoot>(app_.world()));
  EXPECT_TRUE(app_.res<NetClient>().connected()) << "Back to the login keeps the connection";
  EXPECT_EQ(sent_count<cm::Logout>(), 0U);
}

TEST_F(CharacterList, AdministratorsGetAccountsBetweenPasswordAndBack) {
  log_in(test_server::game_script(game_for_alice({}, /*admin=*/true)));
  // The same row as a player's, with one more entry between "Password" and "Back".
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
  // Goes back in without a second login, since the connection is still open after Back.
  app_.enter(AppState::Characters);
  // The selection is dropped on entering, before a new roster is waited for, so the earlier choice
  // of row 0 cannot carry over.
  EXPECT_EQ(app_.res<Session>().selected, kNoRow);
  wait_for_revision(3);
  ASSERT_EQ(rows().size(), 1U);
  // Row 0 was highlighted before leaving; built again from the new roster, it has the plain
  // colour.
  EXPECT_EQ(rows().at(0).background, theme::kButton);
}

} // namespace
} // namespace velkrin::client
