// The static scene inside the whole headless client with the stand-in assets: what entering the game lays out, the
// props and paving reacting to snapshots, the campfire and chest per visit, and the sky in a menu state.
#include "client_fixture.hpp"
#include "engine/gltf/document.hpp"
#include "engine/render/components.hpp"
#include "engine/window/window_plugin.hpp"
#include "state.hpp"
#include "world/assets.hpp"
#include "world/camera.hpp"
#include "world/campfire.hpp"
#include "world/chest.hpp"
#include "world/entities.hpp"
#include "world/paved.hpp"
#include "world/props.hpp"
#include "world/skybox.hpp"
#include "world/terrain.hpp"
#include "world/water.hpp"
#include "world/world.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace velkrin::client {
namespace {

using testing::ClientApp;

// Generous: the stand-in files load on worker threads, which a busy machine may starve for a while.
constexpr std::chrono::seconds kLoadTimeout{60};

class StaticScene : public ::testing::Test {
protected:
  template <class T> std::set<engine::Entity> entities() {
    std::set<engine::Entity> out;
    for (auto [e, c] : app_.world().query<engine::Entity, const T&>()) {
      (void)c;
      out.insert(e);
    }
    return out;
  }
  template <class T> std::size_t count() { return entities<T>().size(); }
  // Entities of one prop region.
  std::set<engine::Entity> region(std::int32_t rx, std::int32_t rz) {
    std::set<engine::Entity> out;
    for (auto [e, m] : app_.world().query<engine::Entity, const MergedProps&>()) {
      if (m == MergedProps{rx, rz}) {
        out.insert(e);
      }
    }
    return out;
  }
  bool props_loaded() {
    const auto& assets = app_.res<WorldAssets>();
    const auto& docs = app_.res<engine::Assets<engine::GltfDocument>>();
    return docs.get(assets.tree_gltf) != nullptr && docs.get(assets.rock_gltf) != nullptr;
  }

  ClientApp app_{MapEnv{}, VELKRIN_STANDIN_ASSETS};
};

TEST_F(StaticScene, EnteringTheGameLaysOutChunksWaterAndSeaFloor) {
  app_.update();
  app_.enter(AppState::Game);
  // One entity per chunk and ground kind that has tiles there.
  std::size_t want = 0;
  for (std::int32_t cz = 0; cz < kChunkRows; ++cz) {
    for (std::int32_t cx = 0; cx < kChunkColumns; ++cx) {
      for (std::size_t k = 0; k < kTileKindCount; ++k) {
        want += build_block_meshes(cx, cz, static_cast<TileKind>(k), {}).size();
      }
    }
  }
  EXPECT_EQ(count<TerrainChunk>(), want);
  const WorldAssets& assets = app_.res<WorldAssets>();
  for (auto [e, chunk, mat, tf] :
       app_.world()
           .query<engine::Entity, const TerrainChunk&, const engine::MeshMaterial3d&, const engine::Transform&>()) {
    EXPECT_NE(app_.world().get<GameEntity>(e), nullptr);
    EXPECT_EQ(tf, engine::Transform{});
    EXPECT_NE(std::find(assets.ground_materials.begin(), assets.ground_materials.end(), mat.material),
              assets.ground_materials.end());
  }

  // The surface in blocks of the chunk grid, each culled on its own.
  ASSERT_EQ(count<WaterSurface>(), build_water_chunks().size());
  for (const engine::Entity water : entities<WaterSurface>()) {
    EXPECT_NE(app_.world().get<engine::NotShadowCaster>(water), nullptr);
    EXPECT_NE(app_.world().get<engine::NotShadowReceiver>(water), nullptr);
    EXPECT_NE(app_.world().get<GameEntity>(water), nullptr);
    EXPECT_EQ(app_.world().get<TerrainChunk>(water), nullptr) << "a paved-path rebuild must not take the water";
    ASSERT_NE(app_.world().get<engine::CustomMaterial3d>(water), nullptr);
    EXPECT_EQ(app_.world().get<engine::CustomMaterial3d>(water)->material, assets.water_material);
  }

  std::size_t floors = 0;
  for (auto [e, mat] : app_.world().query<engine::Entity, const engine::MeshMaterial3d&>()) {
    floors += mat.material == assets.sea_floor_material ? 1 : 0;
  }
  EXPECT_EQ(floors, 1U);
  ASSERT_EQ(count<SeaFloor>(), 1U);
}

TEST_F(StaticScene, SeaFloorIsLeftOutWhileTheCameraSeesNoneOfTheMargin) {
  const auto floor_visibility = [&] {
    const auto floors = entities<SeaFloor>();
    return floors.size() == 1 ? *app_.world().get<engine::Visibility>(*floors.begin()) : engine::Visibility::Visible;
  };
  app_.update();
  app_.enter(AppState::Game);
  app_.update();
  // Without a window there is no frustum to go by.
  EXPECT_EQ(floor_visibility(), engine::Visibility::Inherited);
  // The camera looks at the fallback point (no own player here), far from the margin.
  app_.world().insert_resource(engine::PrimaryWindow{.title = "test", .physical_size = {1920, 1080}});
  app_.update();
  EXPECT_EQ(floor_visibility(), engine::Visibility::Hidden);
  // The character view at its farthest and flattest sees beyond the island.
  app_.res<CharView>().enter();
  app_.res<CharView>().pitch = kPitchMin;
  app_.res<CharView>().dist = kDistMax;
  app_.update();
  EXPECT_EQ(floor_visibility(), engine::Visibility::Inherited);
}

TEST_F(StaticScene, PropsAreBakedOnceLoadedAndReactToDepletedNodesAndHouses) {
  app_.update();
  app_.enter(AppState::Game);
  ASSERT_TRUE(app_.update_until([&] { return props_loaded() && count<MergedProps>() > 0; }, kLoadTimeout));
  EXPECT_TRUE(app_.res<PropBake>().baked);
  const auto before = entities<MergedProps>();
  const auto region_before = region(1, 9);
  ASSERT_FALSE(region_before.empty());

  // A tree of region (1, 9) is gathered out.
  TileXZ tree{0, 0};
  for (std::int32_t z = 288; z < 320 && tree == TileXZ{0, 0}; ++z) {
    for (std::int32_t x = 32; x < 64; ++x) {
      if (prop_at(x, z) == PropKind::Tree) {
        tree = {x, z};
        break;
      }
    }
  }
  app_.res<DepletedNodes>().tiles = {tree};
  app_.update();
  EXPECT_EQ(app_.res<PropBake>().depleted, (std::set<TileXZ>{tree}));
  const auto after = entities<MergedProps>();
  for (const engine::Entity e : before) {
    EXPECT_EQ(after.contains(e), !region_before.contains(e)) << "only region (1, 9) is rebuilt";
  }
  EXPECT_EQ(region(1, 9).size(), region_before.size());

  // A house placed in the same region: baked again, its footprint left out.
  const auto with_tree_gone = region(1, 9);
  app_.res<WorldState>().snapshot.houses = {HouseSnapshot{.tx = 40, .ty = 300}};
  app_.update();
  EXPECT_EQ(app_.res<PropBake>().houses, house_tiles(app_.res<WorldState>().snapshot.houses));
  for (const engine::Entity e : with_tree_gone) {
    EXPECT_FALSE(app_.world().get<MergedProps>(e) != nullptr) << "replaced";
  }
}

// Props and paving look at the world again only when something they depend on changed; each case changes one of
// those after the scene settled, and the bake and the paving must follow it.
TEST(StaticSceneInputs, PropsAndPavingFollowEveryChangeAfterSettling) {
  const TileXZ tree = [] {
    for (std::int32_t z = 288; z < 320; ++z) {
      for (std::int32_t x = 32; x < 64; ++x) {
        if (prop_at(x, z) == PropKind::Tree) {
          return TileXZ{x, z};
        }
      }
    }
    return TileXZ{0, 0};
  }();
  struct Case {
    const char* what;
    std::function<void(ClientApp&)> change;
  };
  const Case cases[] = {
      {"nothing", [](ClientApp&) {}},
      {"a node is depleted", [&](ClientApp& app) { app.res<DepletedNodes>().tiles = {tree}; }},
      {"a new snapshot places a house",
       [](ClientApp& app) {
         auto& w = app.res<WorldState>();
         w.snapshot.houses.push_back(HouseSnapshot{.tx = 100, .ty = 200});
         ++w.revision;
       }},
      {"a house is moved in place",
       [](ClientApp& app) { app.res<WorldState>().snapshot.houses = {HouseSnapshot{.tx = 40, .ty = 300}}; }},
      {"the merged props are despawned elsewhere",
       [](ClientApp& app) {
         std::vector<engine::Entity> merged;
         for (auto [e, m] : app.world().query<engine::Entity, const MergedProps&>()) {
           (void)m;
           merged.push_back(e);
         }
         for (const engine::Entity e : merged) {
           app.world().despawn(e);
         }
       }},
      {"the paved set is emptied elsewhere", [](ClientApp& app) { app.res<PavedTiles>().tiles.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClientApp app{MapEnv{}, VELKRIN_STANDIN_ASSETS};
    app.update();
    app.enter(AppState::Game);
    app.res<WorldState>().snapshot.houses = {HouseSnapshot{.tx = 150, .ty = 470}};
    const auto merged = [&] { return app.world().query<engine::Entity, engine::With<MergedProps>>().count(); };
    ASSERT_TRUE(app.update_until([&] { return merged() > 0; }, kLoadTimeout));
    app.update(3);
    c.change(app);
    app.update(2);
    // Read without marking anything changed, so the check gives the systems no reason to look again.
    const engine::World& w = app.world();
    const std::vector<HouseSnapshot>& houses = w.resource<WorldState>().snapshot.houses;
    EXPECT_EQ(w.resource<PropBake>().depleted, w.resource<DepletedNodes>().tiles);
    EXPECT_EQ(w.resource<PropBake>().houses, house_tiles(houses));
    EXPECT_EQ(w.resource<PavedTiles>().tiles, paved_tiles(houses));
    EXPECT_GT(merged(), 0U);
    EXPECT_FALSE(w.resource<PavedTiles>().tiles.empty());
  }
}

TEST_F(StaticScene, HousesOfTheSnapshotArePavedAndThePavingGoesWithThem) {
  app_.update();
  app_.enter(AppState::Game);
  const auto chunks_before = entities<TerrainChunk>();
  const auto chunk_27 = [&] {
    std::size_t n = 0;
    for (auto [e, c] : app_.world().query<engine::Entity, const TerrainChunk&>()) {
      n += c == TerrainChunk{2, 7} ? 1 : 0;
    }
    return n;
  };
  const std::size_t chunk_27_before = chunk_27();
  app_.res<WorldState>().snapshot.houses = {HouseSnapshot{.tx = 150, .ty = 470}};
  app_.update();
  EXPECT_EQ(app_.res<PavedTiles>().tiles, paved_tiles(app_.res<WorldState>().snapshot.houses));
  std::size_t replaced = 0;
  for (const engine::Entity e : chunks_before) {
    if (app_.world().get<TerrainChunk>(e) == nullptr) {
      ++replaced;
    }
  }
  EXPECT_EQ(replaced, chunk_27_before) << "only chunk (2, 7) holds the house and its ring";

  // Leaving the game empties the paving; the next visit starts unpaved and paves again.
  app_.enter(AppState::Characters);
  EXPECT_TRUE(app_.res<PavedTiles>().tiles.empty());
  app_.enter(AppState::Game);
  app_.update();
  EXPECT_EQ(app_.res<PavedTiles>().tiles, paved_tiles(app_.res<WorldState>().snapshot.houses));
}

TEST_F(StaticScene, EachVisitHasOneCampfireAndOneChest) {
  app_.update();
  for (int visit = 0; visit < 2; ++visit) {
    app_.enter(AppState::Game);
    EXPECT_EQ(count<FireLight>(), 1U) << "visit " << visit;
    EXPECT_EQ(count<Ember>(), 6U);
    std::size_t chests = 0;
    for (auto [e, id] : app_.world().query<engine::Entity, const EntityId&>()) {
      chests += id == EntityId{EntityId::Chest{}} ? 1 : 0;
    }
    EXPECT_EQ(chests, 1U);
    // The flicker runs in the game.
    app_.update();
    const float t = app_.res<engine::Time>().elapsed_secs();
    for (auto [e, light, marker] : app_.world().query<engine::Entity, const engine::PointLight&, const FireLight&>()) {
      EXPECT_FLOAT_EQ(light.intensity, fire_intensity(t));
    }
    app_.enter(AppState::Characters);
    EXPECT_EQ(count<FireLight>(), 0U);
    EXPECT_EQ(count<Ember>(), 0U);
  }
}

TEST_F(StaticScene, TheSkyIsAttachedInAMenuOnceItsFacesHaveLoaded) {
  ASSERT_TRUE(app_.update_until([&] { return app_.res<SkyboxFaces>().done; }, kLoadTimeout));
  EXPECT_EQ(app_.state(), AppState::Intro);
  std::size_t skies = 0;
  for (auto [e, cam, sky] : app_.world().query<engine::Entity, const GameCamera&, const engine::Skybox&>()) {
    ++skies;
    EXPECT_EQ(sky.brightness, 1000.0F);
    const engine::Image* cube = app_.res<engine::Assets<engine::Image>>().get(sky.image);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->layers, 6U);
  }
  EXPECT_EQ(skies, 1U);
}

} // namespace
} // namespace velkrin::client
