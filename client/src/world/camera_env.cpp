/*
 * Turns a Cartesian camera offset, taken from the environment or the default, into the yaw, pitch
 * and distance of an orbit.
 */
#include "world/camera_env.hpp"

#include <cmath>

namespace velkrin::client {

std::array<float, 3> cam_offset_from_env(const Env& env) {
  const auto value = env.get(kCamOffVar);
  if (!value) {
    return kDefaultCamOffset;
  }
  const std::vector<float> xyz = parse_float_list(*value);
  if (xyz.size() != 3) {
    return kDefaultCamOffset;
  }
  return {xyz[0], xyz[1], xyz[2]};
}

CharViewOrbit charview_start(const std::array<float, 3>& offset, const Env& env) {
  const auto [x, y, z] = offset;
  CharViewOrbit orbit;
  // The default offset gives yaw 0.785, distance 24.4 and pitch 0.96.
  orbit.yaw = std::atan2(x, z);
  orbit.dist = std::sqrt(x * x + y * y + z * z);
  // A zero offset has no direction, so the pitch becomes 0 instead of dividing by zero.
  orbit.pitch = orbit.dist > 0.0F ? std::asin(y / orbit.dist) : 0.0F;
  if (const auto pitch = env_f32(env, kCharViewPitchVar)) {
    orbit.pitch = *pitch;
  }
  if (const auto dist = env_f32(env, kCharViewDistVar)) {
    orbit.dist = *dist;
  }
  return orbit;
}

} // namespace velkrin::client
