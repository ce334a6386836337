#include "engine/transform/transform.hpp"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace engine {

Transform Transform::from_matrix(const glm::mat4& m) {
  Transform t;
  t.translation = glm::vec3(m[3]);
  glm::vec3 cols[3] = {glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2])};
  t.scale = {glm::length(cols[0]), glm::length(cols[1]), glm::length(cols[2])};
  // A mirrored basis keeps its handedness in a negative x scale.
  if (glm::dot(glm::cross(cols[0], cols[1]), cols[2]) < 0.0F)
    t.scale.x = -t.scale.x;
  // A flattened or broken axis (a file may hold one) leaves no rotation to read: none rather than NaN.
  for (int i = 0; i < 3; ++i) {
    if (t.scale[i] == 0.0F || !std::isfinite(t.scale[i]))
      return t;
    cols[i] /= t.scale[i];
  }
  const glm::quat q = glm::quat_cast(glm::mat3(cols[0], cols[1], cols[2]));
  const float len = glm::length(q);
  if (len > 0.0F && std::isfinite(len))
    t.rotation = q / len;
  return t;
}

Transform Transform::looking_at(glm::vec3 target, glm::vec3 up_dir) const {
  const glm::vec3 dir = target - translation;
  if (glm::dot(dir, dir) < 1e-12F)
    return *this;
  const glm::vec3 back = glm::normalize(-dir);
  glm::vec3 r = glm::cross(up_dir, back);
  if (glm::dot(r, r) < 1e-12F) {
    // Looking straight along `up`: any perpendicular right vector will do.
    r = glm::cross(std::abs(back.y) < 0.99F ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0), back);
  }
  r = glm::normalize(r);
  const glm::vec3 u = glm::cross(back, r);
  Transform out = *this;
  out.rotation = glm::normalize(glm::quat_cast(glm::mat3(r, u, back)));
  return out;
}

Transform Transform::mul_transform(const Transform& child) const {
  return Transform{transform_point(child.translation), rotation * child.rotation, scale * child.scale};
}

glm::vec3 GlobalTransform::forward() const {
  return glm::normalize(-glm::vec3(matrix_[2]));
}
glm::vec3 GlobalTransform::right() const {
  return glm::normalize(glm::vec3(matrix_[0]));
}
glm::vec3 GlobalTransform::up() const {
  return glm::normalize(glm::vec3(matrix_[1]));
}

} // namespace engine
