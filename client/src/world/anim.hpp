// Animation of every character, mob and NPC model (world and menu previews): the per-model components that
// spawners insert, and the state machine that picks one looping clip per model or plays a one-shot attack.
// Corpse components sit here too: like the animation ones they are inserted by spawners and served elsewhere.
#pragma once

#include "engine/anim/clip.hpp"
#include "engine/anim/graph.hpp"
#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/transform/transform.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velkrin::client {

inline constexpr std::size_t kAnimSlots = 8;

// The slot of each clip: its position in the model's animation graph.
enum class AnimSlot : std::uint8_t { Walk, Attack, Idle, Sit, Attack2h, Idle2h, Gather, Run };

// The clips of one model. walk, attack, idle, sit and run are always set; the two-handed clips and gather may be
// empty handles, replaced by attack, idle and attack when the graph is built.
struct AnimClips {
  engine::Handle<engine::AnimationClip> walk;
  engine::Handle<engine::AnimationClip> attack;
  engine::Handle<engine::AnimationClip> idle;
  engine::Handle<engine::AnimationClip> sit;
  engine::Handle<engine::AnimationClip> attack_2h;
  engine::Handle<engine::AnimationClip> idle_2h;
  engine::Handle<engine::AnimationClip> gather;
  engine::Handle<engine::AnimationClip> run;

  [[nodiscard]] const engine::Handle<engine::AnimationClip>& slot(AnimSlot s) const;
  // The eight clips in slot order, the optional ones already replaced by their fallbacks.
  [[nodiscard]] std::array<engine::Handle<engine::AnimationClip>, kAnimSlots> graph_clips() const;
};

// What a model plays now; the numbers are the codes the state is known by.
enum class AnimState : std::uint8_t {
  Stopped = 0,
  Idle = 1,
  IdleTwoHanded = 2,
  Walk = 3,
  Run = 4,
  Attack = 5,
  Sit = 6,
  Gather = 7,
};

// The animation control of one model; inserted with every field empty, zero or false.
struct AnimCtl {
  std::array<std::optional<engine::AnimationNodeIndex>, kAnimSlots> nodes; // by slot; all set once the graph is built
  std::optional<engine::Entity> player; // the descendant carrying the engine's animation player
  float attack_until = 0.0F;            // frame-clock seconds: end of the running one-shot attack
  float busy_until = 0.0F;              // frame-clock seconds: end of a gathering pose of another player
  bool pending_attack = false;          // any system may set it to ask for an attack animation
  AnimState state = AnimState::Stopped;

  [[nodiscard]] std::optional<engine::AnimationNodeIndex> node(AnimSlot s) const {
    return nodes[static_cast<std::size_t>(s)];
  }
};

// The rest pose of a model's animated bones, captured once when its graph is built.
struct BindPose {
  std::vector<std::pair<engine::Entity, engine::Transform>> bones;
};

// On a corpse that is falling over: 0 upright, 1 lying; removed at 1.
struct CorpseTumble {
  float progress = 0.0F;
};

// On every corpse: the terrain height under it at spawn, where its lowest mesh point is kept.
struct CorpseGround {
  float height = 0.0F;
};

// The set of the animation systems; pose freezing orders itself after it.
struct AnimSystems {};

} // namespace velkrin::client
