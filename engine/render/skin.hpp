// The products behind skinning matrices (each joint's global transform times its inverse bind matrix) and their
// largest scale, which bounds skinned boxes: the render extraction's joint pass makes them. Each gives the bits of
// glm's product (glm is built here without its SIMD paths, and its product compiles to single-float steps), four or
// eight lanes at a time where the target has them.
#pragma once

#include "engine/cpu/cpu.hpp"

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#if defined(__SSE2__) && ENGINE_HAS_AVX2_CODE
#include <immintrin.h>
#endif

namespace engine {

// The largest length of the matrix's first three columns: its largest axis scale, which bounds skinned boxes.
inline float largest_scale(const glm::mat4& j) {
  return std::sqrt(std::max({glm::dot(glm::vec3(j[0]), glm::vec3(j[0])), glm::dot(glm::vec3(j[1]), glm::vec3(j[1])),
                             glm::dot(glm::vec3(j[2]), glm::vec3(j[2]))}));
}

// b's sixteen values, each repeated in four lanes, laid out for products two columns at a time: for the column
// pairs (0, 1) and (2, 3), for each row k, b[c][k] four times then b[c + 1][k] four times. What a four- or eight-lane
// product with b multiplies by, made once for a matrix many products use (sixteen vec4s).
inline void splat_mat4(const glm::mat4& b, glm::vec4* lanes) {
  for (int c = 0; c < 4; ++c) {
    for (int k = 0; k < 4; ++k) {
      lanes[8 * (c / 2) + 2 * k + c % 2] = glm::vec4(b[c][k]);
    }
  }
}

namespace detail {
// The largest of a product's first three columns' lengths, as largest_scale, the same bits, from the columns in
// registers.
#if defined(__SSE2__)
inline float largest_scale_of(__m128 c0, __m128 c1, __m128 c2) {
  // Squares of the first three columns, turned so that lane k of x, y and z holds column k's: each column's dot
  // product is then (x + y) + z, as glm sums it.
  __m128 x = _mm_mul_ps(c0, c0);
  __m128 y = _mm_mul_ps(c1, c1);
  __m128 z = _mm_mul_ps(c2, c2);
  __m128 w = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(x, y, z, w);
  const __m128 dots = _mm_add_ps(_mm_add_ps(x, y), z);
  // std::max({d0, d1, d2}) keeps the first of equal or unordered values; so does MAXSS with the later one first.
  __m128 largest = _mm_max_ss(_mm_shuffle_ps(dots, dots, _MM_SHUFFLE(1, 1, 1, 1)), dots);
  largest = _mm_max_ss(_mm_shuffle_ps(dots, dots, _MM_SHUFFLE(2, 2, 2, 2)), largest);
  return _mm_cvtss_f32(_mm_sqrt_ss(largest));
}
#endif
} // namespace detail

// out = a * b with the operations of glm's product in the same order, b given by splat_mat4, and returns
// largest_scale(out), the same bits, while the product's columns are still in registers.
inline float mul_mat4_splat_scaled(const glm::mat4& a, const glm::vec4* b_lanes, glm::mat4& out) {
#if defined(__SSE2__)
  const __m128 a0 = _mm_loadu_ps(&a[0][0]);
  const __m128 a1 = _mm_loadu_ps(&a[1][0]);
  const __m128 a2 = _mm_loadu_ps(&a[2][0]);
  const __m128 a3 = _mm_loadu_ps(&a[3][0]);
  __m128 col[4];
  for (int c = 0; c < 4; ++c) {
    const float* bc = &b_lanes[8 * (c / 2) + c % 2][0];
    __m128 r = _mm_mul_ps(a0, _mm_loadu_ps(bc));
    r = _mm_add_ps(r, _mm_mul_ps(a1, _mm_loadu_ps(bc + 8)));
    r = _mm_add_ps(r, _mm_mul_ps(a2, _mm_loadu_ps(bc + 16)));
    r = _mm_add_ps(r, _mm_mul_ps(a3, _mm_loadu_ps(bc + 24)));
    col[c] = r;
    _mm_storeu_ps(&out[c][0], r);
  }
  return detail::largest_scale_of(col[0], col[1], col[2]);
#else
  glm::mat4 b;
  for (int c = 0; c < 4; ++c) {
    for (int k = 0; k < 4; ++k) {
      b[c][k] = b_lanes[8 * (c / 2) + 2 * k + c % 2].x;
    }
  }
  out = a * b;
  return largest_scale(out);
#endif
}

// The same eight lanes at a time, two columns in one register: half the multiplications and additions, each lane
// the same operations in the same order (no fused multiply-add), so the same bits. Only where the processor has the
// eight-lane instructions: check cpu::has_avx2() first. For callers compiled for eight lanes, which can inline it
// (a loop over many products); a plain caller gets a call.
#if defined(__SSE2__) && ENGINE_HAS_AVX2_CODE
namespace detail {
ENGINE_AVX2 inline float mul_mat4_splat_scaled_wide_inline(const glm::mat4& a, const glm::vec4* b_lanes,
                                                           glm::mat4& out) {
  const float* b = &b_lanes[0][0];
  const __m256 a0 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(&a[0][0]));
  const __m256 a1 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(&a[1][0]));
  const __m256 a2 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(&a[2][0]));
  const __m256 a3 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(&a[3][0]));
  __m256 lo = _mm256_mul_ps(a0, _mm256_loadu_ps(b));
  lo = _mm256_add_ps(lo, _mm256_mul_ps(a1, _mm256_loadu_ps(b + 8)));
  lo = _mm256_add_ps(lo, _mm256_mul_ps(a2, _mm256_loadu_ps(b + 16)));
  lo = _mm256_add_ps(lo, _mm256_mul_ps(a3, _mm256_loadu_ps(b + 24)));
  __m256 hi = _mm256_mul_ps(a0, _mm256_loadu_ps(b + 32));
  hi = _mm256_add_ps(hi, _mm256_mul_ps(a1, _mm256_loadu_ps(b + 40)));
  hi = _mm256_add_ps(hi, _mm256_mul_ps(a2, _mm256_loadu_ps(b + 48)));
  hi = _mm256_add_ps(hi, _mm256_mul_ps(a3, _mm256_loadu_ps(b + 56)));
  _mm256_storeu_ps(&out[0][0], lo);
  _mm256_storeu_ps(&out[2][0], hi);
  return detail::largest_scale_of(_mm256_castps256_ps128(lo), _mm256_extractf128_ps(lo, 1), _mm256_castps256_ps128(hi));
}
} // namespace detail
#else
namespace detail {
inline float mul_mat4_splat_scaled_wide_inline(const glm::mat4& a, const glm::vec4* b_lanes, glm::mat4& out) {
  return mul_mat4_splat_scaled(a, b_lanes, out);
}
} // namespace detail
#endif

} // namespace engine
