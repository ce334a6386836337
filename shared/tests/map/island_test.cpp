/*
 * Checks the baked island map: tile kinds, props, tile and vertex heights, the interpolated ground
 * height, and the random choice of a path tile. The map is built once and shared, and the queries
 * read from its grids. Coordinates outside it are legal and answer with water, no prop and the
 * outside height. Many expected values are totals or positions over the whole map, so a small
 * change to the generation can fail several tests at once.
 */
#include "map/island.hpp"
#include "map/island_bake.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

namespace velkrin {
namespace {

using enum TileKind;

TEST(Island, KindCountsOverTheWholeGrid) {
  std::array<int, kTileKindCount> counts{};
  for (std::int32_t ty = 0; ty < kMapHeight; ++ty) {
    for (std::int32_t tx = 0; tx < kMapWidth; ++tx) {
      ++counts[static_cast<std::size_t>(tile_kind(tx, ty))];
    }
  }
  // Counts follow the order of the enum. They add up to 320 x 576 = 184320, so a tile that changes
  // kind alters two of them.
  const std::array<int, kTileKindCount> expected{128068, 38724, 572,  2400, 6920, 724,
                                                 1152,   1152,  1152, 1152, 1152, 1152};
  EXPECT_EQ(counts, expected);
}

TEST(Island, KindsOfNamedTiles) {
  struct Case {
    std::int32_t tx, ty;
    TileKind kind;
  };
  const std::vector<Case> cases = {
      {-1, 0, Water},
      {320, 0, Water},
      {0, -1, Water},
      {0, 576, Water},
      {INT_MIN, INT_MAX, Water},
      {162, 502, Grass},
      {160, 500, Path},
      {159, 510, Bridge},
      {42, 476, Bridge},
      {45, 490, Grass},
      {156, 494, Path},
      {72, 496, Path},
      {247, 497, Path},
      {60, 496, Bridge},
      {150, 530, Path},
      {137, 530, Beach},
      {150, 540, Grass},
      {100, 400, Grass},
      {66, 400, Water},
      {70, 400, Beach},
      // A plot of row 8 (top-left (28, 162)): beach on its two outer rings, desert centre, crag ground.
      {28, 162, Beach},
      {29, 170, Beach},
      {30, 170, Crag},
      {40, 175, Desert},
      {57, 191, Beach},
      {275, 172, Desert},
      {265, 165, Crag},
      // Plot grounds of rows 6 to 11 (left column, inner tile (32, y + 4)).
      {32, 246, DeadGrass},
      {32, 206, DarkMoss},
      {32, 166, Crag},
      {32, 126, Ash},
      {32, 86, Snow},
      {32, 46, Crypt},
      {32, 286, Grass},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tile_kind(c.tx, c.ty), c.kind) << c.tx << "," << c.ty;
  }
}

TEST(Island, Props) {
  int trees = 0;
  int boulders = 0;
  std::optional<Tile> first_tree;
  std::optional<Tile> first_boulder;
  // The scan goes row by row, so the first tree or boulder is the one with the smallest ty, then
  // the smallest tx. Swapping the loops would find other tiles.
  for (std::int32_t ty = 0; ty < kMapHeight; ++ty) {
    for (std::int32_t tx = 0; tx < kMapWidth; ++tx) {
      const auto p = prop_at(tx, ty);
      if (p == PropKind::Tree) {
        ++trees;
        if (!first_tree) {
          first_tree = Tile{tx, ty};
        }
      } else if (p == PropKind::Boulder) {
        ++boulders;
        if (!first_boulder) {
          first_boulder = Tile{tx, ty};
        }
      }
    }
  }
  EXPECT_EQ(trees, 526);
  EXPECT_EQ(boulders, 556);
  EXPECT_EQ(first_boulder, (Tile{41, 46}));
  EXPECT_EQ(tile_kind(41, 46), Crypt);
  EXPECT_EQ(first_tree, (Tile{38, 222}));
  EXPECT_EQ(tile_kind(38, 222), DarkMoss);

  std::vector<std::pair<std::int32_t, PropKind>> row400;
  // A full row pins exact positions, which the totals above would miss if props only moved.
  for (std::int32_t tx = 0; tx < kMapWidth; ++tx) {
    if (const auto p = prop_at(tx, 400)) {
      row400.emplace_back(tx, *p);
    }
  }
  const std::vector<std::pair<std::int32_t, PropKind>> expected = {
      {146, PropKind::Boulder}, {166, PropKind::Tree},    {186, PropKind::Tree},
      {206, PropKind::Boulder}, {236, PropKind::Boulder},
  };
  EXPECT_EQ(row400, expected);
  EXPECT_EQ(prop_at(162, 502), std::nullopt);
  EXPECT_EQ(prop_at(-1, 400), std::nullopt);
  EXPECT_EQ(prop_at(146, 576), std::nullopt);
}

TEST(Island, TileHeights) {
  struct Case {
    std::int32_t tx, ty;
    float height;
  };
  // Going east along row 400, the bed rises from -0.8 by 0.2 a tile to -0.2 at 69, then jumps to
  // the beach at 0.5. The water next to the pier stays at -0.25, under the deck at 0.2.
  const std::vector<Case> cases = {
      {60, 400, -0.6F}, {61, 400, -0.8F},  {62, 400, -0.8F}, {63, 400, -0.8F}, {64, 400, -0.8F}, {65, 400, -0.8F},
      {66, 400, -0.8F}, {67, 400, -0.6F},  {68, 400, -0.4F}, {69, 400, -0.2F}, {70, 400, 0.5F},  {158, 510, -0.25F},
      {159, 510, 0.2F}, {100, 400, 0.5F},  {0, 0, -0.8F},    {0, 576, -0.8F},  {-1, 0, -0.8F},   {58, 400, -0.4F},
      {57, 400, -0.4F}, {44, 400, -0.25F}, {42, 400, 0.2F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tile_height(c.tx, c.ty), c.height) << c.tx << "," << c.ty;
  }
}

// Vertices are tile corners, so there is one more column and row than there are tiles: (320, 576)
// is the last one and 321 is outside. Where heights meet, the higher one wins in these cases:
// vertex (159, 510) touches water at -0.25 and the deck at 0.2, and gets 0.2.
TEST(Island, VertexHeights) {
  struct Case {
    std::int32_t vx, vy;
    float height;
  };
  const std::vector<Case> cases = {
      {320, 576, -0.8F}, // a real vertex, touching only water
      {0, 0, -0.8F},     {321, 0, -0.8F},    {0, 577, -0.8F},
      {-1, -1, -0.8F},   {158, 510, -0.25F},                   // water beside the pier
      {159, 510, 0.2F},  {161, 510, 0.2F},                     // the pier's edges over shallow water
      {160, 510, 0.2F},                                        // inside the pier deck
      {100, 400, 0.5F},  {159, 504, 0.5F},   {159, 505, 0.5F}, // the pier meets the beach of the shore
      {159, 506, 0.2F},                                        // where the beach gives way to water
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vertex_height(c.vx, c.vy), c.height) << c.vx << "," << c.vy;
  }
}

TEST(Island, GroundHeight) {
  EXPECT_EQ(ground_height(100.5F, 400.5F), 0.5F);
  // On whole coordinates the point is a vertex, so its height comes back unchanged.
  EXPECT_EQ(ground_height(100.0F, 400.0F), 0.5F);
  // Halfway along the edge from vertex (159, 505) at 0.5 to vertex (159, 506) at 0.2.
  EXPECT_NEAR(ground_height(159.0F, 505.5F), 0.35F, 1e-6F);
  // A point in shallow water beside the pier, interpolated by hand from its corners.
  const float a = 0.25F;
  const float b = 0.75F;
  const float h = vertex_height(158, 510) * (1 - a) * (1 - b) + vertex_height(159, 510) * a * (1 - b) +
                  vertex_height(158, 511) * (1 - a) * b + vertex_height(159, 511) * a * b;
  // Exact equality, so the four weighted corners must be combined to the same bits as above. The
  // weights 0.25 and 0.75 are exact in binary; a rearranged formula may still differ in the last
  // digit.
  EXPECT_EQ(ground_height(158.25F, 510.75F), h);
  EXPECT_NEAR(ground_height(-10.5F, -3.25F), -0.8F, 1e-6F);
}

// Converting NaN, an infinity or a float beyond the integer range to an integer is undefined in
// C++, so such input has to be caught before the conversion.
TEST(Island, HostileCoordinatesGiveTheOutsideAnswer) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kMax = std::numeric_limits<float>::max();
  const std::vector<std::pair<float, float>> points = {
      {kNaN, 10.0F}, {10.0F, kNaN},         {kInf, 10.0F},          {-kInf, -kInf}, {kMax, kMax},
      {-kMax, 0.0F}, {2147483648.0F, 5.0F}, {5.0F, -2147483904.0F}, {3e9F, 3e9F},
  };
  for (const auto& [x, z] : points) {
    EXPECT_EQ(ground_height(x, z), kOutsideHeight) << x << "," << z;
  }
  // Just inside the 32-bit range: the corner one past the top is taken in 64 bits.
  EXPECT_NEAR(ground_height(2147483520.0F, 0.5F), kOutsideHeight, 1e-6F);
  EXPECT_NEAR(ground_height(-2147483648.0F, -2147483648.0F), kOutsideHeight, 1e-6F);
  // The end values catch a step to a neighbouring tile, such as v - 1 or v + 1, that would
  // overflow.
  for (const std::int32_t v : {INT_MIN, INT_MIN + 1, -1, INT_MAX - 1, INT_MAX}) {
    EXPECT_EQ(tile_kind(v, v), Water);
    EXPECT_EQ(prop_at(v, 0), std::nullopt);
    EXPECT_EQ(tile_height(0, v), kOutsideHeight);
    EXPECT_EQ(vertex_height(v, 0), kOutsideHeight);
  }
}

TEST(Island, GenerateIslandCopiesTheKinds) {
  const auto rows = generate_island();
  ASSERT_EQ(rows.size(), 576U);
  // Rows are indexed by ty first, then tx. Every 41st row is compared over its full width, from 0
  // to 574.
  for (std::int32_t ty = 0; ty < kMapHeight; ty += 41) {
    ASSERT_EQ(rows[static_cast<std::size_t>(ty)].size(), 320U);
    for (std::int32_t tx = 0; tx < kMapWidth; ++tx) {
      EXPECT_EQ(rows[static_cast<std::size_t>(ty)][static_cast<std::size_t>(tx)], tile_kind(tx, ty));
    }
  }
}

TEST(Island, BakeIsDeterministicAndSharedAcrossThreads) {
  std::vector<std::thread> threads;
  std::array<const detail::IslandGrids*, 6> seen{};
  threads.reserve(seen.size());
  for (const detail::IslandGrids*& slot : seen) {
    threads.emplace_back([&slot] { slot = &detail::baked_island(); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const auto* g : seen) {
    // Same address, so the threads share one bake even when they ask at the same time.
    EXPECT_EQ(g, seen[0]);
  }
  // Bakes a second, separate set of grids. Equal contents show that the result depends on no state
  // left by the first bake.
  const detail::IslandGrids fresh = detail::bake_island();
  EXPECT_EQ(fresh.kinds, seen[0]->kinds);
  EXPECT_EQ(fresh.props, seen[0]->props);
  EXPECT_EQ(fresh.tile_heights, seen[0]->tile_heights);
  EXPECT_EQ(fresh.vertex_heights, seen[0]->vertex_heights);
}

TEST(Island, RandomPathPatchTile) {
  // Reference draws computed independently with Python: from state 7, (159, 496).
  std::uint64_t state = 7;
  EXPECT_EQ(random_path_patch_tile(state), (Tile{159, 496}));
  // A call advances the caller's state by two fixed steps, one per draw. The same starting state
  // therefore gives the same tile, and the check has to come right after a single call.
  EXPECT_EQ(state, 7 + 2 * 0x2d358dccaa6c78a5ULL);
  std::array<std::array<int, 8>, 8> hits{};
  for (int i = 0; i < 6400; ++i) {
    const Tile t = random_path_patch_tile(state);
    // The patch is 8 by 8 tiles from (156, 494) to (163, 501). These are asserts because the
    // offsets index the hit table, and a tile outside would write past it.
    ASSERT_EQ(tile_kind(t.tx, t.ty), Path);
    ASSERT_GE(t.tx, 156);
    ASSERT_LE(t.tx, 163);
    ASSERT_GE(t.ty, 494);
    ASSERT_LE(t.ty, 501);
    ++hits[static_cast<std::size_t>(t.tx - 156)][static_cast<std::size_t>(t.ty - 494)];
  }
  for (const auto& col : hits) {
    for (const int n : col) {
      // With 6400 draws over 64 tiles the bound is half the expected count. The state carries on
      // from the seed of 7, so the outcome is the same on each run.
      EXPECT_GT(n, 50); // uniform: 100 expected per tile
    }
  }
}

} // namespace
} // namespace velkrin
