/*
 * Poses corpses in two passes: one tips a falling corpse over on top of its heading, the other
 * shifts a corpse vertically until the lowest box corner below it sits at its stored ground
 * height. The second pass walks the child hierarchy and remembers which component rows it read, so
 * a corpse whose inputs are unmarked is skipped in later runs. It measures global transforms but
 * writes the local one, so a correction reaches its own input only after the next propagation.
 */
#include "world/corpses.hpp"

#include <algorithm>
#include <limits>

namespace velkrin::client {
namespace {

constexpr float kHalfPi = 1.5707964F;

} // namespace

// Cubic ease-out: at progress 0.5 the rest is 0.5 and its cube 0.125, so the tilt has already
// reached 0.875 of the quarter turn, about -1.374 rad.
float tumble_angle(float progress) {
  const float rest = 1.0F - progress;
  return -kHalfPi * (1.0F - rest * rest * rest);
}

void corpse_tumble_system(engine::Commands cmd, engine::Res<engine::Time> time,
                          engine::Query<engine::Entity, CorpseTumble&, const YawTarget&, engine::Transform&> corpses) {
  const float dt = time->delta_secs();
  for (auto [e, tumble, yaw, transform] : corpses) {
    // The clamp makes a long frame end exactly at 1, which gives the full quarter turn and meets
    // the removal test below.
    tumble.progress = std::min(tumble.progress + dt / kTumbleSecs, 1.0F);
    // The right factor applies first: the model tips about its own X axis, then the yaw turns the
    // tipped body to its heading.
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
                          CorpseNodes children, CorpseBoxes boxes, engine::Local<CorpseGroundMemo> memo) {
  using Kind = CorpseGroundMemo::Kind;
  constexpr float kNone = std::numeric_limits<float>::max();
  CorpseGroundMemo& m = *memo;
  // Both watches see this run's layouts, whichever moved.
  const bool nodes_moved = m.nodes_layout.moved(children).any();
  const bool boxes_moved = m.boxes_layout.moved(boxes).any();
  if (nodes_moved || boxes_moved) {
    // Rows may have other owners now.
    ++m.epoch;
  }
  const engine::Column<engine::Children, false> kid_rows = children.column<engine::Children>();
  const engine::Column<engine::Aabb, false> aabbs = boxes.column<engine::Aabb>();
  const engine::Column<engine::GlobalTransform, false> globals = boxes.column<engine::GlobalTransform>();
  // A recorded slot is a bare row number, meaningful only while the layouts hold. The skip test
  // below therefore compares epochs before it calls this.
  const auto marked = [&](const CorpseGroundMemo::Read& r) {
    switch (r.kind) {
    case Kind::Children:
      return kid_rows.changed(r.slot);
    case Kind::Aabb:
      return aabbs.changed(r.slot);
    case Kind::Global:
      return globals.changed(r.slot);
    }
    return true;
  };
  const auto unmarked = [&](const std::vector<CorpseGroundMemo::Read>& reads) {
    return std::none_of(reads.begin(), reads.end(), marked);
  };
  std::vector<engine::Entity>& stack = m.stack;
  for (auto [corpse, transform, ground, kids] : corpses) {
    // The table is indexed by entity index and at least doubles: index 5 on an empty table gives
    // size 6, index 6 then gives 12. The reference below is taken after the resize, which may move
    // the elements.
    if (corpse.index >= m.rest.size()) {
      m.rest.resize(std::max<std::size_t>(corpse.index + 1, m.rest.size() * 2));
    }
    CorpseGroundMemo::Rest& rest = m.rest[corpse.index];
    if (rest.corpse == corpse && rest.epoch == m.epoch && !transform.is_changed() && !ground.is_changed() &&
        !kids.is_changed() && unmarked(rest.reads)) {
      continue;
    }
    // Void until the end of this pass: a corpse that gets moved keeps the null entry and is
    // measured again next run.
    rest.corpse = engine::Entity::null();
    rest.reads.clear();
    float low = kNone;
    stack.assign(kids->begin(), kids->end());
    while (!stack.empty()) {
      const engine::Entity e = stack.back();
      stack.pop_back();
      if (aabbs.contains(e) && globals.contains(e)) {
        const std::uint32_t box_row = aabbs.row_of(e);
        const std::uint32_t global_row = globals.row_of(e);
        rest.reads.push_back({Kind::Aabb, box_row});
        rest.reads.push_back({Kind::Global, global_row});
        const engine::Aabb& aabb = aabbs[box_row];
        const engine::GlobalTransform& global = globals[global_row];
        const glm::vec3 c = aabb.center();
        const glm::vec3 h = aabb.half_extents();
        // Bits 0, 1 and 2 of i choose the signs on x, y and z: i = 5 gives (+h.x, -h.y, +h.z).
        // Under rotation any of the eight corners can be the lowest.
        for (int i = 0; i < 8; ++i) {
          const glm::vec3 corner =
              c + glm::vec3((i & 1) != 0 ? h.x : -h.x, (i & 2) != 0 ? h.y : -h.y, (i & 4) != 0 ? h.z : -h.z);
          const float y = global.transform_point(corner).y;
          if (y < low) { // a NaN height compares false and is skipped
            low = y;
          }
        }
      }
      if (kid_rows.contains(e)) {
        const std::uint32_t kids_row = kid_rows.row_of(e);
        rest.reads.push_back({Kind::Children, kids_row});
        const engine::Children& grand = kid_rows[kids_row];
        stack.insert(stack.end(), grand.begin(), grand.end());
      }
    }
    // With no box found the height stays as it is, and the corpse still counts as resting until
    // something it read is marked or a layout moves.
    if (low < kNone) {
      // Marked only when it moved: a corpse at rest leaves its subtree's propagation alone.
      const float y = transform.get().translation.y + (ground->height - low);
      // At y 2.0 with its lowest point at 1.7 and ground at 1.5, the corpse moves to 1.8.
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
