// Skinning matrices: each joint's global transform times its inverse bind matrix. The render extraction computes
// every skinned draw's joints with these, once per distinct skin.
#pragma once

#include <glm/glm.hpp>
#include <span>
#include <vector>

namespace engine {

// Joints beyond the inverse bind list use the identity.
inline glm::mat4 skin_joint_matrix(const glm::mat4& joint_global, std::span<const glm::mat4> inverse_bind_matrices,
                                   std::size_t joint) {
  return joint < inverse_bind_matrices.size() ? joint_global * inverse_bind_matrices[joint] : joint_global;
}

// `out` is resized to the joint count.
inline void skin_joint_matrices(std::span<const glm::mat4> joint_globals,
                                std::span<const glm::mat4> inverse_bind_matrices, std::vector<glm::mat4>& out) {
  out.resize(joint_globals.size());
  for (std::size_t i = 0; i < joint_globals.size(); ++i) {
    out[i] = skin_joint_matrix(joint_globals[i], inverse_bind_matrices, i);
  }
}

} // namespace engine
