// One drawn frame of the game scene with the stand-in assets through the real window and renderer (under Xvfb),
// looking south over the plaza, the channel with its bridge and the islet to the horizon: pixel probes find grass,
// water and sky where the camera puts them.
#include "drawn_client.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/camera.hpp"
#include "world/assets.hpp"
#include "world/camera.hpp"
#include "world/skybox.hpp"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>

namespace velkrin::client {
namespace {

constexpr std::uint32_t kWidth = 800;
constexpr std::uint32_t kHeight = 600;

class DrawnStaticScene : public testing::DrawnClient {
protected:
  void SetUp() override { ASSERT_TRUE(open({kWidth, kHeight})) << "no window or renderer"; }

  // Frames until every texture the static scene draws with has loaded and the sky is attached.
  bool wait_for_assets() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      app_.update();
      if (!w().has_resource<WorldAssets>() || !w().resource<SkyboxFaces>().done) {
        continue;
      }
      const auto& assets = w().resource<WorldAssets>();
      const auto& materials = w().resource<engine::Assets<engine::StandardMaterial>>();
      const auto& images = w().resource<engine::Assets<engine::Image>>();
      bool ready = true;
      for (const auto& m : assets.ground_materials) {
        const engine::StandardMaterial* mat = materials.get(m);
        ready = ready && mat != nullptr && images.get(mat->base_color_texture) != nullptr;
      }
      const engine::CustomMaterial* water =
          w().resource<engine::Assets<engine::CustomMaterial>>().get(assets.water_material);
      ready = ready && water != nullptr && images.get(water->textures.at(0)) != nullptr;
      if (ready) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Where a world point lands in the window, from the game camera as it was drawn.
  glm::vec2 on_screen(const glm::vec3& p) {
    for (auto [e, cam, tf] : w().query<engine::Entity, const engine::Camera&, const engine::GlobalTransform&>()) {
      if (w().get<GameCamera>(e) == nullptr) {
        continue;
      }
      const auto at = engine::world_to_viewport(tf.to_matrix(), cam.projection, glm::vec2(kWidth, kHeight), p);
      EXPECT_TRUE(at.has_value());
      return at.value_or(glm::vec2(0.0F));
    }
    ADD_FAILURE() << "no game camera";
    return {};
  }
};

TEST_F(DrawnStaticScene, GrassWaterAndSkyWhereTheCameraLooks) {
  ASSERT_TRUE(wait_for_assets()) << "stand-in textures and sky faces did not load";
  w().resource_mut<engine::NextState<AppState>>().set(AppState::Game);
  app_.update();
  // A low orbit north of the plaza, looking south across the channel.
  auto& view = w().resource_mut<CharView>();
  view.active = true;
  view.yaw = std::numbers::pi_v<float>;
  view.pitch = 0.3F;
  view.dist = 26.0F;
  app_.update();
  app_.update();
  const glm::uvec2 size = w().resource<engine::PrimaryWindow>().physical_size;
  ASSERT_EQ(size, glm::uvec2(kWidth, kHeight));
  const engine::Image shot = testing::capture_window(w());
  // For a look at the frame: VELKRIN_STATIC_TEST_SHOT=<file.png>.
  if (const char* path = std::getenv("VELKRIN_STATIC_TEST_SHOT"); path != nullptr) {
    engine::write_png(shot, path, nullptr);
  }

  // The probes sit on the right half, clear of the HUD's panels. Grass west of the plaza (right of it, looking
  // south), between the plaza and the boulder: green over red and blue.
  const glm::vec3 grass = testing::pixel(shot, {660.0F, 400.0F});
  EXPECT_GT(grass.g, grass.r) << "grass";
  EXPECT_GT(grass.g, grass.b) << "grass";
  // The channel west of the bridge: the translucent water over the sea bed, blue over red.
  // The open sea beyond the islet, its surface nearly opaque this far out: blue over red.
  const glm::vec2 sea_at = on_screen({120.0F, 0.0F, 568.0F});
  const glm::vec3 sea = testing::pixel(shot, sea_at);
  EXPECT_GT(sea.b, sea.r + 0.1F) << "sea at " << sea_at.x << ", " << sea_at.y << ": " << sea.r << " " << sea.g << " "
                                 << sea.b;
  // The shallow channel shows its sandy bed through the water, still bluer than red.
  const glm::vec2 channel_at = on_screen({146.0F, 0.0F, 513.0F});
  const glm::vec3 channel = testing::pixel(shot, channel_at);
  EXPECT_GT(channel.b, channel.r) << "channel at " << channel_at.x << ", " << channel_at.y;
  // Above the horizon, between the HUD's top buttons: the stand-in sky, light blue.
  const glm::vec3 sky = testing::pixel(shot, {520.0F, 40.0F});
  EXPECT_GT(sky.b, 0.5F) << "sky";
  EXPECT_GT(sky.b, sky.r) << "sky";
  EXPECT_GT(sky.g, 0.3F) << "sky, not the clear colour";
}

} // namespace
} // namespace velkrin::client
