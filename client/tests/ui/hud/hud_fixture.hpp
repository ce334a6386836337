// A headless client in the game state on the stand-in asset folder, connected over loopback to a scripted server
// that answers nothing, so every message the HUD sends can be read back in order. Keys are pressed on the engine's
// input, buttons by their interaction state, world clicks by a pick result injected between picking and the HUD.
#pragma once

#include "client_fixture.hpp"
#include "engine/input/input.hpp"
#include "engine/render/camera.hpp"
#include "engine/ui/components.hpp"
#include "engine/window/window_plugin.hpp"
#include "test_server/server.hpp"
#include "ui/hud/chat.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/keys.hpp"
#include "ui/hud/plates.hpp"
#include "ui/hud/setup.hpp"
#include "ui/hud/window_state.hpp"
#include "world/input.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkrin::client::testing {

inline constexpr float kFrameStep = 1.0F / 60.0F;

// A world click for the next frame.
struct InjectedPick {
  std::optional<PickResult> next;
};

inline void inject_pick(engine::ResMut<InjectedPick> injected, engine::ResMut<PickResult> pick) {
  if (injected.get().next) {
    *pick = *injected->next;
    injected->next.reset();
  }
}

class HudApp {
public:
  // Connected and in the game as account "Alice", character "Hero" (key "alice:hero").
  explicit HudApp(bool enter_game = true) : app_(MapEnv{}, VELKRIN_STANDIN_ASSETS), server_(test_server::Script{}) {
    res<engine::TimeUpdateStrategy>().manual_step =
        std::chrono::duration_cast<engine::Duration>(std::chrono::duration<float>(kFrameStep));
    app_.app().init_resource<InjectedPick>();
    app_.app().add_systems(engine::Update,
                           engine::sys<inject_pick>.before(HudSets::Input).after(engine::sys<pick_system>));
    auto& s = res<Session>();
    s.account = "Alice";
    s.character = "Hero";
    app_.update();
    EXPECT_TRUE(server_.listening());
    res<NetClient>().connect(server_.address());
    EXPECT_TRUE(app_.update_until([&] { return res<NetClient>().connected(); }));
    if (enter_game) {
      enter(AppState::Game);
    }
  }

  engine::App& app() { return app_.app(); }
  engine::World& world() { return app_.world(); }
  template <class T> T& res() { return app_.world().resource_mut<T>(); }
  void update(int frames = 1) { app_.update(frames); }
  void enter(AppState state) { app_.enter(state); }
  [[nodiscard]] AppState state() const { return app_.state(); }
  [[nodiscard]] std::string own_key() { return res<Session>().char_key(); }

  // Every message the server received since the last call, in order.
  std::vector<ClientMessage> sent() {
    ++markers_;
    res<NetClient>().send(client_msg::AdminListAccounts{});
    const bool arrived = app_.update_until(
        [&] { return test_server::count<client_msg::AdminListAccounts>(server_.transcript()) == markers_; });
    EXPECT_TRUE(arrived) << "the marker message never reached the server";
    const std::vector<ClientMessage> all = test_server::messages(server_.transcript());
    std::vector<ClientMessage> out;
    for (std::size_t i = consumed_; i < all.size(); ++i) {
      if (!std::holds_alternative<client_msg::AdminListAccounts>(all[i])) {
        out.push_back(all[i]);
      }
    }
    consumed_ = all.size();
    return out;
  }

  // Stores the snapshot as the dispatcher does.
  void store(WorldSnapshot snapshot) {
    auto& w = res<WorldState>();
    w.snapshot = std::move(snapshot);
    w.received = true;
    ++w.revision;
  }

  // One frame with the physical key down, then one with it released.
  void press(engine::KeyCode key) {
    res<engine::ButtonInput<engine::KeyCode>>().press(key);
    update();
    res<engine::ButtonInput<engine::KeyCode>>().release(key);
    update();
  }
  // A key event as the window writes it (logical key and the text it typed), pressed and released.
  void key_event(engine::KeyCode code, const engine::LogicalKey& logical, std::string text = {}) {
    engine::write_input_event(
        world(), engine::KeyboardInput{code, logical, engine::ButtonState::Pressed, false, std::move(text)});
    engine::write_input_event(world(), engine::KeyboardInput{code, logical, engine::ButtonState::Released, false, {}});
  }
  void enter_key() { key_event(engine::KeyCode::Enter, {engine::NamedKey::Enter, {}}); }
  void escape_key() { key_event(engine::KeyCode::Escape, {engine::NamedKey::Escape, {}}); }
  void type(std::string_view text) {
    for (const char c : text) {
      const std::string s(1, c);
      key_event(engine::KeyCode::Unidentified, {engine::NamedKey::Character, s}, s);
    }
  }

  void set_interaction(engine::Entity e, engine::ui::Interaction state) {
    auto* i = world().get_mut<engine::ui::Interaction>(e);
    ASSERT_NE(i, nullptr) << "not an interactive node";
    *i = state;
  }
  // The pointer over the middle of `e` as the last layout placed it (none: outside the window), for a frame.
  void hover(std::optional<engine::Entity> e) {
    if (!e) {
      engine::write_input_event(world(), engine::CursorLeft{});
      update();
    } else {
      hover_at(*e, {0.5F, 0.5F});
    }
  }
  // The pointer at a point given in fractions of the laid-out size of `e` (0 to 1 inside it), for a frame.
  void hover_at(engine::Entity e, glm::vec2 fraction) {
    const auto* node = world().get<engine::ui::Node>(e);
    ASSERT_NE(node, nullptr) << "not laid out";
    const float scale = res<engine::ui::UiScale>().value * res<engine::ui::UiViewport>().scale_factor;
    engine::write_input_event(world(), engine::CursorMoved{(node->global + node->size * fraction) * scale});
    update();
  }
  // One frame pressed, one released.
  void click(engine::Entity e) {
    set_interaction(e, engine::ui::Interaction::Pressed);
    update();
    set_interaction(e, engine::ui::Interaction::None);
    update();
  }
  // A world click on `id` at ground (x, z), acted on in the next frame.
  void pick(EntityId id, float x, float z) {
    res<InjectedPick>().next = PickResult{.target = std::move(id), .position = {x, z}};
    update();
  }

  template <class T> std::vector<engine::Entity> all_with() {
    std::vector<engine::Entity> out;
    for (auto [e, c] : world().query<engine::Entity, const T&>()) {
      out.push_back(e);
    }
    return out;
  }
  template <class T> engine::Entity one() {
    const auto all = all_with<T>();
    EXPECT_EQ(all.size(), 1U) << "entities with " << engine::type_name<T>();
    return all.empty() ? engine::Entity{} : all.front();
  }
  template <class T> const engine::ui::Style& style_of() { return *world().get<engine::ui::Style>(one<T>()); }
  template <class T> bool shown() { return style_of<T>().display == engine::ui::Display::Flex; }
  template <class T> std::string text_of() {
    const auto* t = world().get<engine::ui::Text>(one<T>());
    return t != nullptr ? t->text : std::string("<no text>");
  }
  // The label of the first text child of `e`.
  std::string child_text(engine::Entity e) {
    const auto* children = world().get<engine::Children>(e);
    if (children != nullptr) {
      for (const engine::Entity c : *children) {
        if (const auto* t = world().get<engine::ui::Text>(c)) {
          return t->text;
        }
      }
    }
    return "<no label>";
  }
  bool exists(engine::Entity e) { return world().is_alive(e); }

  test_server::TestServer& server() { return server_; }

private:
  ClientApp app_;
  test_server::TestServer server_;
  std::size_t markers_ = 0;
  std::size_t consumed_ = 0;
};

// A character of the snapshot.
inline CharacterSnapshot character(std::string key, std::string name, std::uint32_t level, float x, float z) {
  CharacterSnapshot c;
  c.key = std::move(key);
  c.name = std::move(name);
  c.level = level;
  c.position = {x, z};
  c.health = 50;
  c.max_health = 100;
  return c;
}

// The whole client on a 1920 x 1080 window with the own character in the world, driven by the real pointer and left
// button: the world picks what lies under the pointer unless the HUD takes it. Add to `snapshot`, then start().
class PointerScene {
public:
  static constexpr glm::vec2 kMe{150.5F, 490.5F};

  void start() {
    hud.app().insert_resource(engine::PrimaryWindow{.title = "test", .physical_size = {1920, 1080}});
    snapshot.characters[hud.own_key()] = character(hud.own_key(), "Hero", 1, kMe.x, kMe.y);
    hud.store(snapshot);
    hud.enter(AppState::Game);
    hud.update(30); // entities synchronised, the camera over the player
  }

  // Where the game camera shows the pick point of the entity with `id`, in window pixels.
  glm::vec2 screen_of(const EntityId& id) {
    std::optional<glm::vec3> at;
    for (auto [eid, rt] : hud.world().query<const EntityId&, const RenderTarget&>()) {
      if (eid == id) {
        at = rt.value;
      }
    }
    EXPECT_TRUE(at.has_value()) << "not in the scene";
    return project(at.value_or(glm::vec3(0.0F)));
  }
  glm::vec2 project(glm::vec3 at) {
    for (auto [cam, global] :
         hud.world().query<const engine::Camera&, const engine::GlobalTransform&, engine::With<GameCamera>>()) {
      const auto p = engine::world_to_viewport(global.to_matrix(), cam.projection, {1920.0F, 1080.0F},
                                               {at.x, kEntityPickHeight, at.z});
      return p.value_or(glm::vec2(-1.0F));
    }
    ADD_FAILURE() << "no game camera";
    return {};
  }
  // The ground point the camera shows nearest to `window_point`, searched coarse to fine around the character.
  glm::vec2 ground_behind(glm::vec2 window_point) {
    glm::vec2 best = kMe;
    float miss = 1e9F;
    constexpr int kReach = 60; // steps each way
    for (float step : {0.5F, 0.05F, 0.005F}) {
      const glm::vec2 around = best;
      for (int i = -kReach; i <= kReach; ++i) {
        for (int j = -kReach; j <= kReach; ++j) {
          const glm::vec2 g = around + step * glm::vec2(static_cast<float>(i), static_cast<float>(j));
          const float d = glm::distance(project({g.x, 0.0F, g.y}), window_point);
          if (d < miss) {
            miss = d;
            best = g;
          }
        }
      }
    }
    EXPECT_LT(miss, 2.0F) << "no ground behind that point";
    return best;
  }
  // An NPC standing where the camera shows it at `window_point`.
  void npc_behind(const std::string& key, glm::vec2 window_point) {
    const glm::vec2 at = ground_behind(window_point);
    snapshot.npcs[key] = NpcSnapshot{key, key, 1, {at.x, at.y}, 0.0F, true};
    hud.store(snapshot);
    hud.update(3);
  }
  // The laid-out rectangle of a node in window pixels: top-left and size.
  std::pair<glm::vec2, glm::vec2> rect_of(engine::Entity e) {
    const auto* node = hud.world().get<engine::ui::Node>(e);
    EXPECT_NE(node, nullptr) << "not laid out";
    const float scale = hud.res<engine::ui::UiScale>().value;
    return node != nullptr ? std::pair{node->global * scale, node->size * scale}
                           : std::pair{glm::vec2(0), glm::vec2(0)};
  }
  glm::vec2 middle_of(engine::Entity e) { return point_in(e, {0.5F, 0.5F}); }
  // A point given in fractions of the node's laid-out size (0 to 1 inside it), in window pixels.
  glm::vec2 point_in(engine::Entity e, glm::vec2 fraction) {
    const auto [at, size] = rect_of(e);
    return at + size * fraction;
  }
  // The pointer moves there for a frame, then the left button goes down and comes up again.
  void click_at(glm::vec2 at) {
    engine::write_input_event(hud.world(), engine::CursorMoved{at});
    hud.update();
    engine::write_input_event(hud.world(),
                              engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Pressed});
    hud.update();
    engine::write_input_event(hud.world(),
                              engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Released});
    hud.update();
  }

  HudApp hud{false};
  WorldSnapshot snapshot;
};

} // namespace velkrin::client::testing
