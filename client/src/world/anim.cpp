/*
 * Decides in each frame what the models play and passes it to the engine's animation players.
 * trigger_attack_anims turns attack events into requests on AnimCtl, and animate_walks carries
 * them out, both measuring time on the same frame clock. For a model without a known player,
 * animate_walks first searches the hierarchy, builds the graph and stores the rest pose. After
 * that it acts mainly on changes of state, so a running loop is left alone. Rows and control state
 * are written as sparingly as possible because a write marks the component as changed.
 */
#include "world/anim.hpp"

#include "effects.hpp"
#include "state.hpp"
#include "world/camera.hpp"
#include "world/entities.hpp"

#include <charconv>
#include <limits>

namespace velkrin::client {
namespace {

using engine::AnimationNodeIndex;
using engine::Entity;

// Depth first from the last child, children appended in their order.
template <class Visit>
void walk_descendants(Entity root, engine::Query<const engine::Children&>& children, Visit visit) {
  // The root itself is not visited. For a root with children A and B, where B has a child C, the
  // order is B, C, A. When visit returns false the whole walk ends, not just that branch.
  std::vector<Entity> stack;
  if (auto kids = children.get(root)) {
    stack.assign(kids->begin(), kids->end());
  }
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    if (!visit(e)) {
      return;
    }
    if (auto kids = children.get(e)) {
      stack.insert(stack.end(), kids->begin(), kids->end());
    }
  }
}

// Returns the first node that is set, so callers list their preferred node first and the fallbacks
// after it.
std::optional<AnimationNodeIndex> first_set(std::initializer_list<std::optional<AnimationNodeIndex>> nodes) {
  for (const auto& n : nodes) {
    if (n) {
      return n;
    }
  }
  return std::nullopt;
}

} // namespace

const engine::Handle<engine::AnimationClip>& AnimClips::slot(AnimSlot s) const {
  switch (s) {
  case AnimSlot::Walk:
    return walk;
  case AnimSlot::Attack:
    return attack;
  case AnimSlot::Idle:
    return idle;
  case AnimSlot::Sit:
    return sit;
  case AnimSlot::Attack2h:
    return attack_2h;
  case AnimSlot::Idle2h:
    return idle_2h;
  case AnimSlot::Gather:
    return gather;
  case AnimSlot::Run:
    return run;
  }
  // Reached only by a value outside the enumeration, which is treated as Walk.
  return walk;
}

std::array<engine::Handle<engine::AnimationClip>, kAnimSlots> AnimClips::graph_clips() const {
  // The order must match AnimSlot, because animate_walks stores the node of entry i under slot i.
  // Swapping two entries here would make a state play the wrong clip.
  return {walk, attack, idle, sit, attack_2h ? attack_2h : attack, idle_2h ? idle_2h : idle, gather ? gather : attack,
          run};
}

AnimState choose_loop_state(const LoopInputs& in) {
  if (in.gathering) {
    return AnimState::Gather;
  }
  if (in.seated) {
    return AnimState::Sit;
  }
  // Running counts only together with moving: a model with running set but moving unset gets an
  // idle state.
  if (in.moving) {
    return in.running ? AnimState::Run : AnimState::Walk;
  }
  return in.two_handed ? AnimState::IdleTwoHanded : AnimState::Idle;
}

std::optional<AnimationNodeIndex> node_for_state(const AnimCtl& ctl, AnimState state, bool two_handed) {
  const auto walk = ctl.node(AnimSlot::Walk);
  const auto idle = ctl.node(AnimSlot::Idle);
  switch (state) {
  case AnimState::Stopped:
    return std::nullopt;
  case AnimState::Idle:
    return first_set({idle, walk});
  case AnimState::IdleTwoHanded:
    return first_set({ctl.node(AnimSlot::Idle2h), idle, walk});
  case AnimState::Walk:
    return walk;
  case AnimState::Run:
    return first_set({ctl.node(AnimSlot::Run), walk});
  case AnimState::Attack:
    // The weapon flag matters for attacks alone, since the two-handed idle is a state of its own.
    // Attack has no fallback to walk, so without an attack node the result is empty and the caller
    // drops the request.
    if (two_handed && ctl.node(AnimSlot::Attack2h)) {
      return ctl.node(AnimSlot::Attack2h);
    }
    return ctl.node(AnimSlot::Attack);
  case AnimState::Sit:
    return first_set({ctl.node(AnimSlot::Sit), idle, walk});
  case AnimState::Gather:
    return first_set({ctl.node(AnimSlot::Gather), ctl.node(AnimSlot::Attack), walk});
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_mob_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  // Once this loop has passed, only digits are left, so overflow is the one way the conversion
  // below can fail: "4294967295" is accepted and "4294967296" is not.
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt; // beyond 32 bits
  }
  return value;
}

void animate_walks(engine::Commands cmd, engine::ResMut<engine::Assets<engine::AnimationGraph>> graphs,
                   engine::Query<const engine::Children&> children, AnimPlayers players,
                   engine::Query<const engine::Transform&, engine::With<engine::AnimationTarget>> rest,
                   engine::Query<engine::Transform&, engine::With<engine::AnimationTarget>> bones,
                   engine::Query<const BindPose&> bind_poses, engine::Res<CharView> charview, AnimModels models,
                   engine::Res<GatherProgress> gather, engine::Res<engine::Time> time,
                   engine::Local<AnimWalkMemo> memo) {
  constexpr std::uint32_t kNone = engine::StorageBase::kNone;
  const engine::Column<AnimCtl, true> ctls = models.column<AnimCtl>();
  const engine::Column<AnimClips, false> clip_rows = models.column<AnimClips>();
  const engine::Column<Moving, false> movings = models.column<Moving>();
  const engine::Column<Seated, false> seats = models.column<Seated>();
  const engine::Column<engine::AnimationPlayer, true> player_rows = players.column<engine::AnimationPlayer>();
  AnimWalkMemo& m = *memo;
  if (m.players.moved(players).any()) {
    m.rows.forget(); // the players' rows the models keep may have other owners now
  }
  // Runs the query and looks up the row numbers only when the cache has to be refilled. A refilled
  // row starts with a null player, which forces a new lookup of its player row below.
  std::vector<AnimWalkMemo::Row>& rows = m.rows.get(models, [&](std::vector<AnimWalkMemo::Row>& out, auto) {
    out.clear();
    for (auto [e, ctl, clips, moving, seated, two_handed, local] : models) {
      out.push_back({.entity = e,
                     .ctl = ctls.row_of(e),
                     .clips = clip_rows.row_of(e),
                     .moving = movings.row_of(e),
                     .seated = seats.find_row(e),
                     .player = Entity::null(),
                     .player_slot = kNone,
                     .two_handed = two_handed != nullptr,
                     .local = local != nullptr});
    }
  });
  const float now = time->elapsed_secs();
  for (AnimWalkMemo::Row& row : rows) {
    const Entity e = row.entity;
    // Refers to the stored row itself, so what edit() writes further down is seen by the later
    // checks in the same pass.
    const AnimCtl& ctl = ctls[row.ctl];
    // Taken only where the control state changes: the write marks the model.
    const auto edit = [&]() -> AnimCtl& { return ctls.write(row.ctl); };
    if (!ctl.player) {
      std::optional<Entity> found;
      // Stops at the first descendant that has a player. The model stays without one until its
      // scene supplies it, and the search is repeated in the next pass.
      walk_descendants(e, children, [&](Entity x) {
        if (players.contains(x)) {
          found = x;
          return false;
        }
        return true;
      });
      if (!found) {
        continue; // the scene has not produced its rig yet
      }
      AnimCtl& setup = edit();
      setup.player = found;

      engine::AnimationGraph graph;
      const auto slots = clip_rows[row.clips].graph_clips();
      for (std::size_t i = 0; i < kAnimSlots; ++i) {
        setup.nodes[i] = graph.add_clip(slots[i]);
      }
      cmd.entity(*found).insert(engine::AnimationGraphHandle{graphs->add(std::move(graph))});

      // Must be captured before the first clip is started further down, while the bones still
      // stand as the scene placed them. The T-pose branch copies these transforms back.
      BindPose pose;
      walk_descendants(e, children, [&](Entity x) {
        if (auto t = rest.get(x)) {
          pose.bones.emplace_back(x, *t);
        }
        return true;
      });
      cmd.entity(e).insert(std::move(pose));
    }

    if (!ctl.node(AnimSlot::Walk)) {
      continue;
    }
    // The row is looked up once per player and a miss is remembered too, which spares the search
    // in later frames.
    if (row.player != *ctl.player) {
      row.player = *ctl.player;
      row.player_slot = player_rows.find_row(row.player);
    }
    if (row.player_slot == kNone) {
      continue; // a lost player is never searched again
    }
    // Taken only when something is played: most models keep their state, and the write marks the player.
    const auto player = [&]() -> engine::AnimationPlayer& { return player_rows.write(row.player_slot); };
    const bool two_handed = row.two_handed;
    const Moving& moving = movings[row.moving];
    const Seated* seated = row.seated != kNone ? &seats[row.seated] : nullptr;

    // The bones are reset in each frame of the T-pose. The state becomes Stopped, which
    // choose_loop_state does not return, so a loop starts again as soon as the T-pose ends. A
    // pending attack is not touched here and plays afterwards.
    if (row.local && charview->active && charview->tpose) {
      player().stop_all();
      if (ctl.state != AnimState::Stopped) {
        edit().state = AnimState::Stopped;
      }
      if (auto pose = bind_poses.get(e)) {
        for (const auto& [bone, t] : pose->bones) {
          if (auto b = bones.get(bone)) {
            *b = t;
          }
        }
      }
      continue;
    }

    if (ctl.pending_attack) {
      AnimCtl& attack = edit();
      // The request is cleared before the node is looked up, so an attack that cannot be played is
      // dropped rather than retried in each frame.
      attack.pending_attack = false;
      if (const auto node = node_for_state(ctl, AnimState::Attack, two_handed)) {
        player().stop_all();
        player().start(*node);
        // An attack at second 10.0 holds the model until 10.45. A new request within that time
        // restarts the clip and sets a new end.
        attack.attack_until = now + kAttackHoldSecs;
        attack.state = AnimState::Attack;
      }
    }

    // Also true for an attack started just above, which then skips the loop selection. When the
    // hold is over, the code falls through and picks a loop in the same frame.
    if (ctl.state == AnimState::Attack) {
      if (ctl.attack_until > now) {
        continue;
      }
      player().stop_all();
      edit().state = AnimState::Stopped;
    }

    const AnimState next = choose_loop_state({
        .gathering = (row.local && gather->active.has_value()) || ctl.busy_until > now,
        .seated = seated != nullptr && seated->value,
        .moving = moving.moving,
        .running = moving.running,
        .two_handed = two_handed,
    });
    // Starting the same clip again in each frame would keep it at its beginning.
    if (next == ctl.state) {
      continue;
    }
    player().stop_all();
    if (const auto node = node_for_state(ctl, next, two_handed)) {
      player().start(*node).repeat();
    }
    // Recorded even when the state has no node, so the model is not stopped and looked up again in
    // the next frame.
    edit().state = next;
  }
}

void trigger_attack_anims(engine::MessageReader<FxEvent> events,
                          engine::Query<const EntityId&, engine::Mut<AnimCtl>, const LocalPlayer*> models,
                          engine::Res<engine::Time> time) {
  const float now = time->elapsed_secs();
  for (const FxEvent& event : events.read()) {
    const auto* attack = std::get_if<FxEvent::Attack>(&event.kind);
    if (attack == nullptr) {
      continue;
    }
    std::optional<EntityId> attacker;
    if (attack->attacker_type == TargetType::Player) {
      attacker = EntityId{EntityId::Player{attack->attacker_id}};
    } else if (attack->attacker_type == TargetType::Mob) {
      // A mob id that is not a valid number leaves the attacker empty, and the event is skipped.
      if (const auto id = parse_mob_id(attack->attacker_id)) {
        attacker = EntityId{EntityId::Mob{*id}};
      }
    }
    if (!attacker) {
      continue;
    }
    for (auto [id, ctl, local] : models) {
      if (id != *attacker) {
        continue;
      }
      if (attack->target_type == TargetType::Node) {
        // The own player is left out because its gathering comes from GatherProgress. For others,
        // a hit at second 20 sets the end to 22.5, and a further hit moves it on.
        if (local == nullptr) {
          ctl->busy_until = now + kNodeGatherSecs;
        }
      } else {
        // Sets only a flag, so several attacks by one model before the next run of animate_walks
        // play as a single animation.
        ctl->pending_attack = true;
      }
    }
  }
}

} // namespace velkrin::client
