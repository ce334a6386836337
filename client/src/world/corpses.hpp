// Corpse poses: a fresh corpse of a mob killed in sight tips over, and every corpse keeps its lowest mesh point on
// the ground height it was spawned at.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ecs/rows.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "world/anim.hpp"
#include "world/entities.hpp"

#include <cstdint>
#include <vector>

namespace velkrin::client {

inline constexpr float kTumbleSecs = 0.45F;

// A falling corpse's tilt about its own X axis at `progress` (0..1): an ease-out to a quarter turn back.
float tumble_angle(float progress);

// Tips a fresh corpse over in 0.45 s, then removes its CorpseTumble.
void corpse_tumble_system(engine::Commands cmd, engine::Res<engine::Time> time,
                          engine::Query<engine::Entity, CorpseTumble&, const YawTarget&, engine::Transform&> corpses);

// What corpse_ground_system reads below a corpse: its nodes' children, and their boxes and global transforms.
using CorpseNodes = engine::Query<const engine::Children&>;
using CorpseBoxes = engine::Query<const engine::Aabb&, const engine::GlobalTransform&>;

// The corpses corpse_ground_system found on the ground: for each, by entity index, the rows of what it read below
// the corpse. While the storages of those reads keep their layouts, a corpse whose own transform, ground height and
// children and none of these was marked since is left alone.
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
  engine::LayoutWatch<CorpseNodes> nodes_layout;
  engine::LayoutWatch<CorpseBoxes> boxes_layout;
  std::uint64_t epoch = 1; // advances when a layout changes: every Rest of an older epoch is void
  std::vector<engine::Entity> stack;
};

// Keeps each corpse's lowest mesh point (in last frame's propagated transforms) on its ground height.
void corpse_ground_system(engine::Query<engine::Entity, engine::Mut<engine::Transform>, engine::Ref<CorpseGround>,
                                        engine::Ref<engine::Children>>
                              corpses,
                          CorpseNodes children, CorpseBoxes boxes, engine::Local<CorpseGroundMemo> memo);

} // namespace velkrin::client
