// The Models tab of the game-info screen: a developer's browser over the ".glb" files of the models folder. It
// lists them (with a filter), shows the picked file on the info stage in a view the mouse orbits, raises, pans and
// zooms, nudges the model's transform in small steps and copies that transform to the clipboard as grip text.
#pragma once

#include "engine/app/app.hpp"
#include "engine/input/input.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "ui/screens/info.hpp"
#include "world/weapon/grips.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {

struct ModelEntry {
  std::string path;       // relative to the models folder, "/" between folders
  std::uint64_t size = 0; // bytes
  bool operator==(const ModelEntry&) const = default;
};

inline constexpr float kModelViewDistance = 3.6F;

struct ModelBrowser {
  std::vector<ModelEntry> entries; // sorted by path
  bool orbiting = false;           // a left-button drag of the view is running
  glm::vec2 orbit_from{0.0F};      // cursor (logical pixels) at the last orbit step
  bool panning = false;            // a right-button drag of the view is running
  glm::vec2 pan_from{0.0F};
  Grip grip;                           // the model's displayed transform around the stage centre
  float yaw = 0.0F;                    // view angle about +Y
  float distance = kModelViewDistance; // horizontal camera distance
  float pan_x = 0.0F;                  // -8 .. 8
  float pan_y = 0.0F;                  // -4 .. 8
  bool spin = true;                    // the view turns by itself
  bool missing = false;                // the last scan found no models folder

  // Drags off and the view and grip back to their defaults; the entries stay.
  void reset_view();
};

struct ModelFilterRow {};
struct ModelFilter {};
struct ModelRescan {};
struct ModelListScroll {};
struct ModelViewImage {};
struct ModelNudge {
  float amount = 0.0F;
  std::uint8_t field = 0; // 0..2 t.x, t.y, t.z; 3..5 r.x, r.y, r.z; 6 s
};
struct ModelValueLabel {
  std::uint8_t field = 0;
};
struct ModelReadout {};
struct ModelReset {};
struct ModelViewReset {};
struct ModelSpinToggle {};
struct ModelSpinLabel {};
struct ModelCopy {
  std::uint8_t kind = 0; // 0 the grip line, 1 the t/s line
};

// ---- the folder scan

// The four places the models folder may be, in the order they are tried.
[[nodiscard]] std::vector<std::filesystem::path> model_dir_candidates(const std::filesystem::path& exe_dir);
// Every ".glb" file (extension in any case) below `folder`, sorted by path bytes. Directories are followed through
// links, each at most once; what cannot be listed or read is skipped.
[[nodiscard]] std::vector<ModelEntry> scan_models(const std::filesystem::path& folder);
// Rescans the first existing candidate folder (missing set when there is none).
void rescan_models(ModelBrowser& browser, const std::vector<std::filesystem::path>& candidates);
// Rescans the folder next to the program or in the working directory.
void rescan_models(ModelBrowser& browser);

// ---- values and texts

[[nodiscard]] float model_value(const Grip& grip, std::uint8_t field);
// Adds `amount` to one value; the scale stays at least 0.05.
void nudge_model(Grip& grip, std::uint8_t field, float amount);
[[nodiscard]] std::string model_value_text(float value); // "{:+.2}"
[[nodiscard]] std::string model_readout(const Grip& grip);
[[nodiscard]] std::string spin_label(bool spin);
// The clipboard lines: kind 0 the grip record, kind 1 the translation and scale, both ending in the file's path.
[[nodiscard]] std::string model_copy_text(std::uint8_t kind, const Grip& grip, std::string_view path);
// The picked entry when the pick is a model index within the entries.
[[nodiscard]] const ModelEntry* picked_model(const ModelBrowser& browser, const std::optional<InfoPick>& pick);

// ---- the tab

// Builds the list and the view panel under the content row.
void build_model_content(engine::ChildBuilder& content, const InfoState& state, const InfoStage& stage,
                         const ModelBrowser& browser, const std::string& filter);

engine::EntityCommands model_nudge_button(engine::ChildBuilder& parent, std::uint8_t field, float amount,
                                          std::string_view sign);
engine::EntityCommands model_copy_button(engine::ChildBuilder& parent, std::uint8_t kind, std::string_view label);

void info_model_view(engine::Res<InfoState> state, engine::ResMut<ModelBrowser> browser,
                     std::optional<engine::Res<engine::PrimaryWindow>> window,
                     std::optional<engine::Res<engine::ui::UiViewport>> viewport,
                     engine::Res<engine::CursorPosition> cursor,
                     engine::Res<engine::ButtonInput<engine::MouseButton>> mouse,
                     engine::MessageReader<engine::MouseWheel> wheel,
                     engine::Query<engine::Entity, const engine::ui::Interaction&, engine::With<ModelViewImage>> views,
                     engine::Query<engine::Entity, const engine::ui::Node&, engine::Mut<engine::ui::ScrollPosition>,
                                   engine::With<ModelListScroll>>
                         lists,
                     std::optional<engine::Res<engine::ui::UiContext>> ui_context,
                     engine::Query<const engine::Parent&> parents);

void info_model_buttons(PressesOf<ModelNudge> nudges, PressesOf<ModelReset> resets,
                        PressesOf<ModelViewReset> view_resets, PressesOf<ModelSpinToggle> spins,
                        PressesOf<ModelCopy> copies, PressesOf<ModelRescan> rescans,
                        engine::ResMut<ModelBrowser> browser, engine::ResMut<InfoState> state,
                        std::optional<engine::ResMut<engine::Clipboard>> clipboard);

void info_model_labels(engine::Res<ModelBrowser> browser,
                       engine::Query<const ModelValueLabel&, engine::Mut<engine::ui::Text>> value_labels,
                       engine::Query<engine::Mut<engine::ui::Text>, engine::With<ModelReadout>> readouts,
                       engine::Query<engine::Mut<engine::ui::Text>, engine::With<ModelSpinLabel>> spin_labels);

} // namespace velkrin::client
