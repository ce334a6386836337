/*
 * Draws and logs the key bones of characters and the shafts of their weapons, and can hold every
 * animation at a chosen time for inspection. The RigDebug resource is the shared state: the
 * environment sets its start values, rig_debug_input changes it from the keys, and the other
 * systems read it to decide whether to act. Drawing and reporting both view the entity hierarchy
 * through RigView, collect bones with walk_rig and measure against shafts from shaft_world. The
 * freeze must run after the animation systems, or they could start or advance clips behind it.
 */
#include "world/rig_debug.hpp"

#include "dev/dev.hpp"
#include "engine/log/log.hpp"
#include "state.hpp"
#include "world/anim.hpp"
#include "world/input.hpp"
#include "world/weapon/rig.hpp"

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <unordered_set>

namespace velkrin::client {
namespace {

// Gizmo colours (sRGB).
engine::Color left_blue() {
  return engine::Color::srgb(0.35F, 0.85F, 1.0F);
}
engine::Color right_orange() {
  return engine::Color::srgb(1.0F, 0.55F, 0.25F);
}
engine::Color grey() {
  return engine::Color::srgb(0.85F, 0.85F, 0.85F);
}
engine::Color near_green() {
  return engine::Color::srgb(0.3F, 1.0F, 0.4F);
}
engine::Color far_red() {
  return engine::Color::srgb(1.0F, 0.15F, 0.15F);
}
engine::Color shaft_magenta() {
  return engine::Color::srgb(1.0F, 0.2F, 0.8F);
}

constexpr float kHandReach = 1.5F;      // a shaft farther from the left hand is another character's
constexpr float kGripTolerance = 0.06F; // a left hand this close holds the shaft
// Half the length of each of the two lines that mark a bone, so a cross spans 0.06.
constexpr float kCrossHalf = 0.03F;
// Runs of the report between two logs of an unchanged pose.
constexpr std::uint32_t kReportEvery = 30;

// Raises a flag on each matching controller rather than starting a clip here; raising it twice
// before it is consumed has no further effect.
void for_two_handed(engine::Query<engine::Mut<AnimCtl>, engine::With<TwoHanded>>& two_handed) {
  for (auto ctl : two_handed) {
    ctl->pending_attack = true;
  }
}

bool is_key_bone(std::string_view name) {
  for (const std::string_view k : kKeyBones) {
    if (k == name) {
      return true;
    }
  }
  return false;
}

// Wraps the queries in plain callbacks so that walk_rig needs no ECS types of its own. The
// callbacks hold references to the queries, so the view must not outlive the system call that owns
// them. `target` stays unset, and only the report fills it in.
RigView view_of(engine::Query<const engine::Children&>& children, engine::Query<const engine::Name&>& names,
                engine::Query<const engine::GlobalTransform&>& globals, engine::Query<const engine::Parent&>& parents) {
  RigView v;
  v.children = [&children](engine::Entity e) -> std::span<const engine::Entity> {
    const auto c = children.get(e);
    return c ? c->get() : std::span<const engine::Entity>{};
  };
  v.name = [&names](engine::Entity e) -> const engine::Name* {
    const auto n = names.get(e);
    return n ? &*n : nullptr;
  };
  v.position = [&globals](engine::Entity e) {
    const auto g = globals.get(e);
    // A bone without a global transform is placed at the world origin, so it still shows up in the
    // walk.
    return g ? g->translation() : glm::vec3(0.0F);
  };
  v.parent = [&parents](engine::Entity e) -> std::optional<engine::Entity> {
    const auto p = parents.get(e);
    return p ? std::optional(p->get()) : std::nullopt;
  };
  return v;
}

std::string vec3_text(const glm::vec3& v) {
  return fmt::format("({:.3f},{:.3f},{:.3f})", v.x, v.y, v.z);
}

// Names as a bracketed list of quoted texts, quotes and backslashes escaped.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += '"';
    for (const char c : names[i]) {
      if (c == '"' || c == '\\') {
        out += '\\';
      }
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

} // namespace

RigDebug rig_debug_from_env(const Env& env) {
  RigDebug dbg;
  const auto value = env.get("VELKRIN_RIGDBG");
  if (!value) {
    return dbg;
  }
  dbg.enabled = true;
  // A substring test, so "bones,freeze" freezes as well as "freeze" alone.
  dbg.frozen = value->find("freeze") != std::string::npos;
  if (const auto t = env_f32(env, "VELKRIN_POSE_T")) {
    dbg.pose_t = *t;
  }
  return dbg;
}

void add_rig_debug(engine::App& app) {
  app.insert_resource(rig_debug_from_env(process_env()));
  // The same set of systems is registered for both states that show characters, each copy gated by
  // its own state.
  for (const AppState state : {AppState::Game, AppState::Characters}) {
    const auto when = engine::in_state(state);
    app.add_systems(engine::Update,
                    engine::systems(engine::sys<rig_debug_input>.run_if(when), engine::sys<rig_debug_hint>.run_if(when),
                                    engine::sys<rig_debug_report>.run_if(when),
                                    engine::sys<rig_debug_attack_env>.run_if(when),
                                    engine::sys<rig_debug_freeze>.after(AnimSystems{}).run_if(when),
                                    engine::sys<rig_debug_draw>.run_if(when))
                        .in_set(NetSets::Readers));
  }
}

// Handles the keys in a fixed order: the F8 switch first, as turning the tool off must end the run
// before the other keys are looked at, then freeze, attack and stepping, and the hint entity last.
void rig_debug_input(engine::Commands cmd, engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                     engine::Res<KeyboardCaptured> captured, engine::ResMut<RigDebug> dbg,
                     engine::Query<engine::Entity, engine::With<RigDebugHint>> hints,
                     engine::Query<engine::Mut<AnimCtl>, engine::With<TwoHanded>> two_handed) {
  using engine::KeyCode;
  // While the keyboard is captured the whole run is skipped, including the upkeep of the hint.
  if (captured->value) {
    return;
  }
  if (keys->just_pressed(KeyCode::F8)) {
    dbg->enabled = !dbg.get().enabled;
    if (!dbg.get().enabled) {
      // Clearing this also makes rig_debug_freeze release the players it has paused.
      dbg->frozen = false; // the attack setting survives, so F8 and F9 bring the repeat back
    }
  }
  if (!dbg.get().enabled) {
    for (const engine::Entity hint : hints) {
      cmd.entity(hint).despawn();
    }
    return;
  }
  if (keys->just_pressed(KeyCode::F9)) {
    dbg->frozen = !dbg.get().frozen;
    if (!dbg.get().frozen) {
      // Unfreezing ends the repeat that F10 started, while switching off with F8 keeps it.
      dbg->attack = false;
    }
  }
  if (keys->just_pressed(KeyCode::F10)) {
    // Frozen, F10 also rewinds to time 0 and lets rig_debug_attack_env repeat the attack, so the
    // swing can be stepped from its start. Unfrozen, it triggers a single attack.
    if (dbg.get().frozen) {
      dbg->attack = true;
      dbg->pose_t = 0.0F;
    }
    for_two_handed(two_handed);
  }
  if (dbg.get().frozen) {
    if (keys->any_just_pressed({KeyCode::Comma, KeyCode::Minus})) {
      // Stepping stays within 0 and kPoseMax: the last step back stops at 0 instead of going
      // negative.
      dbg->pose_t = std::max(dbg.get().pose_t - kPoseStep, 0.0F);
    }
    if (keys->any_just_pressed({KeyCode::Period, KeyCode::Equal, KeyCode::NumpadAdd})) {
      dbg->pose_t = std::min(dbg.get().pose_t + kPoseStep, kPoseMax);
    }
  }
  // Spawned only when none exists, so there is one hint at a time. Its text starts empty and is
  // filled by rig_debug_hint.
  if (hints.is_empty()) {
    engine::ui::Style style;
    style.position = engine::ui::PositionType::Absolute;
    style.left = engine::ui::Val::percent(38.0F);
    style.top = engine::ui::Val::px(10.0F);
    cmd.spawn(style, engine::ui::Text{"", 13.0F, engine::Color::srgb(1.0F, 0.9F, 0.4F, 1.0F), {}}, RigDebugHint{});
  }
}

// A frozen pose at 0.25 gives "RIG DBG  t=0.250s  (FROZEN)" followed by the key list.
std::string rig_debug_hint_text(const RigDebug& dbg) {
  return fmt::format("RIG DBG  t={:.3f}s{}   [F8] bones  [F9] freeze  [,/.] step  [F10] attack", dbg.pose_t,
                     dbg.frozen ? "  (FROZEN)" : "");
}

void rig_debug_hint(engine::Res<RigDebug> dbg,
                    engine::Query<engine::Mut<engine::ui::Text>, engine::With<RigDebugHint>> hints) {
  if (!dbg->enabled) {
    return;
  }
  const std::string text = rig_debug_hint_text(*dbg);
  for (auto t : hints) {
    // Compared first, so the text component is written only when the line really differs.
    if (t.get().text != text) {
      t->text = text;
    }
  }
}

// Holds or releases all animation players. `paused` remembers that this system has stopped them,
// so the release happens once and players are left alone while nothing was frozen.
void rig_debug_freeze(engine::ResMut<RigDebug> dbg, engine::Query<engine::AnimationPlayer&> players) {
  const RigDebug& d = dbg.get();
  if (d.enabled && d.frozen) {
    // Every frame: whatever the animation systems started this frame is shown at the pose time at once.
    for (engine::AnimationPlayer& player : players) {
      for (auto& [node, active] : player.animations()) {
        // Every active animation of a player gets the same time, blended ones included, so the
        // pose depends on pose_t alone.
        active.pause().seek_to(d.pose_t);
      }
    }
    if (!d.paused) {
      dbg->paused = true;
    }
  } else if (d.paused) {
    // Reached when either the freeze or the whole tool was switched off since the pause.
    for (engine::AnimationPlayer& player : players) {
      player.resume_all();
    }
    dbg->paused = false;
  }
}

// Repeats the two-handed attack at a fixed interval while the pose is frozen. Without the repeat a
// frozen attack would not be triggered again after the first one.
void rig_debug_attack_env(engine::Res<RigDebug> dbg, engine::Res<engine::Time> time,
                          std::optional<engine::Res<DevEnv>> env, engine::Local<float> next_time,
                          engine::Query<engine::Mut<AnimCtl>, engine::With<TwoHanded>> two_handed) {
  if (!dbg->enabled) {
    return;
  }
  // Either source is enough: the F10 setting, or the environment variable when F10 was not used.
  // DevEnv takes precedence over the process environment when the resource exists.
  if (!dbg->attack) {
    const Env& e = env ? (*env)->get() : process_env();
    if (!e.is_set("VELKRIN_ATTACK")) {
      return;
    }
  }
  if (!dbg->frozen) {
    return;
  }
  const float t = time->elapsed_secs();
  // next_time is the earliest moment for another attack, counted from the last one triggered and
  // not from a fixed grid.
  if (t < *next_time) {
    return;
  }
  *next_time = t + kAttackRepeatSecs;
  for_two_handed(two_handed);
}

// ---- geometry

Shaft shaft_world(const glm::mat4& weapon) {
  // The shaft is modelled as a segment of length 1.5 along the weapon's local y axis, centred 0.05
  // below its origin. An unrotated, unscaled weapon at the origin runs from (0, -0.8, 0) to (0,
  // 0.7, 0).
  const glm::vec3 centre = glm::vec3(weapon * glm::vec4(0.0F, -0.05F, 0.0F, 1.0F));
  // Only the rotation is used for the direction, so a scaled weapon keeps the same segment length.
  const glm::quat rotation = engine::Transform::from_matrix(weapon).rotation;
  const glm::vec3 dir = glm::normalize(rotation * glm::vec3(0.0F, 1.0F, 0.0F));
  return {centre - 0.75F * dir, centre + 0.75F * dir};
}

// Projects the point onto the shaft and clamps to its ends. For a shaft from (0,0,0) to (0,2,0)
// and the point (3,6,0), the raw parameter 12 / 4 = 3 is clamped to 1, giving (0,2,0) at distance
// 5.
glm::vec3 nearest_on_segment(const glm::vec3& p, const Shaft& s) {
  const glm::vec3 d = s.upper - s.lower;
  const float len2 = glm::dot(d, d);
  // A shaft of no length would divide by zero, so its single point is the answer.
  if (len2 <= 0.0F) {
    return s.lower;
  }
  const float t = std::clamp(glm::dot(p - s.lower, d) / len2, 0.0F, 1.0F);
  return s.lower + t * d;
}

// Measures to the endless line through the shaft, without clamping. The point (3,6,0) from the
// example above is 3 away here, not 5, so a hand sliding past the end still reads as in line.
float line_distance(const glm::vec3& p, const Shaft& s) {
  const glm::vec3 d = s.upper - s.lower;
  const float len2 = glm::dot(d, d);
  if (len2 <= 0.0F) {
    return glm::length(p - s.lower);
  }
  const glm::vec3 on_line = s.lower + (glm::dot(p - s.lower, d) / len2) * d;
  return glm::length(p - on_line);
}

// Approximates how close segment a-b comes to the shaft by testing 33 evenly spaced points, ends
// included. Returns the smallest distance and where it lies, 0 at a and 1 at b; the true minimum
// may fall between two samples.
std::pair<float, float> closest_sample(const glm::vec3& a, const glm::vec3& b, const Shaft& s) {
  float best = std::numeric_limits<float>::max();
  float best_t = 0.0F;
  for (int i = 0; i <= 32; ++i) {
    const float t = static_cast<float>(i) / 32.0F;
    const glm::vec3 p = a + (b - a) * t;
    const float d = glm::length(p - nearest_on_segment(p, s));
    // The strict comparison keeps the sample nearest to a when several are equally close.
    if (d < best) {
      best = d;
      best_t = t;
    }
  }
  return {best, best_t};
}

// Returns the first match in walk order, or null. The pointer leads into `bones` and lasts only as
// long as that vector is unchanged.
const KeyBone* RigWalk::find(std::string_view name) const {
  for (const KeyBone& b : bones) {
    if (b.name == name) {
      return &b;
    }
  }
  return nullptr;
}

// Collects key bones and animation targets from everything below the character; the character
// entity itself is not examined. The order follows the stack, so later siblings come first and
// callers look bones up by name.
RigWalk walk_rig(engine::Entity character, const RigView& view) {
  RigWalk out;
  std::vector<engine::Entity> stack;
  const auto top = view.children(character);
  stack.assign(top.begin(), top.end());
  std::unordered_set<engine::Entity> seen{character};
  while (!stack.empty()) {
    const engine::Entity e = stack.back();
    stack.pop_back();
    // Each entity is visited once, so a hierarchy that loops back, even to the character, still
    // ends the walk.
    if (!seen.insert(e).second) {
      continue;
    }
    const engine::Name* name = view.name(e);
    if (name != nullptr && is_key_bone(name->value)) {
      out.bones.push_back(KeyBone{name->value, e, view.position(e), view.parent(e)});
    }
    // The callback is optional: the drawing leaves it out and gets bones only.
    if (view.target) {
      if (const engine::AnimationTarget* t = view.target(e)) {
        out.targets.push_back(t->id);
        // Nameless targets get an empty string, so both target lists keep the same length and
        // order.
        out.target_names.push_back(name != nullptr ? name->value : std::string());
      }
    }
    for (const engine::Entity c : view.children(e)) {
      stack.push_back(c);
    }
  }
  return out;
}

// Draws bone lines, bone crosses, the line from the left hand to nearby shafts, and the shafts
// themselves. Shafts are computed once up front because every character is tested against all of
// them.
void rig_debug_draw(engine::Res<RigDebug> dbg, engine::ResMut<engine::Gizmos> gizmos, RigDebugCharacters characters,
                    engine::Query<const engine::Children&> children, engine::Query<const engine::Name&> names,
                    engine::Query<const engine::GlobalTransform&> globals, engine::Query<const engine::Parent&> parents,
                    WeaponTransforms weapons) {
  if (!dbg->enabled) {
    return;
  }
  std::vector<Shaft> shafts;
  for (const engine::GlobalTransform& g : weapons) {
    shafts.push_back(shaft_world(g.to_matrix()));
  }
  const RigView view = view_of(children, names, globals, parents);
  engine::Gizmos& g = *gizmos;
  for (auto [character, two_handed] : characters) {
    const RigWalk rig = walk_rig(character, view);
    for (const KeyBone& bone : rig.bones) {
      if (!bone.parent) {
        continue;
      }
      const KeyBone* parent = nullptr;
      for (const KeyBone& other : rig.bones) {
        if (other.entity == *bone.parent) {
          parent = &other;
          break;
        }
      }
      if (parent == nullptr) {
        // A bone is joined only to a direct parent that is itself a key bone; with a helper bone
        // in between, only its cross is drawn.
        continue; // no search beyond the direct parent
      }
      const engine::Color c =
          bone.name.ends_with("_l") ? left_blue() : (bone.name.ends_with("_r") ? right_orange() : grey());
      g.line(bone.position, parent->position, c);
    }
    for (const KeyBone& bone : rig.bones) {
      // The cross lies flat in the world's x-z plane and does not turn with the bone.
      g.line(bone.position - glm::vec3(kCrossHalf, 0, 0), bone.position + glm::vec3(kCrossHalf, 0, 0), grey());
      g.line(bone.position - glm::vec3(0, 0, kCrossHalf), bone.position + glm::vec3(0, 0, kCrossHalf), grey());
    }
    // The hand is looked up only on two-handed characters; the others get bones and crosses alone.
    const KeyBone* hand = two_handed != nullptr ? rig.find("hand_l") : nullptr;
    if (hand != nullptr) {
      for (const Shaft& s : shafts) {
        const glm::vec3 near = nearest_on_segment(hand->position, s);
        const float d = glm::length(hand->position - near);
        if (d <= kHandReach) {
          // Green means the hand is within 0.06 of the shaft: 0.05 draws green, 0.2 draws red, and
          // 1.6 draws nothing.
          g.line(hand->position, near, d <= kGripTolerance ? near_green() : far_red());
        }
      }
    }
  }
  for (const Shaft& s : shafts) {
    g.line(s.lower, s.upper, shaft_magenta());
    g.sphere(s.upper, 0.05F, shaft_magenta(), 32);
  }
}

// Builds the report text without logging it. It stops early when parts are absent, so the result
// may hold the clip binding alone, add the bone positions, or go on to the shaft. `reached_hands`
// tells the caller whether both hands were found.
std::vector<std::string> rig_report_lines(const RigWalk& rig, bool idle_2h_set, const engine::AnimationClip* idle_2h,
                                          float pose_t, std::span<const Shaft> shafts, bool& reached_hands) {
  std::vector<std::string> lines;
  reached_hands = false;
  if (idle_2h_set) {
    if (idle_2h == nullptr) {
      // Separates a clip that is set but not loaded from one that is loaded and binds to nothing.
      lines.emplace_back("[rigdbg] BIND idle_2h: clip asset NOT loaded");
    } else {
      // A curve moves the rig only if its target id exists among the rig's own targets, so the ids
      // are put in a set and the clip's curves checked against it.
      const std::unordered_set<engine::AnimationTargetId> own(rig.targets.begin(), rig.targets.end());
      std::vector<engine::AnimationTargetId> orphans;
      std::size_t bound = 0;
      for (const auto& [id, curves] : idle_2h->curves) {
        if (own.contains(id)) {
          ++bound;
        } else {
          orphans.push_back(id);
        }
      }
      const std::size_t channels = idle_2h->curves.size();
      // With 40 curves of which 38 match, this reads 40 channels, 38 bound, 2 orphan, and the two
      // ids follow one per line.
      lines.push_back(
          fmt::format("[rigdbg] BIND idle_2h: {} channels, {} bound, {} orphan", channels, bound, channels - bound));
      for (const auto& id : orphans) {
        lines.push_back(fmt::format("[rigdbg]   orphan target {}", id.to_string()));
      }
      lines.push_back(fmt::format("[rigdbg]   rig targets: {}", quoted_list(rig.target_names)));
    }
  }
  const KeyBone* hand_l = rig.find("hand_l");
  const KeyBone* hand_r = rig.find("hand_r");
  // Both hands are required for all that follows, while the binding lines above are returned even
  // without them.
  if (hand_l == nullptr || hand_r == nullptr) {
    return lines;
  }
  reached_hands = true;
  lines.push_back(fmt::format("[rigdbg] t={:.3f} hand_l={} hand_r={}", pose_t, vec3_text(hand_l->position),
                              vec3_text(hand_r->position)));
  for (const std::string_view name : {"hips", "spine_pivot", "shoulder_l", "shoulder_r", "neck"}) {
    if (const KeyBone* b = rig.find(name)) {
      lines.push_back(fmt::format("[rigdbg]   {}={}", name, vec3_text(b->position)));
    }
  }
  const Shaft* shaft = nullptr;
  for (const Shaft& s : shafts) {
    // Takes the first shaft within reach of the left hand, not the nearest, so the order of
    // `shafts` matters when several are close.
    if (glm::length(hand_l->position - nearest_on_segment(hand_l->position, s)) <= kHandReach) {
      shaft = &s;
      break;
    }
  }
  if (shaft == nullptr) {
    return lines;
  }
  const glm::vec3 mid = (shaft->lower + shaft->upper) * 0.5F;
  const glm::vec3 dir = glm::normalize(shaft->upper - shaft->lower);
  lines.push_back(fmt::format("[rigdbg]   shaft c={} dir={}", vec3_text(mid), vec3_text(dir)));
  // Distances to the unbounded line, unlike the reach test above, which uses the segment.
  lines.push_back(fmt::format("[rigdbg]   hand_l->shaft={:.3f}  hand_r->shaft={:.3f}",
                              line_distance(hand_l->position, *shaft), line_distance(hand_r->position, *shaft)));
  struct Segment {
    std::string_view label, from, to;
  };
  // Arms and torso are treated as straight lines between two bones, which shows where the shaft
  // passes close to the body. A segment missing either end is left out.
  for (const Segment seg : {Segment{"arm_l", "shoulder_l", "hand_l"}, Segment{"arm_r", "shoulder_r", "hand_r"},
                            Segment{"torso", "hips", "neck"}}) {
    const KeyBone* a = rig.find(seg.from);
    const KeyBone* b = rig.find(seg.to);
    if (a == nullptr || b == nullptr) {
      continue;
    }
    const auto [dist, t] = closest_sample(a->position, b->position, *shaft);
    lines.push_back(fmt::format("[rigdbg]   seg {}: min={:.3f} at t={:.2f}", seg.label, dist, t));
  }
  return lines;
}

// Logs the report for each two-handed character while the pose is frozen, limited by the memory
// kept between runs.
void rig_debug_report(
    engine::Res<RigDebug> dbg,
    engine::Query<engine::Entity, const AnimClips*, engine::With<AnimCtl>, engine::With<TwoHanded>> characters,
    engine::Query<const engine::Children&> children, engine::Query<const engine::Name&> names,
    engine::Query<const engine::GlobalTransform&> globals, engine::Query<const engine::Parent&> parents,
    engine::Query<const engine::AnimationTarget&> targets, WeaponTransforms weapons,
    engine::Res<engine::Assets<engine::AnimationClip>> clips, engine::Local<RigReportMemory> memory) {
  if (!dbg->enabled || !dbg->frozen) {
    return;
  }
  ++memory->frames;
  // Skips only when the pose is the one last reported and fewer than 30 runs have passed; a step
  // of pose_t is therefore logged at once.
  if (memory->frames < kReportEvery && memory->last_pose_t && *memory->last_pose_t == dbg->pose_t) {
    return;
  }
  memory->frames = 0;
  std::vector<Shaft> shafts;
  for (const engine::GlobalTransform& g : weapons) {
    shafts.push_back(shaft_world(g.to_matrix()));
  }
  RigView view = view_of(children, names, globals, parents);
  // Added on top of the shared view, because the binding check needs the animation targets of the
  // rig.
  view.target = [&targets](engine::Entity e) -> const engine::AnimationTarget* {
    const auto t = targets.get(e);
    return t ? &*t : nullptr;
  };
  bool any_hands = false;
  for (auto [character, anim_clips] : characters) {
    const RigWalk rig = walk_rig(character, view);
    // A character without clips, or with no valid idle_2h handle, gets no binding lines at all,
    // which differs from a handle whose clip is not loaded.
    const bool idle_set = anim_clips != nullptr && anim_clips->idle_2h.is_valid();
    const engine::AnimationClip* idle = idle_set ? clips->get(anim_clips->idle_2h) : nullptr;
    bool hands = false;
    for (const std::string& line : rig_report_lines(rig, idle_set, idle, dbg->pose_t, shafts, hands)) {
      engine::log::info("{}", line);
    }
    any_hands = any_hands || hands;
  }
  // The pose counts as reported only when some character had both hands. Until then the limit does
  // not apply and the report is tried on each run, which covers a rig that is still being spawned.
  if (any_hands) {
    memory->last_pose_t = dbg->pose_t;
  }
}

} // namespace velkrin::client
