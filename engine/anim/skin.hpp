// Skinning matrices for the renderer: each joint's global transform times its inverse bind matrix.
#pragma once

#include <glm/glm.hpp>
#include <span>
#include <vector>

namespace engine {

// Joints beyond the inverse bind list use the identity; out is resized to the joint count.
void skin_joint_matrices(std::span<const glm::mat4> joint_globals, std::span<const glm::mat4> inverse_bind_matrices,
                         std::vector<glm::mat4>& out);

} // namespace engine
