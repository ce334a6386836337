// The one world camera: it follows the own player from a fixed offset scaled by a wheel zoom, or, in the character
// view, orbits the player at a yaw, pitch and distance the mouse changes, kept above the ground and clear of houses.
#pragma once

#include "engine/app/app.hpp"
#include "engine/input/button_input.hpp"
#include "engine/transform/transform.hpp"
#include "engine/window/input_event.hpp"
#include "env.hpp"
#include "proto/world.hpp"
#include "state.hpp"

#include <array>
#include <glm/glm.hpp>
#include <vector>

namespace velkrin::client {

// Factor on the follow camera's offset from the player.
struct CameraZoom {
  float value = 1.0F;
};

// The character-view orbit camera.
struct CharView {
  float yaw = 0.0F;   // radians about the vertical axis; 0 puts the camera on the +z side
  float pitch = 0.0F; // radians above the horizontal
  float dist = 6.0F;  // world units from the player
  bool active = false;
  bool tpose = false; // while active, the own player stands in its rest pose

  // Switches the view on, starting where the follow camera stands (the process-wide camera offset), with the
  // pitch and distance switches applied.
  void enter();
  // The same from a given offset and environment.
  void enter_from(const std::array<float, 3>& offset, const Env& env);
};

// The follow camera's offset from the player at zoom 1: VELKRIN_CAM_OFF, read once on first use.
const std::array<float, 3>& cam_offset();

// Marks the one world camera.
struct GameCamera {};

struct LocalPlayer;

inline constexpr glm::vec3 kCameraFallbackPoint{160.0F, 0.0F, 500.0F}; // looked at while there is no own player
inline constexpr glm::vec3 kCameraStart{169.9F, 22.0F, 509.9F};
inline constexpr float kZoomStep = 0.08F;
inline constexpr float kWheelZoomMin = 0.08F;
inline constexpr float kWheelZoomMax = 1.8F;
inline constexpr float kOrbitDragRate = 0.01F; // radians per unit of mouse motion
inline constexpr float kPitchMin = 0.1F;
inline constexpr float kPitchMax = 1.35F;
inline constexpr float kDistStep = 1.5F;
inline constexpr float kDistMin = 1.5F;
inline constexpr float kDistMax = 60.0F;
inline constexpr float kGroundClearance = 0.5F;
inline constexpr float kHouseClearance = 5.0F;
inline constexpr float kLookHeight = 1.2F; // the camera looks at this height above the player's feet

// Where the camera stands for player point `player`: the follow offset times `zoom`, or, while the view is
// active, the orbit raised to the floor (ground plus clearance, more above a house or its ring).
glm::vec3 camera_position(const glm::vec3& player, const std::array<float, 3>& offset, float zoom, const CharView& view,
                          const std::vector<HouseSnapshot>& houses);

// The zoom after one wheel step of `lines` (forward, positive, brings the camera closer).
float zoom_after(float zoom, float lines);
// The orbit after this frame's drag (when a button is held) and wheel steps.
void orbit_step(CharView& view, glm::vec2 motion, bool dragging, const std::vector<float>& wheel_lines);

// The set of the system that moves the game camera; what projects through the camera orders itself after it.
struct CameraSystems {};

// Start-up: the camera at its first placement, looking at the fallback point.
void setup_camera(engine::Commands cmd);

void camera_follow(
    engine::Query<const engine::Transform&, engine::With<LocalPlayer>, engine::Without<GameCamera>> player,
    engine::Query<engine::Transform&, engine::With<GameCamera>> camera, engine::Res<CameraZoom> zoom,
    engine::Res<CharView> view, engine::Res<WorldState> world);

// Wheel steps over a HUD node that blocks clicks (the open chat, the paperdoll, a window) belong to that node.
void camera_zoom(engine::MessageReader<engine::MouseWheel> wheel, engine::ResMut<CameraZoom> zoom,
                 engine::Res<CharView> view, engine::Res<UiHovered> hovered);

void charview_orbit(engine::ResMut<CharView> view, engine::MessageReader<engine::MouseMotion> motion,
                    engine::Res<engine::ButtonInput<engine::MouseButton>> buttons,
                    engine::MessageReader<engine::MouseWheel> wheel, engine::Res<UiHovered> hovered);

} // namespace velkrin::client
