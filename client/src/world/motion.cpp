#include "world/motion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace velkrin::client {

float catch_up_speed(float base, float gap) {
  if (gap <= kCatchUpStart) {
    return base;
  }
  return std::min(kCatchUpCap * base, base + kCatchUpGain * (gap - kCatchUpStart));
}

namespace {

// step_toward with the gap already measured.
glm::vec3 step_across(const glm::vec3& from, const glm::vec3& to, float gap, float speed, float dt) {
  if (gap > kSnapGap) {
    return to;
  }
  // A speed from the server that is not a finite non-negative number counts as 0: a NaN step would leave the
  // entity at a NaN position for good, a negative one would walk it away from its target.
  if (!(gap > kMinGap) || !(speed > 0.0F) || !std::isfinite(speed)) {
    return from;
  }
  const float f = std::min(catch_up_speed(speed, gap) * dt / gap, 1.0F);
  return from + (to - from) * f;
}

} // namespace

glm::vec3 step_toward(const glm::vec3& from, const glm::vec3& to, float speed, float dt) {
  return step_across(from, to, glm::length(to - from), speed, dt);
}

float heading_of(const glm::quat& q) {
  return std::atan2(2.0F * (q.x * q.z + q.w * q.y), 1.0F - 2.0F * (q.x * q.x + q.y * q.y));
}

namespace {

// The heading turn_toward starts from and the turn it makes a share of; no turn when the difference is not a finite
// number.
struct Turn {
  float current = 0.0F;
  float delta = 0.0F;
  bool turns = false;
};

Turn turn_of(float current, float target) {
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
    return {current, 0.0F, false};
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
  return {current, delta, true};
}

// Whether step_toward returns `from` for any frame length, with the gap already measured.
bool stays_put(float gap, float speed) {
  return !(gap > kSnapGap) && (!(gap > kMinGap) || !(speed > 0.0F) || !std::isfinite(speed));
}

} // namespace

float turn_toward(float current, float target, float dt) {
  const Turn t = turn_of(current, target);
  if (!t.turns) {
    return t.current;
  }
  return t.current + t.delta * (1.0F - std::exp(-kTurnRate * dt));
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
  // The share of the turn this frame closes, as turn_toward works it out. A heading that a share left unchanged
  // stays unchanged under any smaller share: the product and the sum round monotonically.
  const float share = 1.0F - std::exp(-kTurnRate * dt);
  const bool usual_step = std::isfinite(dt) && dt >= 0.0F;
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
    // The same operations as step_toward and turn_toward, with the gap measured, the share worked out and the
    // turn found once, and the heading of a rotation this row saw last time (to the bit) taken from then.
    const float gap = glm::length(target.value - now.translation);
    const glm::vec3 translation = step_across(now.translation, target.value, gap, speed, dt);
    if (!row.seen || std::memcmp(&row.seen_rotation, &now.rotation, sizeof(glm::quat)) != 0) {
      row.seen = true;
      row.seen_rotation = now.rotation;
      row.seen_heading = heading_of(now.rotation);
    }
    const float heading = row.seen_heading;
    const Turn turn = turn_of(heading, yaw.value);
    const float turned = turn.turns ? turn.current + turn.delta * share : turn.current;
    const glm::quat rotation = yaw_rotation(turned);
    const bool still = usual_step && translation == now.translation && rotation == now.rotation &&
                       stays_put(gap, speed) && turned == turn.current;
    was = still ? AtRest{e,
                         now.translation,
                         now.rotation,
                         target.value,
                         yaw.value,
                         speed,
                         turn.turns ? share : std::numeric_limits<float>::infinity()}
                : AtRest{};
    // Marked only when it moved: an entity standing still leaves its subtree's propagation alone.
    if (translation != now.translation || rotation != now.rotation) {
      now.translation = translation;
      now.rotation = rotation;
      place_marks[row.place] = this_run;
    }
  }
}

} // namespace velkrin::client
