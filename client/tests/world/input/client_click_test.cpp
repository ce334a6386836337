// A world click in the whole client: the snapshot's NPC is synchronised, the follow camera frames it, and a click on
// it targets it and, in the same frame, lets the HUD open its vendor window from PickResult.
#include "client_fixture.hpp"
#include "engine/input/input.hpp"
#include "engine/render/camera.hpp"
#include "engine/window/window_plugin.hpp"
#include "map/island.hpp"
#include "ui/hud/hud.hpp"
#include "world/camera.hpp"
#include "world/entities.hpp"
#include "world/input.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

class ClientClick : public ::testing::Test {
protected:
  void SetUp() override {
    app.app().insert_resource(engine::PrimaryWindow{.title = "test", .physical_size = {1920, 1080}});
    auto& s = app.res<Session>();
    s.account = "Acc";
    s.character = "Hero";
    app.update();

    WorldSnapshot snap;
    CharacterSnapshot me;
    me.key = "acc:hero";
    me.class_name = "Warrior";
    me.position = {150.5F, 490.5F};
    me.look.body = "m";
    snap.characters[me.key] = me;
    snap.npcs["vendor_cloth"] = NpcSnapshot{"vendor_cloth", "Cloth", 1, {153.5F, 488.5F}, 0.0F, true};
    snap.npcs["vendor_far"] = NpcSnapshot{"vendor_far", "Far", 1, {150.5F, 478.0F}, 0.0F, true};
    auto& world = app.res<WorldState>();
    world.snapshot = snap;
    world.received = true;
    ++world.revision;
    app.enter(AppState::Game);
    app.update(30); // entities synchronised, the camera settled over the player
  }

  // Where the game camera shows the NPC's pick point, in logical pixels.
  glm::vec2 screen_of_npc(const std::string& key) {
    glm::vec3 at{0.0F};
    for (auto [id, rt] : app.world().query<const EntityId&, const RenderTarget&>()) {
      if (id == EntityId{EntityId::Npc{key}}) {
        at = rt.value;
      }
    }
    for (auto [cam, global] :
         app.world().query<const engine::Camera&, const engine::GlobalTransform&, engine::With<GameCamera>>()) {
      const auto p = engine::world_to_viewport(global.to_matrix(), cam.projection, {1920.0F, 1080.0F},
                                               {at.x, kEntityPickHeight, at.z});
      EXPECT_TRUE(p.has_value());
      return p.value_or(glm::vec2(-1.0F));
    }
    ADD_FAILURE() << "no game camera";
    return {};
  }
  void click_at(glm::vec2 at) {
    app.res<engine::CursorPosition>().position = at;
    app.res<engine::ButtonInput<engine::MouseButton>>().press(engine::MouseButton::Left);
    app.update();
    app.res<engine::ButtonInput<engine::MouseButton>>().release(engine::MouseButton::Left);
  }

  testing::ClientApp app{MapEnv{}, VELKRIN_STANDIN_ASSETS};
};

TEST_F(ClientClick, ANearVendorOpensInTheFrameOfTheClick) {
  click_at(screen_of_npc("vendor_cloth"));
  EXPECT_EQ(app.res<CurrentTarget>().target_type, TargetType::Npc);
  EXPECT_EQ(app.res<CurrentTarget>().target_id, "vendor_cloth");
  EXPECT_EQ(app.res<HudFlags>().vendor, std::optional<std::string>("vendor_cloth"));
  app.update();
  EXPECT_FALSE(app.res<PickResult>().target.has_value());
}

TEST_F(ClientClick, AFarVendorIsTargetedButNotOpened) {
  click_at(screen_of_npc("vendor_far")); // 12.5 units from the player
  EXPECT_EQ(app.res<CurrentTarget>().target_id, "vendor_far");
  EXPECT_FALSE(app.res<HudFlags>().vendor.has_value());
}

} // namespace
} // namespace velkrin::client
