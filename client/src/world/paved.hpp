// Paving around buildings: every house's footprint and the one-tile ring around it are drawn as path ground (except
// on water). The set is recomputed every frame and only the terrain chunks holding a changed tile are rebuilt.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/gfx/mesh.hpp"
#include "proto/common.hpp"
#include "state.hpp"
#include "world/terrain.hpp"

#include <set>
#include <utility>
#include <vector>

namespace velkrin::client {

struct WorldAssets;

// The paved tiles the current chunk meshes were built with, ordered by x, then z.
struct PavedTiles {
  std::set<TileXZ> tiles;
};

// The union over all houses of the footprint grown by one tile on each side, without water tiles.
std::set<TileXZ> paved_tiles(const std::vector<HouseSnapshot>& houses);

// The chunks holding a tile that is in exactly one of the two sets.
std::set<TileXZ> changed_chunks(const std::set<TileXZ>& now, const std::set<TileXZ>& before);

// One frame of `rebake_house_paths`: when the paved set of `houses` differs from `paved`, the changed chunks'
// entities (from `chunks`) are despawned and spawned again with the new set, and `paved` takes the new set.
// Returns whether anything changed.
bool rebake_paths(engine::Commands& cmd, const std::vector<HouseSnapshot>& houses,
                  const std::vector<std::pair<engine::Entity, TerrainChunk>>& chunks, GroundMaterials ground,
                  engine::Assets<engine::Mesh>& meshes, std::set<TileXZ>& paved);

// Kept by rebake_house_paths: its last run found the paving up to date. Until the world or the paved set changes,
// the paving stays so.
struct PavedInputs {
  bool settled = false;
};

// Every frame in the game: paves the houses of the last snapshot, rebuilding only the chunks whose paving changed.
void rebake_house_paths(engine::Commands cmd, engine::ResMut<PavedTiles> paved, engine::Res<WorldState> world,
                        engine::Res<WorldAssets> assets, engine::Query<engine::Entity, const TerrainChunk&> chunks,
                        engine::ResMut<engine::Assets<engine::Mesh>> meshes, engine::Local<PavedInputs> seen);

// Exit hook of the game: the next visit's chunks are built unpaved, so the set starts empty again (marked changed).
void clear_paved_tiles(engine::ResMut<PavedTiles> paved);

// Creates PavedTiles (when absent), registers rebake_house_paths for the game state and clear_paved_tiles on
// leaving it.
void add_paved_paths(engine::App& app);

} // namespace velkrin::client
