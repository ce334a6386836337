// The world camera: placement in follow mode and in the character view (floor and house clearance), the wheel
// zoom and the orbit's limits, and the systems in the game with the wheel and drag as input messages.
#include "map/island.hpp"
#include "world/camera.hpp"
#include "world/camera_env.hpp"
#include "world_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::kOwnKey;

constexpr std::array<float, 3> kOffset = {9.9F, 20.0F, 9.9F};

TEST(CameraRules, FollowOffsetScalesWithTheZoom) {
  const CharView off;
  const glm::vec3 p{100.0F, 2.0F, 200.0F};
  EXPECT_EQ(camera_position(p, kOffset, 1.0F, off, {}), p + glm::vec3(9.9F, 20.0F, 9.9F));
  // The zoom scales the whole offset, height included, before the player's position is added: y is
  // 2 + 20 x 0.5 = 12 and x is 100 + 9.9 x 0.5 = 104.95.
  const glm::vec3 half = camera_position(p, kOffset, 0.5F, off, {});
  EXPECT_NEAR(half.y, 12.0F, 1e-5F);
  EXPECT_NEAR(half.x, 104.95F, 1e-4F);
}

TEST(CameraRules, EnteringTheViewStartsWhereTheFollowCameraStands) {
  CharView view;
  // The offset becomes two angles and a distance: equal x and z give a yaw of 45 degrees, dist is
  // the offset's length, sqrt(2 x 9.9 x 9.9 + 400) = 24.41, and the sine of the pitch is 20 /
  // 24.41.
  view.enter_from(kOffset, MapEnv{});
  EXPECT_TRUE(view.active);
  EXPECT_NEAR(view.yaw, 3.14159265F / 4.0F, 1e-6F);
  EXPECT_NEAR(view.dist, 24.41F, 0.005F);
  EXPECT_NEAR(view.pitch, 0.960F, 0.0005F);
  // High above the ground, so the floor rule does not lift it: the same spot as the follow camera at zoom 1.
  const glm::vec3 p{160.0F, ground_height(160.0F, 500.0F), 500.0F};
  const glm::vec3 orbit = camera_position(p, kOffset, 1.0F, view, {});
  const glm::vec3 follow = camera_position(p, kOffset, 1.0F, CharView{}, {});
  EXPECT_NEAR(glm::distance(orbit, follow), 0.0F, 1e-3F);

  CharView tuned;
  // Each setting is read on its own: the distance of 8 holds while the pitch falls back to the
  // offset's.
  tuned.enter_from(kOffset, MapEnv{{"VELKRIN_CHARVIEW_DIST", "8"}, {"VELKRIN_CHARVIEW_PITCH", " 0.3"}});
  EXPECT_FLOAT_EQ(tuned.dist, 8.0F);
  EXPECT_NEAR(tuned.pitch, 0.960F, 0.0005F); // a leading space makes the value unreadable
}

TEST(CameraRules, TheOrbitStaysAboveTheGroundAndClearOfHouses) {
  CharView view;
  view.active = true;
  view.yaw = 0.0F;    // on the +z side
  view.pitch = -1.0F; // aimed below the ground: the floor holds it
  view.dist = 3.0F;
  const glm::vec3 p{160.0F, ground_height(160.0F, 500.0F), 500.0F};
  // The horizontal reach is dist x cos(pitch) = 3 x 0.54 = 1.62, and with yaw 0 all of it lies
  // along z, so the orbit stands at z 501.62.
  const float h = 3.0F * std::cos(-1.0F);
  const float oz = 500.0F + h;
  const glm::vec3 open = camera_position(p, kOffset, 1.0F, view, {});
  // The orbit's own height would be about 2.52 below the player, so the floor wins: 0.5 above the
  // ground under the camera, not under the player.
  EXPECT_FLOAT_EQ(open.y, ground_height(160.0F, oz) + 0.5F);
  EXPECT_FLOAT_EQ(open.z, oz);

  // A house whose ring covers the orbit's tile lifts the floor to 5 above the ground.
  const auto tx = static_cast<std::int32_t>(std::floor(160.0F));
  const auto tz = static_cast<std::int32_t>(std::floor(oz));
  const HouseSnapshot ring_house{tx + 1, tz - 2, HouseKind::House, HouseFacing::South, "", ""}; // x ring at tx
  EXPECT_FLOAT_EQ(camera_position(p, kOffset, 1.0F, view, {ring_house}).y, ground_height(160.0F, oz) + 5.0F);
  const HouseSnapshot far_house{tx + 3, tz, HouseKind::House, HouseFacing::South, "", ""};
  EXPECT_FLOAT_EQ(camera_position(p, kOffset, 1.0F, view, {far_house}).y, ground_height(160.0F, oz) + 0.5F);
  // An East-facing tavern (4 wide, 7 deep) reaches where a South-facing one would not.
  const HouseSnapshot east{tx - 4, tz - 6, HouseKind::Tavern, HouseFacing::East, "", ""};
  const HouseSnapshot south{tx - 4, tz - 6, HouseKind::Tavern, HouseFacing::South, "", ""};
  // The facing swaps the sides. Facing east the tavern covers x 156 to 159 and z 495 to 501, so
  // its ring takes in the orbit's tile (160, 501). Facing south it ends at z 498, and the ring
  // stops short of 501.
  EXPECT_FLOAT_EQ(camera_position(p, kOffset, 1.0F, view, {east}).y, ground_height(160.0F, oz) + 5.0F);
  EXPECT_FLOAT_EQ(camera_position(p, kOffset, 1.0F, view, {south}).y, ground_height(160.0F, oz) + 0.5F);

  // Above its floor the orbit keeps its own height; the house clearance still lifts a low one.
  view.pitch = 1.0F;
  EXPECT_FLOAT_EQ(camera_position(p, kOffset, 1.0F, view, {}).y, p.y + 3.0F * std::sin(1.0F));
  // The cosine is the same for 1 and -1, so this is the same spot as before and ring_house still
  // covers it.
  const float oz_high = 500.0F + 3.0F * std::cos(1.0F);
  EXPECT_FLOAT_EQ(camera_position(p, kOffset, 1.0F, view, {ring_house}).y, ground_height(160.0F, oz_high) + 5.0F);
}

TEST(CameraRules, ZoomSteps) {
  float zoom = 1.0F;
  for (int i = 0; i < 10; ++i) {
    zoom = zoom_after(zoom, 1.0F);
  }
  EXPECT_NEAR(zoom, 0.2F, 1e-5F);
  for (int i = 0; i < 10; ++i) {
    // A line of wheel takes off 0.08. From 0.2 the second step would give 0.04, so it stops at the
    // lower limit and the rest stay there.
    zoom = zoom_after(zoom, 1.0F);
  }
  EXPECT_FLOAT_EQ(zoom, 0.08F);
  EXPECT_FLOAT_EQ(zoom_after(1.7F, -3.0F), 1.8F);
  EXPECT_NEAR(zoom_after(1.0F, 0.5F), 0.96F, 1e-6F); // fractional (pixel) wheel amounts as delivered
}

TEST(CameraRules, OrbitLimits) {
  CharView view;
  view.active = true;
  view.pitch = 0.5F;
  // Yaw falls by 0.01 per unit of x, here to -1, while the y part would carry the pitch far past
  // its upper limit of 1.35.
  orbit_step(view, {100.0F, 500.0F}, true, {});
  EXPECT_FLOAT_EQ(view.pitch, 1.35F);
  EXPECT_FLOAT_EQ(view.yaw, -1.0F);
  orbit_step(view, {0.0F, -500.0F}, true, {});
  EXPECT_FLOAT_EQ(view.pitch, 0.1F);
  orbit_step(view, {50.0F, 50.0F}, false, {});
  EXPECT_FLOAT_EQ(view.pitch, 0.1F); // no button held: no drag
  // Unlike the drag, the wheel needs no button; a positive amount moves the camera closer, down to
  // 1.5.
  orbit_step(view, {}, false, {10.0F});
  EXPECT_FLOAT_EQ(view.dist, 1.5F);
  orbit_step(view, {}, false, {-100.0F});
  EXPECT_FLOAT_EQ(view.dist, 60.0F);
}

TEST(CameraRules, OffsetFromTheEnvironment) {
  // Parts that are no number are dropped and spaces around a number are allowed, but exactly three
  // numbers must remain; two or four give the default.
  const struct {
    const char* value;
    std::array<float, 3> want;
  } cases[] = {
      {"5,10,5", {5, 10, 5}},      {" 5 , 10 ,5 ", {5, 10, 5}},     {"5,,abc,10,5", {5, 10, 5}},
      {"5,10", kDefaultCamOffset}, {"5,10,5,1", kDefaultCamOffset}, {"", kDefaultCamOffset},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cam_offset_from_env(MapEnv{{"VELKRIN_CAM_OFF", c.value}}), c.want) << c.value;
  }
  EXPECT_EQ(cam_offset_from_env(MapEnv{}), kDefaultCamOffset);
}

class GameCameraTest : public ::testing::Test {
protected:
  GameCameraTest() { app.enter(AppState::Game); }

  // Returns a copy, so a value kept across an update goes stale. Without a single match the test
  // is marked failed but goes on with a default transform.
  engine::Transform camera() {
    auto q = app.world().query<const engine::Transform&, engine::With<GameCamera>>();
    auto t = q.single();
    EXPECT_TRUE(t.has_value());
    return t ? *t : engine::Transform{};
  }
  void wheel(float lines) {
    app.world().write_message(engine::MouseWheel{{0.0F, lines}});
    app.update();
  }

  testing::WorldApp app;
};

TEST_F(GameCameraTest, OneCameraFromStartUpLookingAtTheFallbackPoint) {
  testing::WorldApp fresh;
  EXPECT_EQ(fresh.count<GameCamera>(), 1U);
  auto q = fresh.world().query<const engine::Transform&, engine::With<GameCamera>>();
  const engine::Transform t = *q.single();
  // The start height is 22, while following the same point gives 0 + 20, so this is the placement
  // from before the follow system moves it. The view direction below runs from here to (160, 0,
  // 500).
  EXPECT_EQ(t.translation, glm::vec3(169.9F, 22.0F, 509.9F));
  EXPECT_NEAR(glm::dot(t.forward(), glm::normalize(glm::vec3(-9.9F, -22.0F, -9.9F))), 1.0F, 1e-5F);
  EXPECT_NE(
      fresh.world().get<engine::Camera>(*fresh.world().query<engine::Entity, engine::With<GameCamera>>().single()),
      nullptr);
}

TEST_F(GameCameraTest, FollowsTheOwnPlayerOrTheFallbackPoint) {
  app.update();
  const glm::vec3 fallback{160.0F, 0.0F, 500.0F};
  EXPECT_NEAR(glm::distance(camera().translation, fallback + glm::vec3(9.9F, 20.0F, 9.9F)), 0.0F, 1e-4F);

  const engine::Entity own = app.world().spawn(LocalPlayer{}, engine::Transform::from_xyz(150.0F, 3.0F, 480.0F));
  app.update();
  const glm::vec3 p{150.0F, 3.0F, 480.0F};
  EXPECT_NEAR(glm::distance(camera().translation, p + glm::vec3(9.9F, 20.0F, 9.9F)), 0.0F, 1e-4F);
  // The camera aims 1.2 above the player's position, not at it.
  const glm::vec3 look = glm::normalize(p + glm::vec3(0, 1.2F, 0) - camera().translation);
  EXPECT_NEAR(glm::dot(camera().forward(), look), 1.0F, 1e-5F);

  app.world().spawn(LocalPlayer{}, engine::Transform::from_xyz(10.0F, 0.0F, 10.0F)); // two: neither is followed
  app.update();
  EXPECT_NEAR(glm::distance(camera().translation, fallback + glm::vec3(9.9F, 20.0F, 9.9F)), 0.0F, 1e-4F);
  (void)own;
}

TEST_F(GameCameraTest, TheWheelZoomsInFollowModeAndOrbitsInTheView) {
  wheel(1.0F);
  EXPECT_NEAR(app.res<CameraZoom>().value, 0.92F, 1e-6F);
  app.res<CharView>().enter_from(kOffset, MapEnv{});
  // Two lines take 2 x 1.5 = 3 off the distance and leave the zoom alone: whether the view is
  // active decides which of the two a step changes.
  wheel(2.0F);
  EXPECT_NEAR(app.res<CameraZoom>().value, 0.92F, 1e-6F);
  EXPECT_NEAR(app.res<CharView>().dist, std::sqrt(9.9F * 9.9F * 2.0F + 400.0F) - 3.0F, 1e-4F);

  const float yaw = app.res<CharView>().yaw;
  app.world().write_message(engine::MouseMotion{{10.0F, 0.0F}});
  app.update();
  EXPECT_FLOAT_EQ(app.res<CharView>().yaw, yaw); // no button held
  app.res<engine::ButtonInput<engine::MouseButton>>().press(engine::MouseButton::Right);
  app.world().write_message(engine::MouseMotion{{6.0F, 0.0F}});
  // Both messages of the frame count: (6 + 4) x 0.01 = 0.1. The 10 units moved before the press
  // are not made up for, or the yaw would be 0.2 lower.
  app.world().write_message(engine::MouseMotion{{4.0F, 0.0F}});
  app.update();
  EXPECT_NEAR(app.res<CharView>().yaw, yaw - 0.1F, 1e-5F);
}

TEST_F(GameCameraTest, WheelStepsFromBeforeTheViewAreNotReplayed) {
  app.world().write_message(engine::MouseWheel{{0.0F, 1.0F}});
  // The follow zoom uses up the step in this frame. If the orbit read it again after the view is
  // entered, the distance would end 1.5 shorter.
  app.update();
  app.res<CharView>().enter_from(kOffset, MapEnv{});
  const float dist = app.res<CharView>().dist;
  app.update();
  EXPECT_FLOAT_EQ(app.res<CharView>().dist, dist);
}

} // namespace
} // namespace velkrin::client
