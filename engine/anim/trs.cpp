/*
 * Converts between separate translation, rotation and scale and one 4x4 matrix, taking scale from
 * the column lengths and rotation from what is left.
 */
#include "engine/anim/trs.hpp"

#include "engine/transform/transform.hpp"

#include <cmath>

namespace engine {

glm::mat4 Trs::matrix() const {
  return Transform{translation, rotation, scale}.to_matrix();
}

Trs Trs::from_matrix(const glm::mat4& m) {
  Trs out;
  out.translation = glm::vec3(m[3]);
  glm::vec3 axes[3] = {glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2])};
  out.scale = {glm::length(axes[0]), glm::length(axes[1]), glm::length(axes[2])};
  // Columns (1,0,0), (0,-2,0), (0,0,1) give the scale (-1,2,1), and dividing by it leaves a half
  // turn about z, which a quaternion can hold.
  if (glm::determinant(glm::mat3(m)) < 0.0F) {
    out.scale.x = -out.scale.x;
  }
  for (int i = 0; i < 3; ++i) {
    if (out.scale[i] == 0.0F || !std::isfinite(out.scale[i])) {
      return Trs{out.translation, glm::quat(1.0F, 0.0F, 0.0F, 0.0F), out.scale};
    }
    axes[i] /= out.scale[i];
  }
  out.rotation = glm::normalize(glm::quat_cast(glm::mat3(axes[0], axes[1], axes[2])));
  return out;
}

} // namespace engine
