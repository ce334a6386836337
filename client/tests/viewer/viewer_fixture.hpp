// A headless model viewer for tests: the engine's facilities without a window over the stand-in asset folder, a
// fixed frame step, a fixed environment, and endings counted instead of ending the process.
#pragma once

#include "client_app.hpp"
#include "client_fixture.hpp"
#include "engine/anim/plugin.hpp"
#include "engine/input/input.hpp"
#include "engine/time/time.hpp"
#include "env.hpp"
#include "viewer/viewer.hpp"
#include "world/weapon/gear_fixture.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

namespace velkrin::client::testing {

inline constexpr auto kFrameStep = std::chrono::microseconds(16'667);

class ViewerApp {
public:
  explicit ViewerApp(viewer::ViewerCfg cfg, MapEnv env = {}) : env_(std::move(env)) {
    add_engine(app_, EngineSetup{std::nullopt, VELKRIN_STANDIN_ASSETS, nullptr});
    app_.insert_resource(engine::TimeUpdateStrategy{kFrameStep});
    app_.insert_resource(viewer::ViewerExit{[this](int code) {
      ++exits_;
      last_code_ = code;
    }});
    viewer::add_viewer(app_, std::move(cfg), env_);
  }

  engine::App& app() { return app_; }
  engine::World& world() { return app_.world(); }
  template <class T> T& res() { return app_.world().resource_mut<T>(); }
  [[nodiscard]] int exits() const { return exits_; }
  [[nodiscard]] int last_exit_code() const { return last_code_; }

  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      app_.update();
    }
  }
  // Steps frames until the predicate holds or the time-out passes (models load on worker threads).
  bool update_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kHangGuard) {
    return testing::update_until(app_, done, timeout);
  }
  bool wait_wired() {
    return update_until([&] { return res<viewer::ViewerRt>().all_wired(); });
  }
  void press(engine::KeyCode key) { res<engine::ButtonInput<engine::KeyCode>>().press(key); }
  void release(engine::KeyCode key) { res<engine::ButtonInput<engine::KeyCode>>().release(key); }
  // One press: down for a frame, then up.
  void tap(engine::KeyCode key) {
    press(key);
    update();
    release(key);
  }

private:
  MapEnv env_; // the viewer keeps a pointer to it
  int exits_ = 0;
  int last_code_ = -1;
  engine::App app_;
};

inline viewer::Subject subject(std::string model, glm::vec3 pos = glm::vec3(0.0F)) {
  viewer::Subject s;
  s.model = std::move(model);
  s.pos = pos;
  return s;
}

} // namespace velkrin::client::testing
