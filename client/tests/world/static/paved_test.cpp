// Paving around houses: which tiles are paved for given houses, which chunks a change touches, and that exactly
// those chunks' meshes are replaced.
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/components.hpp"
#include "map/island.hpp"
#include "world/paved.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace velkrin::client {
namespace {

// A house on the bridge at (42, 72): footprint x 42..43, z 72..74 (wood); its ring has sea on both long sides.
const HouseSnapshot kBridgeHouse{.tx = 42, .ty = 72};

// The default house is 2 wide and 3 deep, so footprint plus ring covers 4 x 5 = 20 tiles. The
// expected set is built here with the same water test, so the comparison follows the map's own
// tiles rather than a fixed list.
TEST(PavedTiles, FootprintAndRingWithoutWater) {
  const std::set<TileXZ> paved = paved_tiles({kBridgeHouse});
  std::set<TileXZ> want;
  for (std::int32_t x = 41; x <= 44; ++x) {
    for (std::int32_t z = 71; z <= 75; ++z) {
      if (tile_kind(x, z) != TileKind::Water) {
        want.emplace(x, z);
      }
    }
  }
  EXPECT_EQ(paved, want);
  // Keeps the comparison above from being empty of meaning: if the map had no water in this
  // rectangle, all 20 tiles would be wanted and the water rule would go untested.
  EXPECT_LT(paved.size(), 20U) << "the sea beside the bridge stays unpaved";
  EXPECT_TRUE(paved.contains({42, 72}));
  EXPECT_FALSE(paved.contains({41, 72}));
}

// The ring adds one tile on each side, so a house of w x d paves (w + 2) x (d + 2) tiles: a
// south-facing tavern gives 9 x 6 = 54. Facing east swaps width and depth. The counts hold only
// while no tile around (150, 480) is water.
TEST(PavedTiles, SizesFollowKindAndFacingAndOverlapsCountOnce) {
  // On the plaza south-east of the campfire every tile is dry ground.
  struct Case {
    HouseKind kind;
    HouseFacing facing;
    std::int32_t w, d;
  };
  const Case cases[] = {{HouseKind::House, HouseFacing::South, 2, 3},
                        {HouseKind::House, HouseFacing::East, 3, 2},
                        {HouseKind::Chapel, HouseFacing::South, 4, 6},
                        {HouseKind::Tavern, HouseFacing::South, 7, 4},
                        {HouseKind::Tavern, HouseFacing::East, 4, 7}};
  for (const Case& c : cases) {
    const HouseSnapshot h{.tx = 150, .ty = 480, .kind = c.kind, .facing = c.facing};
    const std::set<TileXZ> paved = paved_tiles({h});
    EXPECT_EQ(paved.size(), static_cast<std::size_t>((c.w + 2) * (c.d + 2)));
    // The two opposite corners of the ring. The footprint ends at 150 + w - 1 and 480 + d - 1, so
    // the ring's far corner lies at exactly 150 + w, 480 + d.
    EXPECT_TRUE(paved.contains({149, 479}));
    EXPECT_TRUE(paved.contains({150 + c.w, 480 + c.d}));
  }
  const HouseSnapshot a{.tx = 150, .ty = 480};
  const HouseSnapshot b{.tx = 153, .ty = 480}; // rings overlap in column 152
  // The rings span x 149..152 and 152..155 over the same five rows, so the sum of 40 counts column
  // 152 twice and the set holds 35.
  EXPECT_EQ(paved_tiles({a, b}).size(), 4U * 5U * 2U - 5U);
  EXPECT_TRUE(paved_tiles({}).empty());
  EXPECT_TRUE(paved_tiles({HouseSnapshot{.tx = -10, .ty = -10}}).empty()) << "beyond the island everything is water";
}

// Only tiles present in exactly one of the two sets count. Here these are (63, 70), (64, 70) and
// (-1, 5); (10, 10) and (200, 200) are in both and drop out. Chunks are 64 tiles wide and round
// toward minus infinity, so x = -1 belongs to chunk -1, not 0.
TEST(PavedTiles, ChangedChunksAreThoseOfTheSymmetricDifference) {
  const std::set<TileXZ> before = {{10, 10}, {63, 70}, {200, 200}};
  const std::set<TileXZ> now = {{10, 10}, {64, 70}, {200, 200}, {-1, 5}};
  EXPECT_EQ(changed_chunks(now, before), (std::set<TileXZ>{{0, 1}, {1, 1}, {-1, 0}}));
  EXPECT_TRUE(changed_chunks(now, now).empty());
}

// A small world of nine chunks around the tested houses. The tests tell a rebuilt chunk from an
// untouched one by its entity ids: a rebuild replaces entities, so comparing chunks() before and
// after a step shows which chunks were touched.
class PavedChunks : public ::testing::Test {
protected:
  void SetUp() override {
    for (std::size_t k = 0; k < kTileKindCount; ++k) {
      // Each tile kind gets a material of its own, which lets path_tiles() recognise the path mesh
      // by its handle alone.
      ground_[k] = materials_.add(engine::StandardMaterial{.name = std::to_string(k)});
    }
    engine::CommandQueue queue;
    engine::Commands cmd(world_, queue);
    for (std::int32_t cz = 6; cz <= 8; ++cz) {
      for (std::int32_t cx = 1; cx <= 3; ++cx) {
        spawn_chunk(cmd, meshes_, {cx, cz}, ground_, {});
      }
    }
    // Commands are only recorded until the queue is applied; without this the queries of the tests
    // would find no chunks.
    queue.apply(world_);
  }

  // Chunk entities by chunk, sorted.
  std::map<TileXZ, std::vector<engine::Entity>> chunks() {
    std::map<TileXZ, std::vector<engine::Entity>> out;
    for (auto [e, c] : world_.query<engine::Entity, const TerrainChunk&>()) {
      out[{c.cx, c.cz}].push_back(e);
    }
    for (auto& [chunk, list] : out) {
      // Sorted so that two snapshots compare equal whenever they hold the same entities, whatever
      // order the query visits them in.
      std::sort(list.begin(), list.end());
    }
    return out;
  }

  // Plays one frame: the present chunk entities are listed, rebake_paths() compares the houses
  // with paved_.tiles and records its commands, and these are applied before returning so that the
  // next query sees the result. The return value tells whether anything was rebuilt.
  bool step(const std::vector<HouseSnapshot>& houses) {
    std::vector<std::pair<engine::Entity, TerrainChunk>> list;
    for (auto [e, c] : world_.query<engine::Entity, const TerrainChunk&>()) {
      list.emplace_back(e, c);
    }
    engine::CommandQueue queue;
    engine::Commands cmd(world_, queue);
    const bool changed = rebake_paths(cmd, houses, list, ground_, meshes_, paved_.tiles);
    queue.apply(world_);
    return changed;
  }

  // Tiles drawn by the path mesh of a chunk.
  std::set<TileXZ> path_tiles(TileXZ chunk) {
    std::set<TileXZ> out;
    for (auto [e, c, mesh, mat] :
         world_.query<engine::Entity, const TerrainChunk&, const engine::Mesh3d&, const engine::MeshMaterial3d&>()) {
      // A chunk has separate meshes for its tile kinds; only the one drawn with the path material,
      // index 2, is of interest.
      if (c != TerrainChunk{chunk.first, chunk.second} || mat.material != ground_[2]) {
        continue;
      }
      const engine::Mesh* m = meshes_.get(mesh.mesh);
      // Each tile is a quad of four vertices whose first one lies on the tile's own corner, in
      // world coordinates. Taking every fourth position therefore gives each tile once.
      for (std::size_t i = 0; i < m->positions.size(); i += 4) {
        out.emplace(static_cast<std::int32_t>(m->positions[i].x), static_cast<std::int32_t>(m->positions[i].z));
      }
    }
    return out;
  }

  engine::World world_;
  engine::Assets<engine::Mesh> meshes_;
  engine::Assets<engine::StandardMaterial> materials_;
  std::array<engine::Handle<engine::StandardMaterial>, kTileKindCount> ground_;
  // Kept from one step to the next: it holds the tiles paved last time, against which the next
  // step looks for changes.
  PavedTiles paved_;
};

TEST_F(PavedChunks, NoHousesAndNothingPavedChangesNothing) {
  const auto before = chunks();
  EXPECT_FALSE(step({}));
  EXPECT_EQ(chunks(), before);
}

TEST_F(PavedChunks, AHouseAcrossAChunkBorderRebuildsBothChunksOnly) {
  const auto before = chunks();
  // The paths the map itself has in the two chunks, kept to check at the end that demolition
  // restores exactly these.
  const std::set<TileXZ> paths_west = path_tiles({1, 7});
  const std::set<TileXZ> paths_east = path_tiles({2, 7});
  // Footprint x 127..128 z 470..472; the ring reaches x 126..129: chunks (1, 7) and (2, 7).
  const HouseSnapshot house{.tx = 127, .ty = 470};
  ASSERT_TRUE(step({house}));
  EXPECT_EQ(paved_.tiles, paved_tiles({house}));
  const auto after = chunks();
  for (const auto& [chunk, entities] : before) {
    const bool touched = chunk == TileXZ{1, 7} || chunk == TileXZ{2, 7};
    // Checks both directions at once: a touched chunk must have new entities, and any other chunk
    // must still have its old ones.
    EXPECT_EQ(after.at(chunk) != entities, touched) << chunk.first << "," << chunk.second;
  }
  for (const TileXZ& t : paved_.tiles) {
    const TerrainChunk c = chunk_of(t.first, t.second);
    EXPECT_TRUE(path_tiles({c.cx, c.cz}).contains(t)) << t.first << "," << t.second;
  }
  for (auto [e, c, mesh] : world_.query<engine::Entity, const TerrainChunk&, const engine::Mesh3d&>()) {
    // The rebuilt chunks must carry GameEntity as well, just like those spawned in SetUp().
    EXPECT_TRUE(world_.get<GameEntity>(e) != nullptr);
  }

  // The same houses next frame: nothing.
  const auto paved_once = chunks();
  EXPECT_FALSE(step({house}));
  EXPECT_EQ(chunks(), paved_once);

  // Demolished: the two chunks again, with their own ground back.
  ASSERT_TRUE(step({}));
  EXPECT_TRUE(paved_.tiles.empty());
  EXPECT_EQ(path_tiles({1, 7}), paths_west);
  EXPECT_EQ(path_tiles({2, 7}), paths_east);
}

TEST_F(PavedChunks, TilesStillPavedByANeighbourAreNotChanged) {
  // Two houses side by side in chunk (2, 7) whose rings share column 152; the second one stands alone in its chunk
  // apart from that column.
  const HouseSnapshot a{.tx = 150, .ty = 460};
  const HouseSnapshot b{.tx = 153, .ty = 460};
  ASSERT_TRUE(step({a, b}));
  const auto both = chunks();
  ASSERT_TRUE(step({a}));
  // Taking b away leaves only its columns 153..155 to change. Column 152 is in the ring of a too,
  // so it is in both sets and never counts as a difference.
  EXPECT_EQ(paved_.tiles, paved_tiles({a}));
  EXPECT_TRUE(paved_.tiles.contains({152, 460})) << "the shared ring column stays paved";
  const auto after = chunks();
  for (const auto& [chunk, entities] : both) {
    // The chunk is still rebuilt, since b's other tiles lose their paving, but no neighbouring
    // chunk is.
    EXPECT_EQ(after.at(chunk) != entities, (chunk == TileXZ{2, 7})) << chunk.first << "," << chunk.second;
  }
}

} // namespace
} // namespace velkrin::client
