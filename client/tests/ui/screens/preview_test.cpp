// The preview stages of the character list and the creation screen, headless over the stand-in assets: the light,
// camera and image made on entry, the hero built for the selection or the look, its turn, its rebuilds and the
// tear-down on leaving.
#include "client_fixture.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/time/time.hpp"
#include "ui/screens/preview.hpp"
#include "ui/screens/screen_driver.hpp"
#include "world/anim.hpp"
#include "world/assets.hpp"
#include "world/entities.hpp"
#include "world/weapon/rig.hpp"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::all_with;
using testing::one_with;

// An omitted equipment argument gives an empty map, which is how Eve ends up with no gear while
// Bob carries a sword.
CharacterSummary summary(std::string name, std::string class_name, CharLook look, EquipmentMap equipment = {}) {
  return CharacterSummary{std::move(name), std::move(class_name), 1, std::move(equipment), std::move(look)};
}

// Yaw about +Y of a rotation that turns only about +Y.
float yaw_of(const glm::quat& q) {
  // A turn by angle a about +Y is stored as y = sin(a/2) and w = cos(a/2), so atan2 gives half the
  // angle and the doubling restores it. For a = 0.2, y is about 0.0998 and w about 0.995, atan2
  // gives 0.1 and the result is 0.2.
  return 2.0F * std::atan2(q.y, q.w);
}

// Each test gets a fresh app whose session already holds a roster, with Bob in row 0 and Eve in
// row 1. Tests then steer the screens by writing to the Session resource and running frames.
class PreviewStages : public ::testing::Test {
protected:
  PreviewStages() : app_(MapEnv{}, VELKRIN_STANDIN_ASSETS) {
    // A fixed step makes the turn per frame exact whatever the machine's speed: at 0.5 rad/s a 100
    // ms frame turns the hero by 0.05 rad.
    app_.res<engine::TimeUpdateStrategy>().manual_step = std::chrono::milliseconds(100);
    app_.update();
    auto& s = app_.res<Session>();
    // The two characters differ in class, body and equipment, so the tests can tell whose hero is
    // on the stage.
    s.characters = {summary("Bob", "Warrior", CharLook{.body = "m", .hair = "hair_long"}, {{"MainHand", "Sword_04"}}),
                    summary("Eve", "Priest", CharLook{.body = "f"})};
    s.max_characters = 5;
    s.revision = 1;
  }

  // Empty when there is no hero and also when there are two, so an old hero left beside its
  // replacement fails the ASSERT_TRUE that follows a rebuild.
  std::optional<engine::Entity> hero() { return one_with<CharPreviewModel>(app_.world()); }
  std::optional<engine::Entity> create_hero() { return one_with<CreatePreviewModel>(app_.world()); }
  // The entity must be alive and have a Transform, because the pointer is dereferenced without a
  // check.
  const engine::Transform& transform(engine::Entity e) { return *app_.world().get<engine::Transform>(e); }

  testing::ClientApp app_;
};

TEST_F(PreviewStages, TheListStageHasLightCameraAndImageButNoHeroWithoutSelection) {
  // With the assets present, the missing hero further down can only come from the missing
  // selection.
  ASSERT_TRUE(app_.world().has_resource<WorldAssets>());
  app_.enter(AppState::Characters);
  app_.update();
  const CharPreviewStage& stage = app_.res<CharPreviewStage>();
  ASSERT_TRUE(stage.image);
  const engine::Image* image = app_.res<engine::Assets<engine::Image>>().get(*stage.image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 280U);
  EXPECT_EQ(image->height, 280U);
  EXPECT_TRUE(image->render_target);
  EXPECT_FALSE(hero());
  // Two marked entities and no third: a hero would be found by its own component, which the line
  // above rules out.
  EXPECT_EQ(all_with<CharPreviewEntity>(app_.world()).size(), 2U);

  engine::World& w = app_.world();
  for (auto [e, camera, t] :
       w.query<engine::Entity, const engine::Camera&, const engine::Transform&, engine::With<CharPreviewEntity>>()) {
    EXPECT_EQ(camera.target, *stage.image);
    EXPECT_EQ(camera.clear, engine::ClearMode::Custom);
    EXPECT_EQ(t.translation, glm::vec3(600, 1.8F, -596.6F));
    // The camera stands 3.4 in front of the hero's spot at (600, 0, -600) and 1.8 up, looking at a
    // point 0.85 above the ground. The dot product of two unit vectors is 1 only when they point
    // the same way.
    EXPECT_NEAR(glm::dot(t.forward(), glm::normalize(glm::vec3(0, 0.85F - 1.8F, -3.4F))), 1.0F, 1e-5F);
  }
  for (auto [light, t] : w.query<const engine::PointLight&, const engine::Transform&>()) {
    EXPECT_EQ(light.intensity, 400'000.0F);
    EXPECT_EQ(light.range, 80.0F);
    EXPECT_EQ(t.translation, glm::vec3(604, 8, -594));
  }
  const auto node = one_with<CharPreviewImage>(w);
  ASSERT_TRUE(node);
  // The picture on the screen must show the very image the camera draws into, not another one of
  // the same size.
  EXPECT_EQ(w.get<engine::ui::UiImage>(*node)->image, *stage.image);
}

TEST_F(PreviewStages, SelectingARowBuildsThatCharactersHeroAndItTurns) {
  app_.enter(AppState::Characters);
  // Set after entering, because the list starts without a selection.
  app_.res<Session>().selected = 0;
  app_.update();
  const auto first = hero();
  ASSERT_TRUE(first);
  engine::World& w = app_.world();
  EXPECT_EQ(w.get<Look>(*first)->look, app_.res<Session>().characters[0].look);
  ASSERT_NE(w.get<PreviewEquipment>(*first), nullptr);
  EXPECT_EQ(w.get<PreviewEquipment>(*first)->equipment.at("MainHand"), "Sword_04");
  // The scene depends on class and body together, so both are passed to the lookup.
  EXPECT_EQ(w.get<engine::SceneRoot>(*first)->scene, app_.res<WorldAssets>().hero_for("Warrior", "m").scene);
  EXPECT_EQ(w.get<AnimClips>(*first)->walk, app_.res<WorldAssets>().hero_clips.walk);
  ASSERT_NE(w.get<AnimCtl>(*first), nullptr);
  const auto* moving = w.get<Moving>(*first);
  ASSERT_NE(moving, nullptr);
  EXPECT_FALSE(moving->moving);
  EXPECT_TRUE(moving->running);
  EXPECT_FALSE(w.get<GearAttach>(*first)->resolved);
  EXPECT_EQ(transform(*first).translation, glm::vec3(600, 0, -600));
  EXPECT_EQ(transform(*first).scale, glm::vec3(1.14F));

  // 0.5 rad/s at 0.1 s a frame; the hero shows the stage's turn.
  const float before = app_.res<CharPreviewStage>().yaw;
  app_.update(4);
  // Four frames of 0.05 rad make 0.2 rad.
  EXPECT_NEAR(app_.res<CharPreviewStage>().yaw - before, 4 * 0.1F * 0.5F, 1e-5F);
  EXPECT_NEAR(yaw_of(transform(*first).rotation), app_.res<CharPreviewStage>().yaw, 1e-4F);

  // Another row: a new hero of that character, starting at the turn of the old one.
  const float yaw = app_.res<CharPreviewStage>().yaw;
  app_.res<Session>().selected = 1;
  app_.update();
  const auto second = hero();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_FALSE(w.is_alive(*first));
  EXPECT_EQ(w.get<engine::SceneRoot>(*second)->scene, app_.res<WorldAssets>().hero_for("Priest", "f").scene);
  // One frame passes between reading the old turn and looking at the new hero, which adds 0.05
  // rad; the remaining 0.001 is for rounding.
  EXPECT_NEAR(yaw_of(transform(*second).rotation), yaw, 0.051F);
}

TEST_F(PreviewStages, ANewRosterRebuildsAndASelectionPastTheEndRemovesTheHero) {
  app_.enter(AppState::Characters);
  app_.res<Session>().selected = 1;
  app_.update();
  const auto first = hero();
  ASSERT_TRUE(first);
  app_.update(2);
  EXPECT_EQ(hero(), first) << "an unchanged key keeps the hero";

  // Neither the selection nor the characters change here, so the raised revision alone has to
  // cause the rebuild.
  app_.res<Session>().revision += 1;
  app_.update();
  ASSERT_TRUE(hero());
  EXPECT_NE(hero(), first);

  // The selection stays at 1 while only row 0 is left, so the index now points past the end of the
  // roster.
  app_.res<Session>().characters.pop_back(); // row 1 is gone with the new roster
  app_.res<Session>().revision += 1;
  app_.update();
  EXPECT_FALSE(hero());
  EXPECT_FALSE(app_.res<CharPreviewStage>().model);
}

TEST_F(PreviewStages, TheHeroWaitsForTheWorldAssets) {
  // Copied before the removal so that the same assets can be put back later in the test.
  WorldAssets assets = app_.res<WorldAssets>();
  app_.world().remove_resource<WorldAssets>();
  app_.enter(AppState::Characters);
  app_.res<Session>().selected = 0;
  app_.update(2);
  EXPECT_FALSE(hero());
  EXPECT_TRUE(app_.res<CharPreviewStage>().image) << "the stage itself needs no assets";
  app_.world().insert_resource(std::move(assets));
  // Nothing but the assets has changed since the frames without a hero, so a stage that had marked
  // the selection as done while waiting would fail here.
  app_.update();
  EXPECT_TRUE(hero());
}

TEST_F(PreviewStages, LeavingTearsTheStageDownAndReturningStartsAfresh) {
  app_.enter(AppState::Characters);
  app_.res<Session>().selected = 0;
  app_.update(3);
  ASSERT_TRUE(hero());
  // No further frame is run before the checks: the tear-down has to be complete when enter()
  // returns.
  app_.enter(AppState::Login);
  EXPECT_TRUE(all_with<CharPreviewEntity>(app_.world()).empty());
  EXPECT_FALSE(app_.res<CharPreviewStage>().image);
  EXPECT_EQ(app_.res<CharPreviewStage>().yaw, 0.0F);
  app_.enter(AppState::Characters);
  app_.update();
  // Two again, not four: nothing of the first visit is left and nothing is made twice.
  EXPECT_EQ(all_with<CharPreviewEntity>(app_.world()).size(), 2U);
  EXPECT_FALSE(hero()) << "the list is entered without a selection";
}

TEST_F(PreviewStages, TheCreationStageFollowsLookAndClassWithoutEquipment) {
  app_.enter(AppState::CreateCharacter);
  app_.update();
  const CreateStage& stage = app_.res<CreateStage>();
  ASSERT_TRUE(stage.image);
  EXPECT_EQ(app_.res<engine::Assets<engine::Image>>().get(*stage.image)->width, 260U);
  // No row is selected in this test; the creation hero comes from the look and class of the new
  // character alone.
  const auto first = create_hero();
  ASSERT_TRUE(first);
  engine::World& w = app_.world();
  // A spot of its own, 100 away on both axes from the list's hero at (600, 0, -600).
  EXPECT_EQ(transform(*first).translation, glm::vec3(700, 0, -700));
  EXPECT_EQ(w.get<PreviewEquipment>(*first), nullptr) << "the new character wears nothing";
  EXPECT_EQ(w.get<Look>(*first)->look.body, "m") << "the screen's default body";

  app_.update(2);
  EXPECT_EQ(create_hero(), first) << "the same look keeps the hero";

  // One changed part of the look is enough to replace the whole hero entity.
  app_.res<Session>().new_look.hair = "hair_buns";
  app_.update();
  const auto second = create_hero();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(w.get<Look>(*second)->look.hair, "hair_buns");

  app_.res<Session>().new_class = "Rogue";
  app_.update();
  EXPECT_NE(create_hero(), second);
  // The body is still the default "m" after the change of class, so the expected scene is the male
  // Rogue's.
  EXPECT_EQ(w.get<engine::SceneRoot>(*create_hero())->scene, app_.res<WorldAssets>().hero_for("Rogue", "m").scene);

  app_.enter(AppState::Characters);
  EXPECT_TRUE(all_with<CreatePreviewEntity>(app_.world()).empty());
  EXPECT_FALSE(app_.res<CreateStage>().shown);
}

} // namespace
} // namespace velkrin::client
