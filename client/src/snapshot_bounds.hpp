// What one world snapshot may make the client build: at most a fixed number of objects of each kind, the nearest to
// the own character. The dispatcher cuts every snapshot it stores down to these limits, so the entity sync and
// everything else that reads the held snapshot (houses' paving and props, the camera, picking) stay bounded.
#pragma once

#include "proto/common.hpp"
#include "proto/world.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace velkrin::client {

// The most objects of each kind the client builds from one snapshot: far above anything a server shows near one
// player (the frame benchmark's largest crowd is 500 players, 1,200 mobs, 120 corpses and 24 houses), and low enough
// that a snapshot listing far more (tens of thousands of mobs or houses) costs the client no more than these.
struct SnapshotLimits {
  std::size_t characters = 2'000;
  std::size_t mobs = 4'000;
  std::size_t npcs = 1'000;
  std::size_t corpses = 2'000;
  std::size_t houses = 4'000;
};
inline constexpr SnapshotLimits kSnapshotLimits{};

// What bound_snapshot left out, kind by kind, and how many there were.
struct LeftOut {
  struct Kind {
    std::size_t listed = 0;
    std::size_t dropped = 0;
  };
  Kind characters, mobs, npcs, corpses, houses;
  [[nodiscard]] bool any() const {
    return characters.dropped + mobs.dropped + npcs.dropped + corpses.dropped + houses.dropped > 0;
  }
};

// Keeps at most `limits` objects of each kind in the snapshot: the nearest to `near` on the ground (ties by id or
// key), or without a point the first in the snapshot's order; the houses keep their order. Logs one line when it
// left anything out.
LeftOut bound_snapshot(WorldSnapshot& snapshot, std::optional<Vec2> near,
                       const SnapshotLimits& limits = kSnapshotLimits);

// The own character's position in the snapshot, if it lists it.
std::optional<Vec2> own_position(const WorldSnapshot& snapshot, std::string_view own_key);

} // namespace velkrin::client
