/*
 * Turns the island's tile grid into meshes and spawns them with their materials. spawn_terrain
 * goes over the chunks, and spawn_chunk builds each tile kind's meshes block by block:
 * walk_members picks the tiles and push_tile appends their geometry, with railings on bridges
 * beside water. Vertices are in world coordinates, so the entities keep an identity transform.
 * Water and a flat sea floor are spawned after the chunks. Each frame, once the camera has moved,
 * the sea floor is hidden if none of the boxes computed around the map's edge is in view.
 */
#include "world/terrain.hpp"

#include "engine/ecs/check.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/transform/transform.hpp"
#include "engine/window/window_plugin.hpp"
#include "world/assets.hpp"
#include "world/camera.hpp"
#include "world/campfire.hpp"
#include "world/chest.hpp"
#include "world/paved.hpp"
#include "world/props.hpp"
#include "world/skybox.hpp"
#include "world/water.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <cmath>

namespace velkrin::client {
namespace {

// World units per repeat of the wood texture, since positions are divided by this to get UVs.
constexpr float kWoodRepeat = 3.0F;
constexpr float kPostHalf = 0.04F;
constexpr float kRailHeight = 0.1F;
constexpr float kRailHalfThickness = 0.035F;
// From the higher end of the edge up to the top of the rail.
constexpr float kRailAbove = 0.52F;

// In the same order as the corners in push_tile, so starting k entries later turns the texture by
// k quarters.
constexpr std::array<glm::vec2, 4> kCornerUv = {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 1)};

struct Buffers {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<std::uint32_t> indices;
};

bool is_wood(std::int32_t x, std::int32_t z) {
  return tile_kind(x, z) == TileKind::Bridge;
}

// Two posts a third and two thirds along the edge and a rail on top, from corner (x0, z0) to (x1, z1).
void push_railing(Buffers& b, std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1) {
  const float ha = vertex_height(x0, z0);
  const float hb = vertex_height(x1, z1);
  // The rail is level, so it is set by the higher end: corners at 0.2 and 0.5 put its top at 1.02,
  // and the post nearer the low corner comes out longer.
  const float top = std::max(ha, hb) + kRailAbove;
  const auto fx0 = static_cast<float>(x0);
  const auto fz0 = static_cast<float>(z0);
  const auto fx1 = static_cast<float>(x1);
  const auto fz1 = static_cast<float>(z1);
  for (const float t : {1.0F / 3.0F, 2.0F / 3.0F}) {
    const float px = fx0 + (fx1 - fx0) * t;
    const float pz = fz0 + (fz1 - fz0) * t;
    // Ground height at the post, interpolated along the edge; the post starts slightly below it so
    // that no gap shows.
    const float g = ha + (hb - ha) * t;
    push_cuboid(b.positions, b.normals, b.uvs, b.indices, {px - kPostHalf, g - kPostHalf, pz - kPostHalf},
                {px + kPostHalf, top, pz + kPostHalf});
  }
  glm::vec3 lo{std::min(fx0, fx1), top - kRailHeight, std::min(fz0, fz1)};
  glm::vec3 hi{std::max(fx0, fx1), top, std::max(fz0, fz1)};
  // Edges run along one axis, so across that axis lo and hi are equal and the rail would be flat.
  // These two steps give it a thickness of 0.07.
  if (x0 == x1) {
    lo.x = fx0 - kRailHalfThickness;
    hi.x = fx0 + kRailHalfThickness;
  }
  if (z0 == z1) {
    lo.z = fz0 - kRailHalfThickness;
    hi.z = fz0 + kRailHalfThickness;
  }
  push_cuboid(b.positions, b.normals, b.uvs, b.indices, lo, hi);
}

// Appends one tile as a quad with four vertices of its own. Nothing is shared with neighbouring
// tiles, which is what lets each tile have its own flat normal and texture turn.
void push_tile(Buffers& b, std::int32_t x, std::int32_t z, TileKind kind) {
  const float h00 = vertex_height(x, z);
  const float h10 = vertex_height(x + 1, z);
  const float h11 = vertex_height(x + 1, z + 1);
  const float h01 = vertex_height(x, z + 1);
  const auto fx = static_cast<float>(x);
  const auto fz = static_cast<float>(z);
  const std::array<glm::vec3, 4> corners = {glm::vec3(fx, h00, fz), glm::vec3(fx + 1, h10, fz),
                                            glm::vec3(fx + 1, h11, fz + 1), glm::vec3(fx, h01, fz + 1)};
  // Flat shading: the sum of the normals of the tile's two triangles.
  const glm::vec3 raw{h00 - h10 - h11 + h01, 2.0F, h00 + h10 - h11 - h01};
  const float len = glm::length(raw);
  // raw.y is 2, so the upward fallback is reached only when heights are not finite or so large
  // that the length overflows.
  const glm::vec3 normal = (std::isfinite(len) && len > 0.0F) ? raw / len : glm::vec3(0.0F, 1.0F, 0.0F);

  const auto base = static_cast<std::uint32_t>(b.positions.size());
  const bool wood = kind == TileKind::Bridge;
  // Planks run along a bridge: with wood before or after along z the texture is turned a quarter.
  const bool along_z = wood && (is_wood(x, z - 1) || is_wood(x, z + 1));
  const std::uint32_t turns = tile_turns(x, z);
  for (std::uint32_t k = 0; k < 4; ++k) {
    const glm::vec3& p = corners[k];
    b.positions.push_back(p);
    b.normals.push_back(normal);
    if (!wood) {
      // Each ground tile shows the whole texture once, turned by tile_turns: with one turn, corner
      // 0 takes (1, 0) in place of (0, 0).
      b.uvs.push_back(kCornerUv[(turns + k) % 4]);
    } else if (along_z) {
      // Wood UVs come from the world position, so the planks continue across tile borders.
      b.uvs.emplace_back(p.z / kWoodRepeat, p.x / kWoodRepeat);
    } else {
      b.uvs.emplace_back(p.x / kWoodRepeat, p.z / kWoodRepeat);
    }
  }
  // Two triangles split along the diagonal from corner 0 to corner 2, both wound to face up.
  for (const std::uint32_t k : {0U, 2U, 1U, 0U, 3U, 2U}) {
    b.indices.push_back(base + k);
  }

  if (!wood) {
    return;
  }
  struct Side {
    std::int32_t nx, nz;         // neighbour tile
    std::int32_t x0, z0, x1, z1; // edge
  };
  const std::array<Side, 4> sides = {{
      {x, z - 1, x, z, x + 1, z},
      {x + 1, z, x + 1, z, x + 1, z + 1},
      {x, z + 1, x, z + 1, x + 1, z + 1},
      {x - 1, z, x, z, x, z + 1},
  }};
  // Only edges towards water get a railing, so the ends of a bridge stay open where it meets land
  // or another bridge tile.
  for (const Side& s : sides) {
    if (tile_kind(s.nx, s.nz) == TileKind::Water) {
      push_railing(b, s.x0, s.z0, s.x1, s.z1);
    }
  }
}

// Any further components, such as the material, are passed through `extra`.
void spawn_static(engine::Commands& cmd, engine::Assets<engine::Mesh>& meshes, engine::Mesh mesh, auto... extra) {
  cmd.spawn(GameEntity{}, engine::Mesh3d{meshes.add(std::move(mesh))}, engine::Transform{}, std::move(extra)...);
}

} // namespace

// Division rounding down, for a positive d. C++ truncates towards zero, so -1 / 16 gives 0 with
// remainder -1, and this returns -1; -16 divides evenly and also gives -1.
std::int32_t floor_div(std::int32_t v, std::int32_t d) {
  const std::int32_t q = v / d;
  return (v % d != 0 && v < 0) ? q - 1 : q;
}

// Rounding down keeps chunks equally wide on both sides of zero: tile -1 belongs to chunk -1, not
// to chunk 0.
TerrainChunk chunk_of(std::int32_t x, std::int32_t z) {
  return {floor_div(x, kChunkTiles), floor_div(z, kChunkTiles)};
}

// Quarter turns from 0 to 3 that depend only on the tile, so a rebuilt mesh looks the same. Tile
// (1, 1) gives 1 ^ 3 = 2 and tile (2, 1) gives 2 ^ 3 = 1. The pattern repeats every four tiles
// along each axis, and the unsigned casts keep negative tiles well defined.
std::uint32_t tile_turns(std::int32_t x, std::int32_t z) {
  const auto ux = static_cast<std::uint32_t>(x);
  const auto uz = static_cast<std::uint32_t>(z);
  return (ux ^ (3U * uz)) & 3U;
}

namespace {

// Walks the chunk's tiles row by row and hands each member tile of `kind` to `take(x, z)`; false for a chunk far
// outside the island grid, whose tiles would reach past the 32-bit tile range.
template <class Take>
bool walk_members(std::int32_t cx, std::int32_t cz, TileKind kind, const TileXZSet& paved, const Take& take) {
  // In 64 bits, because the product could overflow 32 bits before the range check has refused the
  // chunk.
  const std::int64_t x_first = std::int64_t{cx} * kChunkTiles;
  const std::int64_t z_first = std::int64_t{cz} * kChunkTiles;
  if (x_first < -kMapWidth || x_first > std::int64_t{2} * kMapWidth || z_first < -kMapHeight ||
      z_first > std::int64_t{2} * kMapHeight) {
    return false;
  }
  for (auto z = static_cast<std::int32_t>(z_first); z < z_first + kChunkTiles; ++z) {
    for (auto x = static_cast<std::int32_t>(x_first); x < x_first + kChunkTiles; ++x) {
      // A paved tile counts as Path whatever the map says, so it leaves the mesh of its original
      // kind and joins the path mesh. Testing for an empty set first spares a lookup per tile.
      const bool is_paved = !paved.empty() && paved.contains({x, z});
      const bool member = is_paved ? kind == TileKind::Path : tile_kind(x, z) == kind;
      if (member) {
        take(x, z);
      }
    }
  }
  return true;
}

// Moves the arrays out, so a Buffers can be turned into a mesh only once.
engine::Mesh mesh_of(Buffers& b) {
  engine::Mesh mesh;
  mesh.topology = engine::Topology::Triangles;
  mesh.positions = std::move(b.positions);
  mesh.normals = std::move(b.normals);
  mesh.uvs = std::move(b.uvs);
  mesh.indices = std::move(b.indices);
  return mesh;
}

} // namespace

// Returns nothing both for a chunk outside the allowed range and for one without a tile of this
// kind.
std::optional<engine::Mesh> build_chunk_mesh(std::int32_t cx, std::int32_t cz, TileKind kind, const TileXZSet& paved) {
  Buffers b;
  if (!walk_members(cx, cz, kind, paved, [&](std::int32_t x, std::int32_t z) { push_tile(b, x, z, kind); }) ||
      b.indices.empty()) {
    return std::nullopt;
  }
  return mesh_of(b);
}

// Same tiles as build_chunk_mesh, but one mesh per block that has any, in row order. A refused
// chunk leaves all blocks empty and gives an empty list, so the result of the walk needs no check.
std::vector<engine::Mesh> build_block_meshes(std::int32_t cx, std::int32_t cz, TileKind kind, const TileXZSet& paved) {
  constexpr std::int32_t kBlocks = kChunkTiles / kBlockTiles;
  std::array<Buffers, std::size_t{kBlocks} * kBlocks> blocks;
  walk_members(cx, cz, kind, paved, [&](std::int32_t x, std::int32_t z) {
    // The block's column within the chunk. With chunks of 32 tiles and blocks of 16, for example,
    // tile -5 in chunk -1 lies in block -1, and -1 - (-1 * 2) = 1. This stays in range only while
    // the chunk size is a multiple of the block size.
    const std::int32_t bx = floor_div(x, kBlockTiles) - cx * kBlocks;
    const std::int32_t bz = floor_div(z, kBlockTiles) - cz * kBlocks;
    push_tile(blocks[static_cast<std::size_t>(bz) * kBlocks + static_cast<std::size_t>(bx)], x, z, kind);
  });
  std::vector<engine::Mesh> out;
  for (Buffers& b : blocks) {
    if (!b.indices.empty()) {
      out.push_back(mesh_of(b));
    }
  }
  return out;
}

// Appends a box of 24 vertices and 36 indices. Each face has its own four vertices so that the
// edges stay sharp. The arrays must be equally long on entry, because the index base is taken from
// the positions alone, and min must not exceed max on any axis or faces turn inwards.
void push_cuboid(std::vector<glm::vec3>& positions, std::vector<glm::vec3>& normals, std::vector<glm::vec2>& uvs,
                 std::vector<std::uint32_t>& indices, glm::vec3 min, glm::vec3 max) {
  const float x0 = min.x;
  const float y0 = min.y;
  const float z0 = min.z;
  const float x1 = max.x;
  const float y1 = max.y;
  const float z1 = max.z;
  enum class Axes { XZ, XY, ZY };
  struct Face {
    glm::vec3 normal;
    std::array<glm::vec3, 4> corners;
    Axes axes;
  };
  // The corners of each face run counter-clockwise seen from outside, which the index order below
  // relies on.
  const std::array<Face, 6> faces = {{
      {{0, 1, 0}, {{{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}}, Axes::XZ},
      {{0, -1, 0}, {{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}}, Axes::XZ},
      {{0, 0, 1}, {{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}}, Axes::XY},
      {{0, 0, -1}, {{{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}}, Axes::XY},
      {{1, 0, 0}, {{{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}}, Axes::ZY},
      {{-1, 0, 0}, {{{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}}, Axes::ZY},
  }};
  for (const Face& f : faces) {
    const auto b = static_cast<std::uint32_t>(positions.size());
    for (const glm::vec3& c : f.corners) {
      positions.push_back(c);
      normals.push_back(f.normal);
      // The UVs use the two axes that lie in the face, so the texture is never stretched along the
      // normal.
      switch (f.axes) {
      case Axes::XZ:
        uvs.emplace_back(c.x / kWoodRepeat, c.z / kWoodRepeat);
        break;
      case Axes::XY:
        uvs.emplace_back(c.x / kWoodRepeat, c.y / kWoodRepeat);
        break;
      case Axes::ZY:
        uvs.emplace_back(c.z / kWoodRepeat, c.y / kWoodRepeat);
        break;
      }
    }
    for (const std::uint32_t k : {0U, 1U, 2U, 0U, 2U, 3U}) {
      indices.push_back(b + k);
    }
  }
}

// Centred on the origin: a size of 2 spans -1 to 1.
engine::Mesh box_mesh(glm::vec3 size) {
  engine::Mesh mesh;
  push_cuboid(mesh.positions, mesh.normals, mesh.uvs, mesh.indices, -size * 0.5F, size * 0.5F);
  return mesh;
}

// A single upward quad reaching kSeaMargin beyond the map on all four sides. The UVs are all zero,
// so a texture would show as one constant sample.
engine::Mesh sea_floor_mesh() {
  const float lo = -kSeaMargin;
  const float hi_x = static_cast<float>(kMapWidth) + kSeaMargin;
  const float hi_z = static_cast<float>(kMapHeight) + kSeaMargin;
  engine::Mesh mesh;
  mesh.positions = {{lo, kSeaFloorHeight, lo},
                    {hi_x, kSeaFloorHeight, lo},
                    {hi_x, kSeaFloorHeight, hi_z},
                    {lo, kSeaFloorHeight, hi_z}};
  mesh.normals.assign(4, glm::vec3(0.0F, 1.0F, 0.0F));
  mesh.uvs.assign(4, glm::vec2(0.0F));
  mesh.indices = {0, 2, 1, 0, 3, 2};
  return mesh;
}

// The material is looked up by the numeric value of the tile kind, so `ground` must be in enum
// order. Each mesh entity also carries its chunk as a component.
void spawn_chunk(engine::Commands& cmd, engine::Assets<engine::Mesh>& meshes, TerrainChunk chunk,
                 GroundMaterials ground, const TileXZSet& paved) {
  ENGINE_CHECK(ground.size() == kTileKindCount, "the catalogue holds one ground material per tile kind");
  for (std::size_t k = 0; k < kTileKindCount; ++k) {
    for (engine::Mesh& mesh : build_block_meshes(chunk.cx, chunk.cz, static_cast<TileKind>(k), paved)) {
      spawn_static(cmd, meshes, std::move(mesh), chunk, engine::MeshMaterial3d{ground[k]});
    }
  }
}

void spawn_terrain(engine::Commands& cmd, engine::Assets<engine::Mesh>& meshes, const TerrainMaterials& materials) {
  const TileXZSet unpaved;
  for (std::int32_t cz = 0; cz < kChunkRows; ++cz) {
    for (std::int32_t cx = 0; cx < kChunkColumns; ++cx) {
      spawn_chunk(cmd, meshes, {cx, cz}, materials.ground, unpaved);
    }
  }
  for (engine::Mesh& water : build_water_chunks()) {
    spawn_static(cmd, meshes, std::move(water), WaterSurface{}, engine::NotShadowCaster{}, engine::NotShadowReceiver{},
                 engine::CustomMaterial3d{materials.water});
  }
  // SeaFloor and Visibility must both be on this entity, or the query in cull_sea_floor would not
  // find it.
  spawn_static(cmd, meshes, sea_floor_mesh(), engine::MeshMaterial3d{materials.sea_floor}, sea_floor_for_map(),
               engine::Visibility::Inherited);
}

// Computes the boxes that decide whether the sea floor can be seen. They cover the margin around
// the map, from the floor up to the highest ground on the map's edge.
SeaFloor sea_floor_for_map() {
  float lowest = vertex_height(0, 0);
  float rim = lowest;
  // The bounds are inclusive because a row of n tiles has n + 1 vertices.
  for (std::int32_t z = 0; z <= kMapHeight; ++z) {
    for (std::int32_t x = 0; x <= kMapWidth; ++x) {
      const float h = vertex_height(x, z);
      lowest = std::min(lowest, h);
      if (x == 0 || z == 0 || x == kMapWidth || z == kMapHeight) {
        rim = std::max(rim, h);
      }
    }
  }
  SeaFloor floor;
  // Where the ground reaches down to the floor, the margin alone cannot decide, so the list stays
  // empty and sea_floor_in_view answers true.
  if (lowest <= kSeaFloorHeight) {
    return floor;
  }
  // In pieces a block long: one box per side would meet the frustum's planes one by one far from the view, and
  // the floor would hardly ever be left out.
  const auto strip = [&](glm::ivec2 from, glm::ivec2 to) {
    // Pieces are cut along the longer side; the y of these 2D points is the world z.
    const bool along_x = to.x - from.x > to.y - from.y;
    const std::int32_t length = along_x ? to.x - from.x : to.y - from.y;
    for (std::int32_t a = 0; a < length; a += kBlockTiles) {
      // The last piece may be shorter: a length of 70 in steps of 16 ends with 64 to 70.
      const std::int32_t b = std::min(a + kBlockTiles, length);
      const glm::vec2 lo = along_x ? glm::ivec2(from.x + a, from.y) : glm::ivec2(from.x, from.y + a);
      const glm::vec2 hi = along_x ? glm::ivec2(from.x + b, to.y) : glm::ivec2(to.x, from.y + b);
      floor.margin.push_back({{lo.x, kSeaFloorHeight, lo.y}, {hi.x, rim, hi.y}});
    }
  };
  const auto m = static_cast<std::int32_t>(kSeaMargin);
  // The first two strips include the corners and the other two span only the map's width, so the
  // four meet without overlapping.
  strip({-m, -m}, {0, kMapHeight + m});
  strip({kMapWidth, -m}, {kMapWidth + m, kMapHeight + m});
  strip({0, -m}, {kMapWidth, 0});
  strip({0, kMapHeight}, {kMapWidth, kMapHeight + m});
  return floor;
}

bool sea_floor_in_view(const SeaFloor& floor, const glm::mat4& clip_from_world) {
  if (floor.margin.empty()) {
    return true;
  }
  const engine::Frustum frustum = engine::Frustum::from_matrix(clip_from_world);
  return std::ranges::any_of(floor.margin, [&](const engine::Aabb& box) { return frustum.intersects(box); });
}

namespace {

// Every frame in the game, once the camera has moved.
void cull_sea_floor(engine::Query<const engine::Camera&, const engine::Transform&, engine::With<GameCamera>> cameras,
                    std::optional<engine::Res<engine::PrimaryWindow>> window,
                    engine::Query<const SeaFloor&, engine::Mut<engine::Visibility>> floors) {
  const auto camera = cameras.single();
  // The renderer's frustum: the window's framebuffer and the camera where it stands after this update.
  const glm::vec2 size = window ? glm::vec2((*window)->physical_size) : glm::vec2(0.0F);
  for (auto [floor, vis] : floors) {
    // Stays visible when there is no camera or the framebuffer has no size, as in a minimised
    // window, where no usable frustum exists.
    bool seen = true;
    if (camera && size.x > 0.0F && size.y > 0.0F) {
      const auto& [cam, at] = *camera;
      seen = sea_floor_in_view(floor, engine::clip_from_world(at.to_matrix(), cam.projection, size));
    }
    vis.set_if_neq(seen ? engine::Visibility::Inherited : engine::Visibility::Hidden);
  }
}

} // namespace

// Collects the materials from the loaded assets and hands them to the overload above, which does
// the spawning.
void spawn_terrain(engine::Commands& cmd, engine::Assets<engine::Mesh>& meshes, const WorldAssets& assets) {
  TerrainMaterials materials;
  std::copy(assets.ground_materials.begin(), assets.ground_materials.end(), materials.ground.begin());
  materials.water = assets.water_material;
  materials.sea_floor = assets.sea_floor_material;
  spawn_terrain(cmd, meshes, materials);
}

// Registers the sea floor culling and the other scenery; the tile meshes themselves come from
// spawn_terrain.
void add_terrain(engine::App& app) {
  // After the camera has moved; it has no parent, so its own transform is where it stands.
  app.add_systems(engine::Update,
                  engine::sys<cull_sea_floor>.after(CameraSystems{}).run_if(engine::in_state(AppState::Game)));
  app.add_plugins(CampfirePlugin{});
  add_props(app);
  add_paved_paths(app);
  add_skybox(app);
  add_chest(app);
}

} // namespace velkrin::client
