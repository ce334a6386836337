// The paperdoll: a copy of the player's own character on a small stage far outside the island, lit by one point
// light and filmed by a camera into a 240 x 320 image that the player window shows. Dragging on the picture turns
// and raises the view, the wheel zooms. The stage exists while the player window is open.
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/gfx/image.hpp"
#include "engine/input/input.hpp"
#include "engine/transform/transform.hpp"
#include "engine/ui/components.hpp"
#include "engine/window/window_plugin.hpp"
#include "proto/common.hpp"
#include "proto/world.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/window_state.hpp"
#include "world/weapon/rig.hpp"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <string>

namespace velkrin::client {

struct WorldAssets;

inline constexpr glm::vec3 kStageCentre{-600.0F, 0.0F, -600.0F};
inline constexpr glm::vec3 kStageLight{-596.0F, 8.0F, -594.0F};
inline constexpr std::uint32_t kDollImageWidth = 240;
inline constexpr std::uint32_t kDollImageHeight = 320;
inline constexpr float kDollScale = 1.14F;

// Whether the stage is built: it is exactly while it holds its render target.
[[nodiscard]] inline bool stage_built(const PaperdollStage& stage) {
  return stage.image.has_value();
}

// On the player window's image node that shows the stage.
struct PaperdollImage {};
// On the stage's camera, light and model.
struct PaperdollEntity {};

// The render target: 240 x 320 sRGB colour, zero-filled.
[[nodiscard]] engine::Image paperdoll_target();

// The camera's place for the view's yaw, distance and height: eye and the point it looks at.
struct DollView {
  glm::vec3 eye{0.0F};
  glm::vec3 aim{0.0F};
};
[[nodiscard]] DollView doll_view(float yaw, float distance, float height);
[[nodiscard]] engine::Transform doll_camera_transform(float yaw, float distance, float height);

// Whether the model must be spawned again for this class and look (tints compared bit for bit).
[[nodiscard]] bool doll_needs_respawn(const PaperdollStage& stage, std::string_view class_name, const CharLook& look);

// One drag and wheel step of the view. `pointer` is in logical window pixels (none outside the window); `over` and
// `pressed` say whether a picture node is hovered or pressed; `wheel` are this frame's vertical wheel amounts.
struct DollInput {
  std::optional<glm::vec2> pointer;
  bool over = false;
  bool pressed = false;
  bool left_held = false;
  bool right_held = false;
  std::vector<float> wheel;
};
void step_doll_view(PaperdollStage& stage, const DollInput& input);

void paperdoll_stage_system(engine::Commands cmd, engine::Res<HudFlags> flags,
                            std::optional<engine::Res<WorldAssets>> world_assets, engine::Res<Session> session,
                            engine::Res<PlayerData> player, engine::Res<WorldState> world,
                            engine::ResMut<PaperdollStage> stage, engine::ResMut<engine::Assets<engine::Image>> images);

void paperdoll_equip_system(engine::Res<PlayerData> player, engine::ResMut<PaperdollStage> stage,
                            engine::Query<engine::Mut<PreviewEquipment>, engine::With<PaperdollEntity>> models);

void paperdoll_image_system(engine::Res<PaperdollStage> stage,
                            engine::Query<engine::Mut<engine::ui::UiImage>, engine::With<PaperdollImage>> images);

void paperdoll_drag_system(engine::ResMut<PaperdollStage> stage,
                           engine::Query<const engine::ui::Interaction&, engine::With<PaperdollImage>> pictures,
                           std::optional<engine::Res<engine::PrimaryWindow>> window,
                           std::optional<engine::Res<engine::CursorPosition>> cursor,
                           std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> buttons,
                           engine::MessageReader<engine::MouseWheel> wheel);

} // namespace velkrin::client
