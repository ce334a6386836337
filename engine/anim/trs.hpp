// A local transform as translation, rotation and scale: what glTF nodes carry and what clips animate.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

struct Trs {
  glm::vec3 translation{0.0F};
  glm::quat rotation{1.0F, 0.0F, 0.0F, 0.0F};
  glm::vec3 scale{1.0F};

  [[nodiscard]] glm::mat4 matrix() const;
  // Splits an affine matrix; shear is dropped and a negative determinant flips the x scale.
  static Trs from_matrix(const glm::mat4& m);

  bool operator==(const Trs&) const = default;
};

} // namespace engine
