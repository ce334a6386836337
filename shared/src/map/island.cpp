/*
 * Computes the whole map from fixed rectangles and a coordinate hash, then serves lookups from the
 * stored result. Kinds are settled first, since props and tile heights depend on them, and corner
 * heights are merged from the tiles last. The public lookups test their coordinates before
 * indexing, and all share one baked copy. Changing a rectangle or the order of tests in
 * compute_kind therefore changes props, heights and the drawn surface together.
 */
#include "map/island.hpp"

#include "map/island_bake.hpp"
#include "rules/wyrand.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace velkrin {

namespace {

using detail::IslandGrids;

// Half-open on both axes: {56, 496, 16, 2} holds columns 56 to 71 and rows 496 and 497. A
// zero-sized Rect contains nothing.
struct Rect {
  std::int32_t x, y, w, h;

  [[nodiscard]] bool contains(std::int32_t tx, std::int32_t ty) const {
    return x <= tx && tx < x + w && y <= ty && ty < y + h;
  }
};

// First rows of the bridges joining vertically neighbouring plots. Plots start 40 rows apart and
// are 30 long, leaving ten rows of water; the 14-row bridge from 470 to 483 spans rows 472 to 481
// and overlaps two beach rows at each end.
constexpr std::array<std::int32_t, 11> kColumnGapRows{470, 430, 390, 350, 310, 270, 230, 190, 150, 110, 70};

// 2 crossings to the main island, 11 gaps times 2 columns and 1 southern bridge make 25. The array
// size must follow any change here, since an index past the end fails to compile.
constexpr std::array<Rect, 25> make_bridges() {
  std::array<Rect, 25> r{};
  std::size_t n = 0;
  r[n++] = {56, 496, 16, 2};
  r[n++] = {248, 496, 16, 2};
  for (std::int32_t y : kColumnGapRows) {
    r[n++] = {42, y, 2, 14};
    r[n++] = {276, y, 2, 14};
  }
  r[n++] = {159, 504, 2, 22};
  return r;
}

// Wider strips around the same crossings, three tiles to either side of the plot bridges. They
// only matter where the kind is Water, because compute_tile_height answers for bridges and land
// first.
constexpr std::array<Rect, 25> make_shallows() {
  std::array<Rect, 25> r{};
  std::size_t n = 0;
  r[n++] = {56, 494, 16, 6};
  r[n++] = {248, 494, 16, 6};
  for (std::int32_t y : kColumnGapRows) {
    r[n++] = {39, y + 1, 8, 13};
  }
  for (std::int32_t y : kColumnGapRows) {
    r[n++] = {273, y + 1, 8, 13};
  }
  r[n++] = {154, 504, 12, 22};
  return r;
}

constexpr std::array<Rect, 25> kBridges = make_bridges();
constexpr std::array<Rect, 25> kShallows = make_shallows();

constexpr std::int32_t kPlotSize = 30;
constexpr std::int32_t kPlotRows = 12;

struct Plot {
  std::int32_t x, y;
  TileKind ground;
};

constexpr std::array<Plot, 24> make_plots() {
  std::array<Plot, 24> p{};
  for (std::int32_t r = 0; r < kPlotRows; ++r) {
    // Rows 6 to 11 use their row number as the enum value, DeadGrass through Crypt, so reordering
    // TileKind would change the ground of these plots.
    const TileKind ground = r < 6 ? TileKind::Grass : static_cast<TileKind>(r);
    // Rows are laid out northward from 482, so row 11 starts at 42.
    const std::int32_t y = 482 - 40 * r;
    const auto row = static_cast<std::size_t>(r);
    p[2 * row] = {28, y, ground};
    p[2 * row + 1] = {262, y, ground};
  }
  return p;
}

constexpr std::array<Plot, 24> kPlots = make_plots();

constexpr float kBridgeHeight = 0.2F;
constexpr float kLandHeight = 0.5F;
constexpr float kShallowHeight = -0.25F;

bool in_any(const std::array<Rect, 25>& rects, std::int32_t tx, std::int32_t ty) {
  return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return r.contains(tx, ty); });
}

// The first match wins. Bridges are tested before plots and islands because their ends lie on
// beach tiles that would otherwise cut them short.
TileKind compute_kind(std::int32_t tx, std::int32_t ty) {
  if (tx >= 156 && tx <= 163 && ty >= 494 && ty <= 501) {
    return TileKind::Path; // plaza
  }
  if ((ty == 496 || ty == 497) && ((tx >= 72 && tx <= 155) || (tx >= 164 && tx <= 247))) {
    return TileKind::Path; // main road
  }
  if (in_any(kBridges, tx, ty)) {
    return TileKind::Bridge;
  }
  // No plot or island starts left of column 28, so the plot search can be skipped.
  if (tx < 28) {
    return TileKind::Water;
  }
  for (const Plot& p : kPlots) {
    const std::int32_t g = tx - p.x;
    const std::int32_t d = ty - p.y;
    if (g < 0 || g >= kPlotSize || d < 0 || d >= kPlotSize) {
      continue;
    }
    // Distance to the nearest plot edge, 0 on the edge itself, so the beach is two tiles wide.
    // Tile (40, 495) in the plot at (28, 482) has g 12 and d 13, giving m 12 and the desert
    // centre.
    const std::int32_t m = std::min({g, d, 29 - g, 29 - d});
    if (m < 2) {
      return TileKind::Beach;
    }
    if (g >= 10 && g <= 19 && d >= 10 && d <= 19) {
      return TileKind::Desert;
    }
    return p.ground;
  }
  if (tx >= 136 && tx <= 183 && ty >= 524 && ty <= 559) { // south island
    // The beach test comes first, so the path below stops at column 181 rather than running to the
    // island's edge.
    const std::int32_t e = std::min({ty - 524, tx - 136, 183 - tx, 559 - ty});
    if (e < 2) {
      return TileKind::Beach;
    }
    if (ty >= 529 && ty <= 532 && tx >= 139) {
      return TileKind::Path;
    }
    return TileKind::Grass;
  }
  if (tx < 64 || tx >= 256 || ty < 64 || ty >= 512) {
    return TileKind::Water;
  }
  // Distance inside the box 64..255 by 320..511: 0 to 5 is water, 6 and 7 beach, 8 and up grass.
  // Rows 64 to 319 give a negative value and so become water too.
  const std::int32_t e = std::min({tx - 64, ty - 320, 255 - tx, 511 - ty});
  if (e < 6) {
    return TileKind::Water;
  }
  return e < 8 ? TileKind::Beach : TileKind::Grass;
}

std::optional<PropKind> compute_prop(std::int32_t tx, std::int32_t ty, TileKind kind) {
  if ((tx == 162 && ty == 502) || (tx >= 135 && tx <= 184 && ty >= 523 && ty <= 560)) {
    return std::nullopt; // the trade chest's tile and the south island
  }
  // Unsigned arithmetic wraps by definition, which keeps the result equal on every machine. Tile
  // (100, 400) yields v = 364, so this grass tile stays empty.
  const std::uint32_t hu = (static_cast<std::uint32_t>(tx) * 0x9e3779b1U) ^ (static_cast<std::uint32_t>(ty) * 40503U);
  // |h| of the signed value, with -2^31 left as it is, read back as unsigned.
  const std::uint32_t v = ((hu & 0x80000000U) != 0 ? 0U - hu : hu) % 1000U;
  switch (kind) {
  case TileKind::Grass:
    // Values 0 to 13 give a tree and 14 to 27 a boulder, so the second test relies on the first
    // having returned.
    if (v < 14) {
      return PropKind::Tree;
    }
    if (v < 28) {
      return PropKind::Boulder;
    }
    return std::nullopt;
  case TileKind::Desert:
  case TileKind::Crag:
  case TileKind::Ash:
  case TileKind::Crypt:
    return v < 10 ? std::optional(PropKind::Boulder) : std::nullopt;
  case TileKind::DeadGrass:
  case TileKind::DarkMoss:
    return v < 6 ? std::optional(PropKind::Tree) : std::nullopt;
  default:
    return std::nullopt;
  }
}

// Steps to the rectangle when diagonal moves count as one; edges are inclusive and the inside
// gives 0. From column 60 to a plot ending at column 57, in the same rows, it is 3.
std::int32_t rect_distance(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                           std::int32_t tx, std::int32_t ty) {
  const std::int32_t dx = std::max({left - tx, tx - right, 0});
  const std::int32_t dy = std::max({top - ty, ty - bottom, 0});
  return std::max(dx, dy);
}

float compute_tile_height(std::int32_t tx, std::int32_t ty, TileKind kind) {
  if (kind == TileKind::Bridge) {
    return kBridgeHeight;
  }
  if (kind != TileKind::Water) {
    return kLandHeight;
  }
  if (in_any(kShallows, tx, ty)) {
    return kShallowHeight;
  }
  std::int32_t d = 0;
  if (tx >= 64 && tx <= 255 && ty >= 320 && ty <= 511) {
    // The box's outer six tiles are water, so this counts steps from the beach: column 69 has edge
    // distance 5 and d = 1, column 64 would give 6 and is clamped to 4.
    d = 6 - std::min({ty - 320, tx - 64, 255 - tx, 511 - ty});
  } else {
    // Starting at the cap lets distant plots drop out; only land closer than four tiles makes the
    // water shallower.
    d = 4;
    for (const Plot& p : kPlots) {
      d = std::min(d, rect_distance(p.x, p.y, p.x + kPlotSize - 1, p.y + kPlotSize - 1, tx, ty));
    }
    d = std::min(d, rect_distance(136, 524, 183, 559, tx, ty));
  }
  d = std::clamp(d, 1, 4);
  // Depths run from -0.2 beside land to -0.8, the same as kOutsideHeight, so deep water meets the
  // outside without a step.
  return static_cast<float>(d) * -0.25F * 0.8F;
}

// Does no range check; the caller must have tested the tile, as a negative value would wrap to a
// huge index.
std::size_t tile_index(std::int32_t tx, std::int32_t ty) {
  return static_cast<std::size_t>(ty) * kMapWidth + static_cast<std::size_t>(tx);
}

std::size_t vertex_index(std::int64_t vx, std::int64_t vy) {
  return static_cast<std::size_t>(vy) * (kMapWidth + 1) + static_cast<std::size_t>(vx);
}

bool tile_in_grid(std::int64_t tx, std::int64_t ty) {
  return tx >= 0 && tx < kMapWidth && ty >= 0 && ty < kMapHeight;
}

// Corners outnumber tiles by one on each axis, so the upper limits are inclusive here.
bool vertex_in_grid(std::int64_t vx, std::int64_t vy) {
  return vx >= 0 && vx <= kMapWidth && vy >= 0 && vy <= kMapHeight;
}

float vertex_at(const std::vector<float>& heights, std::int64_t vx, std::int64_t vy) {
  return vertex_in_grid(vx, vy) ? heights[vertex_index(vx, vy)] : kOutsideHeight;
}

} // namespace

namespace detail {

IslandGrids bake_island() {
  IslandGrids g;
  g.kinds.resize(kTileCount);
  g.props.resize(kTileCount);
  g.tile_heights.resize(kTileCount);
  g.vertex_heights.resize(kVertexCount);
  for (std::int32_t ty = 0; ty < kMapHeight; ++ty) {
    for (std::int32_t tx = 0; tx < kMapWidth; ++tx) {
      g.kinds[tile_index(tx, ty)] = compute_kind(tx, ty);
    }
  }
  for (std::int32_t ty = 0; ty < kMapHeight; ++ty) {
    for (std::int32_t tx = 0; tx < kMapWidth; ++tx) {
      const std::size_t i = tile_index(tx, ty);
      g.props[i] = compute_prop(tx, ty, g.kinds[i]);
      g.tile_heights[i] = compute_tile_height(tx, ty, g.kinds[i]);
    }
  }
  // Runs after the tile passes because each corner reads up to four neighbouring tiles. The lowest
  // tile that is not a bridge wins, so a shore corner takes the water's height.
  for (std::int32_t vy = 0; vy <= kMapHeight; ++vy) {
    for (std::int32_t vx = 0; vx <= kMapWidth; ++vx) {
      float lo = 0.0F;
      bool any_land = false; // a tile that is not a bridge, outside ones included
      bool any_bridge = false;
      for (const auto [tx, ty] : {Tile{vx - 1, vy - 1}, Tile{vx, vy - 1}, Tile{vx - 1, vy}, Tile{vx, vy}}) {
        const bool inside = tile_in_grid(tx, ty);
        if (inside && g.kinds[tile_index(tx, ty)] == TileKind::Bridge) {
          any_bridge = true;
          continue;
        }
        const float h = inside ? g.tile_heights[tile_index(tx, ty)] : kOutsideHeight;
        lo = any_land ? std::min(lo, h) : h;
        any_land = true;
      }
      float height = lo;
      if (!any_land) {
        height = kBridgeHeight;
      } else if (any_bridge) {
        // Keeps the deck above water while letting it meet land: beside shallows at -0.25 the
        // corner is 0.2, beside a beach at 0.5 it stays 0.5.
        height = std::max(lo, kBridgeHeight);
      }
      g.vertex_heights[vertex_index(vx, vy)] = height;
    }
  }
  return g;
}

// Deliberately never freed: lookups may run on any thread until the process ends.
const IslandGrids& baked_island() {
  static const IslandGrids* const grids = new IslandGrids(bake_island());
  return *grids;
}

} // namespace detail

TileKind tile_kind(std::int32_t tx, std::int32_t ty) {
  if (!tile_in_grid(tx, ty)) {
    return TileKind::Water;
  }
  return detail::baked_island().kinds[tile_index(tx, ty)];
}

std::optional<PropKind> prop_at(std::int32_t tx, std::int32_t ty) {
  if (!tile_in_grid(tx, ty)) {
    return std::nullopt;
  }
  return detail::baked_island().props[tile_index(tx, ty)];
}

float tile_height(std::int32_t tx, std::int32_t ty) {
  if (!tile_in_grid(tx, ty)) {
    return kOutsideHeight;
  }
  return detail::baked_island().tile_heights[tile_index(tx, ty)];
}

float vertex_height(std::int32_t vx, std::int32_t vy) {
  if (!vertex_in_grid(vx, vy)) {
    return kOutsideHeight;
  }
  return detail::baked_island().vertex_heights[vertex_index(vx, vy)];
}

float ground_height(float x, float z) {
  // Positions come from the server. Past +-2^31 the floor no longer fits an i32, the saturated corner would sit
  // far from the point and the weights would leave 0..1; NaN and infinities have no corner at all. All of these
  // lie far outside the grid, so they get the outside height.
  constexpr float kLimit = 2147483648.0F;
  if (!std::isfinite(x) || !std::isfinite(z)) {
    return kOutsideHeight;
  }
  const float fx = std::floor(x);
  const float fz = std::floor(z);
  if (fx < -kLimit || fx >= kLimit || fz < -kLimit || fz >= kLimit) {
    return kOutsideHeight;
  }
  const auto ix = static_cast<std::int32_t>(fx);
  const auto iz = static_cast<std::int32_t>(fz);
  // One past the corner is taken in 64 bits: ix + 1 must not overflow at the top of the i32 range.
  const std::int64_t ix1 = std::int64_t{ix} + 1;
  const std::int64_t iz1 = std::int64_t{iz} + 1;
  const std::vector<float>& heights = detail::baked_island().vertex_heights;
  const float h00 = vertex_at(heights, ix, iz);
  const float h10 = vertex_at(heights, ix1, iz);
  const float h01 = vertex_at(heights, ix, iz1);
  const float h11 = vertex_at(heights, ix1, iz1);
  // The fractions within the tile, 0 up to but not including 1, weight the corners. With b = 0, a
  // = 0.25, h00 = 0.5 and h10 = -0.2 the result is 0.375 - 0.05 = 0.325.
  const float a = x - static_cast<float>(ix);
  const float b = z - static_cast<float>(iz);
  return h00 * (1.0F - a) * (1.0F - b) + h10 * a * (1.0F - b) + h01 * (1.0F - a) * b + h11 * a * b;
}

std::vector<std::vector<TileKind>> generate_island() {
  const IslandGrids& g = detail::baked_island();
  std::vector<std::vector<TileKind>> rows;
  rows.reserve(kMapHeight);
  for (std::int32_t ty = 0; ty < kMapHeight; ++ty) {
    // Kinds are stored row after row, so each row is one contiguous run of kMapWidth entries.
    const auto begin = g.kinds.begin() + static_cast<std::ptrdiff_t>(tile_index(0, ty));
    rows.emplace_back(begin, begin + kMapWidth);
  }
  return rows;
}

// The top three bits of each draw give 0 to 7, matching the 8 x 8 plaza at (156, 494) in
// compute_kind; move both together. The first draw is the column, and swapping them changes the
// tile a given state leads to.
Tile random_path_patch_tile(std::uint64_t& state) {
  const std::uint32_t first = wyrand_u32(state);
  const std::uint32_t second = wyrand_u32(state);
  return Tile{156 + static_cast<std::int32_t>(first >> 29), 494 + static_cast<std::int32_t>(second >> 29)};
}

} // namespace velkrin
