// One drawn frame of a dressed stand-in rig (under Xvfb): the shield shows at the left hand and the plate chest on
// the torso, where the same rig undressed shows the body. VELKRIN_GEAR_TEST_SHOT=<folder> keeps the frames.
#include "drawn_client.hpp"
#include "engine/render/camera.hpp"
#include "gear_fixture.hpp"

#include <gtest/gtest.h>
#include <string>

namespace velkrin::client {
namespace {

// Both the spawned camera and pixel() use this eye and target. If one changed alone, the sampled
// pixels would no longer lie where the world points are drawn.
constexpr glm::vec3 kEye{0.0F, 1.25F, 2.6F};
constexpr glm::vec3 kTarget{0.0F, 1.0F, 0.0F};

class DrawnRig : public ::testing::Test {
protected:
  void SetUp() override {
    add_engine(app_, EngineSetup{testing::drawn_window({640, 480}, "gear"), VELKRIN_STANDIN_ASSETS, nullptr});
    // A fatal failure in SetUp keeps the test body from running, so nothing is drawn or captured
    // without a renderer.
    ASSERT_TRUE(engine_started(app_)) << "no window or renderer";
    app_.init_state(AppState::Characters);
    app_.init_resource<WorldState>();
    add_equipment(app_);
    engine::World& w = app_.world();
    w.insert_resource(engine::ClearColor{engine::Color::srgb(0.15F, 0.15F, 0.18F)});
    w.spawn(engine::Camera{}, engine::Transform::from_matrix(engine::look_at_transform(kEye, kTarget)));
    engine::DirectionalLight sun;
    sun.illuminance = 6000.0F;
    w.spawn(sun, engine::Transform::from_matrix(engine::look_at_transform({1.0F, 2.0F, 3.0F}, {0, 0, 0})),
            engine::Visibility::Inherited);
  }

  engine::Image draw(const std::string& name) {
    // Gives a change made just before the call, such as cleared equipment, three updates to reach
    // the screen before the capture.
    for (int i = 0; i < 3; ++i) {
      app_.update();
    }
    return testing::capture_window(app_.world(), "VELKRIN_GEAR_TEST_SHOT", name);
  }

  // The window pixel (sRGB, 0..1) where a world point is drawn.
  static glm::vec3 pixel(const engine::Image& shot, glm::vec3 world_point) {
    // Repeats the camera's view with a default projection, so it holds only while the spawned
    // camera keeps its default projection. A point that cannot be projected fails the check and
    // yields -1, which no real colour has.
    const auto at = engine::world_to_viewport(engine::look_at_transform(kEye, kTarget), engine::PerspectiveProjection{},
                                              glm::vec2(shot.width, shot.height), world_point);
    EXPECT_TRUE(at.has_value());
    return at ? testing::pixel(shot, *at) : glm::vec3(-1.0F);
  }

  // Ready means exactly this many worn pieces are pruned and have their model nodes below them, no
  // SkinnedPart is left, an off-hand model has its children, and the rig has no WearSet. Anything
  // still pending gives false, so the caller can poll it.
  bool dressed(engine::Entity rig, std::size_t pieces) {
    engine::World& w = app_.world();
    std::size_t shown = 0;
    for (const engine::Entity e : collect_descendants(w, rig)) {
      const auto* p = w.get<WornPiece>(e);
      if (p != nullptr && p->pruned && !w.children_of(e).empty()) {
        ++shown;
      }
      if (w.has<SkinnedPart>(e) || (w.has<OffhandModel>(e) && w.children_of(e).empty())) {
        return false;
      }
    }
    return shown == pieces && !w.has<WearSet>(rig);
  }

  engine::App app_;
};

TEST_F(DrawnRig, ShieldAndChestPlateWhereTheBodyWas) {
  engine::World& w = app_.world();
  const EquipmentMap gear{
      {"MainHand", "Sword_20"}, {"OffHand", "Shield_20"}, {"Chest", "Plate_Chest_20"}, {"Legs", "Leather_Legs_04"}};
  CharLook look;
  look.hair = "hair_simple_parted";
  look.hair_color = {0.4F, 0.25F, 0.1F};
  auto scene = w.resource<engine::AssetServer>().load<engine::Scene>("models/body_warrior.glb#Scene0");
  const engine::Entity rig = w.spawn(engine::SceneRoot{scene}, engine::Transform{}, engine::Visibility::Inherited,
                                     GearAttach{}, Look{look}, PreviewEquipment{gear});
  // Models load over many updates, so the loop polls until the rig is dressed or 120 seconds have
  // passed. The check after it tells the two endings apart.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!dressed(rig, 3) && std::chrono::steady_clock::now() < deadline) {
    app_.update();
  }
  ASSERT_TRUE(dressed(rig, 3));
  const engine::Image dressed_shot = draw("dressed");

  // Positions are read while the gear is still on, because both shots are sampled at these same
  // points and the models are not there to ask after undressing.
  glm::vec3 shield_at{0.0F};
  glm::vec3 chest_at{0.0F};
  for (const engine::Entity e : collect_descendants(w, rig)) {
    if (w.has<OffhandModel>(e)) {
      shield_at = w.get<engine::GlobalTransform>(e)->translation();
    }
    // Mount 1 is a row of the mount table, so only one of the chest's copies sets the point. Its
    // parent is the bone, which gives a position free of the piece's own offset.
    if (const auto* p = w.get<WornPiece>(e); p != nullptr && p->mount == 1) {
      // The front of the torso plate, just in front of the spine copy's bone.
      chest_at = w.get<engine::GlobalTransform>(w.parent_of(e))->translation() + glm::vec3(0.0F, 0.12F, 0.2F);
    }
  }

  // The map is emptied but the component stays, so the rig still has an equipment source, one that
  // says nothing is worn.
  w.get_mut<PreviewEquipment>(rig)->equipment.clear();
  const engine::Image bare_shot = draw("undressed");

  const glm::vec3 shield = pixel(dressed_shot, shield_at + glm::vec3(0.0F, 0.0F, 0.05F));
  const glm::vec3 body_there = pixel(bare_shot, shield_at + glm::vec3(0.0F, 0.0F, 0.05F));
  const glm::vec3 plate = pixel(dressed_shot, chest_at);
  const glm::vec3 outfit = pixel(bare_shot, chest_at);
  // This is the distance between two colours with channels from 0 to 1. A change of 0.05 in all
  // three channels gives about 0.087 and would just pass.
  EXPECT_GT(glm::length(shield - body_there), 0.08F) << "the shield is drawn at the left hand";
  // The warrior's outfit is red; the plate is a metal grey.
  EXPECT_GT(outfit.r, outfit.g + 0.1F) << "the undressed torso shows the red outfit";
  // Red minus green must be above 0.1 on the outfit and below 0.08 here, so a torso still showing
  // the outfit at this point cannot pass both checks.
  EXPECT_LT(std::abs(plate.r - plate.g), 0.08F) << "the chest plate covers the torso";
}

} // namespace
} // namespace velkrin::client
