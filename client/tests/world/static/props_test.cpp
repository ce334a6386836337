// Merged trees and boulders: where a prop stands and how it is turned, which tiles are left out, how one model's
// primitives are merged per material, and when regions are baked again.
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/components.hpp"
#include "engine/transform/transform.hpp"
#include "map/island.hpp"
#include "world/props.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace velkrin::client {
namespace {

using glm::vec2;
using glm::vec3;

// Two small documents standing in for the prop models: a tree of two nodes with two materials (one primitive indexed,
// one without indices, normals or texture coordinates) and a boulder of one primitive without a material.
class PropModels : public ::testing::Test {
protected:
  // The models are kept tiny so that merged sizes can be counted by hand: a tree adds 4 bark
  // vertices with 6 indices and 3 leaf vertices, a boulder 3 vertices. One test calls this a
  // second time to restore node lists it has cleared; the calls to add() then store new assets.
  void SetUp() override {
    bark_ =
        materials_.add(engine::StandardMaterial{.name = "Bark", .base_color = engine::Color::linear(0.3F, 0.2F, 0.1F)});
    leaves_ = materials_.add(engine::StandardMaterial{.name = "Leaves"});

    engine::Mesh trunk;
    trunk.positions = {{0, 0, 0}, {0.5F, 0, 0}, {0, 2, 0}, {0, 0, 0.5F}};
    // Two of these normals are deliberately not of unit length, so a bake that only turned them
    // without normalising would be noticed.
    trunk.normals = {{2, 0, 0}, {0, 0, 3}, {0, 1, 0}, {1, 0, 0}};
    trunk.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    trunk.indices = {0, 1, 2, 0, 2, 3};
    trunk_ = meshes_.add(std::move(trunk));
    engine::Mesh crown;
    crown.positions = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    crown_ = meshes_.add(std::move(crown));
    engine::Mesh stone;
    stone.positions = {{0, 0, 0}, {0.3F, 0, 0}, {0, 0.3F, 0}};
    stone.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    stone.indices = {0, 2, 1};
    stone_ = meshes_.add(std::move(stone));

    tree_.materials = {bark_, leaves_};
    // The number after each mesh handle is an index into the document's materials: 0 is the bark
    // and 1 the leaves.
    tree_.meshes = {{"Trunk", {{trunk_, 0, {}}}}, {"Crown", {{crown_, 1, {}}}}};
    tree_.nodes.resize(3);
    // The root has no mesh of its own; trunk and crown hang below it, so the bake has to walk the
    // children to find anything to draw.
    tree_.nodes[0].children = {1, 2};
    tree_.nodes[1].parent = 0;
    tree_.nodes[1].mesh = 0;
    tree_.nodes[2].parent = 0;
    tree_.nodes[2].mesh = 1;
    tree_.nodes[2].local.translation = {0, 1.5F, 0};
    // With the translation above, the crown's vertex (-1, 0, 0) is scaled to (-2, 0, 0) and then
    // raised to (-2, 1.5, 0), the point the merge test looks for.
    tree_.nodes[2].local.scale = {2, 1, 2};
    // Index -1 means no material. Such primitives are collected under the key std::nullopt.
    rock_.meshes = {{"Rock", {{stone_, -1, {}}}}};
    rock_.nodes.resize(1);
    rock_.nodes[0].mesh = 0;
  }

  // Props of the map in region (rx, rz), by kind.
  static std::pair<std::size_t, std::size_t> props_in(std::int32_t rx, std::int32_t rz) {
    // Counted directly from prop_at(), independently of the bake, so that the tests can derive
    // their expected sizes from the map. Regions are 32 x 32 tiles: region (1, 9) covers x 32..63
    // and z 288..319.
    std::size_t trees = 0;
    std::size_t boulders = 0;
    for (std::int32_t z = 32 * rz; z < 32 * rz + 32; ++z) {
      for (std::int32_t x = 32 * rx; x < 32 * rx + 32; ++x) {
        if (const auto p = prop_at(x, z)) {
          (*p == PropKind::Tree ? trees : boulders) += 1;
        }
      }
    }
    return {trees, boulders};
  }
  // The first prop tile of a kind inside the region.
  static TileXZ first_prop(std::int32_t rx, std::int32_t rz, PropKind kind) {
    // Rows first, then x within a row. The merge test takes the tile found here for the first tree
    // in the merged vertices, so this order has to agree with the walk of bake_region().
    for (std::int32_t z = 32 * rz; z < 32 * rz + 32; ++z) {
      for (std::int32_t x = 32 * rx; x < 32 * rx + 32; ++x) {
        if (prop_at(x, z) == kind) {
          return {x, z};
        }
      }
    }
    ADD_FAILURE() << "no prop of that kind in the region";
    return {0, 0};
  }

  // Bakes a single region without a world or entities. The result maps each material id, or
  // std::nullopt, to its merged vertices; complete receives the return value of bake_region().
  RegionParts bake(std::int32_t rx, std::int32_t rz, const std::set<TileXZ>& depleted = {},
                   const std::set<TileXZ>& houses = {}, bool* complete = nullptr) {
    RegionParts parts;
    const bool ok = bake_region(rx, rz, tree_, rock_, meshes_, depleted, houses, parts);
    if (complete != nullptr) {
      *complete = ok;
    }
    return parts;
  }

  // Merged prop entities by region, after applying the commands.
  std::map<TileXZ, std::vector<engine::Entity>> run(const std::set<TileXZ>& depleted,
                                                    const std::vector<HouseSnapshot>& houses, bool* changed = nullptr) {
    // The merged entities are gathered fresh for every run, as update_props() decides from them,
    // together with bake_, what has to be built again.
    std::vector<std::pair<engine::Entity, MergedProps>> existing;
    for (auto [e, m] : world_.query<engine::Entity, const MergedProps&>()) {
      existing.emplace_back(e, m);
    }
    engine::CommandQueue queue;
    engine::Commands cmd(world_, queue);
    const bool did = update_props(cmd, tree_, rock_, depleted, houses, existing, bake_, materials_, meshes_);
    if (changed != nullptr) {
      *changed = did;
    }
    // Until this point the despawns and spawns are only recorded; the map returned below must show
    // the state after them.
    queue.apply(world_);
    std::map<TileXZ, std::vector<engine::Entity>> out;
    for (auto [e, m] : world_.query<engine::Entity, const MergedProps&>()) {
      out[{m.rx, m.rz}].push_back(e);
    }
    for (auto& [region, entities] : out) {
      // Makes the lists comparable between runs regardless of query order. Equal lists mean that
      // the region was kept, different ones that it was rebuilt.
      std::sort(entities.begin(), entities.end());
    }
    return out;
  }

  engine::Assets<engine::Mesh> meshes_;
  engine::Assets<engine::StandardMaterial> materials_;
  engine::Handle<engine::StandardMaterial> bark_, leaves_;
  engine::Handle<engine::Mesh> trunk_, crown_, stone_;
  engine::GltfDocument tree_, rock_;
  engine::World world_;
  // The memory between runs: whether the full bake succeeded, the depleted and house tiles it was
  // made for, and the materials already converted.
  PropBake bake_;
};

TEST(PropPlacement, PropsStandOnTheGroundAtTheTileCentreTurnedByTheTileRotation) {
  // Image of the model's +x and +z axes for each quarter-turn count.
  const std::pair<vec3, vec3> axes[4] = {
      {{1, 0, 0}, {0, 0, 1}}, {{0, 0, -1}, {1, 0, 0}}, {{-1, 0, 0}, {0, 0, -1}}, {{0, 0, 1}, {-1, 0, 0}}};
  for (const auto& [x, z] : {TileXZ{38, 222}, TileXZ{41, 46}, TileXZ{100, 301}, TileXZ{7, 0}}) {
    const glm::mat4 p = prop_transform(x, z);
    // The rotation comes from the low two bits of x ^ 3z. For (38, 222) these are 2 ^ 2 = 0, no
    // turn; for (41, 46) they are 1 ^ 2 = 3, so the model's +x points along +z and its +z along
    // -x.
    const std::uint32_t r = (static_cast<std::uint32_t>(x) ^ (3U * static_cast<std::uint32_t>(z))) & 3U;
    const float cx = static_cast<float>(x) + 0.5F;
    const float cz = static_cast<float>(z) + 0.5F;
    // The fourth column of the matrix is its translation. The ground height is taken at the tile's
    // centre, not at its corner.
    EXPECT_EQ(vec3(p[3]), vec3(cx, ground_height(cx, cz), cz)) << x << "," << z;
    // With w = 0 the vector is a direction and the translation drops out. The comparison is exact,
    // so the matrix must hold exact zeros and ones, not rounded sines and cosines.
    EXPECT_EQ(vec3(p * glm::vec4(1, 0, 0, 0)), axes[r].first) << x << "," << z;
    EXPECT_EQ(vec3(p * glm::vec4(0, 0, 1, 0)), axes[r].second) << x << "," << z;
    EXPECT_EQ(vec3(p * glm::vec4(0, 1, 0, 0)), vec3(0, 1, 0)) << "never scaled or tilted";
  }
}

TEST(PropPlacement, HouseTilesAreTheFootprintWithItsRing) {
  HouseSnapshot house{.tx = 100, .ty = 200};
  std::set<TileXZ> tiles = house_tiles({house});
  EXPECT_EQ(tiles.size(), 4U * 5U);
  EXPECT_TRUE(tiles.contains({99, 199}));
  EXPECT_TRUE(tiles.contains({102, 203}));
  // The footprint is x 100..101 and z 200..202, so the ring ends at x = 102 and z = 203; 103 is
  // one column too far.
  EXPECT_FALSE(tiles.contains({103, 203}));
  HouseSnapshot tavern{.tx = 10, .ty = 20, .kind = HouseKind::Tavern, .facing = HouseFacing::East};
  tiles = house_tiles({tavern});
  EXPECT_EQ(tiles.size(), 6U * 9U) << "facing east swaps 7 x 4 into 4 x 7";
  EXPECT_TRUE(tiles.contains({14, 27}));
  // Overlapping rings count once; a water tile is not excluded.
  EXPECT_EQ(house_tiles({house, HouseSnapshot{.tx = 103, .ty = 200}}).size(), 4U * 5U + 3U * 5U);
  // Here the tiles are kept even beyond the map's edge, whereas paved_tiles() leaves water out.
  // For leaving out props that makes no difference to handle separately.
  EXPECT_TRUE(house_tiles({HouseSnapshot{.tx = 0, .ty = 0}}).contains({-1, -1}));
}

// Plain integer division would put -1 into region 0 and -33 into region -1. Rounding down gives -1
// and -2 instead, so each region is exactly 32 tiles wide on both sides of zero. Tile (319, 575)
// lies in region (9, 17), the last one of the map.
TEST(PropPlacement, RegionsRoundTowardMinusInfinity) {
  EXPECT_EQ(region_of(0, 0), (MergedProps{0, 0}));
  EXPECT_EQ(region_of(31, 32), (MergedProps{0, 1}));
  EXPECT_EQ(region_of(-1, -33), (MergedProps{-1, -2}));
  EXPECT_EQ(region_of(319, 575), (MergedProps{9, 17}));
}

TEST(MeshPartsPush, PrimitivesAreMovedTurnedAndReindexed) {
  MeshParts parts;
  engine::Mesh a;
  a.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  a.normals = {{1, 0, 0}, {0, 0, 0}, {0, 2, 0}};
  a.uvs = {{0.25F, 0.5F}, {1, 0}, {0, 1}};
  a.indices = {2, 1, 0};
  // The scale acts first and the translation second: (1, 0, 0) becomes (2, 0, 0) and then (12, 0,
  // 5).
  const glm::mat4 g = glm::scale(glm::translate(glm::mat4(1.0F), {10, 0, 5}), {2, 1, 1});
  // Normals need the inverse transpose to stay perpendicular under uneven scale. Here (1, 0, 0)
  // becomes (0.5, 0, 0), which has to be normalised back to length 1.
  const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(g)));
  parts.push(a, g, n);
  engine::Mesh b; // no normals, no coordinates, no indices
  b.positions = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}};
  parts.push(b, glm::mat4(1.0F), glm::mat3(1.0F));
  parts.push(engine::Mesh{}, g, n); // no positions: nothing

  ASSERT_EQ(parts.positions.size(), 7U);
  EXPECT_EQ(parts.positions[1], vec3(12, 0, 5));
  EXPECT_EQ(parts.normals[0], vec3(1, 0, 0));
  EXPECT_EQ(parts.normals[1], vec3(0, 1, 0)) << "a normal that cannot be normalised reads up";
  EXPECT_EQ(parts.normals[2], vec3(0, 1, 0));
  EXPECT_EQ(parts.normals[5], vec3(0, 1, 0));
  EXPECT_EQ(parts.uvs[0], vec2(0.25F, 0.5F));
  // A mesh without texture coordinates is filled up with zeros, and one without normals with the
  // up vector, so that all vertex arrays keep the same length as positions.
  EXPECT_EQ(parts.uvs[4], vec2(0, 0));
  // The second mesh has no indices and gets 0, 1, 2, 3 in order. These are shifted by the three
  // vertices already present, giving 3 to 6.
  EXPECT_EQ(parts.indices, (std::vector<std::uint32_t>{2, 1, 0, 3, 4, 5, 6}));
}

TEST_F(PropModels, ARegionMergesEachMaterialOfEveryPropItHolds) {
  const auto [trees, boulders] = props_in(1, 9);
  ASSERT_GT(trees, 0U);
  ASSERT_GT(boulders, 0U);
  bool complete = false;
  RegionParts parts = bake(1, 9, {}, {}, &complete);
  EXPECT_TRUE(complete);
  // Has to come before the lookups below, because operator[] adds an empty entry for a key that is
  // not there and would change the size.
  ASSERT_EQ(parts.size(), 3U) << "bark, leaves and the boulder's missing material";
  EXPECT_EQ(parts[bark_.id()].positions.size(), 4 * trees);
  EXPECT_EQ(parts[bark_.id()].indices.size(), 6 * trees);
  EXPECT_EQ(parts[leaves_.id()].positions.size(), 3 * trees);
  EXPECT_EQ(parts[std::nullopt].positions.size(), 3 * boulders);

  // The first tree of the walk: its trunk's tip is the model point (0, 2, 0) placed on its tile; the crown is placed
  // by its node's own transform below the root.
  const auto [tx, tz] = first_prop(1, 9, PropKind::Tree);
  const glm::mat4 p = prop_transform(tx, tz);
  // Vertex 2 of the trunk is its tip. As the first tree's vertices come first, it is also vertex 2
  // of the whole merged bark.
  EXPECT_EQ(parts[bark_.id()].positions[2], vec3(p * glm::vec4(0, 2, 0, 1)));
  EXPECT_EQ(parts[leaves_.id()].positions[0], vec3(p * glm::vec4(-2, 1.5F, 0, 1)));
  const vec3 turned = vec3(p * glm::vec4(1, 0, 0, 0));
  // The stored normal (2, 0, 0) ends up as the unit x axis turned by the prop's rotation. A small
  // tolerance allows for rounding in the normalisation.
  EXPECT_NEAR(glm::length(parts[bark_.id()].normals[0] - turned), 0.0F, 1e-6F) << "normals turn with the prop";
}

TEST_F(PropModels, DepletedNodesAndHouseTilesAreLeftOut) {
  const auto [trees, boulders] = props_in(1, 9);
  const TileXZ tree = first_prop(1, 9, PropKind::Tree);
  const TileXZ boulder = first_prop(1, 9, PropKind::Boulder);
  // The boulder's tile is given directly as a house tile, without a ring, so exactly one tree and
  // one boulder are missing from the counts.
  RegionParts parts = bake(1, 9, {tree}, {boulder});
  EXPECT_EQ(parts[bark_.id()].positions.size(), 4 * (trees - 1));
  EXPECT_EQ(parts[std::nullopt].positions.size(), 3 * (boulders - 1));
}

TEST_F(PropModels, RegionsOutsideTheMapOrWithoutPropsBakeToNothing) {
  // The first three lie outside the map's 10 x 18 regions; (0, 0) is inside but holds no props.
  for (const auto& [rx, rz] : {TileXZ{-1, 3}, TileXZ{10, 0}, TileXZ{3, 18}, TileXZ{0, 0}}) {
    bool complete = false;
    EXPECT_TRUE(bake(rx, rz, {}, {}, &complete).empty()) << rx << "," << rz;
    // Nothing to draw still counts as complete. Otherwise an empty region such as (0, 0) would
    // hold back the full bake for good.
    EXPECT_TRUE(complete);
  }
}

TEST_F(PropModels, AMissingMeshMakesTheRegionIncomplete) {
  // A handle with a fresh id under which no mesh is stored, as if the crown had not finished
  // loading.
  tree_.meshes[1].primitives[0].mesh = engine::Handle<engine::Mesh>::adopt(
      std::make_shared<engine::detail::HandleCore>(engine::detail::HandleCore{engine::AssetId::next()}));
  bool complete = true;
  RegionParts parts = bake(1, 9, {}, {}, &complete);
  EXPECT_FALSE(complete);
  EXPECT_TRUE(parts.contains(leaves_.id())) << "the key is noted before the mesh is looked up";
  EXPECT_TRUE(parts[leaves_.id()].positions.empty());
  // The missing crown does not stop the rest: the trunks are merged all the same, and only the
  // return value tells the caller that the region is not whole.
  EXPECT_FALSE(parts[bark_.id()].positions.empty());
}

TEST_F(PropModels, FullBakeSpawnsOneEntityPerRegionAndMaterialSharingConvertedMaterials) {
  const auto regions = run({}, {});
  EXPECT_TRUE(bake_.baked);
  std::size_t expected = 0;
  for (std::int32_t rz = 0; rz < kRegionRows; ++rz) {
    for (std::int32_t rx = 0; rx < kRegionColumns; ++rx) {
      const auto [trees, boulders] = props_in(rx, rz);
      // A region gets one entity for each material in use: bark and leaves if it has any tree, and
      // one more if it has any boulder.
      const std::size_t want = (trees > 0 ? 2U : 0U) + (boulders > 0 ? 1U : 0U);
      expected += want;
      const auto it = regions.find({rx, rz});
      // A region without entities has no entry in the map and counts as zero.
      EXPECT_EQ(it == regions.end() ? 0U : it->second.size(), want) << rx << "," << rz;
    }
  }
  // Guards against a map with hardly any props, for which the loop above would pass without
  // proving much.
  EXPECT_GT(expected, 100U);
  // Three materials converted once: copies of the documents' materials, and the default for none.
  ASSERT_EQ(bake_.materials.size(), 3U);
  const engine::StandardMaterial* bark = materials_.get(bake_.materials.at(bark_.id()));
  ASSERT_NE(bark, nullptr);
  EXPECT_NE(bake_.materials.at(bark_.id()), bark_) << "a material of its own";
  EXPECT_EQ(bark->name, "Bark");
  EXPECT_EQ(bark->base_color, engine::Color::linear(0.3F, 0.2F, 0.1F));
  EXPECT_EQ(materials_.get(bake_.materials.at(std::nullopt))->base_color, engine::StandardMaterial{}.base_color);
  for (auto [e, m, mat, mesh, tf] : world_.query<engine::Entity, const MergedProps&, const engine::MeshMaterial3d&,
                                                 const engine::Mesh3d&, const engine::Transform&>()) {
    ASSERT_TRUE(mat.material == bake_.materials.at(bark_.id()) || mat.material == bake_.materials.at(leaves_.id()) ||
                mat.material == bake_.materials.at(std::nullopt));
    // The vertices were moved to their tiles during the bake, so any other transform would shift
    // them a second time.
    ASSERT_EQ(tf, engine::Transform{}) << "world coordinates, identity transform";
    ASSERT_NE(meshes_.get(mesh.mesh), nullptr);
  }
}

// A single missing mesh holds back the whole map, even regions that have only boulders. As baked
// stays false, the next run tries everything again, and the props appear once the mesh is there.
TEST_F(PropModels, AnIncompleteFullBakeSpawnsNothingAndIsRetried) {
  const engine::Handle<engine::Mesh> crown = tree_.meshes[1].primitives[0].mesh;
  tree_.meshes[1].primitives[0].mesh = engine::Handle<engine::Mesh>::adopt(
      std::make_shared<engine::detail::HandleCore>(engine::detail::HandleCore{engine::AssetId::next()}));
  EXPECT_TRUE(run({}, {}).empty());
  EXPECT_FALSE(bake_.baked);
  tree_.meshes[1].primitives[0].mesh = crown;
  EXPECT_FALSE(run({}, {}).empty());
  EXPECT_TRUE(bake_.baked);
}

TEST_F(PropModels, OnlyRegionsWithAChangedTileAreBakedAgain) {
  const auto before = run({}, {});
  const TileXZ tree = first_prop(1, 9, PropKind::Tree);
  const auto after = run({tree}, {});
  for (const auto& [region, entities] : before) {
    // The depleted tile is the only difference between the two runs, so just its own region may
    // get new entities.
    if (region == TileXZ{1, 9}) {
      EXPECT_NE(after.at(region), entities) << "rebuilt";
    } else {
      EXPECT_EQ(after.at(region), entities) << region.first << "," << region.second << " kept";
    }
  }
  EXPECT_EQ(bake_.depleted, (std::set<TileXZ>{tree}));
  // The same sets again (a snapshot listing them in another order makes the same sets): nothing is touched.
  EXPECT_EQ(run({tree}, {}), after);
  // The node grows back: its region is rebuilt with the tree again.
  const auto back = run({}, {});
  EXPECT_NE(back.at({1, 9}), after.at({1, 9}));
  // The ids are new, but the number of entities is as before: the region again has one for each of
  // its materials.
  EXPECT_EQ(back.at({1, 9}).size(), before.at({1, 9}).size());
}

TEST_F(PropModels, AHouseWhoseRingCrossesARegionBorderRebuildsBothRegions) {
  const auto before = run({}, {});
  // Footprint x 64..65, ring x 63..66: regions (1, 10) and (2, 10) along z 329..334, both holding props.
  const HouseSnapshot house{.tx = 64, .ty = 330};
  const auto after = run({}, {house});
  // The tiles with the ring are remembered, not the houses themselves; the next run compares tile
  // sets.
  EXPECT_EQ(bake_.houses, house_tiles({house}));
  std::size_t rebuilt = 0;
  for (const auto& [region, entities] : before) {
    // A region that has lost all its props has no entry any more, and at() would throw; that case
    // counts as changed too.
    const bool changed = after.count(region) == 0 || after.at(region) != entities;
    rebuilt += changed ? 1 : 0;
    if (region != TileXZ{1, 10} && region != TileXZ{2, 10}) {
      EXPECT_FALSE(changed) << region.first << "," << region.second;
    }
  }
  EXPECT_EQ(rebuilt, 2U);
}

TEST_F(PropModels, ReenteringTheGameBakesEverythingAgain) {
  run({}, {});
  // The entities are collected first and despawned afterwards, so that the world is not changed
  // while the query walks over it.
  std::vector<engine::Entity> merged;
  for (auto [e, m] : world_.query<engine::Entity, const MergedProps&>()) {
    merged.push_back(e);
  }
  for (const engine::Entity e : merged) {
    world_.despawn(e);
  }
  EXPECT_TRUE(bake_.baked);
  // bake_ still says baked, yet its entities are gone. Tile (1, 1) lies in region (0, 0), which
  // has no props, so baking only the changed region would give nothing; the many regions found
  // below prove a full bake.
  const auto again = run({{1, 1}}, {});
  EXPECT_GT(again.size(), 50U);
  EXPECT_EQ(bake_.depleted, (std::set<TileXZ>{{1, 1}}));
  EXPECT_EQ(bake_.materials.size(), 3U) << "the cache survives";
}

TEST_F(PropModels, ARegionWhosePropsAreAllLeftOutSpawnsNothing) {
  run({}, {});
  std::set<TileXZ> all;
  for (std::int32_t z = 32 * 9; z < 32 * 10; ++z) {
    for (std::int32_t x = 32; x < 64; ++x) {
      if (prop_at(x, z)) {
        all.emplace(x, z);
      }
    }
  }
  const auto after = run(all, {});
  // When every prop is taken out, the old entities go and no empty mesh is spawned in their place,
  // so the region disappears from the map.
  EXPECT_EQ(after.count({1, 9}), 0U);
}

TEST_F(PropModels, ABakeThatSpawnsNothingIsNotRepeatedUntilATileChanges) {
  // Models without meshes: every region bakes complete and empty.
  tree_.nodes.clear();
  rock_.nodes.clear();
  bool changed = false;
  EXPECT_TRUE(run({}, {}, &changed).empty());
  // The first bake counts as a change even though it spawned nothing, because it moves bake_ to
  // baked.
  EXPECT_TRUE(changed);
  EXPECT_TRUE(bake_.baked);
  // The comma runs the update first and then reads the flag it has written. Having no merged
  // entities must not by itself start a full bake, or models without meshes would be baked again
  // every frame.
  EXPECT_FALSE((run({}, {}, &changed), changed)) << "the next frame bakes nothing";
  // A changed tile still re-bakes its region, and with real models again that region gets its props.
  SetUp();
  const TileXZ tree = first_prop(1, 9, PropKind::Tree);
  const auto after = run({tree}, {}, &changed);
  EXPECT_TRUE(changed);
  // Only the region of the changed tile is baked with the restored models; the others stay empty
  // as none of their tiles changed. This differs from re-entering the game, where entities had
  // existed and were removed.
  EXPECT_EQ(after.size(), 1U);
  EXPECT_EQ(after.count({1, 9}), 1U);
  EXPECT_EQ(bake_.depleted, (std::set<TileXZ>{tree}));
  EXPECT_FALSE((run({tree}, {}, &changed), changed));
}

} // namespace
} // namespace velkrin::client
