/*
 * Computes one matrix per joint into the caller's buffer; joint_globals must not view that buffer,
 * since the resize may move its storage.
 */
#include "engine/anim/skin.hpp"

namespace engine {

void skin_joint_matrices(std::span<const glm::mat4> joint_globals, std::span<const glm::mat4> inverse_bind_matrices,
                         std::vector<glm::mat4>& out) {
  out.resize(joint_globals.size());
  for (std::size_t i = 0; i < joint_globals.size(); ++i) {
    out[i] = i < inverse_bind_matrices.size() ? joint_globals[i] * inverse_bind_matrices[i] : joint_globals[i];
  }
}

} // namespace engine
