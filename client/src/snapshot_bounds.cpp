/*
 * Cuts a world snapshot in place to a limit per kind of object and reports how many of each were
 * listed and dropped. The keyed collections share one template, which ranks entries by squared
 * distance and erases those past the limit; the house vector is handled apart because its
 * survivors must stay in sequence. Both rankings break ties by original position, so without a
 * point, when every distance is 0, the first entries win.
 */
#include "snapshot_bounds.hpp"

#include "engine/log/log.hpp"
#include "map/placement.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velkrin::client {
namespace {

float distance_sq(const Vec2& a, std::optional<Vec2> near) {
  if (!near) {
    return 0.0F;
  }
  const float dx = a.x - near->x;
  const float dy = a.y - near->y;
  const float d = dx * dx + dy * dy;
  // A NaN distance would break the strict ordering nth_element requires, so it becomes infinity
  // and such an entry ranks behind every finite one.
  return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
}

// Keeps the `limit` entries of the map nearest to `near` (ties and no point: by key, the map's own order).
template <class Map, class Position>
LeftOut::Kind bound_map(Map& map, std::size_t limit, std::optional<Vec2> near, Position position) {
  LeftOut::Kind kind{map.size(), 0};
  if (map.size() <= limit) {
    return kind;
  }
  struct Ranked {
    float distance;
    std::size_t order; // position in the map: its keys in order
    typename Map::iterator it;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(map.size());
  std::size_t order = 0;
  for (auto it = map.begin(); it != map.end(); ++it) {
    ranked.push_back({distance_sq(position(it->second), near), order++, it});
  }
  const auto nearer = [](const Ranked& a, const Ranked& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.order < b.order;
  };
  // Splits without a full sort: the `limit` nearest end up in front, in no particular order. The
  // early return above guarantees that `limit` is below the size, so the middle iterator points at
  // an element.
  std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(limit), ranked.end(), nearer);
  for (auto r = ranked.begin() + static_cast<std::ptrdiff_t>(limit); r != ranked.end(); ++r) {
    // Relies on erase leaving the other stored iterators valid, as std::map does.
    map.erase(r->it);
  }
  // Counted from `ranked`, since the map has already shrunk to `limit`.
  kind.dropped = ranked.size() - limit;
  return kind;
}

Vec2 house_centre(const HouseSnapshot& h) {
  const Footprint f = house_footprint_for(h);
  // Halved as floats so odd sizes keep their half tile: x 10 and width 3 give 11.5.
  return {static_cast<float>(f.x) + static_cast<float>(f.w) / 2.0F,
          static_cast<float>(f.y) + static_cast<float>(f.h) / 2.0F};
}

} // namespace

LeftOut bound_snapshot(WorldSnapshot& snapshot, std::optional<Vec2> near, const SnapshotLimits& limits) {
  LeftOut out;
  out.characters =
      bound_map(snapshot.characters, limits.characters, near, [](const CharacterSnapshot& c) { return c.position; });
  out.mobs = bound_map(snapshot.mobs, limits.mobs, near, [](const MobSnapshot& m) { return m.position; });
  out.npcs = bound_map(snapshot.npcs, limits.npcs, near, [](const NpcSnapshot& n) { return n.position; });
  out.corpses = bound_map(snapshot.corpses, limits.corpses, near, [](const CorpseSnapshot& c) { return c.position; });
  std::vector<HouseSnapshot>& houses = snapshot.houses;
  out.houses = {houses.size(), 0};
  if (houses.size() > limits.houses) {
    // Pairs compare by distance, then by index, which gives the same tie rule as bound_map.
    std::vector<std::pair<float, std::size_t>> ranked;
    ranked.reserve(houses.size());
    for (std::size_t i = 0; i < houses.size(); ++i) {
      ranked.emplace_back(distance_sq(house_centre(houses[i]), near), i);
    }
    std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(limits.houses), ranked.end());
    // nth_element scrambles the ranking, so survivors are flagged by index and then collected in
    // vector order. With a limit of 2 and distances 9, 1, 4 the flags are false, true, true.
    std::vector<bool> keep(houses.size(), false);
    for (std::size_t i = 0; i < limits.houses; ++i) {
      keep[ranked[i].second] = true;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < houses.size(); ++i) {
      if (keep[i]) {
        houses[at++] = std::move(houses[i]);
      }
    }
    out.houses.dropped = houses.size() - at;
    houses.resize(at);
  }
  if (out.any()) {
    // A kind that lost nothing adds no text; 5000 listed mobs under a limit of 4000 add " 1000 of
    // 5000 mobs;".
    const auto part = [](const char* what, const LeftOut::Kind& k) {
      return k.dropped == 0 ? std::string() : fmt::format(" {} of {} {};", k.dropped, k.listed, what);
    };
    engine::log::warn("world: a snapshot lists more than the client builds; left out (the farthest from the player "
                      "first):{}{}{}{}{}",
                      part("characters", out.characters), part("mobs", out.mobs), part("NPCs", out.npcs),
                      part("corpses", out.corpses), part("houses", out.houses));
  }
  return out;
}

// To centre the cut on the player, call this before bound_snapshot: a cut made without a point
// goes by key and may drop the player's own entry.
std::optional<Vec2> own_position(const WorldSnapshot& snapshot, std::string_view own_key) {
  const auto it = snapshot.characters.find(std::string(own_key));
  return it != snapshot.characters.end() ? std::optional<Vec2>(it->second.position) : std::nullopt;
}

} // namespace velkrin::client
