// What the HUD shows of the world every frame: the player and target plates, the gathering bar, the floating labels
// over world objects and the FPS overlay.
#pragma once

#include "engine/app/app.hpp"
#include "engine/input/button_input.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "engine/ui/components.hpp"
#include "state.hpp"
#include "world/camera.hpp"
#include "world/entities.hpp"

#include <array>
#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velkrin::client {

// The styles or texts of the nodes marked M (the HUD's systems run one after another, so queries may overlap).
template <class M> using StylesWith = engine::Query<engine::Mut<engine::ui::Style>, engine::With<M>>;
template <class M> using TextsWith = engine::Query<engine::Mut<engine::ui::Text>, engine::With<M>>;

// ---- player and target plates

struct PlayerPlateText {};
struct PlayerHpBar {};
struct PlayerXpBar {};
struct BuffIconBread {};
struct PlayerBuffText {};
struct BuffIconCampfire {};
struct TargetPlate {};
struct TargetPlateText {};
struct TargetHpBarBg {};
struct TargetHpBar {};

// The wall clock in seconds since 1970, 0 before it.
[[nodiscard]] double now_secs_f64();

// Health as a percentage of the maximum, 0 ..100; 0 when the maximum is below 1.
[[nodiscard]] float health_fill(std::int32_t health, std::int32_t max_health);
// Experience as a percentage of what the level needs (level x (level + 1) x 50 in wrapping 32-bit arithmetic);
// full when nothing is needed.
[[nodiscard]] float xp_fill(std::uint32_t level, std::int32_t xp);
// "{}s" with the remaining seconds rounded up, or empty when nothing remains.
[[nodiscard]] std::string buff_countdown(double remaining);
// "{name} [{level}]".
[[nodiscard]] std::string name_level(const CharacterSnapshot& character);
// The same, appended to `out` (no allocation once `out` has room).
void append_name_level(const CharacterSnapshot& character, std::string& out);

// What the target plate shows for the current target: its label and, for living targets, the health bar.
struct TargetView {
  std::string label;
  std::int32_t health = 1;
  std::int32_t max_health = 1;
  bool has_bar = true;
};
[[nodiscard]] std::optional<TargetView> resolve_target(const CurrentTarget& target, const WorldSnapshot& snapshot);

void update_player_plate(engine::Res<WorldState> world, engine::Res<Session> session,
                         TextsWith<PlayerPlateText> name_texts, TextsWith<PlayerBuffText> buff_texts,
                         StylesWith<PlayerHpBar> hp_bars, StylesWith<PlayerXpBar> xp_bars,
                         StylesWith<BuffIconBread> bread_icons, StylesWith<BuffIconCampfire> campfire_icons);

void update_target_plate(engine::Res<WorldState> world, engine::Res<CurrentTarget> target,
                         StylesWith<TargetPlate> plates, TextsWith<TargetPlateText> texts,
                         StylesWith<TargetHpBarBg> bar_bgs, StylesWith<TargetHpBar> bars);

// ---- gathering bar

struct GatherBar {};
struct GatherBarFill {};
struct GatherBarLabel {};

// The share of the gathering done, 0 .. 1.
[[nodiscard]] float gather_fraction(double elapsed_secs, float duration_secs);
// "Chopping" on a tree, "Mining" on a boulder, "Gathering" elsewhere.
[[nodiscard]] std::string_view gather_verb(std::int32_t tx, std::int32_t ty);
// "{verb}… {percent:.0}%".
[[nodiscard]] std::string gather_label(std::string_view verb, float percent);

void gather_bar_system(
    engine::Res<GatherProgress> gather, StylesWith<GatherBar> bars, StylesWith<GatherBarFill> fills,
    engine::Query<engine::Mut<engine::ui::Style>, engine::Mut<engine::ui::Text>, engine::With<GatherBarLabel>> labels);

// ---- world labels

// The full-screen layer that holds the labels, beneath the rest of the HUD.
struct WorldLabelLayer {};
struct WorldLabel {};

inline constexpr float kLabelRise = 2.5F;
inline constexpr float kHouseLabelRise = 3.4F;
inline constexpr float kLabelShift = 40.0F; // UI pixels left of the projected point

// The label text of a world object, empty when the snapshot does not have it.
[[nodiscard]] std::string world_label_text(const EntityId& id, const WorldSnapshot& snapshot);
// The same written into `out` (its buffer is kept, so a steady frame allocates nothing).
void world_label_text(const EntityId& id, const WorldSnapshot& snapshot, std::string& out);
// How far above its target position an object's label is anchored.
[[nodiscard]] float label_rise(const EntityId& id);
// The label's left and top offsets in UI pixels for a point projected to window logical pixels.
[[nodiscard]] glm::vec2 label_offset(glm::vec2 projected);

// The world objects that carry labels, and the label nodes.
using LabelledObjects = engine::Query<engine::Entity, const EntityId&, const RenderTarget&>;
using LabelNodes =
    engine::Query<engine::Mut<engine::ui::Style>, engine::Mut<engine::ui::Text>, engine::With<WorldLabel>>;

// Kept between runs of update_world_labels: the text buffer, per label entity index the label and the run that
// last found its object, and per object entity index what its label was last set from. While the objects, the label
// nodes, the own character and the labels' map stay as they were, an object's text is made again only when the
// world or the node's text changed, and its place only when the camera, the viewport, the object's target or the
// node's style changed.
struct WorldLabelScratch {
  struct Shown {
    engine::Entity object;
    engine::Entity label;
    glm::vec3 target{0.0F};
    bool own = false; // the own character: no label
  };
  std::string text;
  std::vector<std::pair<engine::Entity, std::uint64_t>> seen;
  std::uint64_t run = 0;
  std::vector<Shown> shown;
  engine::LayoutWatch<LabelledObjects> objects_layout;
  engine::LayoutWatch<LabelNodes> labels_layout;
  std::string own_key;
  glm::mat4 clip{1.0F};
  glm::vec2 view_size{0.0F};
  bool valid = false; // the last run went through every object
};

// Every frame: one label per world object (the own character excepted), projected through the game camera where it
// stands in this frame: the system runs after the camera has moved (CameraSystems) and reads the camera's own transform
// (it has no parent), as the global one follows only after the update.
void update_world_labels(
    engine::Commands cmd, engine::Res<WorldState> world, engine::Res<Session> session,
    engine::Res<engine::ui::UiViewport> viewport, engine::ResMut<WorldLabels> labels, LabelledObjects objects,
    engine::Query<const engine::Camera&, const engine::Transform&, engine::With<GameCamera>> cameras,
    engine::Query<engine::Entity, engine::With<WorldLabelLayer>> layers, LabelNodes label_nodes,
    engine::Local<WorldLabelScratch> scratch);

// ---- FPS overlay

// 0 hidden, 1 frame rate, 2 frame rate and frame time; F1 cycles.
struct FpsMode {
  std::uint8_t value = 0;
};
struct FpsText {};

// The overlay's running average, kept by the system.
struct FpsAccum {
  std::string last_text;
  float seconds = 0.0F;
  std::uint32_t frames = 0;
  float rate = 0.0F;    // frames per second on display
  float time_ms = 0.0F; // frame time on display
  bool started = false;
};
// Adds one frame of `delta` seconds; the display values change in the first frame and then once per window of at
// least 2 seconds.
void fps_accumulate(FpsAccum& accum, float delta);
[[nodiscard]] std::string fps_text(std::uint8_t mode, const FpsAccum& accum);

void fps_overlay(engine::Res<engine::ButtonInput<engine::KeyCode>> keys, engine::Res<engine::Time> time,
                 engine::ResMut<FpsMode> mode, engine::Local<FpsAccum> accum, TextsWith<FpsText> texts);

} // namespace velkrin::client
