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

void add_missing_skin_matrices(Commands cmd, Query<Entity, With<SkinnedMesh>, Without<SkinMatrices>> q) {
  for (Entity e : q) {
    cmd.entity(e).insert(SkinMatrices{});
  }
}

void compute_skin_matrices(Query<Entity, const SkinnedMesh&, SkinMatrices&> skins,
                           Query<const GlobalTransform&> globals) {
  for (auto [entity, skin, out] : skins) {
    out.joints.resize(skin.joints.size());
    auto own = globals.get(entity);
    const glm::mat4 fallback = own ? own->to_matrix() : glm::mat4(1.0F);
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      auto joint = globals.get(skin.joints[j]);
      const bool has_ibm = skin.inverse_bind_matrices && j < skin.inverse_bind_matrices->size();
      // A joint that is gone leaves its vertices with the mesh itself.
      out.joints[j] =
          joint ? (has_ibm ? joint->to_matrix() * (*skin.inverse_bind_matrices)[j] : joint->to_matrix()) : fallback;
    }
  }
}

void AnimationPlugin::build(App& app) const {
  init_asset<AnimationClip>(app);
  init_asset<AnimationGraph>(app);
  app.add_systems(PostUpdate, chain(sys<advance_animation_players>, sys<animate_targets>)
                                  .in_set(AnimationSystems::Apply)
                                  .before(TransformSystems::Propagate));
  app.add_systems(PostUpdate, chain(sys<add_missing_skin_matrices>, sys<compute_skin_matrices>)
                                  .in_set(AnimationSystems::Skin)
                                  .after(TransformSystems::Propagate));
}

} // namespace engine
