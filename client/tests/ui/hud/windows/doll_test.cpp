// The paperdoll: the view's drag and wheel rules, and the stage that lives while the player window is open.
#include "engine/gltf/instance.hpp"
#include "engine/render/components.hpp"
#include "ui/hud/doll.hpp"
#include "windows_fixture.hpp"
#include "world/weapon/rig.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace velkrin::client::testing {
namespace {

// Only the pointer is filled in; everything else keeps its default. A test that goes on dragging
// must therefore set `left_held` again on every input it builds.
DollInput at(float x, float y) {
  DollInput in;
  in.pointer = glm::vec2(x, y);
  return in;
}

TEST(DollView, DefaultsPlaceTheCameraInFrontOnTheLightsSide) {
  const PaperdollStage stage;
  const DollView view = doll_view(stage.yaw, stage.distance, stage.height);
  // With the default yaw the camera stands straight along z from the figure: x equals that of the
  // aim point, and z is -600 + 3.6, the default distance. The height difference is not taken out
  // of that distance.
  EXPECT_NEAR(view.eye.x, -600.0F, 1e-3F);
  EXPECT_NEAR(view.eye.y, 1.742F, 1e-4F);
  EXPECT_NEAR(view.eye.z, -596.4F, 1e-3F);
  EXPECT_GT(kStageLight.z, kStageCentre.z) << "the light stands in front of the figure too";
  EXPECT_EQ(view.aim, glm::vec3(-600.0F, 0.95F, -600.0F));
}

TEST(DollView, LeftDragTurnsAndRaisesWithinLimits) {
  PaperdollStage stage;
  const float yaw0 = stage.yaw;
  DollInput in = at(100.0F, 100.0F);
  in.left_held = true;
  // `pressed` is what starts a drag; `left_held` alone only continues one that is already running.
  in.pressed = true;
  step_doll_view(stage, in); // the first step only stores the pointer
  EXPECT_EQ(stage.yaw, yaw0);
  in = at(200.0F, 100.0F);
  in.left_held = true; // off the picture now: the drag goes on
  step_doll_view(stage, in);
  // 100 px to the right turn the view by 2.0, which is 0.02 for each pixel.
  EXPECT_NEAR(stage.yaw, yaw0 + 2.0F, 1e-5F);
  in = at(200.0F, 10'000.0F);
  in.left_held = true;
  step_doll_view(stage, in);
  // Moving the pointer down lowers the camera and moving it up raises it. The huge jumps show that
  // the height stops at -0.6 and 0.8 however far the pointer travels.
  EXPECT_FLOAT_EQ(stage.height, -0.6F);
  in = at(200.0F, -10'000.0F);
  in.left_held = true;
  step_doll_view(stage, in);
  EXPECT_FLOAT_EQ(stage.height, 0.8F);
  step_doll_view(stage, at(0.0F, 0.0F)); // released
  EXPECT_FALSE(stage.left_drag);
}

// `pressed` stays false throughout, so neither the held button nor the pointer reaching the
// picture at x 50 may begin a drag.
TEST(DollView, ADragThatStartsOffThePictureDoesNothing) {
  PaperdollStage stage;
  const float yaw0 = stage.yaw;
  for (float x : {10.0F, 50.0F, 90.0F}) {
    DollInput in = at(x, 0.0F);
    in.left_held = true;
    in.over = x > 40.0F; // hovering the picture, but the press began elsewhere
    step_doll_view(stage, in);
  }
  EXPECT_EQ(stage.yaw, yaw0);
}

TEST(DollView, WheelZoomsOnlyOverThePicture) {
  PaperdollStage stage;
  DollInput in = at(0.0F, 0.0F);
  // Several wheel movements can arrive in one frame and add up: two of 1.0 bring the camera from
  // 3.6 to 3.2, 0.2 for each.
  in.wheel = {1.0F, 1.0F};
  step_doll_view(stage, in);
  EXPECT_FLOAT_EQ(stage.distance, 3.6F);
  in.over = true;
  step_doll_view(stage, in);
  EXPECT_NEAR(stage.distance, 3.2F, 1e-5F);
  // A hundred movements would shift the distance by 20, far more than the range from 1.8 to 6.0,
  // so both limits are reached in a single step.
  in.wheel = std::vector<float>(100, 1.0F);
  step_doll_view(stage, in);
  EXPECT_FLOAT_EQ(stage.distance, 1.8F);
  in.wheel = std::vector<float>(100, -1.0F);
  step_doll_view(stage, in);
  EXPECT_FLOAT_EQ(stage.distance, 6.0F);
}

TEST(DollView, RespawnOnClassOrLookOnly) {
  PaperdollStage stage;
  // The entity is made up and belongs to no world; the rule only needs to see that a model is
  // present.
  stage.model = engine::Entity{1, 0};
  stage.cached_class = "Warrior";
  CharLook look;
  EXPECT_FALSE(doll_needs_respawn(stage, "Warrior", look));
  EXPECT_TRUE(doll_needs_respawn(stage, "Rogue", look));
  look.skin[1] = 0.5F;
  EXPECT_TRUE(doll_needs_respawn(stage, "Warrior", look));
  // A NaN tint sent again and again is the same look: the model is not respawned every frame.
  stage.cached_look.skin[1] = std::nanf("");
  // NaN is unequal to itself in ordinary float comparison, so the look has to be compared in a way
  // that treats two NaN values as the same.
  look.skin[1] = std::nanf("");
  EXPECT_FALSE(doll_needs_respawn(stage, "Warrior", look));
  look.skin[1] = 1.0F;
  EXPECT_TRUE(doll_needs_respawn(stage, "Warrior", look)) << "from NaN to a number is a change";
  stage.model.reset();
  EXPECT_TRUE(doll_needs_respawn(stage, "Warrior", CharLook{}));
}

TEST(PaperdollStageLife, FollowsThePlayerWindow) {
  WindowsApp app;
  app.res<PlayerData>().equipment = {{"MainHand", "Axe_01"}};
  app.res<HudFlags>().player = true;
  app.update(3);
  auto& stage = app.res<PaperdollStage>();
  ASSERT_TRUE(stage.image) << "the stage is built while the window is open";
  ASSERT_TRUE(stage.camera && stage.model && stage.light);
  EXPECT_EQ(stage.cached_class, "Warrior");
  const auto* camera = app.world().get<engine::Camera>(*stage.camera);
  ASSERT_NE(camera, nullptr);
  // The stage camera draws into an image, and the player window shows that same image. If the two
  // handles differed, the window would show a picture nobody draws.
  EXPECT_EQ(camera->target, *stage.image);
  const auto pictures = app.all_with<PaperdollImage>();
  ASSERT_EQ(pictures.size(), 1U);
  EXPECT_EQ(app.world().get<engine::ui::UiImage>(pictures.front())->image, *stage.image);
  // The entity is copied, because the stage's own field changes when the model is replaced and the
  // old value is needed for the comparisons below.
  const engine::Entity model = *stage.model;
  EXPECT_EQ(app.world().get<PreviewEquipment>(model)->equipment, (EquipmentMap{{"MainHand", "Axe_01"}}));

  // Equipment changes in place; a new tint respawns the model.
  app.res<PlayerData>().equipment = {{"Head", "Cloth_Head_04"}};
  app.update(2);
  EXPECT_EQ(*app.res<PaperdollStage>().model, model);
  EXPECT_EQ(app.world().get<PreviewEquipment>(model)->equipment, (EquipmentMap{{"Head", "Cloth_Head_04"}}));
  // The look comes from the character's snapshot, not from `PlayerData`. The reference stays in
  // use across the updates below, so this entry must remain in the map.
  CharacterSnapshot& me = app.res<WorldState>().snapshot.characters.at(app.res<Session>().char_key());
  me.look.hair_color = {0.2F, 0.3F, 0.4F};
  app.update(2);
  EXPECT_NE(*app.res<PaperdollStage>().model, model);
  EXPECT_FALSE(app.world().is_alive(model));
  // A broken tint respawns once, then the model stays.
  me.look.skin = {std::nanf(""), 1.0F, 1.0F};
  app.update(2);
  // The first two updates allow for the one respawn that the change to NaN brings; only after them
  // must the entity stay the same.
  const engine::Entity steady = *app.res<PaperdollStage>().model;
  app.update(3);
  EXPECT_EQ(*app.res<PaperdollStage>().model, steady);
  EXPECT_TRUE(app.world().is_alive(steady));

  // Closing tears the stage down but keeps the view.
  app.res<PaperdollStage>().yaw = 1.0F;
  // The camera's entity is noted before closing, since the stage forgets it and the test still has
  // to see that it was despawned.
  const engine::Entity camera_entity = *app.res<PaperdollStage>().camera;
  app.res<HudFlags>().player = false;
  app.update(2);
  const PaperdollStage& closed = app.res<PaperdollStage>();
  EXPECT_FALSE(closed.image);
  EXPECT_FALSE(closed.camera || closed.model || closed.light);
  EXPECT_FALSE(closed.cached_equipment);
  EXPECT_FALSE(app.world().is_alive(camera_entity));
  EXPECT_FLOAT_EQ(closed.yaw, 1.0F);
}

// Drives the same rules through real input events and the laid-out picture, so it also covers how
// pointer, buttons and wheel are turned into a `DollInput`.
TEST(PaperdollStageLife, DragAndWheelOnThePicture) {
  WindowsApp app;
  app.res<HudFlags>().player = true;
  app.update(3);
  const auto pictures = app.all_with<PaperdollImage>();
  ASSERT_EQ(pictures.size(), 1U);
  const float yaw0 = app.res<PaperdollStage>().yaw;
  const glm::vec2 centre = app.centre_of(pictures.front());
  app.move_to(centre);
  engine::write_input_event(app.world(), engine::MouseWheel{{0.0F, 2.0F}});
  app.update();
  EXPECT_NEAR(app.res<PaperdollStage>().distance, 3.2F, 1e-5F) << "scrolling up brings the camera closer";

  app.mouse(engine::MouseButton::Left, true);
  app.move_to(centre + glm::vec2(50.0F, 0.0F));
  // The turn is measured over the whole way from the press: 400 px at 0.02 each give 8.0, with
  // most of the way lying outside the picture.
  app.move_to(centre + glm::vec2(400.0F, 0.0F)); // beyond the picture, the drag goes on
  app.mouse(engine::MouseButton::Left, false);
  EXPECT_NEAR(app.res<PaperdollStage>().yaw, yaw0 + 8.0F, 1e-4F);
  EXPECT_FALSE(app.res<PaperdollStage>().left_drag);

  // The pointer is still where the drag ended, away from the picture, so this movement must leave
  // the distance at 3.2.
  engine::write_input_event(app.world(), engine::MouseWheel{{0.0F, 1.0F}});
  app.update();
  EXPECT_NEAR(app.res<PaperdollStage>().distance, 3.2F, 1e-5F) << "the wheel away from the picture does nothing";
}

} // namespace
} // namespace velkrin::client::testing
