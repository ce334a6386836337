// The sea and lakes: one flat translucent surface at height 0 over every part of the map at or near sea level. Its
// material (WaterMaterial) is made once by the world's asset catalogue.
#pragma once

#include "engine/gfx/mesh.hpp"

namespace velkrin::client {

// Marks the water surface entity.
struct WaterSurface {};

// Cells of 2 x 2 units over x -12..332 and z -12..588; a cell is wet when one of its nine map vertices lies below
// 0.02. One quad per wet cell at height 0, the texture repeating every 7 units.
engine::Mesh build_water_mesh();

} // namespace velkrin::client
