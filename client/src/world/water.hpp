// The sea and lakes: one flat translucent surface at height 0 over every part of the map at or near sea level. Its
// material (WaterMaterial) is made once by the world's asset catalogue.
#pragma once

#include "engine/gfx/mesh.hpp"

#include <vector>

namespace velkrin::client {

// Marks the water surface entity.
struct WaterSurface {};

// Cells of 2 x 2 units over x -12..332 and z -12..588; a cell is wet when one of its nine map vertices lies below
// 0.02. One quad per wet cell at height 0, the texture repeating every 7 units.
engine::Mesh build_water_mesh();

// The same quads cut along the terrain's chunk grid (64 x 64 tiles), one mesh per block that holds any, each in
// the order of the whole mesh: drawn as one entity each, the blocks out of sight are culled and their vertices never
// shaded. The surface's margin beyond the island falls into the blocks before and after the grid.
std::vector<engine::Mesh> build_water_chunks();

} // namespace velkrin::client
