/*
 * Turns a building into two rectangles, its footprint and the same area widened by one tile, and
 * answers every placement question by testing tiles against them. The ring is the difference of
 * the two and counts as road, so each accepted building gives later ones a place to attach. The
 * caller supplies the list of standing buildings; nothing is stored here.
 */
#include "map/placement.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace velkrin {

namespace {

// Inclusive tile bounds in 64 bits, so x + w and x - 1 never overflow.
struct Bounds {
  std::int64_t x0, y0, x1, y1;

  [[nodiscard]] bool contains(std::int64_t tx, std::int64_t ty) const {
    return x0 <= tx && tx <= x1 && y0 <= ty && ty <= y1;
  }
};

// The - 1 makes the far edge inclusive. A zero width or height puts the end before the start, so
// such a footprint contains no tile.
Bounds footprint_bounds(const Footprint& f) {
  return {f.x, f.y, std::int64_t{f.x} + f.w - 1, std::int64_t{f.y} + f.h - 1};
}

// One tile wider on every side: x = 10 and w = 2 fill columns 10 to 11 and cover 9 to 12. Corners
// are included, so diagonal contact counts as touching.
Bounds covered_bounds(const Footprint& f) {
  return {std::int64_t{f.x} - 1, std::int64_t{f.y} - 1, std::int64_t{f.x} + f.w, std::int64_t{f.y} + f.h};
}

bool in_ring(const Footprint& f, std::int64_t tx, std::int64_t ty) {
  return covered_bounds(f).contains(tx, ty) && !footprint_bounds(f).contains(tx, ty);
}

// Tiles of `outer` not in `inner`, column by column, limited to what a 32-bit tile can name.
std::vector<Tile> tiles_of(const Bounds& outer, const Bounds* inner) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::vector<Tile> out;
  const std::int64_t x0 = std::max(outer.x0, kMin);
  const std::int64_t x1 = std::min(outer.x1, kMax);
  const std::int64_t y0 = std::max(outer.y0, kMin);
  const std::int64_t y1 = std::min(outer.y1, kMax);
  // The counters stay 64-bit so that stepping past the largest 32-bit tile ends the loop instead
  // of overflowing.
  for (std::int64_t tx = x0; tx <= x1; ++tx) {
    for (std::int64_t ty = y0; ty <= y1; ++ty) {
      if (inner == nullptr || !inner->contains(tx, ty)) {
        out.push_back(Tile{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)});
      }
    }
  }
  return out;
}

bool road_at(std::int64_t tx, std::int64_t ty, const std::vector<Footprint>& houses) {
  // Tested before the casts below, which would otherwise fold a far coordinate onto some other
  // tile. A ring tile off the grid still counts as road.
  const bool in_grid = tx >= 0 && tx < kMapWidth && ty >= 0 && ty < kMapHeight;
  if (in_grid && tile_kind(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)) == TileKind::Path) {
    return true;
  }
  return std::any_of(houses.begin(), houses.end(), [&](const Footprint& h) { return in_ring(h, tx, ty); });
}

} // namespace

Footprint house_footprint_for(HouseKind kind, HouseFacing facing, std::int32_t tx, std::int32_t ty) {
  std::int32_t w = 2;
  std::int32_t h = 3;
  switch (kind) {
  case HouseKind::House:
    w = 2;
    h = 3;
    break;
  case HouseKind::Chapel:
    w = 4;
    h = 6;
    break;
  case HouseKind::Tavern:
    w = 7;
    h = 4;
    break;
  }
  // The sizes above are width by height for the unturned building; facing East swaps them, so a
  // Chapel becomes 6 x 4.
  if (facing == HouseFacing::East) {
    std::swap(w, h);
  }
  return Footprint{tx, ty, w, h};
}

Footprint house_footprint_for(const HouseSnapshot& house) {
  return house_footprint_for(house.kind, house.facing, house.tx, house.ty);
}

std::vector<Tile> house_footprint(const Footprint& f) {
  return tiles_of(footprint_bounds(f), nullptr);
}

std::vector<Tile> house_ring(const Footprint& f) {
  const Bounds inner = footprint_bounds(f);
  return tiles_of(covered_bounds(f), &inner);
}

bool house_footprint_contains(const Footprint& f, Tile t) {
  return footprint_bounds(f).contains(t.tx, t.ty);
}

bool house_covers(const Footprint& f, Tile t) {
  return covered_bounds(f).contains(t.tx, t.ty);
}

bool is_road_at(Tile t, const std::vector<Footprint>& houses) {
  return road_at(t.tx, t.ty, houses);
}

bool house_spot_valid(const Footprint& f, const std::vector<Footprint>& houses) {
  // Every failing test answers false, so their order only decides how soon. The empty-footprint and off-grid
  // tests run first: they bound every walk below to the grid and its one-tile border, whatever the rectangle.
  if (f.w <= 0 || f.h <= 0) {
    return false;
  }
  const Bounds own = footprint_bounds(f);
  const Bounds around = covered_bounds(f);
  if (around.contains(kChestTile.tx, kChestTile.ty)) {
    return false;
  }
  // Only the footprint must be on the grid; the ring may hang over the edge.
  if (own.x0 < 0 || own.x1 >= kMapWidth || own.y0 < 0 || own.y1 >= kMapHeight) {
    return false;
  }
  for (std::int64_t tx = own.x0; tx <= own.x1; ++tx) {
    for (std::int64_t ty = own.y0; ty <= own.y1; ++ty) {
      if (tile_kind(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)) != TileKind::Grass) {
        return false;
      }
      for (const Footprint& other : houses) {
        // Another building's ring is barred as well as its footprint. Next to one on columns 10 to
        // 11 in the same rows, the nearest free start to the right is column 13, and the two rings
        // share column 12.
        if (covered_bounds(other).contains(tx, ty)) {
          return false;
        }
      }
    }
  }
  for (std::int64_t tx = around.x0; tx <= around.x1; ++tx) {
    for (std::int64_t ty = around.y0; ty <= around.y1; ++ty) {
      if (own.contains(tx, ty)) {
        continue;
      }
      for (const Footprint& other : houses) {
        // Rings may overlap each other, but this one must not run into a standing building.
        if (footprint_bounds(other).contains(tx, ty)) {
          return false;
        }
      }
    }
  }
  // By now every footprint tile is known to be grass outside all rings, so only a ring tile can be
  // the road found here. Without one the spot is refused.
  for (std::int64_t tx = around.x0; tx <= around.x1; ++tx) {
    for (std::int64_t ty = around.y0; ty <= around.y1; ++ty) {
      if (road_at(tx, ty, houses)) {
        return true;
      }
    }
  }
  return false;
}

} // namespace velkrin
