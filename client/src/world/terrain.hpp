// The island's ground: chunk meshes built from the shared island map (one mesh per ground kind and chunk, with bridge
// posts and rails on wood beside water), the sea floor, and the terrain spawn of the game scene.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/render/custom_material.hpp"
#include "map/island.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velkrin::client {

struct WorldAssets;

inline constexpr std::int32_t kChunkTiles = 64;
// A chunk's meshes are drawn in blocks of this many tiles a side, so that the blocks out of sight are culled (and
// those a point light does not reach are drawn without it).
inline constexpr std::int32_t kBlockTiles = 16;
inline constexpr std::int32_t kChunkColumns = 5; // along x
inline constexpr std::int32_t kChunkRows = 9;    // along z
inline constexpr float kSeaFloorHeight = -0.85F;
// The sea floor and the water reach this far beyond the island on every side.
inline constexpr float kSeaMargin = 12.0F;

// One chunk of 64 x 64 tiles; every ground-kind mesh of the chunk carries the same value.
struct TerrainChunk {
  std::int32_t cx = 0;
  std::int32_t cz = 0;
  bool operator==(const TerrainChunk&) const = default;
};

// A tile (x, z) as the paved set and the chunk code key it.
using TileXZ = std::pair<std::int32_t, std::int32_t>;
struct TileXZHash {
  std::size_t operator()(const TileXZ& t) const noexcept {
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.first)) << 32U) |
                                      static_cast<std::uint32_t>(t.second));
  }
};
using TileXZSet = std::unordered_set<TileXZ, TileXZHash>;

// v / d rounded toward minus infinity (d > 0): the block of a tile, also for tiles before the island.
std::int32_t floor_div(std::int32_t v, std::int32_t d);

// The chunk that holds tile (x, z), rounding toward minus infinity.
TerrainChunk chunk_of(std::int32_t x, std::int32_t z);

// Quarter turns of a tile's ground texture (and of the prop on it): (x XOR 3z) AND 3 on 32-bit integers.
std::uint32_t tile_turns(std::int32_t x, std::int32_t z);

// The mesh of one chunk for one ground kind, or none when no tile of the chunk belongs to it. A tile of the paved
// set belongs to the path mesh only, whatever its own kind.
std::optional<engine::Mesh> build_chunk_mesh(std::int32_t cx, std::int32_t cz, TileKind kind, const TileXZSet& paved);

// The same tiles cut into the chunk's blocks of kBlockTiles a side: one mesh per block that holds a member tile, in
// block rows, each with its tiles (and their posts and rails) in the order build_chunk_mesh walks them.
std::vector<engine::Mesh> build_block_meshes(std::int32_t cx, std::int32_t cz, TileKind kind, const TileXZSet& paved);

// Appends an axis-aligned box between the corners to the growing buffers; coordinates on each face's texture axes
// are divided by 3, as on the wood deck.
void push_cuboid(std::vector<glm::vec3>& positions, std::vector<glm::vec3>& normals, std::vector<glm::vec2>& uvs,
                 std::vector<std::uint32_t>& indices, glm::vec3 min, glm::vec3 max);

// A box of the given edge lengths centred on the origin, built with `push_cuboid`.
engine::Mesh box_mesh(glm::vec3 size);

// The flat quad under everything at kSeaFloorHeight.
engine::Mesh sea_floor_mesh();

// On the sea floor's entity. The floor faces up and is drawn one-sided, so only a sight line going down meets it.
// Where every ground corner lies above the floor, such a line reaches the floor inside the island's grid only after
// crossing the ground, or by entering the grid from the side between the floor and the highest corner of the grid's
// rim: through the margin beyond the grid. While the camera sees none of that margin, the floor is not drawn.
struct SeaFloor {
  std::vector<engine::Aabb> margin; // the margin in boxes; empty where the ground does not hide the floor
};

// SeaFloor for the map as it is.
SeaFloor sea_floor_for_map();

// Whether a camera seeing what `clip_from_world` holds may see the floor.
bool sea_floor_in_view(const SeaFloor& floor, const glm::mat4& clip_from_world);

// One material per ground kind, indexed by the kind's value.
using GroundMaterials = std::span<const engine::Handle<engine::StandardMaterial>>;

// What the terrain is drawn with: a material per ground kind, the water and the sea floor.
struct TerrainMaterials {
  std::array<engine::Handle<engine::StandardMaterial>, kTileKindCount> ground;
  engine::Handle<engine::CustomMaterial> water;
  engine::Handle<engine::StandardMaterial> sea_floor;
};

// Spawns the mesh entities of one chunk (one per block and ground kind that has tiles there) with `TerrainChunk`.
void spawn_chunk(engine::Commands& cmd, engine::Assets<engine::Mesh>& meshes, TerrainChunk chunk,
                 GroundMaterials ground, const TileXZSet& paved);

// The game scene's ground: every chunk unpaved, the water surface and the sea floor.
void spawn_terrain(engine::Commands& cmd, engine::Assets<engine::Mesh>& meshes, const TerrainMaterials& materials);
void spawn_terrain(engine::Commands& cmd, engine::Assets<engine::Mesh>& meshes, const WorldAssets& assets);

// The world scene's static parts: the campfire plugin, merged props, paved paths, the skybox and the shared chest,
// with their resources (each created only when absent) and systems.
void add_terrain(engine::App& app);

} // namespace velkrin::client
