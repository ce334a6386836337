// The game scene's life: lights and ambient on entering, everything marked GameEntity gone and the per-visit
// resources reset on leaving, a fresh scene on the next visit, and the camera and catalogue surviving.
#include "engine/render/components.hpp"
#include "map/island.hpp"
#include "ui/hud/plates.hpp"
#include "ui/hud/window_state.hpp"
#include "world/camera.hpp"
#include "world/input.hpp"
#include "world/placement.hpp"
#include "world_fixture.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::character;
using testing::kOwnKey;

// Counts only the lights that also carry GameEntity, the marker by which leaving the game removes
// them.
std::size_t directional_lights(engine::World& w) {
  return w.query<engine::Entity, engine::With<engine::DirectionalLight>, engine::With<GameEntity>>().count();
}

TEST(Lifecycle, EnteringTheGameLightsTheScene) {
  testing::WorldApp app;
  app.enter(AppState::Game);
  engine::World& w = app.world();
  ASSERT_EQ(directional_lights(w), 2U);
  bool sun = false;
  bool fill = false;
  // The sun is told apart by its shadows; the two flags make sure that the loop met a light of
  // each kind and not two alike.
  for (auto [light, t] : w.query<const engine::DirectionalLight&, const engine::Transform&>()) {
    if (light.shadows) {
      sun = true;
      EXPECT_FLOAT_EQ(light.illuminance, 5500.0F);
      EXPECT_FLOAT_EQ(light.shadow_max_distance, 90.0F);
      EXPECT_FLOAT_EQ(light.color.g, engine::Color::srgb(1.0F, 0.87F, 0.7F).g);
      const glm::quat want = glm::angleAxis(-0.6F, glm::vec3(0, 1, 0)) * glm::angleAxis(-0.9F, glm::vec3(1, 0, 0));
      // A quaternion and its negative are the same rotation, so a dot product of -1 is as good as
      // 1.
      EXPECT_NEAR(std::abs(glm::dot(t.rotation, want)), 1.0F, 1e-6F);
    } else {
      fill = true;
      EXPECT_FLOAT_EQ(light.illuminance, 1300.0F);
    }
  }
  EXPECT_TRUE(sun);
  EXPECT_TRUE(fill);
  const auto& ambient = w.resource<engine::AmbientLight>();
  EXPECT_FLOAT_EQ(ambient.brightness, 70.0F);
  EXPECT_FLOAT_EQ(ambient.color.b, engine::Color::srgb(0.3F, 0.36F, 0.48F).b);
}

TEST(Lifecycle, LeavingRemovesTheSceneAndResetsTheVisit) {
  testing::WorldApp app;
  app.enter(AppState::Game);
  WorldSnapshot s;
  s.characters[kOwnKey] = character(kOwnKey, {160.0F, 500.0F});
  app.store(s);
  app.update();
  engine::World& w = app.world();
  const engine::Entity own = *app.find(testing::player_id(kOwnKey));
  // Not marked GameEntity itself: it has to go because its parent goes.
  const engine::Entity child = w.spawn(engine::Transform{});
  w.add_child(own, child);
  const engine::Entity keeper = w.spawn(engine::Transform{}); // not part of the scene
  // These values differ from the reset ones, so the checks after leaving cannot pass on resources
  // that were never touched.
  app.res<CameraZoom>().value = 0.4F;
  app.res<SelectedHouse>().tile = Tile{3, 4};
  app.res<CharView>().yaw = 1.25F;
  app.res<MoveInput>() = MoveInput{{1.0F, -1.0F}, false};
  // The ghost goes by its own marker, while PlacingDeed only holds its handle, so the entity and
  // the resource are checked separately after leaving.
  const engine::Entity ghost = w.spawn(GameEntity{}, engine::Transform{});
  app.res<PlacingDeed>() = PlacingDeed{ghost, std::nullopt, HouseKind::Chapel, true, false, true};
  // Points at an entity that leaving destroys; a map that was not emptied would keep a dead
  // handle.
  app.res<WorldLabels>().by_id[testing::mob_id(1)] = child;
  app.res<AdminState>() = AdminState{2, 2};
  const std::size_t cameras = app.count<GameCamera>();

  app.enter(AppState::Characters);
  EXPECT_EQ(app.count<GameEntity>(), 0U);
  EXPECT_FALSE(w.is_alive(own));
  EXPECT_FALSE(w.is_alive(child));
  EXPECT_TRUE(w.is_alive(keeper));
  EXPECT_EQ(app.count<GameCamera>(), cameras);
  EXPECT_FLOAT_EQ(w.resource<CameraZoom>().value, 1.0F);
  EXPECT_EQ(w.resource<MoveInput>().direction, (std::array<float, 2>{0.0F, 0.0F}));
  EXPECT_FALSE(w.resource<MoveInput>().running); // the run mode chosen stays
  EXPECT_EQ(w.resource<PlacingDeed>(), PlacingDeed{});
  EXPECT_FALSE(w.is_alive(ghost));
  EXPECT_TRUE(w.resource<WorldLabels>().by_id.empty());
  EXPECT_EQ(w.resource<AdminState>().built_tab, kAdminNothingBuilt);
  EXPECT_FALSE(w.resource<SelectedHouse>().tile.has_value());
  EXPECT_FALSE(w.resource<TextFocus>().entity.has_value());
  // The character view is not among the resources reset: its yaw outlives the visit.
  EXPECT_FLOAT_EQ(w.resource<CharView>().yaw, 1.25F);
  EXPECT_TRUE(w.has_resource<WorldAssets>());
  EXPECT_FLOAT_EQ(w.resource<engine::AmbientLight>().brightness, 70.0F); // the menus stay lit alike

  // The next visit builds a new scene from the snapshot held now.
  app.enter(AppState::Game);
  // Nothing is stored again: the snapshot from the first visit is still held, and the player is
  // built from it once more, as a new entity.
  app.update();
  EXPECT_EQ(directional_lights(w), 2U);
  const auto again = app.find(testing::player_id(kOwnKey));
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, own);
}

TEST(Lifecycle, ResetsAreMarkedChangedEvenWhenUnchanged) {
  testing::WorldApp app;
  app.enter(AppState::Game);
  app.update();
  // Taken after a frame in the game and before leaving, so a higher tick on a resource means it
  // was written during the change of state.
  const engine::Tick before = app.world().change_tick();
  app.enter(AppState::Characters);
  // Asks when the resource was last marked, not what it holds. A reset that skipped writing an
  // equal value would keep the old tick and fail here, and systems that react to changes would
  // miss the reset.
  const auto changed = [&](auto* slot) { return slot->ticks.changed > before; };
  EXPECT_TRUE(changed(app.world().resource_slot<CameraZoom>()));
  EXPECT_TRUE(changed(app.world().resource_slot<MoveInput>()));
  EXPECT_TRUE(changed(app.world().resource_slot<PlacingDeed>()));
  EXPECT_TRUE(changed(app.world().resource_slot<WorldLabels>()));
  EXPECT_TRUE(changed(app.world().resource_slot<AdminState>()));
  EXPECT_TRUE(changed(app.world().resource_slot<SelectedHouse>()));
  EXPECT_TRUE(changed(app.world().resource_slot<TextFocus>()));
}

TEST(Lifecycle, TileToWorldStandsOnTheGround) {
  // The fractions show that x and z are passed through as they are, not moved to a tile's corner
  // or centre; only y is looked up, at that exact spot.
  const glm::vec3 p = tile_to_world(160.5F, 500.25F);
  EXPECT_FLOAT_EQ(p.x, 160.5F);
  EXPECT_FLOAT_EQ(p.z, 500.25F);
  EXPECT_FLOAT_EQ(p.y, ground_height(160.5F, 500.25F));
}

} // namespace
} // namespace velkrin::client
