// The follow camera's zoom and the character view's orbit: the camera resources the developer switches set.
#pragma once

#include "env.hpp"

#include <array>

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

} // namespace velkrin::client
