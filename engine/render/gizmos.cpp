// Debug line helpers.
#include "engine/render/gizmos.hpp"

#include <cmath>
#include <numbers>

namespace engine {

// Appends the two ends of one segment as consecutive vertices of the same colour, so `vertices_`
// holds an even count and can be drawn as a plain line list.
void Gizmos::line(const glm::vec3& a, const glm::vec3& b, const Color& color) {
  const glm::vec4 c(color.r, color.g, color.b, color.a);
  vertices_.push_back({a, c});
  vertices_.push_back({b, c});
}

// Walks the circle in equal angles and links neighbouring points with `line`; a zero-length normal
// falls back to +Y.
void Gizmos::circle(const glm::vec3& center, const glm::vec3& normal, float radius, const Color& color,
                    std::uint32_t segments) {
  if (segments < 3) {
    segments = 3;
  }
  const float len = glm::length(normal);
  const glm::vec3 n = len > 0.0F ? normal / len : glm::vec3(0, 1, 0);
  // Any two unit vectors perpendicular to the normal span the circle's plane.
  const glm::vec3 helper = std::abs(n.y) < 0.9F ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  const glm::vec3 u = glm::normalize(glm::cross(helper, n));
  // Already of unit length, since `n` and `u` are perpendicular unit vectors.
  const glm::vec3 v = glm::cross(n, u);
  const float step = 2.0F * std::numbers::pi_v<float> / static_cast<float>(segments);
  glm::vec3 prev = center + u * radius;
  // The loop includes `segments` itself: with 32 steps of 11.25 degrees, the last point lies at
  // 360 degrees and closes the ring.
  for (std::uint32_t i = 1; i <= segments; ++i) {
    const float a = step * static_cast<float>(i);
    const glm::vec3 p = center + (u * std::cos(a) + v * std::sin(a)) * radius;
    line(prev, p, color);
    prev = p;
  }
}

void Gizmos::sphere(const glm::vec3& center, float radius, const Color& color, std::uint32_t segments) {
  circle(center, {1, 0, 0}, radius, color, segments);
  circle(center, {0, 1, 0}, radius, color, segments);
  circle(center, {0, 0, 1}, radius, color, segments);
}

} // namespace engine
