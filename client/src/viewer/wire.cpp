/*
 * Brings freshly spawned subjects to life by finding the animation player in their hierarchy and
 * handing it a graph of clips. subject_wire drives the work and calls gather_clips and then
 * choose_clip. A pass that finds something not ready leaves SubjectWire on the subject, so a later
 * pass tries again. A hierarchy without children or without a player costs one of the subject's
 * tries, while files that are still loading cost none. The list from gather_clips fixes one order
 * for names, handles and graph nodes, so a single index serves all three.
 */
#include "viewer/wire.hpp"

#include "dev/dev.hpp"
#include "engine/log/log.hpp"
#include "text.hpp"
#include "viewer/report.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fmt/format.h>
#include <unordered_set>

namespace velkrin::client::viewer {
namespace {

// Drops one leading plus because std::from_chars does not accept it. "+7" gives 7, while "++7",
// "-1", an empty text and a number beyond 64 bits give nothing.
std::optional<std::size_t> read_index(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end check rejects trailing text: "3a" parses as 3 but stops before the "a", so it does not
  // count as a number.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(v);
}

// Counts one try away; true when the subject has none left and is given up.
bool spend_try(SubjectWire& wire) {
  const std::uint32_t before = wire.tries;
  // With 3 tries the count goes 3, 2, 1, 0 and the third call returns true. A count already at 0
  // stays there instead of wrapping round, and also returns true.
  wire.tries = before > 0 ? before - 1 : 0;
  return before <= 1;
}

} // namespace

std::vector<NamedClip> gather_clips(const engine::GltfDocument& model, const engine::GltfDocument* shared) {
  std::vector<NamedClip> clips(model.named_animations.begin(), model.named_animations.end());
  if (shared != nullptr) {
    clips.insert(clips.end(), shared->named_animations.begin(), shared->named_animations.end());
  }
  // The model's clips were put in before the shared ones, and only a stable sort keeps them in
  // front when names are equal.
  std::stable_sort(clips.begin(), clips.end(),
                   [](const NamedClip& a, const NamedClip& b) { return a.first < b.first; });
  // Collects the ids of the named clips so that the loop below does not list a model clip a second
  // time under a number.
  std::unordered_set<engine::AssetId> named;
  for (const auto& [name, clip] : clips) {
    named.insert(clip.id());
  }
  for (std::size_t i = 0; i < model.animations.size(); ++i) {
    if (!named.contains(model.animations[i].id())) {
      // The label carries the clip's position in the model's own animations, which can differ from
      // its position in the returned list.
      clips.emplace_back(fmt::format("#{}", i), model.animations[i]);
    }
  }
  return clips;
}

std::size_t choose_clip(const std::vector<std::string>& names, const std::optional<std::string>& selector) {
  std::size_t index = 0;
  if (selector && !selector->empty()) {
    if (selector->starts_with('#')) {
      index = read_index(std::string_view(*selector).substr(1)).value_or(0);
    } else {
      const std::string wanted = unicode_lower(*selector);
      // The first match in list order wins: among "Idle", "Attack" and "Attack2", the selector
      // "ATT" gives 1.
      const auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
        return unicode_lower(n).find(wanted) != std::string::npos;
      });
      if (it != names.end()) {
        index = static_cast<std::size_t>(it - names.begin());
      } else {
        std::fprintf(stderr, "[viewer] no clip matching '%s' \xE2\x80\x94 playing '%s'\n", selector->c_str(),
                     names.empty() ? "" : names.front().c_str());
      }
    }
  }
  // Limits a number that is too large to the last name, so "#9" among four names gives 3. With no
  // names the result is 0, which is not a valid index, so the caller must rule out an empty list
  // first.
  return names.empty() ? 0 : std::min(index, names.size() - 1);
}

void subject_wire(engine::Commands cmd, engine::ResMut<ViewerRt> rt, engine::Res<engine::AssetServer> server,
                  engine::Res<engine::Assets<engine::GltfDocument>> documents,
                  engine::ResMut<engine::Assets<engine::AnimationGraph>> graphs,
                  engine::Query<engine::Entity, SubjectWire&, engine::With<SubjectTag>> subjects,
                  engine::Query<const engine::Children&> children, WireNodes nodes,
                  std::optional<engine::Res<DevEnv>> env) {
  for (auto [subject, wire] : subjects) {
    const auto end_wiring = [&cmd, &rt, e = subject] {
      // Without SubjectWire the subject no longer matches the query, which keeps it from being
      // counted twice.
      cmd.entity(e).remove<SubjectWire>();
      ++rt->wired;
    };
    const auto kids = children.get(subject);
    if (!kids || kids->empty()) {
      if (spend_try(wire)) {
        end_wiring();
      }
      continue;
    }

    // The hierarchy, each entity once, in the order a stack visits it.
    std::vector<JointInfo> visited;
    std::unordered_set<engine::Entity> seen;
    std::vector<engine::Entity> stack{subject};
    std::size_t skinned = 0;
    std::size_t targets = 0;
    std::optional<engine::Entity> player;
    while (!stack.empty()) {
      const engine::Entity e = stack.back();
      stack.pop_back();
      // An entity reached a second time is skipped, so the counts stay right and the walk ends
      // even if the links form a loop.
      if (!seen.insert(e).second) {
        continue;
      }
      if (const auto n = nodes.get(e)) {
        const auto& [entity, name, global, skin, target, anim_player] = *n;
        visited.push_back(JointInfo{name != nullptr ? std::optional(name->value) : std::nullopt,
                                    global != nullptr ? std::optional(global->translation()) : std::nullopt,
                                    skin != nullptr});
        skinned += skin != nullptr ? 1 : 0;
        targets += target != nullptr ? 1 : 0;
        if (anim_player != nullptr) {
          // When several entities carry a player, the one visited last is kept.
          player = entity;
        }
      }
      if (const auto c = children.get(e)) {
        for (const engine::Entity child : *c) {
          stack.push_back(child);
        }
      }
    }
    if (!player) {
      if (spend_try(wire)) {
        end_wiring();
      }
      continue;
    }
    const engine::GltfDocument* model = documents->get(wire.model_file);
    if (model == nullptr) {
      continue; // the file itself is still loading: no try is spent
    }
    // Wiring before the shared file has loaded would drop its clips on some runs and not others; one that failed
    // to load contributes nothing.
    if (wire.anims && server->load_state(*wire.anims) == engine::LoadState::Loading) {
      continue;
    }
    const engine::GltfDocument* shared = wire.anims ? documents->get(*wire.anims) : nullptr;
    const std::vector<NamedClip> gathered = gather_clips(*model, shared);
    // A subject without clips is finished without a SubjectAnim. Past this point the list has at
    // least one entry, so the chosen index is valid.
    if (gathered.empty()) {
      end_wiring();
      continue;
    }

    std::vector<engine::Handle<engine::AnimationClip>> handles;
    std::vector<std::string> names;
    for (const auto& [name, clip] : gathered) {
      names.push_back(name);
      handles.push_back(clip);
    }
    auto [graph, graph_nodes] = engine::AnimationGraph::from_clips(handles);
    cmd.entity(*player).insert(engine::AnimationGraphHandle{graphs->add(std::move(graph))});
    const std::size_t chosen = choose_clip(names, rt.get().cfg.clip);
    SubjectAnim anim;
    anim.player = *player;
    anim.cur = chosen;
    for (std::size_t i = 0; i < gathered.size(); ++i) {
      // Relies on from_clips returning its nodes in the order of the handles it was given.
      anim.clips.push_back(ClipEntry{gathered[i].first, gathered[i].second, graph_nodes[i]});
    }

    engine::log::info("[viewer] census {}: {} ents, {} skinned, {} anim-targets", engine::to_string(subject),
                      visited.size(), skinned, targets);
    // The DevEnv resource, when present, takes the place of the process environment.
    const Env& e = env ? (*env)->get() : process_env();
    if (e.is_set("VELKRIN_JOINT_DUMP")) {
      for (const std::string& line : joint_dump_lines(visited)) {
        engine::log::info("{}", line);
      }
    }
    if (const auto p = nodes.get(*player)) {
      if (engine::AnimationPlayer* anim_player = std::get<5>(*p)) {
        anim_player->start(anim.clips[chosen].node).repeat();
        // Pausing comes after the start, so the chosen clip is already the active one when it is
        // held.
        if (rt.get().cfg.paused) {
          anim_player->pause_all();
        }
      }
    }
    // The name and the count are copied here because the log line below still needs them after
    // anim has been moved away.
    const std::string playing = anim.clips[chosen].name;
    const std::size_t count = anim.clips.size();
    cmd.entity(subject).remove<SubjectWire>().insert(std::move(anim));
    ++rt->wired;
    engine::log::info("[viewer] wired {}: {} clips, playing '{}'", engine::to_string(subject), count, playing);
  }
}

} // namespace velkrin::client::viewer
