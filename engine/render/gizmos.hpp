// Immediate-mode debug lines: filled during a frame, drawn by every camera with depth testing, then cleared.
#pragma once

#include "engine/gfx/color.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <span>
#include <vector>

namespace engine {

struct GizmoVertex {
  glm::vec3 position{0.0F};
  glm::vec4 color{1.0F}; // linear RGBA
};

class Gizmos {
public:
  void line(const glm::vec3& a, const glm::vec3& b, const Color& color);
  // Three great circles (about X, Y and Z) of `segments` lines each.
  void sphere(const glm::vec3& center, float radius, const Color& color, std::uint32_t segments = 32);
  void circle(const glm::vec3& center, const glm::vec3& normal, float radius, const Color& color,
              std::uint32_t segments = 32);

  void clear() { vertices_.clear(); }
  [[nodiscard]] bool empty() const { return vertices_.empty(); }
  // Two vertices per line.
  [[nodiscard]] std::span<const GizmoVertex> vertices() const { return vertices_; }

private:
  std::vector<GizmoVertex> vertices_;
};

} // namespace engine
