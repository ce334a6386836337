// Animation in the app. A rig's top node carries an AnimationPlayer and an AnimationGraphHandle; its bones carry
// AnimationTarget. After Update and before transform propagation the players advance and their clips pose the
// targets; a player with nothing playing leaves the bones alone. After propagation every SkinnedMesh gets the
// matrices the renderer skins with.
#pragma once

#include "engine/anim/graph.hpp"
#include "engine/anim/player.hpp"
#include "engine/anim/target.hpp"
#include "engine/app/app.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"

#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace engine {

struct AnimationGraphHandle {
  Handle<AnimationGraph> graph;
};

// Marks an animated node: its id and the entity whose player drives it.
struct AnimationTarget {
  AnimationTargetId id;
  Entity player;
};

// The joints may be rewritten at any time (parts rebound to another rig's bones); the inverse bind matrices
// stay the mesh's own.
struct SkinnedMesh {
  std::vector<Entity> joints;
  std::shared_ptr<const std::vector<glm::mat4>> inverse_bind_matrices;
};

// World-from-bind-pose matrix per joint, for the renderer.
struct SkinMatrices {
  std::vector<glm::mat4> joints;
};

enum class AnimationSystems { Apply, Skin };

void advance_animation_players(std::optional<Res<Time>> time, Res<Assets<AnimationGraph>> graphs,
                               Res<Assets<AnimationClip>> clips,
                               Query<AnimationPlayer&, const AnimationGraphHandle&> players);

struct ResolvedPlayers {
  std::unordered_map<Entity, std::size_t> index;
  std::vector<ResolvedPlayer> resolved;
};
void animate_targets(Res<Assets<AnimationGraph>> graphs, Res<Assets<AnimationClip>> clips,
                     Query<Entity, const AnimationPlayer&, const AnimationGraphHandle&> players,
                     Query<const AnimationTarget&, Mut<Transform>> targets, Local<ResolvedPlayers> cache);

void add_missing_skin_matrices(Commands cmd, Query<Entity, With<SkinnedMesh>, Without<SkinMatrices>> q);
void compute_skin_matrices(Query<Entity, const SkinnedMesh&, SkinMatrices&> skins,
                           Query<const GlobalTransform&> globals);

struct AnimationPlugin {
  void build(App& app) const;
};

} // namespace engine
