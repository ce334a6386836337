// The app with a real window: the runner pumps events, updates once per turn, draws through the render plugin,
// applies window changes and ends with the app's exit code.
#include "engine/render/render_plugin.hpp"
#include "engine/transform/propagate.hpp"
#include "gl_fixture.hpp"

#include <SDL.h>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stb/stb_image.h>
#include <string>
#include <thread>

namespace engine {
namespace {

WindowDesc small_window() {
  WindowDesc desc;
  desc.title = "app test";
  desc.width = 320;
  desc.height = 240;
  desc.vsync = false;
  return desc;
}

TEST(RenderApp, RunnerDrawsFramesAppliesWindowChangesAndExitsWithTheAppsCode) {
  const auto shot = (std::filesystem::temp_directory_path() / "engine_render_app_shot.png").string();
  std::filesystem::remove(shot);
  App app;
  app.add_plugins(WindowPlugin{small_window()}, TransformPlugin{}, RenderPlugin{}, RenderDiagnosticsPlugin{});
  ASSERT_TRUE(app.world().has_resource<RenderContext>());
  World& w = app.world();
  Camera cam;
  cam.clear = ClearMode::Custom;
  cam.clear_color = Color::linear(0, 0, 1);
  w.spawn(cam, Transform::from_xyz(0, 0, 3).looking_at({0, 0, 0}), Name{"main"});
  StandardMaterial red;
  red.base_color = Color::linear(1, 0, 0);
  red.unlit = true;
  w.spawn(Mesh3d{w.resource_mut<Assets<Mesh>>().add(test::box_mesh({1, 1, 1}))},
          MeshMaterial3d{w.resource_mut<Assets<StandardMaterial>>().add(red)}, Transform{});
  auto clipboard_outcome = std::make_shared<std::optional<std::optional<std::string>>>();
  app.add_systems(Update, [shot, clipboard_outcome](ResMut<PrimaryWindow> window, ResMut<Clipboard> clipboard,
                                                    ResMut<ScreenshotRequests> shots, Local<int> frames,
                                                    MessageWriter<AppExit> exit) {
    ++*frames;
    if (*frames == 2) {
      window->title = "changed";
      clipboard->set_text("copied",
                          [clipboard_outcome](const std::optional<std::string>& error) { *clipboard_outcome = error; });
      shots->save_primary_window_to(shot);
    }
    if (*frames == 5) {
      exit.write(AppExit{7});
    }
  });
  EXPECT_EQ(app.run(), 7);
  EXPECT_EQ(w.resource<NativeWindow>().window->title(), "changed");
  EXPECT_EQ(w.resource<NativeWindow>().window->clipboard_text(), "copied");
  EXPECT_TRUE(clipboard_outcome->has_value()) << "the writer hears how the clipboard write went";
  EXPECT_FALSE(clipboard_outcome->value_or(std::nullopt).has_value()) << "the write went through";
  // Pass timings reach the diagnostics store under their paths.
  const Diagnostic* opaque = w.resource<DiagnosticsStore>().get("render/main/opaque/elapsed_cpu");
  ASSERT_NE(opaque, nullptr);
  EXPECT_GE(opaque->history_len(), 4U);

  // A worker writes the file: wait until it reads whole (the bound only guards against a hang).
  int iw = 0;
  int ih = 0;
  int n = 0;
  unsigned char* data = nullptr;
  for (int i = 0; i < 12000 && data == nullptr; ++i) {
    data = stbi_load(shot.c_str(), &iw, &ih, &n, 3);
    if (data == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_NE(data, nullptr);
  const auto at = [&](int x, int y) {
    const unsigned char* p = data + static_cast<std::ptrdiff_t>(y * iw + x) * 3;
    return glm::ivec3(p[0], p[1], p[2]);
  };
  EXPECT_GT(at(iw / 2, ih / 2).r, 200); // the red box in the middle
  EXPECT_GT(at(5, 5).b, 200);           // the camera's clear colour around it
  stbi_image_free(data);
  std::filesystem::remove(shot);
}

TEST(RenderApp, ClosingTheWindowEndsTheLoopWithZero) {
  App app;
  app.add_plugins(WindowPlugin{small_window()}, RenderPlugin{});
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(app.run(), 0);
}

} // namespace
} // namespace engine
