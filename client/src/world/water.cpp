/*
 * Builds the flat water surface from the map's vertex heights. One walk over a fixed grid finds
 * the wet cells, and both builders feed on it: the first appends every quad to a single mesh, the
 * second sorts the same quads into one mesh per terrain chunk.
 */
#include "world/water.hpp"

#include "map/island.hpp"
#include "world/terrain.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <utility>

namespace velkrin::client {
namespace {

constexpr int kCell = 2;
constexpr int kFirstOrigin = -12;
constexpr int kRows = 300;    // z = -12, -10, ..., 586
constexpr int kColumns = 172; // x = -12, -10, ..., 330
constexpr float kWetBelow = 0.02F;
constexpr float kTextureRepeat = 7.0F;

bool cell_is_wet(int x, int z) {
  // Both bounds are inclusive: the cell at (4, 6) reads x 4 to 6 and z 6 to 8, so neighbouring
  // cells share their edge vertices.
  for (int j = 0; j <= kCell; ++j) {
    for (int i = 0; i <= kCell; ++i) {
      if (vertex_height(x + i, z + j) < kWetBelow) {
        return true;
      }
    }
  }
  return false;
}

void add_cell(engine::Mesh& mesh, int x, int z) {
  // Taken before the corners are appended, as the indices below count from the quad's first
  // vertex.
  const auto b = static_cast<std::uint32_t>(mesh.positions.size());
  const auto fx = static_cast<float>(x);
  const auto fz = static_cast<float>(z);
  const auto c = static_cast<float>(kCell);
  for (const glm::vec2 corner :
       {glm::vec2(fx, fz), glm::vec2(fx + c, fz), glm::vec2(fx + c, fz + c), glm::vec2(fx, fz + c)}) {
    mesh.positions.emplace_back(corner.x, 0.0F, corner.y);
    mesh.normals.emplace_back(0.0F, 1.0F, 0.0F);
    // Derived from map coordinates, so the texture runs on without a seam from cell to cell and
    // from block to block.
    mesh.uvs.push_back(corner / kTextureRepeat);
  }
  // This order winds both triangles to face up: for 0, 2, 1 the edges (2, 0, 2) and (2, 0, 0)
  // cross to (0, 4, 0).
  for (const std::uint32_t k : {0U, 2U, 1U, 0U, 3U, 2U}) {
    mesh.indices.push_back(b + k);
  }
}

// Calls f(x, z) for the origin of every wet cell, in the surface's order.
template <class F> void for_each_wet_cell(const F& f) {
  for (int row = 0; row < kRows; ++row) {
    const int z = kFirstOrigin + kCell * row;
    for (int col = 0; col < kColumns; ++col) {
      const int x = kFirstOrigin + kCell * col;
      if (cell_is_wet(x, z)) {
        f(x, z);
      }
    }
  }
}

} // namespace

engine::Mesh build_water_mesh() {
  engine::Mesh mesh;
  for_each_wet_cell([&](int x, int z) { add_cell(mesh, x, z); });
  return mesh;
}

std::vector<engine::Mesh> build_water_chunks() {
  // Cells start on even coordinates and the blocks on multiples of 64, so a cell never straddles two blocks.
  std::map<std::pair<std::int32_t, std::int32_t>, engine::Mesh> blocks;
  for_each_wet_cell([&](int x, int z) {
    const TerrainChunk c = chunk_of(x, z);
    // The key has cz first, so the map yields blocks row by row along z. The entry is created by a
    // block's first wet cell, so dry blocks get no mesh; cell (-12, 70) lands under {1, -1}.
    add_cell(blocks[{c.cz, c.cx}], x, z);
  });
  std::vector<engine::Mesh> out;
  out.reserve(blocks.size());
  for (auto& [key, mesh] : blocks) {
    out.push_back(std::move(mesh));
  }
  return out;
}

} // namespace velkrin::client
