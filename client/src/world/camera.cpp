#include "world/camera.hpp"

#include "world/camera_env.hpp"

namespace velkrin::client {

void CharView::enter() {
  enter_from(cam_offset(), process_env());
}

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

} // namespace velkrin::client
