// A headless client app for tests: the engine's facilities without a window, then everything start-up adds, with
// a fixed environment and a frame limit high enough that frames never sleep.
#pragma once

#include "client_app.hpp"
#include "engine/diag/diagnostics.hpp"
#include "engine/time/time.hpp"
#include "env.hpp"
#include "state.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

namespace velkrin::client::testing {

// How long a wait for an event may take before the test gives up: a guard against a hang, never a pass condition,
// so it is generous enough for a loaded machine.
inline constexpr std::chrono::seconds kHangGuard{120};

inline Options fast_options() {
  Options o;
  o.frame_limit = 1'000'000;
  return o;
}

// Steps frames (a millisecond apart, so worker threads get on) until the predicate holds or the time-out passes.
inline bool update_until(engine::App& app, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ClientApp {
public:
  explicit ClientApp(MapEnv env = {}, std::filesystem::path asset_root = "assets") : env_(std::move(env)) {
    add_engine(app_, EngineSetup{std::nullopt, std::move(asset_root), nullptr});
    add_client(app_, fast_options(), env_);
  }

  engine::App& app() { return app_; }
  engine::World& world() { return app_.world(); }
  template <class T> T& res() { return app_.world().resource_mut<T>(); }
  [[nodiscard]] AppState state() const { return app_.world().resource<engine::State<AppState>>().get(); }

  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      app_.update();
    }
  }
  // Requests the state and runs the frame that enters it.
  void enter(AppState state) {
    res<engine::NextState<AppState>>().set(state);
    update();
    ASSERT_EQ(this->state(), state);
  }
  bool update_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kHangGuard) {
    return testing::update_until(app_, done, timeout);
  }

private:
  MapEnv env_;
  engine::App app_;
};

} // namespace velkrin::client::testing
