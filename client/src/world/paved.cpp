/*
 * Turns the houses of the latest snapshot into path ground by comparing the paving they call for
 * with the paving the terrain was last built with. The per-frame system gathers the chunk entities
 * and hands them to rebake_paths, which works out the new set, respawns the chunks that differ and
 * stores the set for the next comparison. PavedTiles must therefore match what the spawned chunks
 * show, and is emptied when the game state is left.
 */
#include "world/paved.hpp"

#include "map/island.hpp"
#include "map/placement.hpp"
#include "world/assets.hpp"

#include <algorithm>
#include <iterator>

namespace velkrin::client {

// Neighbouring houses may share ring tiles; the set keeps each once, so removing one house leaves
// a tile paved while another still covers it.
std::set<TileXZ> paved_tiles(const std::vector<HouseSnapshot>& houses) {
  std::set<TileXZ> out;
  for (const HouseSnapshot& h : houses) {
    const Footprint f = house_footprint_for(h);
    for (const std::vector<velkrin::Tile>& tiles : {house_ring(f), house_footprint(f)}) {
      for (const velkrin::Tile& t : tiles) {
        if (tile_kind(t.tx, t.ty) != TileKind::Water) {
          out.emplace(t.tx, t.ty);
        }
      }
    }
  }
  return out;
}

std::set<TileXZ> changed_chunks(const std::set<TileXZ>& now, const std::set<TileXZ>& before) {
  std::vector<TileXZ> changed;
  // Needs both inputs sorted by the same order, which the sets give. With now {(1,1),(2,1)} and
  // before {(2,1),(3,1)} it yields (1,1) and (3,1).
  std::set_symmetric_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(changed));
  std::set<TileXZ> chunks;
  for (const TileXZ& t : changed) {
    const TerrainChunk c = chunk_of(t.first, t.second);
    chunks.emplace(c.cx, c.cz);
  }
  return chunks;
}

bool rebake_paths(engine::Commands& cmd, const std::vector<HouseSnapshot>& houses,
                  const std::vector<std::pair<engine::Entity, TerrainChunk>>& chunks, GroundMaterials ground,
                  engine::Assets<engine::Mesh>& meshes, std::set<TileXZ>& paved) {
  std::set<TileXZ> now = paved_tiles(houses);
  if (now == paved) {
    return false;
  }
  const TileXZSet hashed(now.begin(), now.end());
  for (const auto& [cx, cz] : changed_chunks(now, paved)) {
    const TerrainChunk chunk{cx, cz};
    for (const auto& [entity, c] : chunks) {
      if (c == chunk) {
        cmd.entity(entity).despawn();
      }
    }
    spawn_chunk(cmd, meshes, chunk, ground, hashed);
  }
  // Replaced only after the loop, since changed_chunks needs the old set to find what differs.
  paved = std::move(now);
  return true;
}

void rebake_house_paths(engine::Commands cmd, engine::ResMut<PavedTiles> paved, engine::Res<WorldState> world,
                        engine::Res<WorldAssets> assets, engine::Query<engine::Entity, const TerrainChunk&> chunks,
                        engine::ResMut<engine::Assets<engine::Mesh>> meshes, engine::Local<PavedInputs> seen) {
  // Working the paved set out of the houses to compare it was the whole cost of a steady frame.
  if (seen->settled && !world.is_changed() && !paved.is_changed()) {
    return;
  }
  std::vector<std::pair<engine::Entity, TerrainChunk>> list;
  for (auto [entity, chunk] : chunks) {
    list.emplace_back(entity, chunk);
  }
  // An unchanged set leaves PavedTiles unmarked.
  const bool changed = rebake_paths(cmd, world->snapshot.houses, list, assets->ground_materials,
                                    meshes.bypass_change_detection(), paved.bypass_change_detection().tiles);
  if (changed) {
    paved.set_changed();
    meshes.set_changed();
  }
  // A run that rebuilt something is followed by one more full comparison; only a run that finds no
  // difference lets later frames return early.
  seen->settled = !changed;
}

void clear_paved_tiles(engine::ResMut<PavedTiles> paved) {
  paved->tiles.clear();
}

void add_paved_paths(engine::App& app) {
  app.init_resource<PavedTiles>();
  app.add_systems(engine::OnExit{AppState::Game}, engine::sys<clear_paved_tiles>);
  app.add_systems(engine::Update,
                  engine::sys<rebake_house_paths>.run_if(engine::in_state(AppState::Game)).in_set(NetSets::Readers));
}

} // namespace velkrin::client
