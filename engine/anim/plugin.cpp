#include "engine/anim/plugin.hpp"

#include "engine/asset/plugin.hpp"
#include "engine/transform/propagate.hpp"

namespace engine {
namespace {

Trs to_trs(const Transform& t) {
  return Trs{t.translation, t.rotation, t.scale};
}
Transform to_transform(const Trs& t) {
  return Transform{t.translation, t.rotation, t.scale};
}

} // namespace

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
                     Query<const AnimationTarget&, Mut<Transform>> targets, Local<ResolvedPlayers> cache) {
  cache->index.clear();
  std::size_t used = 0;
  for (auto [entity, player, handle] : players) {
    const AnimationGraph* graph = graphs->get(handle.graph);
    if (graph == nullptr || player.animations().empty()) {
      continue;
    }
    if (used == cache->resolved.size()) {
      cache->resolved.emplace_back();
    }
    resolve_player(player, *graph, *clips, cache->resolved[used]);
    cache->index.emplace(entity, used++);
  }
  if (used == 0) {
    return;
  }
  for (auto [target, transform] : targets) {
    auto it = cache->index.find(target.player);
    if (it == cache->index.end()) {
      continue;
    }
    Trs local = to_trs(transform.get());
    if (apply_to_target(cache->resolved[it->second], target.id, local)) {
      transform.set_if_neq(to_transform(local));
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
