/*
 * Places the world camera each frame from the own player's position and two resources, the wheel
 * zoom and the character view. camera_zoom and charview_orbit turn mouse input into changes of
 * those resources; camera_follow reads both and writes the camera's transform with the point
 * camera_position gives. The view's active flag decides which of the two input systems acts on a
 * wheel step, so a step changes the zoom or the orbit distance but not both.
 */
#include "world/camera.hpp"

#include "engine/render/components.hpp"
#include "map/island.hpp"
#include "map/placement.hpp"
#include "world/camera_env.hpp"
#include "world/entities.hpp"

#include <algorithm>
#include <cmath>

namespace velkrin::client {

void CharView::enter() {
  enter_from(cam_offset(), process_env());
}

// Overwrites yaw, pitch and distance on every entry, so an orbit left from an earlier visit is
// lost; tpose keeps its value.
void CharView::enter_from(const std::array<float, 3>& offset, const Env& env) {
  const CharViewOrbit orbit = charview_start(offset, env);
  active = true;
  yaw = orbit.yaw;
  pitch = orbit.pitch;
  dist = orbit.dist;
}

const std::array<float, 3>& cam_offset() {
  static const std::array<float, 3> offset = cam_offset_from_env(process_env());
  return offset;
}

glm::vec3 camera_position(const glm::vec3& player, const std::array<float, 3>& offset, float zoom, const CharView& view,
                          const std::vector<HouseSnapshot>& houses) {
  if (!view.active) {
    return player + glm::vec3(offset[0], offset[1], offset[2]) * zoom;
  }
  // The horizontal share of the distance; with the vertical share, dist times sin(pitch), it keeps
  // the camera exactly dist from the player until the floor lifts it.
  const float h = view.dist * std::cos(view.pitch);
  const glm::vec3 orbit{player.x + h * std::sin(view.yaw), player.y + view.dist * std::sin(view.pitch),
                        player.z + h * std::cos(view.yaw)};
  const float ground = ground_height(orbit.x, orbit.z);
  float floor = ground + kGroundClearance;
  // Floor of a coordinate far outside the 32-bit range has no tile; such a spot lies far from every house.
  const float fx = std::floor(orbit.x);
  const float fz = std::floor(orbit.z);
  constexpr float kTileLimit = 2.0e9F;
  // The limit stays below 2147483647 because casting a float outside the int32 range is undefined.
  // A NaN fails the comparison too and skips the houses.
  if (std::abs(fx) < kTileLimit && std::abs(fz) < kTileLimit) {
    const velkrin::Tile tile{static_cast<std::int32_t>(fx), static_cast<std::int32_t>(fz)};
    for (const HouseSnapshot& house : houses) {
      if (house_covers(house_footprint_for(house), tile)) {
        // Takes the maximum, not a sum, so overlapping house footprints do not stack their
        // clearance.
        floor = std::max(floor, ground + kHouseClearance);
      }
    }
  }
  // Only the height is corrected; the stored pitch stays as it was, so the orbit returns by itself
  // once the floor drops.
  return {orbit.x, std::max(floor, orbit.y), orbit.z};
}

float zoom_after(float zoom, float lines) {
  // One line forward from zoom 1 gives 0.92.
  return std::clamp(zoom - kZoomStep * lines, kWheelZoomMin, kWheelZoomMax);
}

void orbit_step(CharView& view, glm::vec2 motion, bool dragging, const std::vector<float>& wheel_lines) {
  if (dragging) {
    view.yaw -= kOrbitDragRate * motion.x;
    // The upper limit of 1.35 stops short of straight overhead, about 1.57. A starting pitch
    // outside the range is pulled into it by the first drag.
    view.pitch = std::clamp(view.pitch + kOrbitDragRate * motion.y, kPitchMin, kPitchMax);
  }
  // Clamps after each step, so order matters at the limits: from 59.5, steps of -1 and then 1 give
  // 60 and then 58.5, not 59.5 again.
  for (const float y : wheel_lines) {
    view.dist = std::clamp(view.dist - kDistStep * y, kDistMin, kDistMax);
  }
}

void setup_camera(engine::Commands cmd) {
  cmd.spawn(GameCamera{}, engine::Camera{},
            engine::Transform::from_translation(kCameraStart).looking_at(kCameraFallbackPoint),
            engine::Visibility::Inherited);
}

void camera_follow(
    engine::Query<const engine::Transform&, engine::With<LocalPlayer>, engine::Without<GameCamera>> player,
    engine::Query<engine::Transform&, engine::With<GameCamera>> camera, engine::Res<CameraZoom> zoom,
    engine::Res<CharView> view, engine::Res<WorldState> world) {
  auto cam = camera.single();
  if (!cam) {
    return;
  }
  const auto own = player.single();
  const glm::vec3 p = own ? own->translation : kCameraFallbackPoint;
  const glm::vec3 at = camera_position(p, cam_offset(), zoom->value, *view, world->snapshot.houses);
  const engine::Transform placed =
      engine::Transform::from_translation(at).looking_at(p + glm::vec3(0.0F, kLookHeight, 0.0F));
  // Copies only position and rotation, leaving the camera's scale alone.
  cam->translation = placed.translation;
  cam->rotation = placed.rotation;
}

void camera_zoom(engine::MessageReader<engine::MouseWheel> wheel, engine::ResMut<CameraZoom> zoom,
                 engine::Res<CharView> view, engine::Res<UiHovered> hovered) {
  // Steps are read even when they are ignored, so they are not applied later.
  for (const engine::MouseWheel& step : wheel.read()) {
    if (!view->active && !hovered->value) {
      zoom->value = zoom_after(std::as_const(zoom)->value, step.lines.y);
    }
  }
}

void charview_orbit(engine::ResMut<CharView> view, engine::MessageReader<engine::MouseMotion> motion,
                    engine::Res<engine::ButtonInput<engine::MouseButton>> buttons,
                    engine::MessageReader<engine::MouseWheel> wheel, engine::Res<UiHovered> hovered) {
  // Read even while the view is off, so that switching it on never replays old input.
  glm::vec2 moved{0.0F};
  for (const engine::MouseMotion& m : motion.read()) {
    moved += m.delta;
  }
  std::vector<float> lines;
  for (const engine::MouseWheel& w : wheel.read()) {
    if (!hovered->value) {
      lines.push_back(w.lines.y);
    }
  }
  if (!std::as_const(view)->active) {
    return;
  }
  const bool dragging = buttons->pressed(engine::MouseButton::Left) || buttons->pressed(engine::MouseButton::Right);
  if (!dragging && lines.empty()) {
    return;
  }
  orbit_step(*view, moved, dragging, lines);
}

} // namespace velkrin::client
