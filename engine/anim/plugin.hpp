// Animation in the app. A rig's top node carries an AnimationPlayer and an AnimationGraphHandle; its bones carry
// AnimationTarget. After Update and before transform propagation the players advance and their clips pose the
// targets; a player with nothing playing leaves the bones alone. (The render extraction skins with each joint's
// global transform times its inverse bind matrix, engine/render/skin.hpp.)
#pragma once

#include "engine/anim/graph.hpp"
#include "engine/anim/player.hpp"
#include "engine/anim/target.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/rows.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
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

// The players advance_animation_players steps (it marks each one it steps) and those animate_targets reads, and the
// targets it poses (marked only where the pose differs).
using SteppedPlayers = Query<Entity, AnimationPlayer&, const AnimationGraphHandle&>;
using PosingPlayers = Query<Entity, const AnimationPlayer&, const AnimationGraphHandle&>;
using PosedTargets = Query<Entity, const AnimationTarget&, Mut<Transform>>;

// Kept between frames by advance_animation_players, by the players' order in the query: each player's graph and
// the clips of its first few playing nodes, while its entity and graph handle and the graph and clip stores stay
// the same.
struct PlayerClips {
  struct Node {
    AnimationNodeIndex node = 0;
    const AnimationClip* clip = nullptr;
  };
  struct Player {
    Entity entity;
    const void* graph_core = nullptr;
    const AnimationGraph* graph = nullptr;
    std::array<Node, 4> nodes{};
    std::uint32_t node_count = 0;
  };
  std::vector<Player> players; // by row of the AnimationPlayer storage
  std::uint64_t clip_changes = ~0ULL;
  std::uint64_t graph_changes = ~0ULL;
  // Per row of the AnimationPlayer storage, its entity's row in the AnimationGraphHandle storage (kNone: it has
  // none): the players are read in storage order without looking each one up.
  RowCache<SteppedPlayers, std::uint32_t> handle_rows;
};
void advance_animation_players(std::optional<Res<Time>> time, Res<Assets<AnimationGraph>> graphs,
                               Res<Assets<AnimationClip>> clips, SteppedPlayers players, Local<PlayerClips> cache);

// Kept between frames by animate_targets, so a steady frame allocates nothing and repeats no lookup.
struct AnimatedTargets {
  static constexpr std::uint32_t kNone = 0xFFFF'FFFFu;
  static constexpr std::size_t kMemo = 4;

  // One per player entity that some target names; its targets are [first, first + count) of the lists below.
  struct Group {
    Entity player;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // The player's graph and the clips of its playing nodes, kept while its graph handle and the graph and clip
    // stores stay the same.
    const void* graph_core = nullptr;
    const AnimationGraph* graph = nullptr;
    struct Node {
      AnimationNodeIndex node = 0;
      float path_weight = 0.0F;
      const AnimationClip* clip = nullptr;
      const BakedClip* baked = nullptr;
    };
    std::array<Node, kMemo> nodes{};
    std::uint32_t node_count = 0;
    // The leading clip whose channels `channels` holds for the group's targets.
    const BakedClip* bound = nullptr;
    // What the run at tick `posed_at` posed the targets with: while the next run resolves the same clips, times
    // and weights, a target whose transform nobody wrote since holds that pose already.
    struct Posed {
      const BakedClip* baked = nullptr;
      float time = 0.0F;
      float weight = 0.0F;
    };
    std::array<Posed, kMemo> posed{};
    std::uint32_t posed_count = 0;
    Tick posed_at = 0;
  };
  std::vector<Group> groups;
  std::vector<std::uint32_t> group_by_index; // player entity index -> group + 1, 0 for none
  // Per target, grouped. Rebuilt when the AnimationTarget storage changes (a target added, removed or written);
  // transform rows are found again when the Transform storage's layout changes.
  LayoutWatch<PosedTargets> targets_layout;
  std::vector<std::uint32_t> transform_slots; // rows; kNone: no Transform
  std::vector<BakedClip::Channels> channels;  // in the group's bound clip
  std::vector<AnimationTargetId> ids;
  std::vector<Entity> entities;
  std::vector<std::uint32_t> group_of_slot;               // scratch of the regrouping
  std::vector<std::pair<Entity, std::uint32_t>> group_at; // by row in the player storage: the player, group + 1
  // As PlayerClips::handle_rows.
  RowCache<PosingPlayers, std::uint32_t> handle_rows;
  std::uint64_t clip_changes = ~0ULL;
  std::uint64_t graph_changes = ~0ULL;
  // Clips laid out for sampling, by address; all dropped with any change of the clip store.
  std::unordered_map<const AnimationClip*, std::unique_ptr<BakedClip>> baked;
  // One player's clips this frame.
  struct Entry {
    const BakedClip* baked = nullptr;
    float time = 0.0F;
    float weight = 0.0F;
    std::uint32_t samples = 0; // first of its clip's channels in `samples`
  };
  std::vector<Entry> entries;
  std::vector<KeySegment> segments;
  // Each clip sampled this run, once per time (compared bit for bit): players showing a clip at the same time share
  // its samples. Dropped at the start of every run.
  struct Sampled {
    const BakedClip* baked = nullptr;
    std::uint32_t time_bits = 0;
    std::uint32_t samples = 0; // first of its channels in `samples`
    std::uint32_t slot = 0;    // in sampled_index
  };
  std::vector<Sampled> sampled;
  std::vector<std::uint32_t> sampled_index; // open addressing, a power of two long: sampled + 1, 0 when free
  std::vector<glm::vec4> samples;
  std::size_t samples_used = 0;
};
void animate_targets(Res<Assets<AnimationGraph>> graphs, Res<Assets<AnimationClip>> clips, PosingPlayers players,
                     PosedTargets targets, Local<AnimatedTargets> cache);

struct AnimationPlugin {
  void build(App& app) const;
};

} // namespace engine
