// Drawn frames through the real window and renderer (under Xvfb): the target ring under a mob and a swing arc over
// the ground, found by pixel probes where the camera projects them.
#include "drawn_client.hpp"
#include "input_fixture.hpp"
#include "map/island.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace velkrin::client {
namespace {

using testing::InputApp;

class DrawnWorld : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine_started(app.app())) << "no window or renderer";
    app.spawn_camera(focus);
    app.update();
  }

  engine::Image draw(const char* name) {
    app.update();
    app.update();
    // For a look at a frame: VELKRIN_WORLD_INPUT_TEST_SHOT=<folder>.
    return testing::capture_window(app.world(), "VELKRIN_WORLD_INPUT_TEST_SHOT", name);
  }
  // The pixel (sRGB, 0..1) where the camera shows a world point.
  glm::vec3 pixel_at(const engine::Image& shot, glm::vec3 world_point) {
    const float scale = app.res<engine::PrimaryWindow>().scale_factor;
    return testing::pixel(shot, app.screen_of(world_point) * scale);
  }
  glm::vec3 on_ground(float x, float z, float lift) { return {x, ground_height(x, z) + lift, z}; }

  const glm::vec3 focus{150.5F, 0.0F, 490.5F};
  InputApp app{testing::drawn_window({1024, 768})};
};

TEST_F(DrawnWorld, TheRingLiesRedUnderAMobAndBlueUnderAnNpc) {
  app.spawn_target(EntityId{EntityId::Mob{3}}, on_ground(focus.x, focus.z, 0.0F));
  app.res<CurrentTarget>() = CurrentTarget{TargetType::Mob, "3"};
  const engine::Image shot = draw("ring_mob");
  const float lift = kRingLift;
  // The opaque rim, 0.98 from the centre toward the camera's right and left.
  for (const float dx : {0.98F, -0.98F}) {
    const glm::vec3 rim = pixel_at(shot, on_ground(focus.x + dx, focus.z, lift));
    EXPECT_GT(rim.r, 0.7F) << dx;
    EXPECT_LT(rim.g, 0.45F) << dx;
    EXPECT_LT(rim.b, 0.4F) << dx;
  }
  // Beyond the rim: the background.
  const glm::vec3 outside = pixel_at(shot, on_ground(focus.x + 1.6F, focus.z, lift));
  EXPECT_LT(std::abs(outside.r - outside.g), 0.05F);

  app.spawn_target(EntityId{EntityId::Npc{"vendor_cloth"}}, on_ground(focus.x, focus.z, 0.0F));
  app.res<CurrentTarget>() = CurrentTarget{TargetType::Npc, "vendor_cloth"};
  const engine::Image blue = draw("ring_npc");
  const glm::vec3 rim = pixel_at(blue, on_ground(focus.x, focus.z + 0.98F, lift));
  EXPECT_GT(rim.b, 0.8F);
  EXPECT_GT(rim.b, rim.r + 0.3F);
}

TEST_F(DrawnWorld, AnArcShowsAroundTheAttacker) {
  const Vec2 from{focus.x, focus.z};
  const Vec2 to{focus.x + 3.0F, focus.z}; // yaw 0: toward +x
  app.res<engine::Messages<FxEvent>>().write(
      FxEvent{FxEvent::Attack{TargetType::Mob, "1", TargetType::Player, 0, from, to}});
  app.update(); // spawned; the next frames sweep it to 40 and then 20 degrees before the target's direction
  const engine::Image shot = draw("arc");
  const float a = -20.0F * std::numbers::pi_v<float> / 180.0F;
  const glm::vec3 band =
      pixel_at(shot, on_ground(focus.x + 1.15F * std::cos(a), focus.z + 1.15F * std::sin(a), kSwingLift));
  // A pale yellow over the grey background: red and green well above blue.
  EXPECT_GT(band.r, band.b + 0.1F);
  EXPECT_GT(band.g, band.b + 0.1F);
  const glm::vec3 centre = pixel_at(shot, on_ground(focus.x, focus.z, kSwingLift)); // inside the inner radius
  EXPECT_LT(std::abs(centre.r - centre.b), 0.05F);
}

} // namespace
} // namespace velkrin::client
