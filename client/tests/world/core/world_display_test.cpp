// One drawn frame of the game scene through the real window and renderer (under Xvfb) with the stand-in assets:
// the own player and a mob from a snapshot, lit by the scene's lights. Pixel probes: the frame is not black, and
// the character the camera looks at is drawn in the middle of the window (hiding it changes those pixels).
#include "drawn_client.hpp"
#include "engine/asset/server.hpp"
#include "engine/gltf/instance.hpp"
#include "world/camera.hpp"
#include "world/entities.hpp"
#include "world/world.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace velkrin::client {
namespace {

class DrawnWorld : public testing::DrawnClient {
protected:
  void SetUp() override {
    ASSERT_TRUE(open({800, 600})) << "no window or renderer";
    auto& s = w().resource_mut<Session>();
    s.account = "acc";
    s.character = "hero";
    app_.update();
  }

  engine::Image capture() {
    app_.update();
    return testing::capture_window(w(), "VELKRIN_WORLD_TEST_SHOT", "world_" + std::to_string(shots_++));
  }

  // Mean of the RGB channels (0..1) over a square of `half` pixels around the point.
  static glm::vec3 mean(const engine::Image& img, glm::ivec2 at, int half) {
    glm::dvec3 sum{0.0};
    int n = 0;
    for (int y = at.y - half; y <= at.y + half; ++y) {
      for (int x = at.x - half; x <= at.x + half; ++x) {
        if (const auto p = testing::pixel_within(img, glm::vec2(x, y))) {
          sum += glm::dvec3(*p);
          ++n;
        }
      }
    }
    return n > 0 ? glm::vec3(sum / static_cast<double>(n)) : glm::vec3(0.0F);
  }

  int shots_ = 0;
};

TEST_F(DrawnWorld, ThePlayerStandsInTheMiddleOfALitScene) {
  w().resource_mut<engine::NextState<AppState>>().set(AppState::Game);
  app_.update();
  WorldSnapshot snap;
  CharacterSnapshot me;
  me.key = "acc:hero";
  me.class_name = "Warrior";
  me.look.body = "m";
  me.position = {160.0F, 500.0F};
  snap.characters[me.key] = me;
  MobSnapshot beast;
  beast.id = 4;
  beast.kind = MobKind::Troll;
  beast.position = {163.0F, 498.0F};
  snap.mobs[4] = beast;
  snap.full = true;
  auto& world = w().resource_mut<WorldState>();
  world.snapshot = snap;
  world.received = true;
  ++world.revision;

  // Until both models are instantiated below their entities.
  auto& server = w().resource_mut<engine::AssetServer>();
  std::optional<engine::Entity> player;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::size_t spawned = 0;
  while (spawned < 2 && std::chrono::steady_clock::now() < deadline) {
    server.wait_idle(std::chrono::milliseconds(200));
    app_.update();
    spawned = 0;
    for (auto [e, id] : w().query<engine::Entity, const EntityId&, engine::With<engine::SceneSpawned>>()) {
      ++spawned;
      if (std::holds_alternative<EntityId::Player>(id.value)) {
        player = e;
      }
    }
  }
  ASSERT_EQ(spawned, 2U) << "the models never appeared";
  ASSERT_TRUE(player.has_value());
  app_.update(); // one frame for the camera to take its place behind the player

  const engine::Image shot = capture();
  ASSERT_GT(shot.width, 0U);
  const glm::ivec2 centre{static_cast<int>(shot.width) / 2, static_cast<int>(shot.height) / 2};
  const glm::vec3 whole = mean(shot, centre, static_cast<int>(shot.width));
  EXPECT_GT(whole.r + whole.g + whole.b, 0.15F) << "the frame is black";

  // The camera looks at the player's chest: hiding the character must change the middle of the picture.
  const glm::vec3 with_player = mean(shot, centre, 6);
  w().insert(*player, engine::Visibility::Hidden);
  const engine::Image without = capture();
  const glm::vec3 without_player = mean(without, centre, 6);
  EXPECT_GT(glm::length(with_player - without_player), 0.05F)
      << "nothing is drawn where the camera looks: " << with_player.r << "," << with_player.g << "," << with_player.b
      << " vs " << without_player.r << "," << without_player.g << "," << without_player.b;
  // A lit figure, not a black silhouette.
  EXPECT_GT(with_player.r + with_player.g + with_player.b, 0.1F);
}

} // namespace
} // namespace velkrin::client
