// The fixed island of 320 x 576 tiles that server and client compute alike: the kind of every tile, the tree or
// boulder on it, and the ground heights. Baked once on first use (safe from any thread), read-only afterwards.
// Tile (tx, ty) covers world x tx..tx+1 and world z ty..ty+1; vertex (vx, vy) is the corner at world (vx, vy).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velkrin {

enum class TileKind : std::uint8_t {
  Water,
  Grass,
  Path,
  Desert,
  Beach,
  Bridge,
  DeadGrass,
  DarkMoss,
  Crag,
  Ash,
  Snow,
  Crypt,
};
inline constexpr std::size_t kTileKindCount = 12;

enum class PropKind : std::uint8_t { Tree, Boulder };

struct Tile {
  std::int32_t tx = 0;
  std::int32_t ty = 0;

  bool operator==(const Tile&) const = default;
};

inline constexpr std::int32_t kMapWidth = 320;
inline constexpr std::int32_t kMapHeight = 576;
inline constexpr float kOutsideHeight = -0.8F; // every height outside the grid

// Any 32-bit coordinates: outside the grid gives Water, no prop, kOutsideHeight.
TileKind tile_kind(std::int32_t tx, std::int32_t ty);
std::optional<PropKind> prop_at(std::int32_t tx, std::int32_t ty);
float tile_height(std::int32_t tx, std::int32_t ty);
float vertex_height(std::int32_t vx, std::int32_t vy); // vx 0..320, vy 0..576

// Bilinear height between the four corners around (x, z). Any float: a non-finite or out-of-range position
// answers kOutsideHeight.
float ground_height(float x, float z);

// The tile kinds as 576 rows of 320 (a copy).
std::vector<std::vector<TileKind>> generate_island();

// A uniform tile of the plaza, from two draws of the caller's wyrand state.
Tile random_path_patch_tile(std::uint64_t& state);

} // namespace velkrin
