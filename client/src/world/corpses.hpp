// Corpse poses: a fresh corpse of a mob killed in sight tips over, and every corpse keeps its lowest mesh point on
// the ground height it was spawned at.
#pragma once

#include "engine/app/app.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "world/anim.hpp"
#include "world/entities.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace velkrin::client {

inline constexpr float kTumbleSecs = 0.45F;

// A falling corpse's tilt about its own X axis at `progress` (0..1): an ease-out to a quarter turn back.
float tumble_angle(float progress);

// Tips a fresh corpse over in 0.45 s, then removes its CorpseTumble.
void corpse_tumble_system(engine::Commands cmd, engine::Res<engine::Time> time,
                          engine::Query<engine::Entity, CorpseTumble&, const YawTarget&, engine::Transform&> corpses);

// The corpses corpse_ground_system found on the ground: for each, by entity index, the storage slots of what it read
// below the corpse (its nodes' children, their boxes and global transforms). While those storages keep their layouts,
// a corpse whose own transform, ground height and children and none of these was marked since is left alone.
struct CorpseGroundMemo {
  enum class Kind : std::uint8_t { Children, Aabb, Global };
  struct Read {
    Kind kind;
    std::uint32_t slot;
  };
  struct Rest {
    engine::Entity corpse; // null: not at rest
    std::uint64_t epoch = 0;
    std::vector<Read> reads;
  };
  std::vector<Rest> rest;
  std::array<engine::StorageStamp, 3> stamps{};
  std::uint64_t epoch = 1; // advances when a layout changes: every Rest of an older epoch is void
  std::vector<engine::Entity> stack;
};

// Keeps each corpse's lowest mesh point (in last frame's propagated transforms) on its ground height.
void corpse_ground_system(engine::Query<engine::Entity, engine::Mut<engine::Transform>, engine::Ref<CorpseGround>,
                                        engine::Ref<engine::Children>>
                              corpses,
                          engine::Query<const engine::Children&> children,
                          engine::Query<const engine::Aabb&, const engine::GlobalTransform&> boxes,
                          engine::Local<CorpseGroundMemo> memo);

} // namespace velkrin::client
