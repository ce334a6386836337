// Ground meshes from the island map: which tiles a chunk's kind mesh holds, their corners, normals, texture
// coordinates and winding, bridge railings, paving, the box helper, the sea floor and the water surface.
#include "engine/render/camera.hpp"
#include "map/island.hpp"
#include "world/camera.hpp"
#include "world/terrain.hpp"
#include "world/water.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace velkrin::client {
namespace {

using glm::vec2;
using glm::vec3;

// The first vertex of the tile quad whose first corner is (x, z), if the mesh holds it.
std::optional<std::size_t> find_tile(const engine::Mesh& m, std::int32_t x, std::int32_t z) {
  // Every vertex is tried, not every fourth: in a bridge mesh the 72 vertices of a railing stand
  // between deck quads, so a quad need not start at a multiple of 4. Writing the bound as i + 3 <
  // size also keeps an empty mesh from wrapping the unsigned arithmetic.
  for (std::size_t i = 0; i + 3 < m.positions.size(); ++i) {
    const vec3& p = m.positions[i];
    const vec3& q = m.positions[i + 2];
    // Exact comparison is enough because tile corners are small whole numbers, which a float holds
    // exactly. Asking for the opposite corner one unit away in x and z keeps railing faces from
    // matching.
    if (p.x == static_cast<float>(x) && p.z == static_cast<float>(z) && q.x == p.x + 1 && q.z == p.z + 1) {
      return i;
    }
  }
  return std::nullopt;
}

// Not normalised: the direction gives the winding as the indices have it, and the length is twice
// the triangle's area, so adding two of these weights each triangle by its size.
vec3 triangle_normal(const engine::Mesh& m, std::size_t tri) {
  const vec3& a = m.positions[m.indices[3 * tri]];
  const vec3& b = m.positions[m.indices[3 * tri + 1]];
  const vec3& c = m.positions[m.indices[3 * tri + 2]];
  return glm::cross(b - a, c - a);
}

// Compared by component, so a failure names the axis. Between 64 and 128 neighbouring floats lie
// about 7.6e-6 apart, so the default tolerance allows one rounding step at the z values around 72
// used below.
void expect_vec3(vec3 got, vec3 want, const std::string& what, float tol = 1e-5F) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// The failing ASSERT here leaves only this helper, and the calling test goes on. An empty mesh
// passes every check, so tests that need geometry check the counts themselves.
void expect_well_formed(const engine::Mesh& m) {
  EXPECT_EQ(m.topology, engine::Topology::Triangles);
  EXPECT_EQ(m.normals.size(), m.positions.size());
  EXPECT_EQ(m.uvs.size(), m.positions.size());
  ASSERT_EQ(m.indices.size() % 3, 0U);
  EXPECT_TRUE(std::all_of(m.indices.begin(), m.indices.end(), [&](std::uint32_t i) { return i < m.positions.size(); }));
}

// No tile is paved, so meshes built with this set follow the kinds of the map alone.
const TileXZSet kUnpaved;

TEST(ChunkMesh, KindMeshesHoldExactlyTheTilesOfTheirKind) {
  // Chunk (0, 0) holds the island's north-west corner: sea, a desert strip, beach and crypt ground.
  struct Case {
    TileKind kind;
    std::size_t tiles;
  };
  // The counts add up to 3436 + 100 + 140 + 420 = 4096 = 64 x 64, so each tile of the chunk is in
  // exactly one kind's mesh. A kind without tiles must give no mesh at all rather than an empty
  // one.
  const Case cases[] = {{TileKind::Water, 3436}, {TileKind::Desert, 100}, {TileKind::Beach, 140},
                        {TileKind::Crypt, 420},  {TileKind::Grass, 0},    {TileKind::Bridge, 0}};
  for (const Case& c : cases) {
    const auto mesh = build_chunk_mesh(0, 0, c.kind, kUnpaved);
    if (c.tiles == 0) {
      EXPECT_FALSE(mesh.has_value()) << "kind " << static_cast<int>(c.kind);
      continue;
    }
    ASSERT_TRUE(mesh.has_value()) << "kind " << static_cast<int>(c.kind);
    expect_well_formed(*mesh);
    // Neighbouring tiles share no vertices, since each tile has its own flat normal and texture
    // turn: four vertices and two triangles per tile.
    EXPECT_EQ(mesh->positions.size(), 4 * c.tiles);
    EXPECT_EQ(mesh->indices.size(), 6 * c.tiles);
    for (std::size_t t = 0; t < c.tiles; ++t) {
      const vec3& p = mesh->positions[4 * t];
      // A tile's first vertex is its low corner in world coordinates, so the cast back to tile
      // numbers loses nothing.
      ASSERT_EQ(tile_kind(static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.z)), c.kind);
      ASSERT_LT(p.x, 64.0F);
      ASSERT_LT(p.z, 64.0F);
    }
  }
}

TEST(ChunkMesh, OpenSeaChunkHasOnlyItsWaterBed) {
  for (std::size_t k = 0; k < kTileKindCount; ++k) {
    const auto mesh = build_chunk_mesh(2, 0, static_cast<TileKind>(k), kUnpaved);
    EXPECT_EQ(mesh.has_value(), k == 0) << "kind " << k;
  }
  // Each of the 64 x 64 tiles brings its own four vertices, 16384 in all.
  EXPECT_EQ(build_chunk_mesh(2, 0, TileKind::Water, kUnpaved)->positions.size(), 4U * 64 * 64);
}

TEST(ChunkMesh, TileCornersFollowTheMapHeightsInOrderAndRowsComeFirst) {
  const auto mesh = build_chunk_mesh(0, 1, TileKind::Water, kUnpaved);
  ASSERT_TRUE(mesh.has_value());
  // (38, 72) is a shore tile whose four corners all differ in height.
  const auto at = find_tile(*mesh, 38, 72);
  ASSERT_TRUE(at.has_value());
  const std::size_t b = *at;
  // The corners go round the tile: (x, z), (x+1, z), (x+1, z+1), (x, z+1). With four different
  // heights, two swapped corners would show in y as well.
  expect_vec3(mesh->positions[b], {38, vertex_height(38, 72), 72}, "corner 0");
  expect_vec3(mesh->positions[b + 1], {39, vertex_height(39, 72), 72}, "corner 1");
  expect_vec3(mesh->positions[b + 2], {39, vertex_height(39, 73), 73}, "corner 2");
  expect_vec3(mesh->positions[b + 3], {38, vertex_height(38, 73), 73}, "corner 3");
  // Rows are walked in z order, x inside a row.
  for (std::size_t t = 1; t < mesh->positions.size() / 4; ++t) {
    // Vertex 4 * t is the origin of tile t only because a water mesh has no railings between its
    // quads; the same walk over a bridge mesh would land inside the boxes.
    const vec3& prev = mesh->positions[4 * (t - 1)];
    const vec3& cur = mesh->positions[4 * t];
    ASSERT_TRUE(cur.z > prev.z || (cur.z == prev.z && cur.x > prev.x)) << "tile " << t;
  }
}

TEST(ChunkMesh, EveryTileIsFlatShadedWithTheSumOfItsTriangleNormalsAndWindsUpward) {
  for (const auto& [cx, cz] : {std::pair{0, 1}, std::pair{2, 5}}) {
    const auto mesh = build_chunk_mesh(cx, cz, TileKind::Water, kUnpaved);
    ASSERT_TRUE(mesh.has_value());
    for (std::size_t t = 0; t < mesh->positions.size() / 4; ++t) {
      // Tile t owns triangles 2t and 2t + 1, again because nothing but tile quads is in this mesh.
      const vec3 first = triangle_normal(*mesh, 2 * t);
      const vec3 second = triangle_normal(*mesh, 2 * t + 1);
      ASSERT_GT(first.y, 0.0F) << "counter-clockwise seen from above";
      ASSERT_GT(second.y, 0.0F);
      // Both y parts were just found positive, so the sum cannot be the zero vector and normalize
      // is well defined. The larger triangle pulls the normal further its way.
      const vec3 sum = glm::normalize(first + second);
      // The same normal on all four vertices leaves nothing to interpolate, which is what makes
      // the tile look flat.
      for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_NEAR(glm::length(mesh->normals[4 * t + k] - sum), 0.0F, 1e-5F) << "tile " << t;
      }
    }
  }
}

TEST(ChunkMesh, GroundTextureTurnsByTheTileRotationCount) {
  const auto mesh = build_chunk_mesh(0, 0, TileKind::Water, kUnpaved);
  ASSERT_TRUE(mesh.has_value());
  // Listed in the quad's own corner order, so a turn is a shift along this list: with 3 turns
  // vertex 0 takes (0, 1) and vertex 1 takes (0, 0).
  const vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  struct Case {
    std::int32_t x, z;
    std::uint32_t turns;
  };
  // r = (x XOR 3z) AND 3.
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {0, 1, 3}, {1, 1, 2}, {0, 2, 2}, {5, 3, 0}};
  // The last case traced: x = 5 is 0101 and 3z = 9 is 1001 in binary, their XOR is 1100, and its
  // two low bits give 0 turns.
  for (const Case& c : cases) {
    EXPECT_EQ(tile_turns(c.x, c.z), c.turns) << c.x << "," << c.z;
    const auto at = find_tile(*mesh, c.x, c.z);
    ASSERT_TRUE(at.has_value()) << c.x << "," << c.z;
    for (std::uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(mesh->uvs[*at + k], corners[(c.turns + k) % 4]) << c.x << "," << c.z << " vertex " << k;
    }
  }
}

// One step in x changes the lowest bit, and one step in z adds 3, which is odd and changes it too,
// so neighbours differ. A shift by 64 leaves the two low bits alone, so the pattern runs on across
// chunk borders. Negative coordinates are included.
TEST(ChunkMesh, RotationsDifferAcrossEveryEdgeAndIgnoreChunkOffsets) {
  for (std::int32_t z = -70; z < 70; ++z) {
    for (std::int32_t x = -70; x < 70; ++x) {
      ASSERT_NE(tile_turns(x, z), tile_turns(x + 1, z)) << x << "," << z;
      ASSERT_NE(tile_turns(x, z), tile_turns(x, z + 1)) << x << "," << z;
      ASSERT_EQ(tile_turns(x, z), tile_turns(x + 64, z + 64));
    }
  }
}

TEST(ChunkMesh, BridgePlanksRunAlongTheBridgeAndWaterSidesGetPostsAndARail) {
  // (42, 72): a bridge tile with wood before and after it along z and water on its low-x side only.
  const auto mesh = build_chunk_mesh(0, 1, TileKind::Bridge, kUnpaved);
  ASSERT_TRUE(mesh.has_value());
  expect_well_formed(*mesh);
  const auto at = find_tile(*mesh, 42, 72);
  ASSERT_TRUE(at.has_value());
  const std::size_t b = *at;
  // Wood along z: each vertex gets (Z / 3, X / 3).
  EXPECT_EQ(mesh->uvs[b], vec2(72.0F / 3, 42.0F / 3));
  EXPECT_EQ(mesh->uvs[b + 2], vec2(73.0F / 3, 43.0F / 3));
  // Three boxes follow the deck: post at 1/3, post at 2/3 and the rail, on the edge (42, 72)-(42, 73).
  const std::size_t box = b + 4;
  ASSERT_GE(mesh->positions.size(), box + 72);
  const float ha = vertex_height(42, 72);
  const float hb = vertex_height(42, 73);
  // The rail is level even where the deck slopes: it is measured from the higher end of the edge,
  // and both posts reach up to it.
  const float top = std::max(ha, hb) + 0.52F;
  const auto bounds = [&](std::size_t first) {
    vec3 lo = mesh->positions[first];
    vec3 hi = lo;
    for (std::size_t i = first; i < first + 24; ++i) {
      lo = glm::min(lo, mesh->positions[i]);
      hi = glm::max(hi, mesh->positions[i]);
    }
    return std::pair{lo, hi};
  };
  const float t1 = 1.0F / 3.0F;
  const auto [p1lo, p1hi] = bounds(box);
  // The foot of the post starts 0.04 below the edge's height at that point, interpolated one third
  // of the way from ha to hb, so no gap shows under it on a slope.
  expect_vec3(p1lo, {42 - 0.04F, ha + (hb - ha) * t1 - 0.04F, 72 + t1 - 0.04F}, "post 1 min");
  expect_vec3(p1hi, {42 + 0.04F, top, 72 + t1 + 0.04F}, "post 1 max");
  const auto [p2lo, p2hi] = bounds(box + 24);
  EXPECT_NEAR((p2lo.x + p2hi.x) / 2, 42.0F, 1e-5F);
  EXPECT_NEAR((p2lo.z + p2hi.z) / 2, 72.0F + 2 * t1, 1e-5F);
  EXPECT_NEAR(p2hi.y, top, 1e-5F);
  const auto [rlo, rhi] = bounds(box + 48);
  // The rail runs the whole edge from z = 72 to 73, without the posts' inset, so rails of tiles in
  // a row meet end to end.
  expect_vec3(rlo, {42 - 0.035F, top - 0.1F, 72}, "rail min");
  expect_vec3(rhi, {42 + 0.035F, top, 73}, "rail max");
}

TEST(ChunkMesh, EveryBridgeTileCarriesOneRailingPerWaterSide) {
  for (const auto& [cx, cz] : {std::pair{0, 1}, std::pair{4, 1}}) {
    const auto mesh = build_chunk_mesh(cx, cz, TileKind::Bridge, kUnpaved);
    ASSERT_TRUE(mesh.has_value());
    std::size_t expected = 0;
    for (std::int32_t z = 64 * cz; z < 64 * cz + 64; ++z) {
      for (std::int32_t x = 64 * cx; x < 64 * cx + 64; ++x) {
        if (tile_kind(x, z) != TileKind::Bridge) {
          continue;
        }
        int water_sides = 0;
        // Neighbours are looked up on the map and not in the mesh, so a water tile in the next
        // chunk counts as well.
        for (const auto& [nx, nz] :
             {std::pair{x, z - 1}, std::pair{x + 1, z}, std::pair{x, z + 1}, std::pair{x - 1, z}}) {
          water_sides += tile_kind(nx, nz) == TileKind::Water ? 1 : 0;
        }
        // A deck with water on two sides adds 4 + 2 * 72 = 148 vertices, one with none just its 4.
        expected += 4 + 72 * static_cast<std::size_t>(water_sides);
      }
    }
    EXPECT_EQ(mesh->positions.size(), expected);
  }
}

TEST(ChunkMesh, PavedTilesMoveToThePathMeshAndLoseTheirRailings) {
  // A bridge tile with a railing and a sea tile, both paved.
  const TileXZSet paved = {{42, 72}, {38, 72}};
  const auto wood = build_chunk_mesh(0, 1, TileKind::Bridge, paved);
  const auto wood_before = build_chunk_mesh(0, 1, TileKind::Bridge, kUnpaved);
  ASSERT_TRUE(wood && wood_before);
  EXPECT_FALSE(find_tile(*wood, 42, 72).has_value());
  // The tile leaves with its railing: 4 deck vertices and the 72 of its three boxes.
  EXPECT_EQ(wood->positions.size(), wood_before->positions.size() - (4 + 72));
  const auto water = build_chunk_mesh(0, 1, TileKind::Water, paved);
  ASSERT_TRUE(water.has_value());
  EXPECT_FALSE(find_tile(*water, 38, 72).has_value());

  const auto path = build_chunk_mesh(0, 1, TileKind::Path, paved);
  ASSERT_TRUE(path.has_value()) << "chunk (0, 1) has no path of its own: only the paved tiles";
  // Two quads and nothing else: the bridge tile brings no posts or rail along.
  EXPECT_EQ(path->positions.size(), 8U);
  const auto at = find_tile(*path, 42, 72);
  ASSERT_TRUE(at.has_value());
  // Drawn as ground: one texture turn per tile, no world-planar wood mapping.
  const vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // For (42, 72) the low bits are 2 XOR 0, so 2 turns and the corner (1, 1); the wood mapping
  // would have given (24, 14).
  EXPECT_EQ(path->uvs[*at], corners[tile_turns(42, 72)]);
}

TEST(ChunkMesh, NeighbouringTilesOfDifferentKindsShareTheirEdgeHeights) {
  const auto wood = build_chunk_mesh(0, 1, TileKind::Bridge, kUnpaved);
  const auto water = build_chunk_mesh(0, 1, TileKind::Water, kUnpaved);
  ASSERT_TRUE(wood && water);
  // (41, 72) is the water west of the bridge tile (42, 72): its east edge is the bridge's west edge.
  ASSERT_EQ(tile_kind(41, 72), TileKind::Water);
  const auto w = find_tile(*water, 41, 72);
  const auto b = find_tile(*wood, 42, 72);
  ASSERT_TRUE(w && b);
  // Compared without tolerance: the two meshes are drawn separately, and even a rounding
  // difference between them could open a hairline crack along the shore.
  EXPECT_EQ(water->positions[*w + 1], wood->positions[*b]);
  EXPECT_EQ(water->positions[*w + 2], wood->positions[*b + 3]);
}

TEST(PushCuboid, SixOutwardFacesWithTheirTextureAxesOverThree) {
  engine::Mesh m;
  m.positions.resize(2); // existing vertices shift the indices
  m.normals.resize(2);
  m.uvs.resize(2);
  // The three side lengths differ, so a face that mixes up its texture axes cannot pass by chance:
  // the corner (1.5, 3, 6) has (2, 1) on the +x face but (0.5, 1) on the +z face.
  push_cuboid(m.positions, m.normals, m.uvs, m.indices, {0.0F, 0.0F, 0.0F}, {1.5F, 3.0F, 6.0F});
  ASSERT_EQ(m.positions.size(), 2U + 24U);
  ASSERT_EQ(m.indices.size(), 36U);
  // The new indices start after the two vertices already there; had they started at 0, the box
  // would be drawn with another shape's corners.
  EXPECT_EQ(*std::min_element(m.indices.begin(), m.indices.end()), 2U);
  struct Face {
    vec3 normal;
    vec2 (*uv)(vec3);
  };
  const Face faces[6] = {
      {{0, 1, 0}, [](vec3 p) { return vec2(p.x, p.z) / 3.0F; }},
      {{0, -1, 0}, [](vec3 p) { return vec2(p.x, p.z) / 3.0F; }},
      {{0, 0, 1}, [](vec3 p) { return vec2(p.x, p.y) / 3.0F; }},
      {{0, 0, -1}, [](vec3 p) { return vec2(p.x, p.y) / 3.0F; }},
      {{1, 0, 0}, [](vec3 p) { return vec2(p.z, p.y) / 3.0F; }},
      {{-1, 0, 0}, [](vec3 p) { return vec2(p.z, p.y) / 3.0F; }},
  };
  const vec3 centre{0.75F, 1.5F, 3.0F};
  for (std::size_t f = 0; f < 6; ++f) {
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t v = 2 + 4 * f + k;
      EXPECT_EQ(m.normals[v], faces[f].normal) << "face " << f;
      EXPECT_EQ(m.uvs[v], faces[f].uv(m.positions[v])) << "face " << f;
      // Measured from the box's centre, so a face with the right normal but placed on the opposite
      // side fails.
      EXPECT_GT(glm::dot(m.positions[v] - centre, faces[f].normal), 0.0F) << "face " << f << " lies on its side";
    }
    for (std::size_t t = 0; t < 2; ++t) {
      const vec3 n = triangle_normal(m, 2 * f + t);
      EXPECT_GT(glm::dot(n, faces[f].normal), 0.0F) << "face " << f << " winds counter-clockwise from outside";
    }
    // The first and last index of each face pin which corners its triangles begin and end with;
    // the winding check alone would let the corner order change.
    EXPECT_EQ(m.indices[6 * f], 2 + 4 * f);
    EXPECT_EQ(m.indices[6 * f + 5], 2 + 4 * f + 3);
  }
}

TEST(SeaFloor, OneUpwardQuadReachingTwelveUnitsBeyondTheIsland) {
  const engine::Mesh m = sea_floor_mesh();
  expect_well_formed(m);
  ASSERT_EQ(m.positions.size(), 4U);
  EXPECT_EQ(m.positions[0], vec3(-12, -0.85F, -12));
  EXPECT_EQ(m.positions[1], vec3(332, -0.85F, -12));
  EXPECT_EQ(m.positions[2], vec3(332, -0.85F, 588));
  EXPECT_EQ(m.positions[3], vec3(-12, -0.85F, 588));
  // The corners are listed clockwise as seen from above, so the triangles take them in reverse.
  // With 0, 1, 2 the floor would face down and be culled wherever back faces are.
  EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));
  EXPECT_GT(triangle_normal(m, 0).y, 0.0F);
  EXPECT_GT(triangle_normal(m, 1).y, 0.0F);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m.normals[i], vec3(0, 1, 0));
    EXPECT_EQ(m.uvs[i], vec2(0, 0));
  }
}

// The ground's height at (x, z) on the two triangles of its tile, as the chunk meshes draw it.
float drawn_ground(float x, float z) {
  // Floor and not a plain cast, which rounds toward zero and would put -0.5 in tile 0. The tile's
  // far corners are read too, so x and z must stay below the map's width and height.
  const auto ix = static_cast<std::int32_t>(std::floor(x));
  const auto iz = static_cast<std::int32_t>(std::floor(z));
  const float a = x - static_cast<float>(ix);
  const float b = z - static_cast<float>(iz);
  const float h00 = vertex_height(ix, iz);
  const float h11 = vertex_height(ix + 1, iz + 1);
  // The tile is split along the diagonal from (0, 0) to (1, 1), and a >= b picks the half with the
  // corner (1, 0). At a = 0.75, b = 0.25 this weighs h00 by 0.25, that corner by 0.5 and h11 by
  // 0.25. On the diagonal both halves agree.
  return a >= b ? h00 + a * (vertex_height(ix + 1, iz) - h00) + b * (h11 - vertex_height(ix + 1, iz))
                : h00 + b * (vertex_height(ix, iz + 1) - h00) + a * (h11 - vertex_height(ix, iz + 1));
}

// Sight lines through a grid of points of the view that reach the sea floor before any ground: traced by steps
// along each line from the highest corner of the map down to the floor (houses and props left out, so that
// more lines get through than do in the game).
int floor_sight_lines(const glm::mat4& clip) {
  float highest = vertex_height(0, 0);
  // The bounds are inclusive because a map of n tiles has n + 1 corners along a side.
  for (std::int32_t z = 0; z <= kMapHeight; ++z) {
    for (std::int32_t x = 0; x <= kMapWidth; ++x) {
      highest = std::max(highest, vertex_height(x, z));
    }
  }
  const glm::mat4 world_from_clip = glm::inverse(clip);
  const auto unproject = [&](float x, float y, float depth) {
    const glm::vec4 p = world_from_clip * glm::vec4(x, y, depth, 1.0F);
    // The inverse of a perspective matrix gives homogeneous points, so the division by w is what
    // turns them into world positions.
    return vec3(p) / p.w;
  };
  constexpr int kColumns = 64;
  constexpr int kRows = 36;
  constexpr float kStep = 0.05F;
  const float lo = -kSeaMargin;
  const float hi_x = static_cast<float>(kMapWidth) + kSeaMargin;
  const float hi_z = static_cast<float>(kMapHeight) + kSeaMargin;
  int reach = 0;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      // Lines go through the middle of each cell, never through the view's edge: column 0 of 64
      // lies at 0.5 / 64 * 2 - 1 = -0.984375.
      const float x = (static_cast<float>(c) + 0.5F) / kColumns * 2.0F - 1.0F;
      const float y = (static_cast<float>(r) + 0.5F) / kRows * 2.0F - 1.0F;
      const vec3 from = unproject(x, y, -1.0F);
      const vec3 to = unproject(x, y, 1.0F);
      // The floor faces up: only a line going down can see it.
      if (from.y <= kSeaFloorHeight || to.y >= kSeaFloorHeight) {
        continue;
      }
      const vec3 dir = to - from;
      // The check above leaves only lines that start over the floor and end under it, so dir.y is
      // negative and not zero, and at_floor lies between 0 and 1.
      const float at_floor = (kSeaFloorHeight - from.y) / dir.y;
      const vec3 hit = from + dir * at_floor;
      if (hit.x < lo || hit.x > hi_x || hit.z < lo || hit.z > hi_z) {
        continue;
      }
      // Nothing can hide the line while it is above the highest corner, so those steps are
      // skipped. When the line already starts below that height the quotient is negative, and the
      // clamp begins at the start point.
      const float start = std::max(0.0F, (highest - from.y) / dir.y);
      const float per_step = kStep / glm::length(dir);
      bool hidden = false;
      for (float t = start; t < at_floor && !hidden; t += per_step) {
        const vec3 p = from + dir * t;
        // Outside the map there is no ground to hide the floor. The strict upper bounds also keep
        // drawn_ground from asking for a corner past the last one.
        const bool on_grid =
            p.x >= 0.0F && p.x < static_cast<float>(kMapWidth) && p.z >= 0.0F && p.z < static_cast<float>(kMapHeight);
        hidden = on_grid && p.y < drawn_ground(p.x, p.z);
      }
      reach += hidden ? 0 : 1;
    }
  }
  return reach;
}

TEST(SeaFloor, LeftOutOnlyWhereNoSightLineReachesIt) {
  // The test sets the quick in-view check against the slow trace: wherever the check says the
  // floor can be left out, the trace must find no line reaching it.
  const SeaFloor floor = sea_floor_for_map();
  ASSERT_FALSE(floor.margin.empty()) << "the map's every corner lies above the floor";
  struct View {
    const char* what;
    vec3 eye;
    vec3 target;
    bool seen;
    int sight_lines; // 0: none reach the floor, 1: some do, -1: not traced (too long a trace)
  };
  const View views[] = {
      {"the follow camera at its start", kCameraStart, kCameraFallbackPoint, false, 0},
      {"steeply down on the island's middle", {160, 40, 288}, {160, 0, 292}, false, 0},
      // Over each side's rim, out to sea.
      {"low x rim", {4, 3, 300}, {-30, kSeaFloorHeight, 300}, true, 1},
      {"high x rim", {316, 3, 300}, {350, kSeaFloorHeight, 300}, true, 1},
      {"low z rim", {160, 3, 4}, {160, kSeaFloorHeight, -30}, true, 1},
      {"high z rim", {160, 3, 572}, {160, kSeaFloorHeight, 610}, true, 1},
      {"the corner at the high rims", {318, 3, 574}, {350, kSeaFloorHeight, 610}, true, 1},
      {"low over the margin, into the grid's side", {-6, -0.7F, 300}, {20, -0.8F, 300}, true, -1},
      {"from the middle toward the horizon", {160, 10, 288}, {160, 9, 400}, true, -1},
  };
  for (const View& v : views) {
    // 1920 x 1080 has the same 16:9 shape as the trace's 64 x 36 points, so the sight lines are
    // spaced evenly in both directions.
    const glm::mat4 clip = engine::clip_from_world(engine::look_at_transform(v.eye, v.target),
                                                   engine::PerspectiveProjection{}, {1920.0F, 1080.0F});
    EXPECT_EQ(sea_floor_in_view(floor, clip), v.seen) << v.what;
    if (v.sight_lines >= 0) {
      EXPECT_EQ(floor_sight_lines(clip) > 0, v.sight_lines == 1) << v.what;
    }
    // A default floor, not built from the map, counts as in view from all of these cameras,
    // including the two from which the map's own floor is left out.
    EXPECT_TRUE(sea_floor_in_view(SeaFloor{}, clip)) << v.what << ": a floor the ground does not hide";
  }
}

TEST(WaterMesh, WetCellsOnlyFlatAtZeroWithWorldTextureCoordinates) {
  const engine::Mesh m = build_water_mesh();
  expect_well_formed(m);
  ASSERT_EQ(m.positions.size() % 4, 0U);
  const auto has_cell = [&](int x, int z) {
    // Four at a time works here because the water is nothing but quads, each starting with its low
    // corner.
    for (std::size_t i = 0; i < m.positions.size(); i += 4) {
      if (m.positions[i] == vec3(static_cast<float>(x), 0, static_cast<float>(z))) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(has_cell(-12, -12)) << "first cell, beyond the island";
  // The last cell covers 330 to 332 and 586 to 588, so the surface ends exactly where the sea
  // floor does.
  EXPECT_TRUE(has_cell(330, 586)) << "last cell";
  EXPECT_TRUE(has_cell(320, 300)) << "reaches past the vertex grid";
  EXPECT_TRUE(has_cell(158, 504)) << "a single vertex below 0.02 wets the whole cell";
  EXPECT_FALSE(has_cell(160, 498)) << "the dry plaza by the campfire";
  EXPECT_FALSE(has_cell(-11, -12)) << "origins run in steps of 2";
  for (std::size_t i = 0; i < m.positions.size(); i += 4) {
    const vec3 o = m.positions[i];
    ASSERT_EQ(m.positions[i + 1], o + vec3(2, 0, 0));
    ASSERT_EQ(m.positions[i + 2], o + vec3(2, 0, 2));
    ASSERT_EQ(m.positions[i + 3], o + vec3(0, 0, 2));
    for (std::size_t k = 0; k < 4; ++k) {
      ASSERT_EQ(m.normals[i + k], vec3(0, 1, 0));
      // Taken from world position rather than per cell, so the texture runs on across cells: x =
      // 14 gives 2 whichever cell the vertex belongs to.
      ASSERT_EQ(m.uvs[i + k], vec2(m.positions[i + k].x, m.positions[i + k].z) / 7.0F);
    }
    // Quad i / 4 has its six indices from i / 4 * 6 on, so vertex 8 goes with index 12. The order
    // 0, 2, 1 makes the triangle face up, as on the sea floor.
    ASSERT_EQ(m.indices[i / 4 * 6], i);
    ASSERT_EQ(m.indices[i / 4 * 6 + 1], i + 2);
    ASSERT_EQ(m.indices[i / 4 * 6 + 2], i + 1);
  }
  EXPECT_GT(triangle_normal(m, 0).y, 0.0F);
}

TEST(WaterMesh, EveryCellReachingBeyondTheVertexGridIsWet) {
  const engine::Mesh m = build_water_mesh();
  std::size_t border = 0;
  for (std::size_t i = 0; i < m.positions.size(); i += 4) {
    const vec3 o = m.positions[i];
    // The last origin inside the map is 318 in x and 574 in z, as those cells end at 320 and 576.
    border += (o.x < 0 || o.x > 318 || o.z < 0 || o.z > 574) ? 1 : 0;
  }
  // Origins x -12..-2 and 320..330 (6 + 6 columns), z -12..-2 and 576..586 (6 + 6 rows) of the 172 x 300 grid.
  const std::size_t columns = 172;
  const std::size_t rows = 300;
  // Here 160 * 288 = 46080 of the 51600 cells lie on the map, which leaves 5520 that must all be
  // wet.
  const std::size_t inner = (columns - 12) * (rows - 12);
  EXPECT_EQ(border, columns * rows - inner);
}

// A chunk's meshes drawn in blocks: the blocks together hold the chunk mesh's triangles, each once, a block only
// those of its own tiles (posts and rails with their tile), in the chunk mesh's order.
TEST(TerrainMesh, BlockMeshesHoldTheChunkMeshTileByTileInItsOrder) {
  using Corner = std::tuple<float, float, float, float, float, float, float, float>;
  using Triangle = std::array<Corner, 3>;
  auto triangles = [](const engine::Mesh& m) {
    std::vector<Triangle> out;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
      Triangle t;
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t v = m.indices[i + k];
        const vec3 p = m.positions[v];
        const vec3 n = m.normals[v];
        // Triangles are compared by what their corners hold, since a block numbers its vertices
        // anew. Corner order is part of the key, so a flipped winding counts as a different
        // triangle.
        t[k] = {p.x, p.y, p.z, n.x, n.y, n.z, m.uvs[v].x, m.uvs[v].y};
      }
      out.push_back(t);
    }
    return out;
  };
  TileXZSet paved;
  for (std::int32_t x = 150; x < 170; ++x) {
    paved.insert({x, 495}); // across two blocks of chunk (2, 7)
  }
  struct Case {
    std::int32_t cx, cz;
    const TileXZSet* paved;
  };
  const TileXZSet none;
  const Case cases[] = {{2, 7, &none}, {2, 7, &paved}, {0, 0, &none}, {4, 8, &none}, {1, 3, &none}};
  std::size_t wood_blocks = 0;
  for (const Case& c : cases) {
    for (std::size_t k = 0; k < kTileKindCount; ++k) {
      const auto kind = static_cast<TileKind>(k);
      const std::optional<engine::Mesh> chunk = build_chunk_mesh(c.cx, c.cz, kind, *c.paved);
      const std::vector<engine::Mesh> blocks = build_block_meshes(c.cx, c.cz, kind, *c.paved);
      ASSERT_EQ(chunk.has_value(), !blocks.empty());
      if (!chunk) {
        continue;
      }
      std::map<Triangle, std::size_t> order;
      const std::vector<Triangle> whole = triangles(*chunk);
      for (std::size_t i = 0; i < whole.size(); ++i) {
        // The map gives each triangle one position; a repeated one would make the order check
        // below ambiguous.
        ASSERT_TRUE(order.emplace(whole[i], i).second) << "a triangle twice in the chunk mesh";
      }
      std::size_t held = 0;
      for (const engine::Mesh& block : blocks) {
        expect_well_formed(block);
        // The block of its first tile; every vertex lies within that block (railings reach a little beyond).
        const glm::ivec2 first(static_cast<int>(std::floor(block.positions[0].x)),
                               static_cast<int>(std::floor(block.positions[0].z)));
        // Rounds the first tile down to a multiple of kBlockTiles, the block's low corner.
        const glm::vec2 lo = glm::vec2(glm::floor(glm::vec2(first) / float(kBlockTiles)) * float(kBlockTiles));
        for (const vec3& p : block.positions) {
          // The 0.05 makes room for posts, which reach 0.04 past the tile's edge, and rails, which
          // reach 0.035.
          ASSERT_GE(p.x, lo.x - 0.05F);
          ASSERT_LE(p.x, lo.x + kBlockTiles + 0.05F);
          ASSERT_GE(p.z, lo.y - 0.05F);
          ASSERT_LE(p.z, lo.y + kBlockTiles + 0.05F);
        }
        std::size_t last = 0;
        bool any = false;
        for (const Triangle& t : triangles(block)) {
          const auto found = order.find(t);
          ASSERT_NE(found, order.end()) << "a triangle the chunk mesh does not have";
          // Gaps are allowed, since the chunk mesh's rows run through several blocks, but the
          // position must rise strictly, which also rules out a repeat within a block. The flag is
          // needed because position 0 is a valid first one.
          EXPECT_TRUE(!any || found->second > last) << "out of the chunk mesh's order";
          last = found->second;
          any = true;
          ++held;
        }
        wood_blocks += kind == TileKind::Bridge ? 1 : 0;
      }
      // The checks above would not notice a block that drops a triangle; the count does.
      EXPECT_EQ(held, whole.size()) << "chunk (" << c.cx << ", " << c.cz << ") kind " << k;
    }
  }
  // Without a bridge among the chunks no railing would be compared, and the test would pass
  // without covering them.
  EXPECT_GT(wood_blocks, 0U) << "a bridge among the cases";
}

TEST(WaterMesh, ChunksHoldTheSurfaceQuadsBlockByBlockInTheSurfaceOrder) {
  const engine::Mesh whole = build_water_mesh();
  const std::vector<engine::Mesh> chunks = build_water_chunks();
  ASSERT_GT(chunks.size(), 1U);
  // Quads by origin, numbered in the order of the whole surface.
  std::map<std::pair<float, float>, std::size_t> order;
  for (std::size_t i = 0; i < whole.positions.size(); i += 4) {
    order[{whole.positions[i].x, whole.positions[i].z}] = i / 4;
  }
  std::set<std::pair<float, float>> seen;
  for (const engine::Mesh& m : chunks) {
    expect_well_formed(m);
    ASSERT_FALSE(m.positions.empty());
    // The first quad settles which block this mesh stands for, and the others are held to it.
    const TerrainChunk block =
        chunk_of(static_cast<std::int32_t>(m.positions[0].x), static_cast<std::int32_t>(m.positions[0].z));
    std::size_t last = 0;
    for (std::size_t i = 0; i < m.positions.size(); i += 4) {
      const vec3 o = m.positions[i];
      const auto found = order.find({o.x, o.z});
      ASSERT_NE(found, order.end()) << "a quad the surface does not have";
      EXPECT_TRUE(seen.insert({o.x, o.z}).second) << "a quad in two blocks";
      EXPECT_TRUE(i == 0 || found->second > last) << "out of the surface's order";
      last = found->second;
      EXPECT_EQ(chunk_of(static_cast<std::int32_t>(o.x), static_cast<std::int32_t>(o.z)), block);
      // A cell is two tiles wide, so its far tile is checked as well as its origin; both must fall
      // in the same block.
      EXPECT_EQ(chunk_of(static_cast<std::int32_t>(o.x) + 1, static_cast<std::int32_t>(o.z) + 1), block)
          << "a quad across a block edge";
      const std::size_t w = found->second * 4;
      for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(m.positions[i + k], whole.positions[w + k]);
        ASSERT_EQ(m.normals[i + k], whole.normals[w + k]);
        ASSERT_EQ(m.uvs[i + k], whole.uvs[w + k]);
      }
      for (std::size_t k = 0; k < 6; ++k) {
        // Indices are compared relative to their quad's first vertex, because the same quad starts
        // at a different vertex number in the block than in the whole surface.
        ASSERT_EQ(m.indices[i / 4 * 6 + k] - i, whole.indices[w / 4 * 6 + k] - w);
      }
    }
  }
  // No quad was inserted twice and none was unknown, so equal sizes mean that none is left out.
  EXPECT_EQ(seen.size(), order.size()) << "every quad of the surface is in a block";
}

} // namespace
} // namespace velkrin::client
