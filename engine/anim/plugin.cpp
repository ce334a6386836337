#include "engine/anim/plugin.hpp"

#include "engine/asset/plugin.hpp"
#include "engine/transform/propagate.hpp"

#include <algorithm>

namespace engine {
void advance_animation_players(std::optional<Res<Time>> time, Res<Assets<AnimationGraph>> graphs,
                               Res<Assets<AnimationClip>> clips,
                               Query<AnimationPlayer&, const AnimationGraphHandle&> players) {
  const float dt = time ? (*time)->delta_secs() : 0.0F;
  for (auto [player, handle] : players) {
    if (const AnimationGraph* graph = graphs->get(handle.graph)) {
      advance_player(player, *graph, *clips, dt);
    }
  }
}

void animate_targets(Res<Assets<AnimationGraph>> graphs, Res<Assets<AnimationClip>> clips,
                     Query<Entity, const AnimationPlayer&, const AnimationGraphHandle&> players,
                     Query<Entity, const AnimationTarget&, Mut<Transform>> targets, Local<ResolvedPlayers> cache) {
  ResolvedPlayers& c = *cache;
  for (Entity owner : c.owners) {
    c.slot_by_index[owner.index] = 0;
  }
  c.owners.clear();
  for (auto [entity, player, handle] : players) {
    const AnimationGraph* graph = graphs->get(handle.graph);
    if (graph == nullptr || player.animations().empty()) {
      continue;
    }
    const std::size_t slot = c.owners.size();
    if (slot == c.resolved.size()) {
      c.resolved.emplace_back();
    }
    resolve_player(player, *graph, *clips, c.resolved[slot]);
    if (entity.index >= c.slot_by_index.size()) {
      c.slot_by_index.resize(std::max<std::size_t>(entity.index + 1, c.slot_by_index.size() * 2), 0);
    }
    c.owners.push_back(entity);
    c.slot_by_index[entity.index] = static_cast<std::uint32_t>(slot + 1);
  }
  if (c.owners.empty()) {
    return;
  }
  if (c.clip_changes != clips->changes()) {
    c.clip_changes = clips->changes();
    std::fill(c.curves_by_slot.begin(), c.curves_by_slot.end(), ResolvedPlayers::Curves{});
  }
  Storage<AnimationTarget>* target_store = targets.world().storage<AnimationTarget>();
  if (target_store == nullptr) {
    return;
  }
  const AnimationTarget* first_target = target_store->values();
  for (auto [entity, target, transform] : targets) {
    const std::uint32_t index = target.player.index;
    const std::uint32_t slot = index < c.slot_by_index.size() ? c.slot_by_index[index] : 0;
    if (slot == 0 || c.owners[slot - 1] != target.player) {
      continue;
    }
    const ResolvedPlayer& resolved = c.resolved[slot - 1];
    if (resolved.entries.empty()) {
      continue;
    }
    // The curves depend only on the clip and the target's id, whichever entity holds that slot now.
    const auto slot_of_target = static_cast<std::size_t>(&target - first_target);
    if (slot_of_target >= c.curves_by_slot.size()) {
      c.curves_by_slot.resize(std::max<std::size_t>(slot_of_target + 1, c.curves_by_slot.size() * 2));
    }
    ResolvedPlayers::Curves& known = c.curves_by_slot[slot_of_target];
    const AnimationClip* clip = resolved.entries.front().clip;
    if (known.clip != clip || known.id != target.id) {
      const auto it = clip->curves.find(target.id);
      known = {clip, target.id, it == clip->curves.end() ? nullptr : &it->second, {}};
    }
    Transform local = transform.get();
    if (apply_to_target(resolved, target.id, known.curves, local, &known.keys)) {
      transform.set_if_neq(local);
    }
  }
}

void AnimationPlugin::build(App& app) const {
  init_asset<AnimationClip>(app);
  init_asset<AnimationGraph>(app);
  app.add_systems(PostUpdate, chain(sys<advance_animation_players>, sys<animate_targets>)
                                  .in_set(AnimationSystems::Apply)
                                  .before(TransformSystems::Propagate));
}

} // namespace engine
