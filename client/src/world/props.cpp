/*
 * Bakes the island's trees and rocks into one mesh per region and material, so a region's props
 * become a few entities instead of one per tile. Each frame merge_props gathers the loaded models,
 * the left-out tiles and the live merged entities and hands them to update_props, which does
 * nothing, re-bakes the changed regions or bakes them all. Baking has two stages: bake_region
 * fills CPU-side RegionParts through push_model and MeshParts::push, then spawn_region_parts moves
 * them into assets and entities. PropBake carries the state between frames: the tile sets the last
 * bake used, its entity count and the material cache.
 */
#include "world/props.hpp"

#include "engine/render/components.hpp"
#include "engine/transform/transform.hpp"
#include "map/island.hpp"
#include "map/placement.hpp"
#include "world/assets.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace velkrin::client {
namespace {

// Quarter turns about +y as exact matrices (no rounding noise in the baked positions).
glm::mat4 quarter_turns(std::uint32_t r) {
  // Columns are the images of +x and +z: a positive turn takes +x to -z and +z to +x.
  static const std::array<std::pair<glm::vec3, glm::vec3>, 4> kAxes = {{
      {{1, 0, 0}, {0, 0, 1}},
      {{0, 0, -1}, {1, 0, 0}},
      {{-1, 0, 0}, {0, 0, -1}},
      {{0, 0, 1}, {-1, 0, 0}},
  }};
  // The mask wraps any turn count into the table, so r = 5 acts as one turn: +x goes to (0, 0, -1)
  // and +z to (1, 0, 0).
  const auto& [x_axis, z_axis] = kAxes[r & 3U];
  glm::mat4 m(1.0F);
  // Only the x and z columns are replaced; y stays up and the translation stays zero until
  // prop_transform fills it in.
  m[0] = glm::vec4(x_axis, 0.0F);
  m[2] = glm::vec4(z_axis, 0.0F);
  return m;
}

// Walks one placed prop model into the region parts; false when a mesh it needs is missing.
bool push_model(const engine::GltfDocument& doc, const glm::mat4& placement, const engine::Assets<engine::Mesh>& meshes,
                RegionParts& out) {
  bool complete = true;
  // Depth-first walk with an explicit stack. Each entry pairs a node index with its parent's world
  // matrix, so the placement reaches every descendant without recursion.
  std::vector<std::pair<int, glm::mat4>> stack;
  for (const int root : doc.root_nodes()) {
    stack.emplace_back(root, placement);
  }
  while (!stack.empty()) {
    const auto [index, parent] = stack.back();
    stack.pop_back();
    if (index < 0 || static_cast<std::size_t>(index) >= doc.nodes.size()) {
      // A bad index spoils the result but not the walk: the remaining nodes are still gathered,
      // which a partial re-bake relies on.
      complete = false;
      continue;
    }
    const engine::GltfNode& node = doc.nodes[static_cast<std::size_t>(index)];
    const glm::mat4 g = parent * node.local.to_matrix();
    // The inverse transpose keeps normals perpendicular to their surface under non-uniform scale.
    // A matrix that cannot be inverted yields non-finite values, which MeshParts::push replaces
    // with straight up.
    const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(g)));
    if (node.mesh >= 0) {
      if (static_cast<std::size_t>(node.mesh) >= doc.meshes.size()) {
        complete = false;
        continue;
      }
      for (const engine::GltfPrimitive& prim : doc.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
        // Stays empty for a primitive with no material or an index outside the list, so all of
        // those share one mesh in the region.
        PropMaterialKey key;
        if (prim.material >= 0 && static_cast<std::size_t>(prim.material) < doc.materials.size()) {
          key = doc.materials[static_cast<std::size_t>(prim.material)].id();
        }
        // The entry is made before the mesh lookup, so a missing mesh can leave empty parts
        // behind; spawn_region_parts skips those.
        MeshParts& parts = out[key];
        const engine::Mesh* mesh = meshes.get(prim.mesh);
        if (mesh == nullptr) {
          complete = false;
          continue;
        }
        parts.push(*mesh, g, n);
      }
    }
    for (const int child : node.children) {
      stack.emplace_back(child, g);
    }
  }
  return complete;
}

// Tiles in exactly one of the two sets, as the regions that hold them.
void add_changed_regions(const std::set<TileXZ>& a, const std::set<TileXZ>& b, std::set<TileXZ>& regions) {
  std::vector<TileXZ> changed;
  // Both inputs must be sorted, which std::set guarantees. With {(1,1), (40,1)} against {(1,1)}
  // only (40,1) comes out, and that marks region (1, 0).
  std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(changed));
  for (const TileXZ& t : changed) {
    const MergedProps r = region_of(t.first, t.second);
    regions.emplace(r.rx, r.rz);
  }
}

} // namespace

// Appends so that every vertex ends up with exactly one normal and one uv. The arrays must stay
// equally long, because all primitives of a material share them and a gap would shift the
// attributes of everything appended later.
void MeshParts::push(const engine::Mesh& mesh, const glm::mat4& g, const glm::mat3& n) {
  if (mesh.positions.empty()) {
    return;
  }
  // Taken before anything is appended, as the primitive's own indices count from zero. With 4
  // vertices already present, its index 2 becomes 6.
  const auto b = static_cast<std::uint32_t>(positions.size());
  const std::size_t count = mesh.positions.size();
  for (const glm::vec3& p : mesh.positions) {
    positions.emplace_back(g * glm::vec4(p, 1.0F));
  }
  if (mesh.normals.size() == count) {
    for (const glm::vec3& v : mesh.normals) {
      const glm::vec3 t = n * v;
      const float len = glm::length(t);
      // A zero or non-finite length cannot be normalised, so such a normal points up instead of
      // putting NaN into the mesh.
      normals.push_back(std::isfinite(len) && len > 0.0F ? t / len : glm::vec3(0.0F, 1.0F, 0.0F));
    }
  } else {
    normals.insert(normals.end(), count, glm::vec3(0.0F, 1.0F, 0.0F));
  }
  if (mesh.uvs.size() == count) {
    uvs.insert(uvs.end(), mesh.uvs.begin(), mesh.uvs.end());
  } else {
    uvs.insert(uvs.end(), count, glm::vec2(0.0F));
  }
  if (!mesh.indices.empty()) {
    for (const std::uint32_t i : mesh.indices) {
      indices.push_back(b + i);
    }
  } else {
    // A mesh without indices uses its vertices in order, so it gets sequential ones: 3 vertices
    // after 4 existing ones give 4, 5, 6.
    for (std::size_t i = 0; i < count; ++i) {
      indices.push_back(b + static_cast<std::uint32_t>(i));
    }
  }
}

// Tiles 0 to 31 fall in region 0 and tile 32 in region 1, while tile -1 falls in region -1 and not
// in 0.
MergedProps region_of(std::int32_t x, std::int32_t z) {
  return {floor_div(x, kRegionTiles), floor_div(z, kRegionTiles)};
}

glm::mat4 prop_transform(std::int32_t x, std::int32_t z) {
  const float cx = static_cast<float>(x) + 0.5F;
  const float cz = static_cast<float>(z) + 0.5F;
  glm::mat4 p = quarter_turns(tile_turns(x, z));
  // Overwrites only the translation column, leaving the turn intact. Tile (3, 7) puts its prop at
  // x 3.5, z 7.5, with the height sampled at that same point.
  p[3] = glm::vec4(cx, ground_height(cx, cz), cz, 1.0F);
  return p;
}

std::set<TileXZ> house_tiles(const std::vector<HouseSnapshot>& houses) {
  std::set<TileXZ> out;
  for (const HouseSnapshot& h : houses) {
    const Footprint f = house_footprint_for(h);
    for (const std::vector<velkrin::Tile>& tiles : {house_ring(f), house_footprint(f)}) {
      for (const velkrin::Tile& t : tiles) {
        // The map's ty is the world's z here. The set absorbs tiles shared by the rings of
        // neighbouring houses.
        out.emplace(t.tx, t.ty);
      }
    }
  }
  return out;
}

bool bake_region(std::int32_t rx, std::int32_t rz, const engine::GltfDocument& tree, const engine::GltfDocument& rock,
                 const engine::Assets<engine::Mesh>& meshes, const std::set<TileXZ>& depleted,
                 const std::set<TileXZ>& houses, RegionParts& out) {
  bool complete = true;
  // Clamped to the island: a region beyond it holds no tiles, whatever its number.
  const std::int64_t z0 = std::max<std::int64_t>(std::int64_t{rz} * kRegionTiles, 0);
  // Widened before multiplying, so a very large region number cannot overflow 32 bits.
  const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{rx} * kRegionTiles, 0);
  const std::int64_t z1 = std::min<std::int64_t>(std::int64_t{rz} * kRegionTiles + kRegionTiles, kMapHeight);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rx} * kRegionTiles + kRegionTiles, kMapWidth);
  for (std::int64_t z = z0; z < z1; ++z) {
    for (std::int64_t x = x0; x < x1; ++x) {
      const auto tx = static_cast<std::int32_t>(x);
      const auto tz = static_cast<std::int32_t>(z);
      const std::optional<PropKind> kind = prop_at(tx, tz);
      if (!kind || depleted.contains({tx, tz}) || houses.contains({tx, tz})) {
        continue;
      }
      const engine::GltfDocument& doc = *kind == PropKind::Tree ? tree : rock;
      // push_model stands on the left of && so that it runs even after an earlier failure;
      // swapped, one missing mesh would drop every later prop of the region.
      complete = push_model(doc, prop_transform(tx, tz), meshes, out) && complete;
    }
  }
  return complete;
}

// Consumes the parts: their arrays are moved into the new meshes, so the caller must not use them
// afterwards.
std::size_t spawn_region_parts(engine::Commands& cmd, std::int32_t rx, std::int32_t rz, RegionParts&& parts,
                               PropBake& bake, engine::Assets<engine::StandardMaterial>& materials,
                               engine::Assets<engine::Mesh>& meshes) {
  std::size_t spawned = 0;
  for (auto& [key, p] : parts) {
    if (p.indices.empty()) {
      continue;
    }
    // The cache lets all regions share one material handle per key, across re-bakes too, instead
    // of adding a copy for every region.
    auto cached = bake.materials.find(key);
    if (cached == bake.materials.end()) {
      const engine::StandardMaterial* source = key ? materials.get(*key) : nullptr;
      engine::StandardMaterial converted = source != nullptr ? *source : engine::StandardMaterial{};
      cached = bake.materials.emplace(key, materials.add(std::move(converted))).first;
    }
    engine::Mesh mesh;
    mesh.topology = engine::Topology::Triangles;
    mesh.positions = std::move(p.positions);
    mesh.normals = std::move(p.normals);
    mesh.uvs = std::move(p.uvs);
    mesh.indices = std::move(p.indices);
    // The transform stays identity because the positions are already in world coordinates.
    cmd.spawn(GameEntity{}, MergedProps{rx, rz}, engine::Mesh3d{meshes.add(std::move(mesh))},
              engine::MeshMaterial3d{cached->second}, engine::Transform{});
    ++spawned;
  }
  return spawned;
}

bool update_props(engine::Commands& cmd, const engine::GltfDocument& tree, const engine::GltfDocument& rock,
                  const std::set<TileXZ>& depleted, const std::vector<HouseSnapshot>& houses,
                  const std::vector<std::pair<engine::Entity, MergedProps>>& existing, PropBake& bake,
                  engine::Assets<engine::StandardMaterial>& materials, engine::Assets<engine::Mesh>& meshes) {
  std::set<TileXZ> house_set = house_tiles(houses);
  // No entity while the bake spawned some means the scene was torn down: bake everything again. A bake that
  // spawned nothing stays valid, or it would run again every frame.
  if (bake.baked && (!existing.empty() || bake.spawned == 0)) {
    if (depleted == bake.depleted && house_set == bake.houses) {
      return false;
    }
    // A set, so a region with several changed tiles, or with both a depleted and a house change,
    // is baked just once.
    std::set<TileXZ> dirty;
    add_changed_regions(depleted, bake.depleted, dirty);
    add_changed_regions(house_set, bake.houses, dirty);
    // Tracks the entity count through the despawns and spawns below. With 5 entities, a dirty
    // region that loses 2 and gains 1 leaves 4. The count must stay right, since zero tells the
    // next run that an empty scene is expected.
    std::size_t live = existing.size();
    for (const auto& [rx, rz] : dirty) {
      for (const auto& [entity, region] : existing) {
        if (region == MergedProps{rx, rz}) {
          cmd.entity(entity).despawn();
          --live;
        }
      }
      RegionParts parts;
      // An incomplete re-bake keeps what it could; the region is baked again when it next changes.
      (void)bake_region(rx, rz, tree, rock, meshes, depleted, house_set, parts);
      live += spawn_region_parts(cmd, rx, rz, std::move(parts), bake, materials, meshes);
    }
    bake.spawned = live;
    bake.depleted = depleted;
    bake.houses = std::move(house_set);
    return true;
  }

  // All regions are gathered before the first spawn, so an incomplete bake leaves no half-filled
  // scene and no record in the bake.
  std::vector<RegionParts> all(static_cast<std::size_t>(kRegionColumns * kRegionRows));
  const auto slot = [](std::int32_t rx, std::int32_t rz) {
    // Row by row along x: region (3, 2) lands in slot 2 * 10 + 3 = 23.
    return static_cast<std::size_t>(rz) * static_cast<std::size_t>(kRegionColumns) + static_cast<std::size_t>(rx);
  };
  bool complete = true;
  for (std::int32_t rz = 0; rz < kRegionRows; ++rz) {
    for (std::int32_t rx = 0; rx < kRegionColumns; ++rx) {
      RegionParts& parts = all[slot(rx, rz)];
      complete = bake_region(rx, rz, tree, rock, meshes, depleted, house_set, parts) && complete;
    }
  }
  if (!complete) {
    return false; // tried again next frame
  }
  std::size_t spawned = 0;
  for (std::int32_t rz = 0; rz < kRegionRows; ++rz) {
    for (std::int32_t rx = 0; rx < kRegionColumns; ++rx) {
      spawned += spawn_region_parts(cmd, rx, rz, std::move(all[slot(rx, rz)]), bake, materials, meshes);
    }
  }
  // Recorded only once everything is spawned. The sets must be the ones just baked, as later runs
  // find dirty regions by comparing against them.
  bake.baked = true;
  bake.spawned = spawned;
  bake.depleted = depleted;
  bake.houses = std::move(house_set);
  return true;
}

void merge_props(engine::Commands cmd, engine::Res<DepletedNodes> depleted, engine::Res<WorldState> world,
                 engine::Res<WorldAssets> assets, engine::Res<engine::Assets<engine::GltfDocument>> documents,
                 engine::ResMut<PropBake> bake, engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                 engine::ResMut<engine::Assets<engine::Mesh>> meshes, MergedRegions merged,
                 engine::Local<PropInputs> seen) {
  const engine::GltfDocument* tree = documents->get(assets->tree_gltf);
  const engine::GltfDocument* rock = documents->get(assets->rock_gltf);
  // Both models are needed, since one region mixes trees and rocks; until then nothing is baked or
  // recorded.
  if (tree == nullptr || rock == nullptr) {
    return;
  }
  // Building the house set to compare it cost more than anything else in a steady frame.
  const bool regions_moved = seen->merged_layout.moved(merged).any();
  if (seen->settled && !regions_moved && !depleted.is_changed() && !world.is_changed() && !bake.is_changed()) {
    return;
  }
  std::vector<std::pair<engine::Entity, MergedProps>> existing;
  for (auto [entity, region] : merged) {
    existing.emplace_back(entity, region);
  }
  // Written without notice and marked only when a bake happened: most frames change nothing.
  const bool changed =
      update_props(cmd, *tree, *rock, depleted->tiles, world->snapshot.houses, existing, bake.bypass_change_detection(),
                   materials.bypass_change_detection(), meshes.bypass_change_detection());
  if (changed) {
    bake.set_changed();
    materials.set_changed();
    meshes.set_changed();
  }
  seen->settled = !changed;
}

void add_props(engine::App& app) {
  // PropBake is not reset on leaving the game state, so update_props has to notice by itself when
  // the entities of an earlier scene are gone.
  app.init_resource<PropBake>();
  app.add_systems(engine::Update,
                  engine::sys<merge_props>.run_if(engine::in_state(AppState::Game)).in_set(NetSets::Readers));
}

} // namespace velkrin::client
