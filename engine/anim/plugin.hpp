// Animation in the app. A rig's top node carries an AnimationPlayer and an AnimationGraphHandle; its bones carry
// AnimationTarget. After Update and before transform propagation the players advance and their clips pose the
// targets; a player with nothing playing leaves the bones alone. (The render extraction skins with each joint's
// global transform times its inverse bind matrix, engine/render/skin.hpp.)
#pragma once

#include "engine/anim/graph.hpp"
#include "engine/anim/player.hpp"
#include "engine/anim/target.hpp"
#include "engine/app/app.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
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

enum class AnimationSystems { Apply };

void advance_animation_players(std::optional<Res<Time>> time, Res<Assets<AnimationGraph>> graphs,
                               Res<Assets<AnimationClip>> clips,
                               Query<AnimationPlayer&, const AnimationGraphHandle&> players);

// Kept between frames, so a steady frame allocates nothing.
struct ResolvedPlayers {
  std::vector<std::uint32_t> slot_by_index; // entity index -> slot + 1 this frame, 0 for none
  std::vector<Entity> owners;               // per slot
  std::vector<ResolvedPlayer> resolved;     // per slot
  // Per target, by its slot in the AnimationTarget storage (so the frame's walk reads them in order): the curves
  // its player's first clip holds for it, found once instead of every frame. An entry names the clip and target id
  // it was found for, so a slot that changed hands is found again. Valid while the clip store is unchanged (a clip
  // added, replaced, written or freed clears them all).
  struct Curves {
    const AnimationClip* clip = nullptr;
    AnimationTargetId id;
    const std::vector<Curve>* curves = nullptr; // null: the clip does not animate the target
    CurveKeys keys;
  };
  std::vector<Curves> curves_by_slot;
  std::uint64_t clip_changes = 0;
};
void animate_targets(Res<Assets<AnimationGraph>> graphs, Res<Assets<AnimationClip>> clips,
                     Query<Entity, const AnimationPlayer&, const AnimationGraphHandle&> players,
                     Query<Entity, const AnimationTarget&, Mut<Transform>> targets, Local<ResolvedPlayers> cache);

struct AnimationPlugin {
  void build(App& app) const;
};

} // namespace engine
