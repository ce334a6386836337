// Trees and boulders of the island map merged into static meshes: per 32 x 32-tile region one mesh per material of the
// prop models, in world coordinates. Gathered-out nodes and the tiles on and around houses are left out; when either
// set changes, only the regions holding a changed tile are baked again.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/gltf/document.hpp"
#include "proto/common.hpp"
#include "state.hpp"
#include "world/terrain.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace velkrin::client {

struct WorldAssets;

inline constexpr std::int32_t kRegionTiles = 32;
inline constexpr std::int32_t kRegionColumns = 10; // along x
inline constexpr std::int32_t kRegionRows = 18;    // along z

// One region's merged props of one material.
struct MergedProps {
  std::int32_t rx = 0;
  std::int32_t rz = 0;
  bool operator==(const MergedProps&) const = default;
};

// The glTF material a primitive uses (its asset id), or none when it has no material.
using PropMaterialKey = std::optional<engine::AssetId>;

// What one material gathers within one region, in world coordinates.
struct MeshParts {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<std::uint32_t> indices;

  // Appends one primitive placed by `g`, its normals turned by `n`.
  void push(const engine::Mesh& mesh, const glm::mat4& g, const glm::mat3& n);
};

using RegionParts = std::map<PropMaterialKey, MeshParts>;

struct PropBake {
  std::map<PropMaterialKey, engine::Handle<engine::StandardMaterial>> materials; // converted once per process
  std::set<TileXZ> depleted;                                                     // what the current bake left out
  std::set<TileXZ> houses;
  bool baked = false; // a complete bake of every region has been made
  // Merged prop entities the current bake spawned; with none there is nothing a torn-down scene could have lost.
  std::size_t spawned = 0;
};

// The region holding tile (x, z), rounding toward minus infinity.
MergedProps region_of(std::int32_t x, std::int32_t z);

// Where the prop of tile (x, z) stands: turned about +y by `tile_turns` quarter turns (a positive turn carries +x to
// -z), then moved to the ground at the tile's centre.
glm::mat4 prop_transform(std::int32_t x, std::int32_t z);

// Every house's footprint with the one-tile ring around it.
std::set<TileXZ> house_tiles(const std::vector<HouseSnapshot>& houses);

// Fills `out` with region (rx, rz) of the two documents' props; false when an asset it needed is not there yet.
bool bake_region(std::int32_t rx, std::int32_t rz, const engine::GltfDocument& tree, const engine::GltfDocument& rock,
                 const engine::Assets<engine::Mesh>& meshes, const std::set<TileXZ>& depleted,
                 const std::set<TileXZ>& houses, RegionParts& out);

// Turns one region's parts into merged prop entities (one per material key with indices), converting materials
// into the bake's cache on first use. Returns how many entities it spawned.
std::size_t spawn_region_parts(engine::Commands& cmd, std::int32_t rx, std::int32_t rz, RegionParts&& parts,
                               PropBake& bake, engine::Assets<engine::StandardMaterial>& materials,
                               engine::Assets<engine::Mesh>& meshes);

// One frame of `merge_props` once both prop documents have loaded: a full bake, or the dirty regions again.
// `existing` lists the merged prop entities with their regions. Returns whether it changed anything.
bool update_props(engine::Commands& cmd, const engine::GltfDocument& tree, const engine::GltfDocument& rock,
                  const std::set<TileXZ>& depleted, const std::vector<HouseSnapshot>& houses,
                  const std::vector<std::pair<engine::Entity, MergedProps>>& existing, PropBake& bake,
                  engine::Assets<engine::StandardMaterial>& materials, engine::Assets<engine::Mesh>& meshes);

// Kept by merge_props: whether its last run found the bake up to date, and the layout of the merged prop entities
// then. While that holds and neither the depleted tiles, the world nor the bake changed, the run has nothing to do.
using MergedRegions = engine::Query<engine::Entity, const MergedProps&>;
struct PropInputs {
  engine::LayoutWatch<MergedRegions> merged_layout;
  bool settled = false;
};

// Every frame in the game: waits for both prop models, then bakes all regions once and afterwards only the regions
// whose depleted or house tiles changed.
void merge_props(engine::Commands cmd, engine::Res<DepletedNodes> depleted, engine::Res<WorldState> world,
                 engine::Res<WorldAssets> assets, engine::Res<engine::Assets<engine::GltfDocument>> documents,
                 engine::ResMut<PropBake> bake, engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                 engine::ResMut<engine::Assets<engine::Mesh>> meshes, MergedRegions merged,
                 engine::Local<PropInputs> seen);

// Creates PropBake (when absent) and registers merge_props for the game state.
void add_props(engine::App& app);

} // namespace velkrin::client
