#include "world/motion.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velkrin::client {
namespace {

// A speed from the server that is not a finite positive number is no speed: a NaN step would leave the entity at a
// NaN position for good, a negative one would walk it away from its target.
bool has_speed(float speed) {
  return speed > 0.0F && std::isfinite(speed);
}

bool finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// An entity spawned where a snapshot said it stood, at a place that is no number, has no gap to its next target
// that any step measures: it takes that target at once, or it would stay at no place for good (and the camera
// with the own character).
bool lost(const glm::vec3& from, const glm::vec3& to) {
  return !finite(from) && finite(to);
}

} // namespace

float catch_up_speed(float base, float gap) {
  if (gap <= kCatchUpStart) {
    return base;
  }
  return std::min(kCatchUpCap * base, base + kCatchUpGain * (gap - kCatchUpStart));
}

glm::vec3 step_toward(const glm::vec3& from, const glm::vec3& to, float speed, float dt) {
  const float gap = glm::length(to - from);
  if (gap > kSnapGap || lost(from, to)) {
    return to;
  }
  if (!(gap > kMinGap) || !has_speed(speed)) {
    return from;
  }
  const float f = std::min(catch_up_speed(speed, gap) * dt / gap, 1.0F);
  return from + (to - from) * f;
}

bool stays_put(const glm::vec3& from, const glm::vec3& to, float speed) {
  const float gap = glm::length(to - from);
  return !(gap > kSnapGap) && !lost(from, to) && (!(gap > kMinGap) || !has_speed(speed));
}

float heading_of(const glm::quat& q) {
  return std::atan2(2.0F * (q.x * q.z + q.w * q.y), 1.0F - 2.0F * (q.x * q.x + q.y * q.y));
}

float turn_share(float dt) {
  return 1.0F - std::exp(-kTurnRate * dt);
}

float turn_by(float current, float target, float share) {
  constexpr float kPi = 3.14159265F;
  constexpr float kTwoPi = 6.2831853F;
  constexpr float kFarTurn = 64.0F;
  // A heading from the server may be anything: a non-finite one is not followed, and a huge one is first brought
  // near the range so that the wrap below ends.
  if (!std::isfinite(current)) {
    current = 0.0F;
  }
  float delta = target - current;
  if (!std::isfinite(delta)) {
    return current;
  }
  if (std::abs(delta) > kFarTurn) {
    delta = std::remainder(delta, kTwoPi);
  }
  while (delta > kPi) {
    delta -= kTwoPi;
  }
  while (delta < -kPi) {
    delta += kTwoPi;
  }
  return current + delta * share;
}

float turn_toward(float current, float target, float dt) {
  return turn_by(current, target, turn_share(dt));
}

void lerp_to_target(Walkers entities, engine::Res<engine::Time> time, engine::Res<WorldState> world,
                    engine::Local<LerpMemo> memo) {
  constexpr std::uint32_t kNone = engine::StorageBase::kNone;
  const float dt = time->delta_secs();
  const float run = world->snapshot.move_run_speed;
  const float walk = world->snapshot.move_walk_speed;
  LerpMemo& m = *memo;
  std::vector<AtRest>& rest = m.at_rest;
  const engine::Column<engine::Transform, true> places = entities.column<engine::Transform>();
  const engine::Column<RenderTarget, false> targets = entities.column<RenderTarget>();
  const engine::Column<YawTarget, false> yaws = entities.column<YawTarget>();
  const engine::Column<EntityId, false> ids = entities.column<EntityId>();
  const engine::Column<Moving, false> movings = entities.column<Moving>();
  std::vector<LerpMemo::Row>& rows = m.rows.get(entities, [&](std::vector<LerpMemo::Row>& out, auto) {
    out.clear();
    for (auto [e, transform, target, yaw, id, moving] : entities) {
      out.push_back({e, places.row_of(e), targets.row_of(e), yaws.row_of(e), ids.row_of(e), movings.find_row(e)});
    }
  });
  // A heading that a share of the turn left unchanged stays unchanged under any smaller share: the product and the
  // sum round monotonically.
  const float share = turn_share(dt);
  const bool usual_step = std::isfinite(dt) && dt >= 0.0F;
  for (LerpMemo::Row& row : rows) {
    const EntityId& id = ids[row.id];
    if (std::holds_alternative<EntityId::Corpse>(id.value)) {
      continue;
    }
    const Moving* moving = row.moving != kNone ? &movings[row.moving] : nullptr;
    float speed = run;
    if (std::holds_alternative<EntityId::Mob>(id.value)) {
      speed = kMobSpeed;
    } else if (moving != nullptr && !moving->running) {
      speed = walk;
    }
    const engine::Entity e = row.entity;
    const engine::Transform& now = places[row.place];
    const RenderTarget& target = targets[row.target];
    const YawTarget& yaw = yaws[row.yaw];
    if (e.index >= rest.size()) {
      rest.resize(std::max<std::size_t>(e.index + 1, rest.size() * 2));
    }
    AtRest& was = rest[e.index];
    if (usual_step && was.entity == e && share <= was.share && was.translation == now.translation &&
        was.rotation == now.rotation && was.target == target.value && was.yaw == yaw.value && was.speed == speed) {
      continue;
    }
    const glm::vec3 translation = step_toward(now.translation, target.value, speed, dt);
    // The heading of a rotation this row saw last time (to the bit) is taken from then: a walker going straight
    // keeps its rotation, and the arc tangent is most of a frame's work (5,000 walkers: 68 us a frame against 164
    // us working every heading out, world_sync_bench BM_Interpolate).
    // Bytes, not values, on purpose: four floats with no padding, and a NaN or a signed zero that differs counts.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    if (!row.seen || std::memcmp(&row.seen_rotation, &now.rotation, sizeof(glm::quat)) != 0) {
      row.seen = true;
      row.seen_rotation = now.rotation;
      row.seen_heading = heading_of(now.rotation);
    }
    const float heading = row.seen_heading;
    const float turned = turn_by(heading, yaw.value, share);
    const glm::quat rotation = yaw_rotation(turned);
    const bool still = usual_step && translation == now.translation && rotation == now.rotation && turned == heading &&
                       stays_put(now.translation, target.value, speed);
    was = still ? AtRest{e, now.translation, now.rotation, target.value, yaw.value, speed, share} : AtRest{};
    // Marked only when it moved: an entity standing still leaves its subtree's propagation alone.
    if (translation != now.translation || rotation != now.rotation) {
      engine::Transform& moved = places.write(row.place);
      moved.translation = translation;
      moved.rotation = rotation;
    }
  }
}

} // namespace velkrin::client
