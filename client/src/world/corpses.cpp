#include "world/corpses.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace velkrin::client {
namespace {

constexpr float kHalfPi = 1.5707964F;

} // namespace

float tumble_angle(float progress) {
  const float rest = 1.0F - progress;
  return -kHalfPi * (1.0F - rest * rest * rest);
}

void corpse_tumble_system(engine::Commands cmd, engine::Res<engine::Time> time,
                          engine::Query<engine::Entity, CorpseTumble&, const YawTarget&, engine::Transform&> corpses) {
  const float dt = time->delta_secs();
  for (auto [e, tumble, yaw, transform] : corpses) {
    tumble.progress = std::min(tumble.progress + dt / kTumbleSecs, 1.0F);
    transform.rotation =
        yaw_rotation(yaw.value) * glm::angleAxis(tumble_angle(tumble.progress), glm::vec3(1.0F, 0.0F, 0.0F));
    if (tumble.progress >= 1.0F) {
      cmd.entity(e).remove<CorpseTumble>();
    }
  }
}

void corpse_ground_system(engine::Query<engine::Entity, engine::Mut<engine::Transform>, engine::Ref<CorpseGround>,
                                        engine::Ref<engine::Children>>
                              corpses,
                          engine::Query<const engine::Children&> children,
                          engine::Query<const engine::Aabb&, const engine::GlobalTransform&> boxes,
                          engine::Local<CorpseGroundMemo> memo) {
  using Kind = CorpseGroundMemo::Kind;
  constexpr float kNone = std::numeric_limits<float>::max();
  CorpseGroundMemo& m = *memo;
  engine::World& w = children.world();
  std::array<engine::StorageBase*, 3> stores = {w.storage<engine::Children>(), w.storage<engine::Aabb>(),
                                                w.storage<engine::GlobalTransform>()};
  std::array<engine::StorageStamp, 3> stamps{};
  for (std::size_t i = 0; i < 3; ++i) {
    stamps[i] = engine::stamp_of(stores[i]);
  }
  if (stamps != m.stamps) {
    // Slots may have moved to other owners.
    ++m.epoch;
    m.stamps = stamps;
  }
  const engine::Tick last_run = corpses.ticks().last_run;
  const auto unmarked = [&](const std::vector<CorpseGroundMemo::Read>& reads) {
    for (const CorpseGroundMemo::Read& r : reads) {
      if (stores[static_cast<std::size_t>(r.kind)]->changed_data()[r.slot] > last_run) {
        return false;
      }
    }
    return true;
  };
  std::vector<engine::Entity>& stack = m.stack;
  for (auto [corpse, transform, ground, kids] : corpses) {
    if (corpse.index >= m.rest.size()) {
      m.rest.resize(std::max<std::size_t>(corpse.index + 1, m.rest.size() * 2));
    }
    CorpseGroundMemo::Rest& rest = m.rest[corpse.index];
    if (rest.corpse == corpse && rest.epoch == m.epoch && !transform.is_changed() && !ground.is_changed() &&
        !kids.is_changed() && unmarked(rest.reads)) {
      continue;
    }
    rest.corpse = engine::Entity::null();
    rest.reads.clear();
    float low = kNone;
    stack.assign(kids->begin(), kids->end());
    while (!stack.empty()) {
      const engine::Entity e = stack.back();
      stack.pop_back();
      if (auto box = boxes.get(e)) {
        rest.reads.push_back({Kind::Aabb, stores[1]->slot(e)});
        rest.reads.push_back({Kind::Global, stores[2]->slot(e)});
        const auto& [aabb, global] = *box;
        const glm::vec3 c = aabb.center();
        const glm::vec3 h = aabb.half_extents();
        for (int i = 0; i < 8; ++i) {
          const glm::vec3 corner =
              c + glm::vec3((i & 1) != 0 ? h.x : -h.x, (i & 2) != 0 ? h.y : -h.y, (i & 4) != 0 ? h.z : -h.z);
          const float y = global.transform_point(corner).y;
          if (y < low) { // a NaN height compares false and is skipped
            low = y;
          }
        }
      }
      if (auto grand = children.get(e)) {
        rest.reads.push_back({Kind::Children, stores[0]->slot(e)});
        stack.insert(stack.end(), grand->begin(), grand->end());
      }
    }
    if (low < kNone) {
      // Marked only when it moved: a corpse at rest leaves its subtree's propagation alone.
      const float y = transform.get().translation.y + (ground->height - low);
      if (y != transform.get().translation.y) {
        transform->translation.y = y;
        continue;
      }
    }
    // Nothing written: the same reads give the same result until one of them is marked.
    rest.corpse = corpse;
    rest.epoch = m.epoch;
  }
}

} // namespace velkrin::client
