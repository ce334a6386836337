// The game-info screen: the detail lines of every mob, class and building from the shared rules, and the screen
// itself headless over the stand-in assets (tabs, entries, the preview stage, Back and the state kept between
// visits).
#include "client_fixture.hpp"
#include "engine/gltf/instance.hpp"
#include "theme.hpp"
#include "ui/screens/info.hpp"
#include "ui/screens/info_content.hpp"
#include "ui/screens/models.hpp"
#include "ui/screens/screen_driver.hpp"
#include "world/assets.hpp"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace ui = engine::ui;
using testing::all_with;
using testing::click;
using testing::one_with;

// Returns the first match, which matters where a label occurs twice: "  Health" of a class gives
// the starting value "50", not the "+10" per level. "<missing>" differs from the empty value of a
// section header.
std::string value_of(const std::vector<DetailLine>& lines, std::string_view label) {
  for (const DetailLine& l : lines) {
    if (l.label == label) {
      return l.value;
    }
  }
  return "<missing>";
}

TEST(InfoDetails, EveryMobShowsItsTableValuesDamageAndLoot) {
  struct Row {
    MobKind kind;
    const char* health;
    const char* xp;
    const char* loot;
    const char* average;
  };
  // The average is the middle of the coin range times the drop chance: a Skeleton gives (1 + 2) /
  // 2 = 1.5 coins at 40%, so 0.60, and a Lich 17.5 coins at 100%, so 17.50. A change to a mob's
  // health, experience or loot has to be repeated in its row.
  const Row rows[] = {
      {MobKind::Skeleton, "35", "20", "Copper Coin x1-2  40%", "0.60"},
      {MobKind::Goblin, "70", "50", "Copper Coin x1-3  50%", "1.00"},
      {MobKind::Orc, "100", "90", "Copper Coin x2-6  65%", "2.60"},
      {MobKind::Ghoul, "140", "130", "Copper Coin x3-8  75%", "4.12"}, // 4.125 rounds to the even digit
      {MobKind::Troll, "185", "180", "Copper Coin x4-9  80%", "5.20"},
      {MobKind::Golem, "235", "240", "Copper Coin x5-12  90%", "7.65"},
      {MobKind::Banshee, "290", "310", "Copper Coin x5-13  90%", "8.10"},
      {MobKind::ShadowStalker, "350", "390", "Copper Coin x6-15  95%", "9.97"},
      {MobKind::Minotaur, "415", "480", "Copper Coin x7-17  95%", "11.40"},
      {MobKind::DeathKnight, "485", "580", "Copper Coin x8-20  100%", "14.00"},
      {MobKind::FrostGiant, "560", "690", "Copper Coin x9-22  100%", "15.50"},
      {MobKind::Lich, "640", "810", "Copper Coin x10-25  100%", "17.50"},
  };
  for (const Row& r : rows) {
    const auto lines = detail_lines(InfoPick::mob(r.kind));
    // The checks below index fixed positions, so a wrong count must end the test before they read
    // past the end.
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[0], (DetailLine{"Health", r.health}));
    EXPECT_EQ(lines[1], (DetailLine{"Experience", r.xp}));
    // Only the label is compared for every mob; the dice text is checked below for the Skeleton
    // alone.
    EXPECT_EQ(lines[2].label, "Damage");
    EXPECT_EQ(lines[3], (DetailLine{"Loot", ""})) << "a section header";
    EXPECT_EQ(lines[4], (DetailLine{"", r.loot}));
    EXPECT_EQ(lines[5], (DetailLine{"Avg gold / kill", r.average})) << mob_display_name(r.kind);
    EXPECT_EQ(detail_footer(InfoPick::mob(r.kind)), "");
  }
  EXPECT_EQ(value_of(detail_lines(InfoPick::mob(MobKind::Skeleton)), "Damage"), "1 + 1d4");
  // The label shown is not always the enumerator's name: Golem becomes "Stone Golem", and
  // ShadowStalker gains a space.
  EXPECT_EQ(info_label(InfoPick::mob(MobKind::Golem)), "Stone Golem");
  EXPECT_EQ(info_label(InfoPick::mob(MobKind::ShadowStalker)), "Shadow Stalker");
}

TEST(InfoDetails, ClassesShareTheirNumbersAndDifferInUnlockAndFooter) {
  const auto warrior = detail_lines(InfoPick::class_("Warrior"));
  // The order and the two leading spaces are part of the expectation. Headers have a label and no
  // value, and "Heal to full" has a value and no label, so both kinds of row must survive a change
  // of layout.
  const std::vector<DetailLine> want = {{"Starting values", ""}, {"  Strength", "5"},           {"  Vitality", "5"},
                                        {"  Health", "50"},      {"  Damage", "5 + 1d4"},       {"Per level", ""},
                                        {"  Strength", "+1"},    {"  Vitality", "+1"},          {"  Health", "+10"},
                                        {"", "Heal to full"},    {"Unlock", "Always available"}};
  EXPECT_EQ(warrior, want);
  auto priest = detail_lines(InfoPick::class_("Priest"));
  EXPECT_EQ(priest.back(), (DetailLine{"Unlock", "Needs a Chapel on this server"}));
  EXPECT_EQ(detail_lines(InfoPick::class_("Rogue")).back(), (DetailLine{"Unlock", "Needs a Tavern on this server"}));
  // With the unlock line replaced by the Warrior's, the whole list must match, which proves that
  // the Priest differs in that one line and in no number.
  priest.back() = want.back();
  EXPECT_EQ(priest, want);
  EXPECT_EQ(detail_footer(InfoPick::class_("Warrior")), "");
  EXPECT_EQ(detail_footer(InfoPick::class_("Rogue")), "Plays like the Warrior for now.");
  EXPECT_EQ(detail_footer(InfoPick::class_("Priest")), "Plays like the Warrior for now.");
}

TEST(InfoDetails, BuildingsShowFootprintCostInItemNamesAndBenefit) {
  const auto house = detail_lines(InfoPick::building(HouseKind::House));
  // The House is compared as a complete list, which fixes the number and order of the lines; the
  // other two buildings are checked by label only.
  EXPECT_EQ(house, (std::vector<DetailLine>{{"Footprint", "2 x 3 tiles"},
                                            {"Cost (deed)", "100 Log + 40 Stone"},
                                            {"Benefit", "+2 character slots (per house)"},
                                            {"Placement", "Grass, next to a road"},
                                            {"Rotate", "R \xE2\x80\x94 south or east"}}));
  const auto chapel = detail_lines(InfoPick::building(HouseKind::Chapel));
  EXPECT_EQ(value_of(chapel, "Footprint"), "4 x 6 tiles");
  EXPECT_EQ(value_of(chapel, "Cost (deed)"), "150 Log + 500 Stone");
  EXPECT_EQ(value_of(chapel, "Benefit"), "Unlocks the Priest class for the whole server");
  const auto tavern = detail_lines(InfoPick::building(HouseKind::Tavern));
  EXPECT_EQ(value_of(tavern, "Footprint"), "7 x 4 tiles");
  EXPECT_EQ(value_of(tavern, "Cost (deed)"), "350 Log + 100 Stone");
  EXPECT_EQ(detail_footer(InfoPick::building(HouseKind::Tavern)), "Demolish refunds 40% (owner only).");
}

class InfoScreen : public ::testing::Test {
protected:
  InfoScreen() : app_(MapEnv{}, VELKRIN_STANDIN_ASSETS) {
    // Every frame advances the clock by exactly 0.1 s whatever the real time, so the turning of
    // the model can be checked against computed angles.
    app_.res<engine::TimeUpdateStrategy>().manual_step = std::chrono::milliseconds(100);
    app_.update();
  }

  void open() {
    app_.enter(AppState::Info);
    app_.update(2); // the content, then the stage and the content again with its picture
  }
  std::optional<engine::Entity> tab(InfoTab t) {
    for (auto [e, b] : app_.world().query<engine::Entity, const InfoTabButton&>()) {
      if (b.tab == t) {
        return e;
      }
    }
    return std::nullopt;
  }
  // Entry buttons as (label, highlighted), in list order.
  std::vector<std::pair<std::string, bool>> entries() {
    std::vector<std::pair<std::string, bool>> out;
    engine::World& w = app_.world();
    for (auto [e, b, bg, children] :
         w.query<engine::Entity, const InfoEntryButton&, const ui::BackgroundColor&, const engine::Children&>()) {
      // The label is the text of the button's first child, so a child put in front of it would
      // break this lookup. Whether an entry is highlighted is judged by its colour, as a player
      // sees it.
      out.emplace_back(w.get<ui::Text>(children[0])->text, bg.color == theme::kButtonPressed);
    }
    return out;
  }
  // Finds entries of the open tab only, because the list is replaced when the tab changes. Select
  // the tab first: the tests dereference the result directly.
  std::optional<engine::Entity> entry(std::string_view label) {
    engine::World& w = app_.world();
    for (auto [e, b, children] : w.query<engine::Entity, const InfoEntryButton&, const engine::Children&>()) {
      if (w.get<ui::Text>(children[0])->text == label) {
        return e;
      }
    }
    return std::nullopt;
  }
  // Presses and releases a content button; the content may be rebuilt in between.
  void press(engine::Entity e) {
    testing::set_interaction(app_.world(), e, ui::Interaction::Pressed);
    app_.update();
    // Pressing a tab or an entry can replace the very button that was pressed, and then there is
    // no component left to release.
    if (app_.world().is_alive(e)) {
      testing::set_interaction(app_.world(), e, ui::Interaction::None);
    }
    // Runs whether or not the button survived, so one press takes two frames, or 0.2 s of game
    // time. The turning test counts on this.
    app_.update();
  }
  ui::Display display_of_filter() { return testing::display_of<ModelFilterRow>(app_.world()); }
  // Compares whole texts, so "35" is found only where a text is exactly that and not inside a
  // longer one.
  bool shows(const std::string& text) {
    const auto all = testing::texts(app_.world());
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  // The marker component picks the camera of the preview stage from any other camera in the world.
  // The result refers into the world, so read it before the next frame or press.
  const engine::Transform& camera_pose() {
    for (auto [c, t] :
         app_.world().query<const engine::Camera&, const engine::Transform&, engine::With<InfoStageEntity>>()) {
      return t;
    }
    // Static, because the function returns a reference that must outlive the call even when no
    // camera is found.
    static const engine::Transform kNone;
    ADD_FAILURE() << "no stage camera";
    return kNone;
  }

  testing::ClientApp app_;
};

TEST_F(InfoScreen, FirstVisitShowsTheSkeletonWithPictureAndLines) {
  open();
  const InfoState& state = app_.res<InfoState>();
  EXPECT_EQ(state.tab, 0);
  EXPECT_EQ(state.pick, InfoPick::mob(MobKind::Skeleton));
  const auto list = entries();
  ASSERT_EQ(list.size(), 12U);
  EXPECT_EQ(list.front(), (std::pair<std::string, bool>{"Skeleton", true}));
  EXPECT_EQ(list[5], (std::pair<std::string, bool>{"Stone Golem", false}));
  for (const char* text : {"Health", "35", "Experience", "20", "1 + 1d4", "Loot", "Copper Coin x1-2  40%", "0.60"}) {
    EXPECT_TRUE(shows(text)) << text;
  }
  EXPECT_FALSE(one_with<NoticeText>(app_.world())) << "the info screen has no notice line";

  // The stage: light, camera and the skeleton at the centre; the picture shows the stage image.
  const InfoStage& stage = app_.res<InfoStage>();
  ASSERT_TRUE(stage.image);
  ASSERT_TRUE(stage.model);
  EXPECT_EQ(all_with<InfoStageEntity>(app_.world()).size(), 3U);
  EXPECT_EQ(app_.world().get<engine::SceneRoot>(*stage.model)->scene,
            app_.res<WorldAssets>().mob_scene_for(MobKind::Skeleton));
  EXPECT_EQ(app_.world().get<engine::Transform>(*stage.model)->translation, glm::vec3(600, 0, 600));
  bool picture = false;
  // It is enough that some image on the screen shows the stage's picture; where it sits in the
  // layout is left open.
  for (const ui::UiImage& image : app_.world().query<const ui::UiImage&>()) {
    picture = picture || image.image == *stage.image;
  }
  EXPECT_TRUE(picture) << "the content is rebuilt once the stage image exists";
  // The model stands at (600, 0, 600), so the camera is 1.8 above its base and 3.4 in front of it
  // along z.
  EXPECT_EQ(camera_pose().translation, glm::vec3(600, 1.8F, 603.4F));
}

TEST_F(InfoScreen, TabsSelectTheirFirstEntryAndPressingTheSameTabDoesNothing) {
  open();
  // Moves the choice away from the first entry, since a tab press that wrongly reset it to the
  // Skeleton could not be noticed otherwise.
  press(*entry("Orc"));
  EXPECT_EQ(app_.res<InfoState>().pick, InfoPick::mob(MobKind::Orc));
  press(*tab(0));
  EXPECT_EQ(app_.res<InfoState>().pick, InfoPick::mob(MobKind::Orc)) << "the selected tab again: nothing";

  press(*tab(1));
  EXPECT_EQ(app_.res<InfoState>().pick, InfoPick::class_("Warrior"));
  EXPECT_EQ(app_.world().get<ui::BackgroundColor>(*tab(1))->color, theme::kButtonPressed);
  EXPECT_EQ(app_.world().get<ui::BackgroundColor>(*tab(0))->color, theme::kButton);
  EXPECT_EQ(entries().size(), 3U);
  // The Warrior has no footer, so this text missing now and present after the press on Rogue shows
  // that the details follow the chosen entry.
  EXPECT_FALSE(shows("Plays like the Warrior for now."));
  press(*entry("Rogue"));
  EXPECT_TRUE(shows("Plays like the Warrior for now."));
  EXPECT_EQ(app_.world().get<engine::SceneRoot>(*app_.res<InfoStage>().model)->scene,
            app_.res<WorldAssets>().rogue_scene);

  press(*tab(2));
  EXPECT_EQ(app_.res<InfoState>().pick, InfoPick::building(HouseKind::House));
  EXPECT_TRUE(shows("100 Log + 40 Stone"));
  // Measured from the same centre, this is 6 up and 12 back, against 1.8 and 3.4 for a mob.
  EXPECT_EQ(camera_pose().translation, glm::vec3(600, 6, 612)) << "buildings are seen from further away";
  // The filter row exists on this tab too and is only hidden, so the test reads its display mode
  // instead of looking for the entity.
  EXPECT_EQ(display_of_filter(), ui::Display::None);
  press(*tab(3));
  EXPECT_EQ(display_of_filter(), ui::Display::Flex);
}

TEST_F(InfoScreen, TheModelTurnsAndATurnButtonAddsAQuarter) {
  open();
  const float before = app_.res<InfoState>().yaw;
  app_.update(2);
  // Two frames of 0.1 s at 0.5 radians per second turn the model by 0.1 radians.
  EXPECT_NEAR(app_.res<InfoState>().yaw - before, 2 * 0.1F * 0.5F, 1e-5F);
  engine::Entity left{};
  for (auto [e, b] : app_.world().query<engine::Entity, const InfoRotateButton&>()) {
    // The button with a positive step is the one that increases the yaw, so the difference below
    // is expected to be positive.
    if (b.step > 0) {
      left = e;
    }
  }
  const float at = app_.res<InfoState>().yaw;
  press(left);
  // One press adds pi/4, about 0.785 radians, and its two frames add 0.05 each by normal turning,
  // about 0.885 in all. The step must be added once, not in every frame of the press.
  EXPECT_NEAR(app_.res<InfoState>().yaw - at, 0.7853982F + 2 * 0.05F, 1e-5F);
  const glm::quat r = app_.world().get<engine::Transform>(*app_.res<InfoStage>().model)->rotation;
  // For a rotation about the y axis the angle is twice atan2(y, w). The remainder brings the
  // stored yaw into the range from -pi to pi, so that both sides describe the same turn.
  EXPECT_NEAR(2.0F * std::atan2(r.y, r.w), std::remainder(app_.res<InfoState>().yaw, 2 * 3.14159265F), 1e-4F);
}

TEST_F(InfoScreen, BackGoesToTheTitleAndAReturnShowsTheSameEntry) {
  open();
  press(*tab(2));
  press(*entry("Tavern"));
  testing::press_button(app_, MenuAction::Back);
  EXPECT_EQ(app_.state(), AppState::Intro);
  // Leaving removes the stage's entities and clears its image, so the next visit builds them anew.
  // The tab and the pick are kept in InfoState, which outlives the screen.
  EXPECT_TRUE(all_with<InfoStageEntity>(app_.world()).empty());
  EXPECT_FALSE(app_.res<InfoStage>().image);
  open();
  EXPECT_EQ(app_.res<InfoState>().tab, 2);
  EXPECT_EQ(app_.res<InfoState>().pick, InfoPick::building(HouseKind::Tavern));
  EXPECT_TRUE(entries()[2].second);
}

} // namespace
} // namespace velkrin::client
