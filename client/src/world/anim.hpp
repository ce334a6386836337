// Animation of every character, mob and NPC model (world and menu previews): the per-model components that
// spawners insert, and the state machine that picks one looping clip per model or plays a one-shot attack.
// Corpse components sit here too: like the animation ones they are inserted by spawners and served elsewhere.
#pragma once

#include "engine/anim/clip.hpp"
#include "engine/anim/graph.hpp"
#include "engine/anim/plugin.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/rows.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velkrin::client {

struct CharView;
struct EntityId;
struct FxEvent;
struct GatherProgress;
struct LocalPlayer;
struct Moving;
struct Seated;
struct TwoHanded;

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

inline constexpr float kAttackHoldSecs = 0.45F; // a one-shot attack holds the model this long
inline constexpr float kNodeGatherSecs = 2.5F;  // another player who hit a tree or boulder gathers this long

// What decides a model's looping state; the first rule that applies wins: gathering, seated, running, walking,
// two-handed idle, idle.
struct LoopInputs {
  bool gathering = false; // own player with a running gathering, or a gathering pose not yet over
  bool seated = false;
  bool moving = false;
  bool running = false;
  bool two_handed = false;
};
AnimState choose_loop_state(const LoopInputs& in);

// The graph node a state plays. Slots a graph lacks fall back: gather to attack, then walk; sit to idle, then
// walk; run to walk; idle_2h to idle, then walk; idle to walk. Attack is attack_2h for a two-handed model when
// set, else attack.
std::optional<engine::AnimationNodeIndex> node_for_state(const AnimCtl& ctl, AnimState state, bool two_handed);

// The mob number of an attack's attacker id: an optional "+", then digits only (at least one), at most
// 4294967295; anything else is none.
std::optional<std::uint32_t> parse_mob_id(std::string_view text);

// The models animate_walks plays. AnimCtl is written through the query's column: a model is marked only in a frame
// that changes its control state.
using AnimModels = engine::Query<engine::Entity, engine::Mut<AnimCtl>, const AnimClips&, const Moving&, const Seated*,
                                 const TwoHanded*, const LocalPlayer*>;
using AnimPlayers = engine::Query<engine::AnimationPlayer&>;

// The rows of the models animate_walks matched in each storage its query names, kept while those storages and the
// players' keep their layouts.
struct AnimWalkMemo {
  struct Row {
    engine::Entity entity;
    std::uint32_t ctl = 0;
    std::uint32_t clips = 0;
    std::uint32_t moving = 0;
    std::uint32_t seated = 0;      // kNone without Seated
    engine::Entity player;         // the player `player_slot` was found for
    std::uint32_t player_slot = 0; // kNone: not looked up yet or none
    bool two_handed = false;
    bool local = false;
  };
  engine::RowCache<AnimModels, Row> rows;
  engine::LayoutWatch<AnimPlayers> players;
};

// Every model with AnimCtl, AnimClips and Moving: once its scene has produced the animation player, builds its
// graph and captures its rest pose; then plays, by priority, the T-pose, an attack, or the looping state.
void animate_walks(engine::Commands cmd, engine::ResMut<engine::Assets<engine::AnimationGraph>> graphs,
                   engine::Query<const engine::Children&> children, AnimPlayers players,
                   engine::Query<const engine::Transform&, engine::With<engine::AnimationTarget>> rest,
                   engine::Query<engine::Transform&, engine::With<engine::AnimationTarget>> bones,
                   engine::Query<const BindPose&> bind_poses, engine::Res<CharView> charview, AnimModels models,
                   engine::Res<GatherProgress> gather, engine::Res<engine::Time> time,
                   engine::Local<AnimWalkMemo> memo);

// The server's attack effects: a one-shot attack of the attacker, or a gathering pose of another player who hit
// a tree or boulder.
void trigger_attack_anims(engine::MessageReader<FxEvent> events,
                          engine::Query<const EntityId&, engine::Mut<AnimCtl>, const LocalPlayer*> models,
                          engine::Res<engine::Time> time);

} // namespace velkrin::client
