// The turning 3D figures beside the character list and the creation screen: each screen owns an off-screen stage
// (a point light, a camera rendering into a square image, the hero) at its own spot far from the island. The
// world's animation and equipment systems, which also run in these two states, animate and dress the hero from
// the components put on it here.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/gfx/image.hpp"
#include "engine/render/components.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "engine/ui/components.hpp"
#include "state.hpp"
#include "ui/screens/characters.hpp"
#include "ui/screens/create.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <utility>

namespace velkrin::client {

struct WorldAssets;

struct CharPreviewStage {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> shown; // (selected row, roster revision) built for
  std::optional<engine::Handle<engine::Image>> image;
  std::optional<engine::Entity> model;
  float yaw = 0.0F;
};

struct CreateStage {
  std::optional<std::pair<CharLook, std::string>> shown; // (look, class) built for
  std::optional<engine::Handle<engine::Image>> image;
  std::optional<engine::Entity> model;
  float yaw = 0.0F;
};

// On every entity of a stage (light, camera, hero), and on its hero.
struct CharPreviewEntity {};
struct CharPreviewModel {};
struct CreatePreviewEntity {};
struct CreatePreviewModel {};

// Where a stage stands and what it shows.
struct StagePlace {
  std::uint32_t image_size = 0;
  glm::vec3 hero;
  glm::vec3 light;
  glm::vec3 camera;
  glm::vec3 camera_target;
};
inline constexpr StagePlace kCharListStage{
    280, {600, 0, -600}, {604, 8, -594}, {600, 1.8F, -596.6F}, {600, 0.85F, -600}};
inline constexpr StagePlace kCreateStage{260, {700, 0, -700}, {704, 8, -694}, {700, 1.8F, -696.6F}, {700, 0.85F, -700}};
inline constexpr float kHeroScale = 1.14F;
inline constexpr float kStageTurnSpeed = 0.5F; // radians per second

// A square image a stage camera renders into and the UI shows.
engine::Handle<engine::Image> render_target(engine::Assets<engine::Image>& images, std::uint32_t size);

// The stage's point light: white, 400,000 lumens, range 80, at `position`.
engine::PointLight stage_light();
// A camera rendering into `image`, clearing to the frame background colour.
engine::Camera stage_camera(const engine::Handle<engine::Image>& image);

// Whether two create-stage keys show the same figure: part names and class byte for byte, colours as numbers.
[[nodiscard]] bool same_create_key(const std::pair<CharLook, std::string>& a,
                                   const std::pair<CharLook, std::string>& b);

using CharHeroTransforms = engine::Query<engine::Mut<engine::Transform>, engine::With<CharPreviewModel>>;
using CreateHeroTransforms = engine::Query<engine::Mut<engine::Transform>, engine::With<CreatePreviewModel>>;

void ensure_char_stage(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Image>> images,
                       engine::ResMut<CharPreviewStage> stage);
void update_char_preview(engine::Commands cmd, engine::Res<Session> session,
                         std::optional<engine::Res<WorldAssets>> world_assets, engine::ResMut<CharPreviewStage> stage,
                         engine::Res<engine::Time> time, CharHeroTransforms heroes,
                         engine::Query<engine::Mut<engine::ui::UiImage>, engine::With<CharPreviewImage>> image_nodes);
void cleanup_char_preview(engine::Commands cmd, engine::Query<engine::Entity, engine::With<CharPreviewEntity>> entities,
                          engine::ResMut<CharPreviewStage> stage);

void ensure_create_stage(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Image>> images,
                         engine::ResMut<CreateStage> stage);
void update_create_preview(
    engine::Commands cmd, engine::Res<Session> session, std::optional<engine::Res<WorldAssets>> world_assets,
    engine::ResMut<CreateStage> stage, engine::Res<engine::Time> time, CreateHeroTransforms heroes,
    engine::Query<engine::Mut<engine::ui::UiImage>, engine::With<CreatePreviewImage>> image_nodes);
void cleanup_create_preview(engine::Commands cmd,
                            engine::Query<engine::Entity, engine::With<CreatePreviewEntity>> entities,
                            engine::ResMut<CreateStage> stage);

// Creates the two stages' resources and registers their systems for Characters and CreateCharacter.
void add_preview_stages(engine::App& app);

} // namespace velkrin::client
