// Skinning matrices: each joint's global transform times its inverse bind matrix. The render extraction computes
// every skinned draw's joints with these, once per distinct skin.
#pragma once

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <span>
#include <vector>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace engine {

// a * b with the operations of glm's product in the same order, so the same bits; four lanes at a time where the
// target has them (glm is built here without its SIMD paths, and its product compiles to single-float steps).
inline glm::mat4 mul_mat4(const glm::mat4& a, const glm::mat4& b) {
#if defined(__SSE2__)
  const __m128 a0 = _mm_loadu_ps(&a[0][0]);
  const __m128 a1 = _mm_loadu_ps(&a[1][0]);
  const __m128 a2 = _mm_loadu_ps(&a[2][0]);
  const __m128 a3 = _mm_loadu_ps(&a[3][0]);
  glm::mat4 out;
  for (int c = 0; c < 4; ++c) {
    const glm::vec4& bc = b[c];
    __m128 r = _mm_mul_ps(a0, _mm_set1_ps(bc[0]));
    r = _mm_add_ps(r, _mm_mul_ps(a1, _mm_set1_ps(bc[1])));
    r = _mm_add_ps(r, _mm_mul_ps(a2, _mm_set1_ps(bc[2])));
    r = _mm_add_ps(r, _mm_mul_ps(a3, _mm_set1_ps(bc[3])));
    _mm_storeu_ps(&out[c][0], r);
  }
  return out;
#else
  return a * b;
#endif
}

// The largest length of the matrix's first three columns: its largest axis scale, which bounds skinned boxes.
inline float largest_scale(const glm::mat4& j) {
  return std::sqrt(std::max({glm::dot(glm::vec3(j[0]), glm::vec3(j[0])), glm::dot(glm::vec3(j[1]), glm::vec3(j[1])),
                             glm::dot(glm::vec3(j[2]), glm::vec3(j[2]))}));
}

// Joints beyond the inverse bind list use the identity.
inline glm::mat4 skin_joint_matrix(const glm::mat4& joint_global, std::span<const glm::mat4> inverse_bind_matrices,
                                   std::size_t joint) {
  return joint < inverse_bind_matrices.size() ? mul_mat4(joint_global, inverse_bind_matrices[joint]) : joint_global;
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
