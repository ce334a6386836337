// Helpers of the drawn client tests (under Xvfb): the client on a real window over the stand-in assets, the window's
// pixels (kept as PNG files on request) and probes of them, UI boxes in window pixels.
#pragma once

#include "client_app.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"
#include "engine/window/window_plugin.hpp"
#include "env.hpp"
#include "state.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velkrin::client::testing {

#ifdef VELKRIN_STANDIN_ASSETS
inline constexpr const char* kDrawnAssets = VELKRIN_STANDIN_ASSETS;
#else
inline constexpr const char* kDrawnAssets = "assets";
#endif

// The primary window as the options give it, but of a fixed size so that probes land where the test computed.
inline engine::WindowDesc drawn_window(glm::uvec2 size, std::string_view tag = "test") {
  engine::WindowDesc window = primary_window(Options{}, tag);
  window.width = size.x;
  window.height = size.y;
  window.resizable = false;
  return window;
}

// The whole client on a real window of `size` over the stand-in assets; false when no window or renderer came up.
// The app keeps a reference to `env`, which must outlive it.
inline bool open_drawn_client(engine::App& app, const Env& env, glm::uvec2 size) {
  const Options options;
  add_engine(app, EngineSetup{drawn_window(size), kDrawnAssets, nullptr});
  add_client(app, options, env);
  return engine_started(app);
}

// The window's pixels as last drawn. When the environment variable `keep_in` names a folder, the frame is also
// written there as <name>.png for a look at it.
inline engine::Image capture_window(engine::World& w, const char* keep_in = nullptr, const std::string& name = {}) {
  const glm::uvec2 size = w.resource<engine::PrimaryWindow>().physical_size;
  engine::Image shot = w.resource_mut<engine::RenderContext>().renderer->capture_window(size);
  if (const char* dir = keep_in != nullptr ? std::getenv(keep_in) : nullptr; dir != nullptr) {
    engine::write_png(shot, std::string(dir) + "/" + name + ".png", nullptr);
  }
  return shot;
}

// The pixel at a window point as sRGB channels in 0..1; none when the point is off the image.
inline std::optional<glm::vec3> pixel_within(const engine::Image& shot, glm::vec2 at) {
  if (!(at.x >= 0.0F && at.y >= 0.0F && at.x < static_cast<float>(shot.width) &&
        at.y < static_cast<float>(shot.height))) {
    return std::nullopt;
  }
  const std::size_t i = (static_cast<std::size_t>(at.y) * shot.width + static_cast<std::size_t>(at.x)) * 4;
  return glm::vec3(shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]) / 255.0F;
}

// Each point `step` apart in the box at `at` of `size`, row by row (counted in whole steps).
template <class Visit> void for_each_point(glm::vec2 at, glm::vec2 size, float step, Visit&& visit) {
  const auto columns = static_cast<int>(std::ceil(size.x / step));
  const auto rows = static_cast<int>(std::ceil(size.y / step));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      visit(at + step * glm::vec2(static_cast<float>(c), static_cast<float>(r)));
    }
  }
}

// As `pixel_within`; a point off the image fails the test and reads black.
inline glm::vec3 pixel(const engine::Image& shot, glm::vec2 at) {
  const std::optional<glm::vec3> got = pixel_within(shot, at);
  if (!got) {
    ADD_FAILURE() << "probe at " << at.x << ", " << at.y << " is off the " << shot.width << " x " << shot.height
                  << " frame";
  }
  return got.value_or(glm::vec3(0.0F));
}

// The pixel at `at` shows `want` within `tolerance` on each sRGB channel.
inline void expect_colour(const engine::Image& shot, glm::vec2 at, engine::Color want, const std::string& what,
                          float tolerance = 0.02F) {
  const std::optional<glm::vec3> got = pixel_within(shot, at);
  if (!got) {
    ADD_FAILURE() << what << ": probe at " << at.x << ", " << at.y << " is off the " << shot.width << " x "
                  << shot.height << " frame";
    return;
  }
  const engine::Color srgb = want.to_srgb();
  EXPECT_NEAR(got->r, srgb.r, tolerance) << what << " at " << at.x << ", " << at.y;
  EXPECT_NEAR(got->g, srgb.g, tolerance) << what << " at " << at.x << ", " << at.y;
  EXPECT_NEAR(got->b, srgb.b, tolerance) << what << " at " << at.x << ", " << at.y;
}

// A UI node's box in window pixels.
struct Box {
  glm::vec2 at{0.0F};
  glm::vec2 size{0.0F};
  // The point `fraction` of the size from the top left.
  [[nodiscard]] glm::vec2 point(glm::vec2 fraction) const { return at + size * fraction; }
};

// The node's box scaled by the UI scale; a missing entity or node fails the test and gives an empty box.
inline Box box(const engine::World& w, std::optional<engine::Entity> e) {
  EXPECT_TRUE(e.has_value()) << "no entity for the box";
  const engine::ui::Node* n = e ? w.get<engine::ui::Node>(*e) : nullptr;
  EXPECT_NE(n, nullptr) << "no UI node";
  if (n == nullptr) {
    return {};
  }
  const float scale = w.resource<engine::ui::UiScale>().value;
  return {n->global * scale, n->size * scale};
}

// The fixture of tests that draw the whole client: SetUp calls `open` and asserts it.
class DrawnClient : public ::testing::Test {
protected:
  [[nodiscard]] bool open(glm::uvec2 size) { return open_drawn_client(app_, env_, size); }

  engine::World& w() { return app_.world(); }

  // The first entity whose component C matches.
  template <class C, class F> std::optional<engine::Entity> find(F&& match) {
    for (auto [e, c] : w().query<engine::Entity, const C&>()) {
      if (match(c)) {
        return e;
      }
    }
    return std::nullopt;
  }
  Box box(std::optional<engine::Entity> e) { return velkrin::client::testing::box(w(), e); }

  // Signs in as alice playing Ann, a warrior on the plaza with 80 of 100 health; her snapshot, for the test to
  // adjust before showing it.
  CharacterSnapshot sign_in_as_ann() {
    auto& session = w().resource_mut<Session>();
    session.account = "alice";
    session.character = "Ann";
    CharacterSnapshot me;
    me.key = session.char_key();
    me.name = "Ann";
    me.class_name = "Warrior";
    me.position = {160.0F, 500.0F};
    me.health = 80;
    me.max_health = 100;
    return me;
  }
  // The character as the latest world snapshot shows it.
  void show_in_snapshot(const CharacterSnapshot& c) {
    auto& ws = w().resource_mut<WorldState>();
    ws.snapshot.characters[c.key] = c;
    ws.received = true;
    ++ws.revision;
  }
  // Frames, each followed by the background loads it started, so that icons and models are in place when drawn.
  void update_loaded(int frames) {
    for (int i = 0; i < frames; ++i) {
      app_.update();
      w().resource_mut<engine::AssetServer>().wait_idle(std::chrono::seconds(120));
    }
  }

  MapEnv env_;
  engine::App app_;
};

} // namespace velkrin::client::testing
