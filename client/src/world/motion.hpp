// Smooth motion of the synced entities between snapshots: each walks toward its RenderTarget at the server's speeds
// (catching up when behind, jumping when far off) and turns toward its YawTarget. The stepping rules are plain
// functions; lerp_to_target applies them to every synced entity but corpses.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ecs/rows.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "state.hpp"
#include "world/entities.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

namespace velkrin::client {

inline constexpr float kTurnRate = 12.0F;    // heading smoothing: closes 1 - e^(-12 dt) of the turn per frame
inline constexpr float kSnapGap = 2.5F;      // a larger gap is closed at once
inline constexpr float kMinGap = 0.0001F;    // a smaller gap is left alone
inline constexpr float kMobSpeed = 1.0F;     // mobs move at their own speed, whatever the server's speeds
inline constexpr float kCatchUpStart = 0.5F; // beyond this gap the walker speeds up
inline constexpr float kCatchUpGain = 8.0F;  // per second per unit of gap beyond the start
inline constexpr float kCatchUpCap = 2.5F;   // at most this many times the base speed

// The speed of a walker `gap` away from its target at `base` speed: catching up beyond 0.5, capped.
float catch_up_speed(float base, float gap);
// One frame of movement from `from` toward `to` at `speed`: snaps beyond 2.5 (and from a place that is no number to
// one that is), never overshoots.
glm::vec3 step_toward(const glm::vec3& from, const glm::vec3& to, float speed, float dt);
// Whether step_toward returns `from` whatever the frame's length.
bool stays_put(const glm::vec3& from, const glm::vec3& to, float speed);
// The first angle (about Y) of the rotation's Y-X-Z Euler decomposition.
float heading_of(const glm::quat& rotation);
// The share of the remaining turn that a frame of `dt` seconds closes.
float turn_share(float dt);
// Turns `share` of the way from `current` toward `target`, the short way round.
float turn_by(float current, float target, float share);
// One frame of turning: turn_by with the frame's share.
float turn_toward(float current, float target, float dt);

// An entity that lerp_to_target found where it stays: at its target (or not moving) and turned as far as a frame
// closing up to `share` of the turn can turn it. While none of these inputs changes and no frame closes a larger
// share, later frames leave it alone.
struct AtRest {
  engine::Entity entity;
  glm::vec3 translation{0.0F};
  glm::quat rotation{1.0F, 0.0F, 0.0F, 0.0F};
  glm::vec3 target{0.0F};
  float yaw = 0.0F;
  float speed = 0.0F;
  float share = -1.0F;
};

// The synced entities lerp_to_target walks.
using Walkers = engine::Query<engine::Entity, engine::Mut<engine::Transform>, const RenderTarget&, const YawTarget&,
                              const EntityId&, const Moving*>;

// What lerp_to_target keeps between runs: the rows of its entities in each storage its query names, kept while
// those storages keep their layouts, and which of them it found at rest, by entity index.
struct LerpMemo {
  struct Row {
    engine::Entity entity;
    std::uint32_t place = 0;
    std::uint32_t target = 0;
    std::uint32_t yaw = 0;
    std::uint32_t id = 0;
    std::uint32_t moving = 0; // kNone without Moving
    // The rotation whose heading was last worked out, and that heading.
    glm::quat seen_rotation{1.0F, 0.0F, 0.0F, 0.0F};
    float seen_heading = 0.0F;
    bool seen = false;
  };
  engine::RowCache<Walkers, Row> rows;
  std::vector<AtRest> at_rest;
};

// Walks every synced entity but corpses toward its RenderTarget and turns it toward its YawTarget.
void lerp_to_target(Walkers entities, engine::Res<engine::Time> time, engine::Res<WorldState> world,
                    engine::Local<LerpMemo> memo);

} // namespace velkrin::client
