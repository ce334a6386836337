// The island's grids and the builder behind the lookups of island.hpp; the benchmark bakes with it directly.
#pragma once

#include "map/island.hpp"

#include <optional>
#include <vector>

namespace velkrin::detail {

inline constexpr std::size_t kTileCount = std::size_t{kMapWidth} * kMapHeight;
inline constexpr std::size_t kVertexCount = std::size_t{kMapWidth + 1} * (kMapHeight + 1);

struct IslandGrids {
  std::vector<TileKind> kinds;                // ty * 320 + tx
  std::vector<std::optional<PropKind>> props; // ty * 320 + tx
  std::vector<float> tile_heights;            // ty * 320 + tx
  std::vector<float> vertex_heights;          // vy * 321 + vx
};

// Builds a fresh copy of every grid.
IslandGrids bake_island();

// The process-wide copy, baked on first use.
const IslandGrids& baked_island();

} // namespace velkrin::detail
