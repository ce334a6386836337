// A headless client on the stand-in asset folder with a fixed frame step, for the world scene's tests: enters the
// game as a known account and character, stores snapshots as the dispatcher would, and finds entities by id.
#pragma once

#include "client_fixture.hpp"
#include "engine/asset/server.hpp"
#include "engine/gltf/instance.hpp"
#include "world/anim.hpp"
#include "world/assets.hpp"
#include "world/entities.hpp"
#include "world/world.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velkrin::client::testing {

inline constexpr float kStep = 1.0F / 60.0F;
inline const std::string kOwnKey = "acc:hero";

class WorldApp {
public:
  WorldApp() : app_(MapEnv{}, VELKRIN_STANDIN_ASSETS) {
    res<engine::TimeUpdateStrategy>().manual_step =
        std::chrono::duration_cast<engine::Duration>(std::chrono::duration<float>(kStep));
    auto& s = res<Session>();
    s.account = "Acc";
    s.character = "Hero";
    app_.update(); // start-up: the catalogue and the camera
  }

  engine::World& world() { return app_.world(); }
  template <class T> T& res() { return app_.world().resource_mut<T>(); }
  void update(int frames = 1) { app_.update(frames); }
  void enter(AppState state) { app_.enter(state); }
  [[nodiscard]] AppState state() const { return app_.state(); }

  // Stores the snapshot as the dispatcher does (received, new revision).
  void store(WorldSnapshot snapshot) {
    auto& w = res<WorldState>();
    w.snapshot = std::move(snapshot);
    w.received = true;
    ++w.revision;
  }

  std::optional<engine::Entity> find(const EntityId& id) {
    std::optional<engine::Entity> found;
    for (auto [e, eid] : world().query<engine::Entity, const EntityId&>()) {
      if (eid == id) {
        EXPECT_FALSE(found.has_value()) << "two entities share one id";
        found = e;
      }
    }
    return found;
  }
  template <class T> const T* get(const EntityId& id) {
    const auto e = find(id);
    return e ? world().get<T>(*e) : nullptr;
  }
  template <class T> std::size_t count() { return world().query<engine::Entity, engine::With<T>>().count(); }

  // Steps frames while the asset loads finish, until `done` holds (at most a few seconds).
  bool settle(const std::function<bool()>& done) {
    auto& server = world().resource_mut<engine::AssetServer>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      server.wait_idle(std::chrono::milliseconds(200));
      update();
    }
    return true;
  }

private:
  ClientApp app_;
};

inline EntityId player_id(std::string key) {
  return EntityId{EntityId::Player{std::move(key)}};
}
inline EntityId mob_id(std::uint32_t id) {
  return EntityId{EntityId::Mob{id}};
}
inline EntityId npc_id(std::string key) {
  return EntityId{EntityId::Npc{std::move(key)}};
}
inline EntityId corpse_id(std::uint32_t id) {
  return EntityId{EntityId::Corpse{id}};
}
inline EntityId house_id(std::int32_t tx, std::int32_t ty) {
  return EntityId{EntityId::House{tx, ty}};
}

inline CharacterSnapshot character(std::string key, Vec2 at, std::string cls = "Warrior", std::string body = "m") {
  CharacterSnapshot c;
  c.key = std::move(key);
  c.class_name = std::move(cls);
  c.look.body = std::move(body);
  c.position = at;
  return c;
}
inline MobSnapshot mob(std::uint32_t id, Vec2 at, MobKind kind = MobKind::Goblin) {
  MobSnapshot m;
  m.id = id;
  m.kind = kind;
  m.position = at;
  return m;
}
inline CorpseSnapshot corpse(std::uint32_t id, Vec2 at, MobKind kind = MobKind::Goblin) {
  CorpseSnapshot c;
  c.id = id;
  c.kind = kind;
  c.position = at;
  return c;
}

} // namespace velkrin::client::testing
