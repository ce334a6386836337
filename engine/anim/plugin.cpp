#include "engine/anim/plugin.hpp"

#include "engine/asset/plugin.hpp"
#include "engine/cpu/cpu.hpp"
#include "engine/transform/propagate.hpp"

#include <algorithm>
#include <bit>

namespace engine {
namespace {

// Per row of the players' storage, its entity's row in the graph handles' storage (kNone: it has none), made again
// when either storage moves: the players are then read in storage order without a lookup each.
template <class Players>
const std::vector<std::uint32_t>& handle_rows(RowCache<Players, std::uint32_t>& cache, Players& players) {
  const auto stepped = players.template column<AnimationPlayer>();
  const auto handles = players.template column<AnimationGraphHandle>();
  return cache.get(players, [&](std::vector<std::uint32_t>& rows, TermSet<Players>) {
    rows.resize(stepped.size());
    for (std::uint32_t r = 0; r < stepped.size(); ++r) {
      const Entity e = stepped.owner(r);
      rows[r] = handles.contains(e) ? handles.row_of(e) : StorageBase::kNone;
    }
  });
}

} // namespace

void advance_animation_players(std::optional<Res<Time>> time, Res<Assets<AnimationGraph>> graphs,
                               Res<Assets<AnimationClip>> clips, SteppedPlayers players, Local<PlayerClips> cache) {
  PlayerClips& c = *cache;
  if (c.clip_changes != clips->changes() || c.graph_changes != graphs->changes()) {
    c.clip_changes = clips->changes();
    c.graph_changes = graphs->changes();
    c.players.clear();
  }
  // What the query of players with a graph handle gives, in the player storage's order; each player stepped is
  // marked changed, as the query's term marks it.
  const Column<AnimationPlayer, true> stepped = players.column<AnimationPlayer>();
  const Column<AnimationGraphHandle, false> handles = players.column<AnimationGraphHandle>();
  const std::vector<std::uint32_t>& handle_of = handle_rows(c.handle_rows, players);
  const float dt = time ? (*time)->delta_secs() : 0.0F;
  const std::size_t count = stepped.size();
  if (c.players.size() < count) {
    c.players.resize(count); // a null entity matches no player
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t h = handle_of[i];
    if (h == StorageBase::kNone) {
      continue;
    }
    const Entity entity = stepped.owner(i);
    AnimationPlayer& player = stepped.write(i);
    const AnimationGraphHandle& handle = handles[h];
    PlayerClips::Player& m = c.players[i];
    if (m.entity != entity || m.graph_core != handle.graph.core().get()) {
      m.entity = entity;
      m.graph_core = handle.graph.core().get();
      m.graph = graphs->get(handle.graph);
      m.node_count = 0;
    }
    if (m.graph == nullptr) {
      continue;
    }
    for (auto& [node, active] : player.animations()) {
      const AnimationClip* clip = nullptr;
      std::uint32_t k = 0;
      while (k < m.node_count && m.nodes[k].node != node) {
        ++k;
      }
      if (k < m.node_count) {
        clip = m.nodes[k].clip;
      } else {
        const AnimationGraphNode* n = m.graph->node(node);
        clip = n == nullptr || !n->clip ? nullptr : clips->get(n->clip);
        if (m.node_count < m.nodes.size()) {
          m.nodes[m.node_count++] = {node, clip};
        }
      }
      if (clip != nullptr) {
        active.update(dt, clip->duration);
      }
    }
  }
}

namespace {

std::uint32_t transform_row(const Column<Transform, true>& transforms, Entity e) {
  return transforms.contains(e) ? transforms.row_of(e) : AnimatedTargets::kNone;
}

// Groups the targets by the player they name; a target naming a despawned player is left out (its player can never
// come back, and a change of the target regroups).
void regroup(AnimatedTargets& c, const PosedTargets& q, const Column<AnimationTarget, false>& targets,
             const Column<Transform, true>& transforms) {
  for (const AnimatedTargets::Group& g : c.groups) {
    c.group_by_index[g.player.index] = 0;
  }
  c.groups.clear();
  const std::uint32_t n = targets.size();
  c.group_of_slot.resize(n);
  for (std::uint32_t s = 0; s < n; ++s) {
    const Entity player = targets[s].player;
    if (!q.is_alive(player)) {
      c.group_of_slot[s] = AnimatedTargets::kNone;
      continue;
    }
    if (player.index >= c.group_by_index.size()) {
      c.group_by_index.resize(std::max<std::size_t>(player.index + 1, c.group_by_index.size() * 2), 0);
    }
    std::uint32_t& g = c.group_by_index[player.index];
    if (g == 0) {
      c.groups.emplace_back().player = player;
      g = static_cast<std::uint32_t>(c.groups.size());
    }
    ++c.groups[g - 1].count;
    c.group_of_slot[s] = g - 1;
  }
  std::uint32_t total = 0;
  for (AnimatedTargets::Group& g : c.groups) {
    g.first = total;
    total += g.count;
    g.count = 0;
  }
  c.transform_slots.resize(total);
  c.channels.assign(total, BakedClip::Channels{});
  c.ids.resize(total);
  c.entities.resize(total);
  for (std::uint32_t s = 0; s < n; ++s) {
    if (c.group_of_slot[s] == AnimatedTargets::kNone) {
      continue;
    }
    AnimatedTargets::Group& g = c.groups[c.group_of_slot[s]];
    const std::uint32_t k = g.first + g.count++;
    c.ids[k] = targets[s].id;
    c.entities[k] = targets.owner(s);
    c.transform_slots[k] = transform_row(transforms, targets.owner(s));
  }
}

const BakedClip* baked_clip(AnimatedTargets& c, const AnimationClip* clip) {
  auto it = c.baked.find(clip);
  if (it == c.baked.end()) {
    it = c.baked.emplace(clip, std::make_unique<BakedClip>(*clip)).first;
  }
  return it->second.get();
}

// The clip a playing node shows and its weight from the graph, remembered for the first few nodes.
AnimatedTargets::Group::Node playing_node(AnimatedTargets& c, AnimatedTargets::Group& g,
                                          const Assets<AnimationClip>& clips, AnimationNodeIndex node) {
  for (std::uint32_t k = 0; k < g.node_count; ++k) {
    if (g.nodes[k].node == node) {
      return g.nodes[k];
    }
  }
  AnimatedTargets::Group::Node n;
  const AnimationGraphNode* graph_node = g.graph->node(node);
  n.node = node;
  n.clip = graph_node == nullptr || !graph_node->clip ? nullptr : clips.get(graph_node->clip);
  n.path_weight = g.graph->path_weight(node);
  n.baked = n.clip == nullptr ? nullptr : baked_clip(c, n.clip);
  if (g.node_count < g.nodes.size()) {
    g.nodes[g.node_count++] = n;
  }
  return n;
}

std::size_t sampled_slot(const BakedClip* baked, std::uint32_t time_bits, std::size_t mask) {
  const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(baked)) ^
                   (static_cast<std::uint64_t>(time_bits) << 32U);
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32U) & mask;
}

void forget_samples(AnimatedTargets& c) {
  for (const AnimatedTargets::Sampled& s : c.sampled) {
    c.sampled_index[s.slot] = 0;
  }
  c.sampled.clear();
  c.samples_used = 0;
  if (c.sampled_index.empty()) {
    c.sampled_index.assign(64, 0);
  }
}

// The clip's samples at time t: taken this run already by another player, or taken now.
std::uint32_t samples_at(AnimatedTargets& c, const BakedClip* baked, float t) {
  const auto bits = std::bit_cast<std::uint32_t>(t);
  std::size_t mask = c.sampled_index.size() - 1;
  std::size_t h = sampled_slot(baked, bits, mask);
  for (; c.sampled_index[h] != 0; h = (h + 1) & mask) {
    const AnimatedTargets::Sampled& s = c.sampled[c.sampled_index[h] - 1];
    if (s.baked == baked && s.time_bits == bits) {
      return s.samples;
    }
  }
  const std::size_t first = c.samples_used;
  c.samples_used += baked->channel_count();
  if (c.samples.size() < c.samples_used) {
    c.samples.resize(std::max(c.samples_used, c.samples.size() * 2));
  }
  if (c.segments.size() < baked->track_count()) {
    c.segments.resize(baked->track_count());
  }
  baked->locate(t, c.segments.data());
  baked->sample_all(c.segments.data(), c.samples.data() + first);
  c.sampled.push_back({baked, bits, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(h)});
  c.sampled_index[h] = static_cast<std::uint32_t>(c.sampled.size());
  if (c.sampled.size() * 2 > c.sampled_index.size()) { // kept at most half full
    c.sampled_index.assign(c.sampled_index.size() * 2, 0);
    mask = c.sampled_index.size() - 1;
    for (std::size_t k = 0; k < c.sampled.size(); ++k) {
      AnimatedTargets::Sampled& s = c.sampled[k];
      std::size_t slot = sampled_slot(s.baked, s.time_bits, mask);
      while (c.sampled_index[slot] != 0) {
        slot = (slot + 1) & mask;
      }
      c.sampled_index[slot] = static_cast<std::uint32_t>(k + 1);
      s.slot = static_cast<std::uint32_t>(slot);
    }
  }
  return static_cast<std::uint32_t>(first);
}

// Targets ahead of the one being posed whose transform and change tick are asked for early.
constexpr std::uint32_t kAhead = 6;

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

} // namespace

void animate_targets(Res<Assets<AnimationGraph>> graphs, Res<Assets<AnimationClip>> clips, PosingPlayers players,
                     PosedTargets targets, Local<AnimatedTargets> cache) {
  AnimatedTargets& c = *cache;
  const Column<AnimationTarget, false> target_rows = targets.column<AnimationTarget>();
  const Column<Transform, true> transforms = targets.column<Transform>();
  const TickWindow window = targets.ticks();
  if (c.clip_changes != clips->changes() || c.graph_changes != graphs->changes()) {
    if (c.clip_changes != clips->changes()) {
      c.baked.clear();
    }
    c.clip_changes = clips->changes();
    c.graph_changes = graphs->changes();
    for (AnimatedTargets::Group& g : c.groups) {
      g.graph_core = nullptr;
      g.graph = nullptr;
      g.node_count = 0;
      g.bound = nullptr;
      g.posed_at = 0;
    }
  }
  const TermSet<PosedTargets> moved = c.targets_layout.moved(targets);
  if (moved.has<AnimationTarget>() || target_rows.any_changed()) {
    regroup(c, targets, target_rows, transforms);
    c.group_at.clear();
  } else if (moved.has<Transform>()) {
    for (std::size_t k = 0; k < c.entities.size(); ++k) {
      c.transform_slots[k] = transform_row(transforms, c.entities[k]);
    }
    for (AnimatedTargets::Group& g : c.groups) {
      g.posed_at = 0;
    }
  }
  if (c.groups.empty()) {
    return;
  }

  // What the query of players with a graph handle gives, read in the player storage's order.
  const Column<AnimationPlayer, false> player_rows = players.column<AnimationPlayer>();
  const Column<AnimationGraphHandle, false> handles = players.column<AnimationGraphHandle>();
  const std::vector<std::uint32_t>& handle_of = handle_rows(c.handle_rows, players);
  const std::uint32_t player_count = player_rows.size();
  forget_samples(c);
  if (c.group_at.size() < player_count) {
    c.group_at.resize(player_count); // a null entity matches no player
  }
  for (std::uint32_t position = 0; position < player_count; ++position) {
    if (handle_of[position] == StorageBase::kNone) {
      continue;
    }
    const Entity entity = player_rows.owner(position);
    const AnimationPlayer& player = player_rows[position];
    const AnimationGraphHandle& handle = handles[handle_of[position]];
    // The group is remembered by the player's slot, which keeps from frame to frame.
    auto& [known, gi] = c.group_at[position];
    if (known != entity) {
      known = entity;
      gi = entity.index < c.group_by_index.size() ? c.group_by_index[entity.index] : 0;
    }
    if (gi == 0 || c.groups[gi - 1].player != entity) {
      continue;
    }
    AnimatedTargets::Group& g = c.groups[gi - 1];
    if (player.animations().empty()) {
      g.posed_at = 0;
      continue;
    }
    if (g.graph_core != handle.graph.core().get()) {
      g.graph_core = handle.graph.core().get();
      g.graph = graphs->get(handle.graph);
      g.node_count = 0;
    }
    if (g.graph == nullptr) {
      g.posed_at = 0;
      continue;
    }
    c.entries.clear();
    for (const auto& [node, active] : player.animations()) {
      const AnimatedTargets::Group::Node n = playing_node(c, g, *clips, node);
      if (n.clip == nullptr) {
        continue;
      }
      const float weight = active.weight() * n.path_weight;
      if (weight <= 0.0F) {
        continue;
      }
      c.entries.push_back({n.baked, active.sample_time(n.clip->duration), weight, 0});
    }
    if (c.entries.empty()) {
      g.posed_at = 0;
      continue;
    }

    const AnimatedTargets::Entry& lead = c.entries.front();
    // The last run posed these targets, nobody wrote them since (checked per target) and the clips, times and
    // weights are the same: the pose is too. With one clip, a target whose channels each hold one value gets the
    // same pose at any time and weight.
    const bool posed_last_run = g.posed_at == window.last_run && g.bound == lead.baked;
    const bool fixed_hold = posed_last_run && g.posed_count == 1 && c.entries.size() == 1;
    bool same = posed_last_run && g.posed_count == c.entries.size();
    for (std::size_t k = 0; same && k < c.entries.size(); ++k) {
      const AnimatedTargets::Group::Posed& p = g.posed[k];
      same = p.baked == c.entries[k].baked && same_bits(p.time, c.entries[k].time) &&
             same_bits(p.weight, c.entries[k].weight);
    }
    if (g.bound != lead.baked) {
      for (std::uint32_t k = g.first; k < g.first + g.count; ++k) {
        c.channels[k] = lead.baked->channels(c.ids[k]);
      }
      g.bound = lead.baked;
    }
    if (c.entries.size() <= g.posed.size()) {
      for (std::size_t k = 0; k < c.entries.size(); ++k) {
        g.posed[k] = {c.entries[k].baked, c.entries[k].time, c.entries[k].weight};
      }
      g.posed_count = static_cast<std::uint32_t>(c.entries.size());
      g.posed_at = window.this_run;
    } else {
      g.posed_at = 0;
    }

    const glm::vec4* lead_samples = nullptr; // taken when the first target needs them
    const std::uint32_t end = g.first + g.count;
    const bool single = c.entries.size() == 1 && lead.weight > 0.0F; // a weight that is not a number poses nothing
    for (std::uint32_t k = g.first; k < end; ++k) {
      // A few targets ahead, the transform and its tick, rarely still in the cache by now, are asked for early.
      // Measured on against off, alternating in one process: animate_targets 1.37x faster in the game with 500
      // players (bench/frame), 1.42x with 2,000 characters (bench/crowd), the same with 500 and 1,000.
      if (k + kAhead < end) {
        const std::uint32_t ahead = c.transform_slots[k + kAhead];
        if (ahead != AnimatedTargets::kNone) {
          cpu::prefetch(transforms.tick_address(ahead));
          cpu::prefetch_object(transforms.address(ahead));
        }
      }
      const std::uint32_t slot = c.transform_slots[k];
      if (slot == AnimatedTargets::kNone ||
          ((same || (fixed_hold && c.channels[k].fixed)) && !transforms.changed(slot))) {
        continue;
      }
      if (lead_samples == nullptr) {
        for (AnimatedTargets::Entry& e : c.entries) {
          e.samples = samples_at(c, e.baked, e.time);
        }
        lead_samples = c.samples.data() + lead.samples;
      }
      const bool alone = single && c.channels[k].distinct;
      if (alone) {
        // One clip: its samples are the pose, at any weight.
        Transform local = transforms[slot];
        lead.baked->pose(c.channels[k], lead_samples, local);
        if (!(local == transforms[slot])) {
          transforms.write(slot) = local;
        }
        continue;
      }
      PoseBlend blend;
      lead.baked->accumulate(c.channels[k], lead_samples, lead.weight, blend);
      for (std::size_t e = 1; e < c.entries.size(); ++e) {
        const AnimatedTargets::Entry& other = c.entries[e];
        other.baked->accumulate(other.baked->channels(c.ids[k]), c.samples.data() + other.samples, other.weight, blend);
      }
      Transform local = transforms[slot];
      if (blend.apply(local) && !(local == transforms[slot])) {
        transforms.write(slot) = local;
      }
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
