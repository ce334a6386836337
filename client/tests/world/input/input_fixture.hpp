// A headless app with the engine's facilities and only the world's input parts (movement, picking, placement, the
// target ring, effects) beside the client state they read, a 1920 x 1080 primary window and frames 50 ms apart.
// What the client sends goes over loopback to a scripted test server whose transcript the tests read.
#pragma once

#include "client_app.hpp"
#include "effects.hpp"
#include "engine/input/input.hpp"
#include "engine/render/camera.hpp"
#include "engine/time/time.hpp"
#include "engine/window/window_plugin.hpp"
#include "net.hpp"
#include "state.hpp"
#include "test_server/server.hpp"
#include "ui/hud/hud.hpp"
#include "world/assets.hpp"
#include "world/camera.hpp"
#include "world/input.hpp"
#include "world/placement.hpp"
#include "world/target_ring.hpp"
#include "world/world.hpp"

#include <chrono>
#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace velkrin::client::testing {

inline constexpr float kFrameSecs = 0.05F;
// The follow camera's default offset from the player.
inline constexpr glm::vec3 kCamOffset{9.9F, 20.0F, 9.9F};

class InputApp {
public:
  // Headless with a plain 1920 x 1080 primary window, or on a real window (and renderer) when one is given.
  explicit InputApp(std::optional<engine::WindowDesc> window = std::nullopt) : server_(test_server::Script{}) {
    const bool headless = !window;
    add_engine(app_, EngineSetup{std::move(window), "assets", nullptr});
    app_.insert_resource(engine::TimeUpdateStrategy{
        std::chrono::duration_cast<engine::Duration>(std::chrono::duration<float>(kFrameSecs))});
    app_.init_state(AppState::Game);
    app_.init_resource<NetClient>();
    app_.init_resource<Session>();
    app_.init_resource<WorldState>();
    app_.init_resource<CurrentTarget>();
    app_.init_resource<DepletedNodes>();
    app_.init_resource<SelectedHouse>();
    app_.init_resource<UiHovered>();
    app_.init_resource<CharView>();
    if (headless) {
      app_.insert_resource(engine::PrimaryWindow{.title = "test", .physical_size = {1920, 1080}});
    }
    add_world_input(app_);
    add_placement(app_);
    app_.add_plugins(TargetRingPlugin{}, EffectsPlugin{});
    WorldAssets assets;
    auto& materials = res<engine::Assets<engine::StandardMaterial>>();
    assets.ghost_valid = materials.add(engine::StandardMaterial{.name = "ghost_valid"});
    assets.ghost_invalid = materials.add(engine::StandardMaterial{.name = "ghost_invalid"});
    app_.insert_resource(std::move(assets));
    auto& s = res<Session>();
    s.account = "Alice";
    s.character = "Hero";
    connect();
    app_.update(); // start-up and entering the game
  }

  engine::App& app() { return app_; }
  engine::World& world() { return app_.world(); }
  template <class T> T& res() { return app_.world().resource_mut<T>(); }

  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      app_.update();
    }
  }

  // Input for the next frame; presses stay held until released.
  void press(engine::KeyCode k) { res<engine::ButtonInput<engine::KeyCode>>().press(k); }
  void release(engine::KeyCode k) { res<engine::ButtonInput<engine::KeyCode>>().release(k); }
  // One frame with the button going down, released afterwards.
  void click(engine::MouseButton b) {
    res<engine::ButtonInput<engine::MouseButton>>().press(b);
    update();
    res<engine::ButtonInput<engine::MouseButton>>().release(b);
  }
  void cursor_at(glm::vec2 logical) {
    auto& window = res<engine::PrimaryWindow>();
    res<engine::CursorPosition>().position = logical * window.scale_factor;
  }
  void cursor_outside() { res<engine::CursorPosition>().position.reset(); }

  engine::Entity spawn_target(const EntityId& id, glm::vec3 at) { return world().spawn(id, RenderTarget{at}); }
  engine::Entity spawn_player(glm::vec3 at) {
    return spawn_target(EntityId{EntityId::Player{res<Session>().char_key()}}, at);
  }
  // The follow camera over `focus`.
  engine::Entity spawn_camera(glm::vec3 focus, glm::vec3 offset = kCamOffset) {
    const engine::Transform tf = engine::Transform::from_translation(focus + offset).looking_at(focus);
    return world().spawn(GameCamera{}, engine::Camera{}, tf, engine::GlobalTransform(tf));
  }
  // Where the game camera shows a world point, in logical pixels.
  glm::vec2 screen_of(glm::vec3 world_point) {
    engine::World& w = world();
    for (auto [cam, global] :
         w.query<const engine::Camera&, const engine::GlobalTransform&, engine::With<GameCamera>>()) {
      const auto p = engine::world_to_viewport(global.to_matrix(), cam.projection,
                                               res<engine::PrimaryWindow>().logical_size(), world_point);
      EXPECT_TRUE(p.has_value());
      return p.value_or(glm::vec2(-1.0F));
    }
    ADD_FAILURE() << "no game camera";
    return glm::vec2(-1.0F);
  }

  // The messages the server received since the last call, in order.
  std::vector<ClientMessage> sent() {
    const std::string mark = "sync " + std::to_string(++marks_);
    EXPECT_TRUE(res<NetClient>().send(client_msg::Chat{mark}));
    const bool arrived = server_.wait_for([&](const test_server::Transcript& t) {
      for (const auto& m : test_server::messages(t)) {
        if (const auto* c = std::get_if<client_msg::Chat>(&m); c != nullptr && c->text == mark) {
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(arrived) << "the server never saw " << mark;
    std::vector<ClientMessage> all = test_server::messages(server_.transcript());
    std::vector<ClientMessage> out;
    for (std::size_t i = seen_; i < all.size(); ++i) {
      if (const auto* c = std::get_if<client_msg::Chat>(&all[i]); c != nullptr && c->text.starts_with("sync ")) {
        continue;
      }
      out.push_back(all[i]);
    }
    seen_ = all.size();
    return out;
  }

private:
  void connect() {
    auto& net = res<NetClient>();
    net.connect(server_.address());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!net.connected() && std::chrono::steady_clock::now() < deadline) {
      net.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(net.connected()) << "no loopback connection to the test server";
  }

  test_server::TestServer server_;
  engine::App app_;
  std::size_t seen_ = 0;
  int marks_ = 0;
};

} // namespace velkrin::client::testing
