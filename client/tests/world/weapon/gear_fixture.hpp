// Helpers of the equipment tests: hand-built hierarchies, captured log lines, a lean app over the stand-in assets.
#pragma once

#include "client_app.hpp"
#include "client_fixture.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/ecs/name.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/log/log.hpp"
#include "engine/transform/transform.hpp"
#include "log_capture.hpp"
#include "state.hpp"
#include "world/weapon/rig.hpp"
#include "world/weapon/weapon.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkrin::client::testing {

// A named node below `parent` (no parent when null).
inline engine::Entity node(engine::World& w, engine::Entity parent, std::string name = {}) {
  const engine::Entity e = w.spawn(engine::Transform{}, engine::Visibility::Inherited);
  if (!name.empty()) {
    w.insert(e, engine::Name{std::move(name)});
  }
  if (!parent.is_null()) {
    w.add_child(parent, e);
  }
  return e;
}

// The engine's facilities over the stand-in asset folder, the client's state in `state`, the equipment registered.
class GearApp {
public:
  explicit GearApp(AppState state = AppState::Characters, std::filesystem::path root = VELKRIN_STANDIN_ASSETS) {
    add_engine(app_, EngineSetup{std::nullopt, std::move(root), nullptr});
    app_.init_state(state);
    app_.init_resource<WorldState>();
    add_equipment(app_);
  }
  engine::App& app() { return app_; }
  engine::World& world() { return app_.world(); }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      app_.update();
    }
  }
  bool update_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kHangGuard) {
    return testing::update_until(app_, done, timeout);
  }
  // A rig of the body "models/{stem}.glb" as the menu previews spawn one.
  engine::Entity spawn_rig(const std::string& body, const EquipmentMap* equipment = nullptr, CharLook look = {}) {
    engine::World& w = app_.world();
    auto scene = w.resource<engine::AssetServer>().load<engine::Scene>("models/" + body + ".glb#Scene0");
    const engine::Entity rig = w.spawn(engine::SceneRoot{std::move(scene)}, engine::Transform{},
                                       engine::Visibility::Inherited, GearAttach{}, Look{std::move(look)});
    if (equipment != nullptr) {
      w.insert(rig, PreviewEquipment{*equipment});
    }
    return rig;
  }

private:
  engine::App app_;
};

} // namespace velkrin::client::testing
