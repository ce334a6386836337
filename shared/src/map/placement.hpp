// Where houses, chapels and taverns may stand: a building's footprint, the one-tile ring around it that is road
// for later buildings, and the test for a new spot ("on grass, next to a road"). Tiles come from the server and
// may be any 32-bit values: bounds are computed in 64 bits, and tiles past the 32-bit range are left out of the
// lists (they lie far outside the island).
#pragma once

#include "map/island.hpp"
#include "proto/common.hpp"

#include <cstdint>
#include <vector>

namespace velkrin {

// Tiles x <= tx < x + w, y <= ty < y + h.
struct Footprint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;

  bool operator==(const Footprint&) const = default;
};

// The tile the trade chest stands on; no footprint or ring may include it.
inline constexpr Tile kChestTile{162, 502};

// The footprint of a building whose snapshot tile is (tx, ty).
Footprint house_footprint_for(HouseKind kind, HouseFacing facing, std::int32_t tx, std::int32_t ty);
Footprint house_footprint_for(const HouseSnapshot& house);

// Column by column: tx ascending, within a column ty ascending.
std::vector<Tile> house_footprint(const Footprint& f);
std::vector<Tile> house_ring(const Footprint& f);

bool house_footprint_contains(const Footprint& f, Tile t);
// In the footprint or its ring.
bool house_covers(const Footprint& f, Tile t);

bool is_road_at(Tile t, const std::vector<Footprint>& houses);

bool house_spot_valid(const Footprint& f, const std::vector<Footprint>& houses);

} // namespace velkrin
