/*
 * Pins down the tile geometry of house placement with fixed coordinates. A kind and a facing
 * become a rectangle of tiles, its ring is the border one tile wide around it, and the road and
 * spot checks are then asked about such rectangles on the real map. Standing houses enter as a
 * list of footprints, since their rings count as road. The last test repeats these calls at the
 * ends of the 32-bit range, where adding a width to a position would overflow.
 */
#include "map/placement.hpp"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin {
namespace {

// Shorthand for the spot tables: 2 by 3 tiles facing south, 3 by 2 facing east, with (tx, ty) as
// the lowest corner.
Footprint house(std::int32_t tx, std::int32_t ty, HouseFacing facing = HouseFacing::South) {
  return house_footprint_for(HouseKind::House, facing, tx, ty);
}

TEST(Placement, FootprintSizes) {
  using enum HouseKind;
  using enum HouseFacing;
  // Turning a house east swaps width and height and leaves the corner in place, so the 4 by 6
  // chapel becomes 6 by 4.
  EXPECT_EQ(house_footprint_for(House, South, 5, 6), (Footprint{5, 6, 2, 3}));
  EXPECT_EQ(house_footprint_for(House, East, 5, 6), (Footprint{5, 6, 3, 2}));
  EXPECT_EQ(house_footprint_for(Chapel, South, 5, 6), (Footprint{5, 6, 4, 6}));
  EXPECT_EQ(house_footprint_for(Chapel, East, 5, 6), (Footprint{5, 6, 6, 4}));
  EXPECT_EQ(house_footprint_for(Tavern, South, 5, 6), (Footprint{5, 6, 7, 4}));
  EXPECT_EQ(house_footprint_for(Tavern, East, 5, 6), (Footprint{5, 6, 4, 7}));
  EXPECT_EQ(house_footprint_for(HouseSnapshot{162, 502, Chapel, East, "a", "B"}), (Footprint{162, 502, 6, 4}));
}

TEST(Placement, FootprintAndRingTilesColumnByColumn) {
  const Footprint f{10, 20, 2, 3};
  EXPECT_EQ(house_footprint(f), (std::vector<Tile>{{10, 20}, {10, 21}, {10, 22}, {11, 20}, {11, 21}, {11, 22}}));
  const std::vector<Tile> ring = house_ring(f);
  // The covered box spans x 9..12 and y 19..23, which is 4 * 5 = 20 tiles; taking away the 6
  // footprint tiles leaves 14.
  EXPECT_EQ(ring.size(), 2U * (2 + 3) + 4);
  EXPECT_EQ(ring.front(), (Tile{9, 19}));
  // Column 9 lies wholly in the ring and fills indexes 0 to 4. Column 10 then gives only its two
  // ends, y 19 and y 23, because the footprint fills the rows between.
  EXPECT_EQ(ring[5], (Tile{10, 19}));
  EXPECT_EQ(ring[6], (Tile{10, 23}));
  EXPECT_EQ(ring.back(), (Tile{12, 23}));
  for (const Tile& t : ring) {
    EXPECT_TRUE(house_covers(f, t));
    EXPECT_FALSE(house_footprint_contains(f, t));
  }
  for (const Tile& t : house_footprint(f)) {
    EXPECT_TRUE(house_covers(f, t));
    EXPECT_TRUE(house_footprint_contains(f, t));
  }
  // Cover ends at x 12 and y 23, so these two are the first tiles outside on each axis.
  EXPECT_FALSE(house_covers(f, {13, 20}));
  EXPECT_FALSE(house_covers(f, {10, 24}));
  EXPECT_TRUE(house_footprint(Footprint{10, 20, 0, 3}).empty());
  EXPECT_EQ(house_ring(Footprint{10, 20, 0, 3}).size(), 10U); // an empty footprint leaves its whole border
}

TEST(Placement, RoadTiles) {
  EXPECT_TRUE(is_road_at({100, 496}, {}));  // main road
  EXPECT_TRUE(is_road_at({160, 500}, {}));  // plaza
  EXPECT_TRUE(is_road_at({150, 530}, {}));  // south island's strip
  EXPECT_FALSE(is_road_at({100, 400}, {})); // grass
  EXPECT_FALSE(is_road_at({-1, 0}, {}));
  // A single-tile house at (-1, -1) has a ring over -2..0 on both axes. The ring tile counts as
  // road, the house's own tile does not.
  const std::vector<Footprint> houses{Footprint{-1, -1, 1, 1}};
  EXPECT_TRUE(is_road_at({-2, -2}, houses)); // outside the grid, road only through a ring
  EXPECT_FALSE(is_road_at({-1, -1}, houses));
}

struct SpotCase {
  std::string what;
  Footprint spot;
  // Houses already standing; their rings can supply the road that the new spot needs.
  std::vector<Footprint> existing;
  bool valid;
};

TEST(Placement, SpotValidity) {
  // The cases with a standing house sit on exact borders. A house at (100, 489) fills rows 489 to
  // 491, so its ring reaches row 492, which is also the ring of the house at row 493 and therefore
  // road. One tile lower, at 490, the footprint itself takes row 492 and is refused. Rings may
  // share tiles, but a footprint may not enter another house's ring.
  const std::vector<SpotCase> cases = {
      {"south-facing house touching the main road", house(100, 498), {}, true},
      {"east-facing house touching the main road", house(100, 498, HouseFacing::East), {}, true},
      {"footprint on the road", house(100, 494), {}, false},
      {"grass without road", house(100, 400), {}, false},
      {"chest tile in the footprint", house(161, 502), {}, false},
      {"chest tile in the ring (163, 503)", house(163, 503), {}, false},
      {"chest tile in the ring (160, 503)", house(160, 503), {}, false},
      {"beside the plaza", house(164, 498), {}, true},
      {"width 0", Footprint{100, 498, 0, 3}, {}, false},
      {"height -1", Footprint{100, 498, 2, -1}, {}, false},
      {"road by the first house's ring", house(100, 489), {house(100, 493)}, true},
      {"same spot without the first house", house(100, 489), {}, false},
      {"footprint in the first house's ring", house(100, 490), {house(100, 493)}, false},
      {"rings overlap on column 102", house(103, 498), {house(100, 498)}, true},
      {"footprint beside the first house", house(102, 498), {house(100, 498)}, false},
      {"off the grid", Footprint{-1, 0, 2, 3}, {}, false},
      {"beach", house(70, 400), {}, false},
      {"plot ground of row 8", house(31, 170), {}, false},
  };
  for (const SpotCase& c : cases) {
    EXPECT_EQ(house_spot_valid(c.spot, c.existing), c.valid) << c.what;
  }
}

TEST(Placement, HostileTilesAndSizesStayBounded) {
  const std::vector<Footprint> far{Footprint{INT_MAX, INT_MAX, 7, 4}, Footprint{INT_MIN, INT_MIN, 2, 3}};
  // Bounds past the 32-bit range neither overflow nor wrap round onto the island.
  EXPECT_TRUE(house_covers(far[0], {INT_MAX, INT_MAX}));
  EXPECT_FALSE(house_covers(far[0], {INT_MIN, INT_MIN}));
  EXPECT_TRUE(house_covers(far[1], {INT_MIN, INT_MIN}));
  EXPECT_FALSE(house_covers(far[1], {INT_MAX, INT_MAX}));
  // This is where the last footprint tile would land after wrapping: INT_MAX + 6 becomes INT_MIN +
  // 5, and INT_MAX + 3 becomes INT_MIN + 2.
  EXPECT_FALSE(house_footprint_contains(far[0], {INT_MIN + 5, INT_MIN + 2}));
  EXPECT_EQ(house_footprint(far[0]), (std::vector<Tile>{{INT_MAX, INT_MAX}}));
  EXPECT_EQ(house_ring(far[0]).size(), 3U); // the tiles a 32-bit tile can still name
  // Clipped at the low end, the covered box is 3 by 4 tiles, and 12 less the 6 footprint tiles
  // leaves 6.
  EXPECT_EQ(house_ring(far[1]).size(), 6U);
  EXPECT_FALSE(is_road_at({INT_MIN, INT_MIN}, far));
  // Sides of INT_MAX would mean about 4.6e18 tiles, so the answer has to come without visiting
  // each one.
  EXPECT_FALSE(house_spot_valid(Footprint{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, far));
  EXPECT_FALSE(house_spot_valid(Footprint{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, far));
  EXPECT_FALSE(house_spot_valid(Footprint{0, 0, 0, INT_MAX}, far));
  EXPECT_FALSE(house_spot_valid(Footprint{100, 498, INT_MAX, INT_MAX}, far));
  // The extreme houses in the list must not spoil an ordinary spot that is valid without them.
  EXPECT_TRUE(house_spot_valid(house(100, 498), far));
}

} // namespace
} // namespace velkrin
