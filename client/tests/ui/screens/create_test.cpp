// Character creation against the scripted server: class locks from the unlocked list, the look and tint choices
// kept in the session, and Create sending the request that brings the player back to the list.
#include "theme.hpp"
#include "ui/screens/create.hpp"
#include "ui/screens/menu_flow.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
namespace ui = engine::ui;
using testing::click;
using testing::fill_field;
using testing::game_for_alice;
using testing::notice;
using testing::press_button;

// Builds on the shared account of alice with an empty character list and replaces only the
// unlocked classes, so a test's list is the whole list and nothing is added to it.
test_server::FakeGame game_unlocking(std::vector<std::string> unlocked) {
  auto game = game_for_alice({});
  game.unlocked_classes = std::move(unlocked);
  return game;
}

class Creation : public testing::MenuFlow {
protected:
  // Leaves the test on the creation screen with one more frame run, after which the tests read its
  // buttons and colours. The ASSERT returns from this helper only, so a failure here does not stop
  // the calling test.
  void open(std::vector<std::string> unlocked) {
    log_in(test_server::game_script(game_unlocking(std::move(unlocked))));
    press_button(app_, MenuAction::NewCharacter);
    ASSERT_EQ(app_.state(), AppState::CreateCharacter);
    app_.update();
  }

  // Looks the button up in the world on every call instead of keeping entities between frames. A
  // miss records a failure and returns a default entity, so the message names the missing class.
  engine::Entity class_button(std::string_view name) {
    for (auto [e, b] : app_.world().query<engine::Entity, const ClassButton&>()) {
      if (b.class_name == name) {
        return e;
      }
    }
    ADD_FAILURE() << "no class button " << name;
    return {};
  }
  engine::Entity look_button(std::uint8_t slot, std::string_view label) {
    const auto options = look_options(slot);
    for (auto [e, b] : app_.world().query<engine::Entity, const LookButton&>()) {
      // The slot has to be compared first: b.index counts within the options of the button's own
      // slot, and only for the same slot may it be used on this list.
      if (b.slot == slot && options[b.index].label == label) {
        return e;
      }
    }
    ADD_FAILURE() << "no look button " << label;
    return {};
  }
  engine::Entity swatch(std::uint8_t slot, std::size_t index) {
    // Slot 0 picks from the skin tints and every other slot from the hair tints. The swatch is
    // then found by its exact colour, not by its position on the screen.
    const Rgb want = slot == 0 ? kSkinTints[index] : kHairTints[index];
    for (auto [e, b] : app_.world().query<engine::Entity, const TintButton&>()) {
      if (b.slot == slot && b.rgb == want) {
        return e;
      }
    }
    ADD_FAILURE() << "no swatch";
    return {};
  }
  engine::Color background(engine::Entity e) { return app_.world().get<ui::BackgroundColor>(e)->color; }
  // Reads the left side only, which stands for the whole border in these tests.
  engine::Color border(engine::Entity e) { return app_.world().get<ui::BorderColor>(e)->left; }
  std::string hint() {
    const auto e = testing::one_with<ClassHintText>(app_.world());
    // The placeholder keeps a missing hint entity apart from a hint that is there but empty, which
    // is what the tests expect while the chosen class is unlocked.
    return e ? app_.world().get<ui::Text>(*e)->text : "<none>";
  }
  // Returns a reference into the session, so each call sees the choices as they are after the
  // latest click.
  const CharLook& look() { return app_.res<Session>().new_look; }
};

TEST(ClassLocks, RogueAndPriestNeedTheirEntryWarriorAndOthersNever) {
  struct Case {
    std::string_view class_name;
    std::vector<std::string> unlocked;
    bool locked;
  };
  // The rows with an empty list show that Warrior and Mage need no entry at all, and the row with
  // Rogue against Warrior and Priest that another class's entry does not help.
  const Case cases[] = {
      {"Warrior", {}, false},
      {"Rogue", {}, true},
      {"Priest", {}, true},
      {"Priest", {"Warrior", "Priest"}, false},
      {"Rogue", {"Warrior", "Priest"}, true},
      {"Rogue", {"rogue"}, true}, // byte for byte
      {"Mage", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(class_locked(c.class_name, c.unlocked), c.locked) << c.class_name;
  }
  EXPECT_EQ(class_building("Rogue"), "Tavern");
  EXPECT_EQ(class_building("Priest"), "Chapel");
  EXPECT_FALSE(class_building("Warrior"));
}

TEST_F(Creation, AFreshSessionChoosesWarriorAndMale) {
  open({"Warrior", "Rogue", "Priest"});
  EXPECT_EQ(app_.res<Session>().new_class, "Warrior");
  EXPECT_EQ(look().body, "m");
  EXPECT_EQ(background(class_button("Warrior")), theme::kButtonPressed);
  EXPECT_EQ(background(class_button("Rogue")), theme::kButton);
  EXPECT_EQ(background(look_button(0, "Male")), theme::kButtonPressed);
  EXPECT_EQ(background(look_button(1, "Bald")), theme::kButtonPressed) << "no hair is the Bald option";
  EXPECT_EQ(border(swatch(0, 0)), theme::kButtonPressed) << "white skin is the default";
  EXPECT_EQ(border(swatch(0, 1)), theme::kFrameBorder);
  EXPECT_EQ(hint(), "");
  EXPECT_TRUE(shows("Characters: 0/4"));
}

TEST_F(Creation, LockedClassesAreDimmedAndRefuseWithTheirBuilding) {
  open({"Warrior"});
  // A locked class keeps the normal button colour and only loses opacity, to 0.35. The beard
  // buttons on a female body use 0.3.
  EXPECT_EQ(background(class_button("Rogue")), theme::kButton.with_alpha(0.35F));
  EXPECT_EQ(background(class_button("Priest")), theme::kButton.with_alpha(0.35F));
  click(app_, class_button("Rogue"));
  EXPECT_EQ(notice(app_.world()), "Rogue is locked \xE2\x80\x94 this server needs a Tavern.");
  click(app_, class_button("Priest"));
  EXPECT_EQ(notice(app_.world()), "Priest is locked \xE2\x80\x94 this server needs a Chapel.");
  // Both clicks gave a notice and nothing else: the class chosen before them stays.
  EXPECT_EQ(app_.res<Session>().new_class, "Warrior");
}

TEST_F(Creation, AnUnlockedPriestCanBeChosenWhileRogueStaysLocked) {
  open({"Warrior", "Priest"});
  click(app_, class_button("Priest"));
  EXPECT_EQ(app_.res<Session>().new_class, "Priest");
  EXPECT_EQ(background(class_button("Priest")), theme::kButtonPressed);
  EXPECT_EQ(background(class_button("Warrior")), theme::kButton);
  EXPECT_EQ(background(class_button("Rogue")), theme::kButton.with_alpha(0.35F));
}

TEST_F(Creation, FemaleDropsTheBeardAndDimsItsButtonsUntilMaleAgain) {
  open({"Warrior"});
  click(app_, look_button(3, "Beard"));
  EXPECT_EQ(look().beard, "beard");
  click(app_, look_button(0, "Female"));
  EXPECT_EQ(look().body, "f");
  EXPECT_EQ(look().beard, "");
  EXPECT_EQ(background(look_button(3, "Beard")), theme::kButton.with_alpha(0.3F));
  // The whole beard row is dimmed, None included, although None matches the now empty beard and
  // would otherwise be shown as chosen.
  EXPECT_EQ(background(look_button(3, "None")), theme::kButton.with_alpha(0.3F));
  click(app_, look_button(3, "Beard"));
  EXPECT_EQ(look().beard, "") << "beard presses are ignored on a female body";
  click(app_, look_button(0, "Male"));
  click(app_, look_button(3, "Beard"));
  EXPECT_EQ(look().beard, "beard");

  // A look kept from elsewhere with a female body and a beard: Female, already chosen, still drops the beard.
  app_.res<Session>().new_look.body = "f";
  app_.update();
  // Shows that a frame alone does not repair the mismatched look, so the beard lost below is the
  // work of the click on Female.
  ASSERT_EQ(look().beard, "beard");
  click(app_, look_button(0, "Female"));
  EXPECT_EQ(look().beard, "");
}

TEST_F(Creation, LookAndTintChoicesLandInTheSessionAndShowChosen) {
  open({"Warrior"});
  click(app_, look_button(1, "Parted"));
  click(app_, look_button(2, "Regular"));
  click(app_, swatch(0, 2));
  click(app_, swatch(1, 6));
  EXPECT_EQ(look().hair, "hair_simple_parted");
  EXPECT_EQ(look().brows, "brows_regular");
  EXPECT_EQ(look().skin, kSkinTints[2]);
  EXPECT_EQ(look().hair_color, kHairTints[6]);
  EXPECT_EQ(background(look_button(1, "Parted")), theme::kButtonPressed);
  EXPECT_EQ(background(look_button(1, "Bald")), theme::kButton);
  EXPECT_EQ(border(swatch(0, 2)), theme::kButtonPressed);
  EXPECT_EQ(border(swatch(0, 0)), theme::kFrameBorder);

  // A colour off by the smallest step is no swatch's colour.
  app_.res<Session>().new_look.skin[1] = std::nextafter(kSkinTints[2][1], 2.0F);
  app_.update();
  // No swatch was clicked since the last check, yet the highlight is gone: the border follows the
  // colour in the session, compared exactly and without a tolerance.
  EXPECT_EQ(border(swatch(0, 2)), theme::kFrameBorder);
}

TEST_F(Creation, CreateSendsTheRequestAndTheAnswerReturnsToTheList) {
  open({"Warrior", "Rogue"});
  press_button(app_, MenuAction::ConfirmCreate); // no name: nothing
  click(app_, class_button("Rogue"));
  click(app_, look_button(0, "Female"));
  click(app_, look_button(1, "Buns"));
  fill_field<CharNameField>(app_, "Mira");
  press_button(app_, MenuAction::ConfirmCreate);
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
  // Counts over the whole test, so it also proves that the earlier press with an empty name sent
  // nothing.
  EXPECT_EQ(sent_count<cm::CreateCharacter>(), 1U);
  const auto sent = last_sent<cm::CreateCharacter>();
  EXPECT_EQ(sent.character_name, "Mira");
  EXPECT_EQ(sent.class_name, "Rogue");
  // The skin and hair colours are not named here and so must equal the defaults of CharLook, since
  // this test clicks no swatch. The empty brows and beard are likewise choices never made.
  EXPECT_EQ(sent.look, (CharLook{.body = "f", .hair = "hair_buns", .brows = "", .beard = ""}));
  wait_for_revision(4);
  EXPECT_TRUE(shows("Mira  [Rogue]  Lv 1"));
}

TEST_F(Creation, ALockedClassKeptFromBeforeRefusesCreate) {
  open({"Warrior"});
  // Written straight into the session, because a click on the locked button would be refused and
  // could not produce this state.
  app_.res<Session>().new_class = "Priest"; // chosen on another server
  app_.update();
  EXPECT_EQ(hint(), "Locked \xE2\x80\x94 needs a Chapel on this server");
  fill_field<CharNameField>(app_, "Mira");
  press_button(app_, MenuAction::ConfirmCreate);
  EXPECT_EQ(notice(app_.world()), "Pick an unlocked class.");
  // A few more frames give a request that was queued by mistake the chance to go out before the
  // count is taken.
  app_.update(3);
  EXPECT_EQ(sent_count<cm::CreateCharacter>(), 0U);
}

TEST_F(Creation, BackAndReturnKeepsTheChoicesButNotTheName) {
  open({"Warrior", "Priest"});
  click(app_, class_button("Priest"));
  click(app_, look_button(1, "Long"));
  fill_field<CharNameField>(app_, "Mira");
  press_button(app_, MenuAction::Back);
  ASSERT_EQ(app_.state(), AppState::Characters);
  press_button(app_, MenuAction::NewCharacter);
  ASSERT_EQ(app_.state(), AppState::CreateCharacter);
  app_.update();
  // The name belongs to the screen's field and goes with it, while class and look live in the
  // session and colour the new buttons below.
  EXPECT_EQ(testing::field_text<CharNameField>(app_.world()), "");
  EXPECT_EQ(background(class_button("Priest")), theme::kButtonPressed);
  EXPECT_EQ(background(look_button(1, "Long")), theme::kButtonPressed);
}

} // namespace
} // namespace velkrin::client
