// The follow camera's offset and the character view's starting orbit, as the environment switches set them.
#pragma once

#include "env.hpp"

#include <array>
#include <string_view>

namespace velkrin::client {

inline constexpr std::string_view kCamOffVar = "VELKRIN_CAM_OFF";
inline constexpr std::string_view kCharViewPitchVar = "VELKRIN_CHARVIEW_PITCH";
inline constexpr std::string_view kCharViewDistVar = "VELKRIN_CHARVIEW_DIST";
inline constexpr std::array<float, 3> kDefaultCamOffset = {9.9F, 20.0F, 9.9F};

// The offset from VELKRIN_CAM_OFF when it reads as exactly three numbers, else the default.
std::array<float, 3> cam_offset_from_env(const Env& env);

struct CharViewOrbit {
  float yaw = 0.0F;
  float pitch = 0.0F;
  float dist = 0.0F;
};

// The orbit that starts where the follow camera stands at zoom 1, then VELKRIN_CHARVIEW_PITCH and
// VELKRIN_CHARVIEW_DIST, when they read as numbers, replace pitch and distance (not clamped).
CharViewOrbit charview_start(const std::array<float, 3>& offset, const Env& env);

} // namespace velkrin::client
