// Skeleton diagnostics for developers: hold every animated rig at one pose time and step it, replay the attack of
// two-handed characters, draw bones and weapon shafts as gizmo lines and report rig binding and hand-to-shaft
// geometry to the log. Registered by the world plugin (game and character list) and by the model viewer.
#pragma once

#include "engine/anim/clip.hpp"
#include "engine/anim/plugin.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/name.hpp"
#include "engine/input/input.hpp"
#include "engine/render/gizmos.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "engine/ui/components.hpp"
#include "env.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkrin::client {

struct AnimClips;
struct AnimCtl;
struct DevEnv;
struct KeyboardCaptured;
struct TwoHanded;
struct WeaponModel;

struct RigDebug {
  float pose_t = 0.0F; // seconds: where frozen rigs are held
  bool enabled = false;
  bool frozen = false;
  bool attack = false; // two-handed characters repeat their attack while frozen
  bool paused = false; // the freeze holds the players paused and owes them one resume
  bool operator==(const RigDebug&) const = default;
};

// The one text node that shows the hint line while the diagnostics are on.
struct RigDebugHint {};

inline constexpr float kPoseStep = 1.0F / 24.0F;
inline constexpr float kPoseMax = 4.0F;
inline constexpr float kAttackRepeatSecs = 0.3F;

// VELKRIN_RIGDBG switches the diagnostics on (frozen when its value contains "freeze"); VELKRIN_POSE_T, read only
// then, gives the pose time (0 when unreadable).
RigDebug rig_debug_from_env(const Env& env = process_env());

// Inserts RigDebug from the process environment and registers the six systems for the game and the character
// list; the freeze runs after the animation systems.
void add_rig_debug(engine::App& app);

// F8 on/off, F9 freeze, F10 attack, Comma/Minus and Period/Equal/NumpadAdd step the pose while frozen; spawns the
// hint node while on and removes it when turned off. Ignores the keyboard while it is captured.
void rig_debug_input(engine::Commands cmd, engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                     engine::Res<KeyboardCaptured> captured, engine::ResMut<RigDebug> dbg,
                     engine::Query<engine::Entity, engine::With<RigDebugHint>> hints,
                     engine::Query<engine::Mut<AnimCtl>, engine::With<TwoHanded>> two_handed);

// "RIG DBG  t=…" on the hint node while on.
std::string rig_debug_hint_text(const RigDebug& dbg);
void rig_debug_hint(engine::Res<RigDebug> dbg,
                    engine::Query<engine::Mut<engine::ui::Text>, engine::With<RigDebugHint>> hints);

// While on and frozen: every playing animation paused and sought to the pose time, every frame; once the freeze
// ends, every animation resumed once.
void rig_debug_freeze(engine::ResMut<RigDebug> dbg, engine::Query<engine::AnimationPlayer&> players);

// While on and frozen with the attack on (or VELKRIN_ATTACK set): two-handed characters attack every 0.3 s.
void rig_debug_attack_env(engine::Res<RigDebug> dbg, engine::Res<engine::Time> time,
                          std::optional<engine::Res<DevEnv>> env, engine::Local<float> next_time,
                          engine::Query<engine::Mut<AnimCtl>, engine::With<TwoHanded>> two_handed);

// ---- geometry shared by the drawing and the report

struct Shaft {
  glm::vec3 lower{0.0F};
  glm::vec3 upper{0.0F};
};

// A held weapon's shaft: 1.5 units along the model's +Y through its point (0, -0.05, 0), scale not stretching it.
Shaft shaft_world(const glm::mat4& weapon);
// The point of the segment nearest to `p`.
glm::vec3 nearest_on_segment(const glm::vec3& p, const Shaft& s);
// Distance from `p` to the infinite line through the shaft.
float line_distance(const glm::vec3& p, const Shaft& s);
// Smallest distance to the shaft segment over 33 samples from `a` to `b`, and the first t where it occurs.
std::pair<float, float> closest_sample(const glm::vec3& a, const glm::vec3& b, const Shaft& s);

inline constexpr std::array<std::string_view, 9> kKeyBones = {
    "hips", "neck", "hand_l", "hand_r", "shoulder_l", "shoulder_r", "spine_pivot", "leg_l_pivot", "leg_r_pivot"};

struct KeyBone {
  std::string name;
  engine::Entity entity;
  glm::vec3 position{0.0F};
  std::optional<engine::Entity> parent;
};

// How the bone walk sees the hierarchy.
struct RigView {
  std::function<std::span<const engine::Entity>(engine::Entity)> children;
  std::function<const engine::Name*(engine::Entity)> name;
  std::function<glm::vec3(engine::Entity)> position; // world position; the origin without a world transform
  std::function<std::optional<engine::Entity>(engine::Entity)> parent;
  // Only the report: the animation target of an entity, when it is one.
  std::function<const engine::AnimationTarget*(engine::Entity)> target;
};

struct RigWalk {
  std::vector<KeyBone> bones;                                     // in walk order
  std::vector<engine::AnimationTargetId> targets;                 // animation targets in walk order
  std::vector<std::string> target_names;                          // their names (empty when unnamed)
  [[nodiscard]] const KeyBone* find(std::string_view name) const; // the first record of that name
};

// Walks the character's descendants (itself excluded), last pushed first.
RigWalk walk_rig(engine::Entity character, const RigView& view);

using RigDebugCharacters = engine::Query<engine::Entity, const TwoHanded*, engine::With<AnimCtl>>;
using WeaponTransforms = engine::Query<const engine::GlobalTransform&, engine::With<WeaponModel>>;

// Stick figures of every character's key bones, crosses at them, the left hand's line to a near shaft for
// two-handed characters, and every weapon's shaft; while on.
void rig_debug_draw(engine::Res<RigDebug> dbg, engine::ResMut<engine::Gizmos> gizmos, RigDebugCharacters characters,
                    engine::Query<const engine::Children&> children, engine::Query<const engine::Name&> names,
                    engine::Query<const engine::GlobalTransform&> globals, engine::Query<const engine::Parent&> parents,
                    WeaponTransforms weapons);

// The report lines of one two-handed character: the binding check of its two-handed idle clip (when it has one:
// `idle_2h_set`; `idle_2h` is null while that clip is not loaded), then, when both hands were found, the
// positions and the geometry against the first shaft within reach of the left hand. `reached_hands` tells whether
// the hands were found.
std::vector<std::string> rig_report_lines(const RigWalk& rig, bool idle_2h_set, const engine::AnimationClip* idle_2h,
                                          float pose_t, std::span<const Shaft> shafts, bool& reached_hands);

struct RigReportMemory {
  std::uint32_t frames = 0;
  std::optional<float> last_pose_t; // pose time of the last report that reached a character's hands
};

// While on and frozen: every 30 frames, and at once when the pose time moved, "[rigdbg]" lines on every
// two-handed character's idle binding, bone positions and hand-to-shaft geometry.
void rig_debug_report(
    engine::Res<RigDebug> dbg,
    engine::Query<engine::Entity, const AnimClips*, engine::With<AnimCtl>, engine::With<TwoHanded>> characters,
    engine::Query<const engine::Children&> children, engine::Query<const engine::Name&> names,
    engine::Query<const engine::GlobalTransform&> globals, engine::Query<const engine::Parent&> parents,
    engine::Query<const engine::AnimationTarget&> targets, WeaponTransforms weapons,
    engine::Res<engine::Assets<engine::AnimationClip>> clips, engine::Local<RigReportMemory> memory);

} // namespace velkrin::client
