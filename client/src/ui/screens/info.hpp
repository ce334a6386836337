// The game-info screen, the screen of Info: four tabs (mobs, classes, buildings, model files), the entries of the
// current tab on the left and the selected entry's details with a turning 3D preview on the right. The preview is
// an off-screen stage (light, camera into a square image, the entry's model) at (600, 0, 600).
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/server.hpp"
#include "engine/gfx/image.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "engine/ui/components.hpp"
#include "proto/common.hpp"
#include "state.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"

#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velkrin::client {

struct WorldAssets;
struct ModelBrowser;
struct ModelFilterRow;
struct ModelFilter;

// The tab number: 0 Mobs, 1 Classes, 2 Buildings, 3 Models; it equals the variant number of the picks it lists.
using InfoTab = std::uint8_t;
inline constexpr InfoTab kModelsTab = 3;

// What a list entry stands for: a mob kind, a class name, a building kind or an index into the model browser's
// entries (in that variant order). Equal when the variant and the payload are.
struct InfoPick {
  std::variant<MobKind, std::string, HouseKind, std::size_t> value;

  static InfoPick mob(MobKind kind) { return {kind}; }
  static InfoPick class_(std::string name) { return {std::move(name)}; }
  static InfoPick building(HouseKind kind) { return {kind}; }
  static InfoPick model(std::size_t index) { return {index}; }

  [[nodiscard]] InfoTab tab() const { return static_cast<InfoTab>(value.index()); }
  [[nodiscard]] const std::size_t* model_index() const { return std::get_if<std::size_t>(&value); }
  bool operator==(const InfoPick&) const = default;
};

// The display name of a mob kind ("Stone Golem" for Golem ...).
[[nodiscard]] std::string_view mob_display_name(MobKind kind);
// An entry's text: the mob's name, the class name, "House"/"Chapel"/"Tavern", or "model".
[[nodiscard]] std::string info_label(const InfoPick& pick);

// What the content row was last built from; a filter of none means nothing was built yet.
struct InfoBuildKey {
  std::optional<InfoPick> pick;
  InfoTab tab = 0;
  bool stage_ready = false;
  std::optional<std::string> filter; // lower-cased
  bool operator==(const InfoBuildKey&) const = default;
};

// Kept for the whole process, so the tab and the entry survive leaving the screen.
struct InfoState {
  std::optional<InfoPick> pick;
  InfoBuildKey built;
  float yaw = 0.0F; // turn of the preview model on tabs 0 to 2, radians
  InfoTab tab = 0;
};

struct InfoStage {
  std::optional<engine::Handle<engine::Image>> image;
  std::optional<engine::Entity> model;
};

struct InfoTabButton {
  InfoTab tab = 0;
};
struct InfoEntryButton {
  InfoPick pick;
};
struct InfoRotateButton {
  float step = 0.0F; // radians
};
// The content row: everything the tabs build hangs below it.
struct InfoContent {};
// On the stage's camera, light and model.
struct InfoStageEntity {};

inline constexpr glm::vec3 kInfoStageCentre{600.0F, 0.0F, 600.0F};
inline constexpr std::uint32_t kInfoImageSize = 300;
inline constexpr float kQuarterTurn = 0.7853982F; // a press of a turn button
inline constexpr float kInfoSpinSpeed = 0.5F;     // radians per second
// The content row is at least as high as the tallest tab's content (the Models tab with its filter row above it), so
// the centred column keeps one height and the tab row one place. The filter row takes its 30 px and a gap.
inline constexpr float kInfoContentMinHeight = 696.0F;
inline constexpr float kFilterRowSpace = 30.0F + 14.0F;

// A round turn button ("<" or ">") that adds `step` to the preview's turn.
engine::EntityCommands rotate_button(engine::ChildBuilder& parent, std::string_view label, float step);

// The stage camera's pose for a pick: buildings from further away, models by the browser's orbit (or, when the
// stage is just being made, from a fixed spot).
[[nodiscard]] engine::Transform info_camera_pose(const std::optional<InfoPick>& pick, const ModelBrowser& browser,
                                                 bool stage_created);
// The browser's orbit pose of the Models tab.
[[nodiscard]] engine::Transform model_orbit_pose(const ModelBrowser& browser);

// Replaces the stage model with the pick's and, when a camera is given, re-aims it.
void refresh_stage(engine::Commands& cmd, InfoStage& stage, const WorldAssets& world_assets,
                   const engine::AssetServer& asset_server, const ModelBrowser& browser,
                   const std::optional<InfoPick>& pick, std::optional<engine::Entity> camera);

void setup_info(engine::Commands cmd, engine::ResMut<ModelBrowser> browser);

void ensure_info_stage(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Image>> images,
                       engine::ResMut<InfoStage> stage, engine::Res<InfoState> state,
                       std::optional<engine::Res<WorldAssets>> world_assets,
                       engine::Res<engine::AssetServer> asset_server, engine::Res<ModelBrowser> browser);

template <class C>
using PressesOf = engine::Query<const engine::ui::Interaction&, const C&, engine::Changed<engine::ui::Interaction>>;
using StageEntities =
    engine::Query<engine::Entity, engine::Mut<engine::Transform>, const engine::Camera*, engine::With<InfoStageEntity>>;

void update_info(MenuPresses presses, PressesOf<InfoTabButton> tab_presses, PressesOf<InfoEntryButton> entry_presses,
                 PressesOf<InfoRotateButton> rotate_presses,
                 engine::Query<const InfoTabButton&, engine::Mut<engine::ui::BackgroundColor>> tab_buttons,
                 engine::Query<engine::Mut<engine::ui::Style>, engine::With<ModelFilterRow>> filter_rows,
                 engine::Query<const TextField&, engine::With<ModelFilter>> filter_fields, StageEntities stage_entities,
                 engine::Query<engine::Entity, engine::Mut<engine::ui::Style>, engine::With<InfoContent>,
                               engine::Without<ModelFilterRow>>
                     contents,
                 engine::Commands cmd, engine::ResMut<InfoState> state, engine::ResMut<InfoStage> stage,
                 engine::ResMut<ModelBrowser> browser, std::optional<engine::Res<WorldAssets>> world_assets,
                 engine::Res<engine::AssetServer> asset_server, engine::Res<engine::Time> time,
                 engine::NextState<AppState>& next);

void cleanup_info(engine::Commands cmd, engine::Query<engine::Entity, engine::With<InfoStageEntity>> stage_entities,
                  engine::ResMut<InfoStage> stage, engine::ResMut<InfoState> state,
                  engine::ResMut<ModelBrowser> browser);

// Creates the screen's resources (with the model browser's) and registers its systems and the browser's.
void add_info_screen(engine::App& app);

} // namespace velkrin::client
