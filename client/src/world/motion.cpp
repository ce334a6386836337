#include "world/motion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace velkrin::client {
namespace {

// A speed from the server that is not a finite positive number is no speed: a NaN step would leave the entity at a
// NaN position for good, a negative one would walk it away from its target.
bool has_speed(float speed) {
  return speed > 0.0F && std::isfinite(speed);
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
  if (gap > kSnapGap) {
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
  return !(gap > kSnapGap) && (!(gap > kMinGap) || !has_speed(speed));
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

void lerp_to_target(engine::Query<engine::Entity, engine::Mut<engine::Transform>, const RenderTarget&, const YawTarget&,
                                  const EntityId&, const Moving*>
                        entities,
                    engine::Res<engine::Time> time, engine::Res<WorldState> world, engine::Local<LerpMemo> memo) {
  constexpr std::uint32_t kNone = engine::StorageBase::kNone;
  const float dt = time->delta_secs();
  const float run = world->snapshot.move_run_speed;
  const float walk = world->snapshot.move_walk_speed;
  LerpMemo& m = *memo;
  std::vector<AtRest>& rest = m.at_rest;
  engine::World& w = entities.world();
  engine::Storage<engine::Transform>* places = w.storage<engine::Transform>();
  engine::Storage<RenderTarget>* targets = w.storage<RenderTarget>();
  engine::Storage<YawTarget>* yaws = w.storage<YawTarget>();
  engine::Storage<EntityId>* ids = w.storage<EntityId>();
  engine::Storage<Moving>* movings = w.storage<Moving>();
  if (places == nullptr || targets == nullptr || yaws == nullptr || ids == nullptr) {
    return; // the query matches nothing
  }
  const std::array<engine::StorageStamp, 5> stamps = {engine::stamp_of(places), engine::stamp_of(targets),
                                                      engine::stamp_of(yaws), engine::stamp_of(ids),
                                                      engine::stamp_of(movings)};
  if (!m.built || stamps != m.stamps) {
    m.built = true;
    m.stamps = stamps;
    m.rows.clear();
    for (auto [e, transform, target, yaw, id, moving] : entities) {
      m.rows.push_back({e, places->slot(e), targets->slot(e), yaws->slot(e), ids->slot(e),
                        moving != nullptr ? movings->slot(e) : kNone});
    }
  }
  // A heading that a share of the turn left unchanged stays unchanged under any smaller share: the product and the
  // sum round monotonically.
  const float share = turn_share(dt);
  const bool usual_step = std::isfinite(dt) && dt >= 0.0F;
  // Written through the kept slots, so the change marks are set by hand.
  const engine::Tick this_run = entities.ticks().this_run;
  engine::Tick* place_marks = places->changed_data();
  for (LerpMemo::Row& row : m.rows) {
    const EntityId& id = ids->value_at(row.id);
    if (std::holds_alternative<EntityId::Corpse>(id.value)) {
      continue;
    }
    const Moving* moving = row.moving != kNone ? &movings->value_at(row.moving) : nullptr;
    float speed = run;
    if (std::holds_alternative<EntityId::Mob>(id.value)) {
      speed = kMobSpeed;
    } else if (moving != nullptr && !moving->running) {
      speed = walk;
    }
    const engine::Entity e = row.entity;
    engine::Transform& now = places->value_at(row.place);
    const RenderTarget& target = targets->value_at(row.target);
    const YawTarget& yaw = yaws->value_at(row.yaw);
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
      now.translation = translation;
      now.rotation = rotation;
      place_marks[row.place] = this_run;
    }
  }
}

} // namespace velkrin::client
