// Small geometry types of the UI: rectangles and resolved edge widths, in UI (logical) pixels.
#pragma once

#include <algorithm>
#include <glm/vec2.hpp>
#include <limits>

namespace engine::ui {

struct Rect {
  glm::vec2 min{0.0F};
  glm::vec2 max{0.0F};

  static Rect from_pos_size(glm::vec2 pos, glm::vec2 size) { return {pos, pos + size}; }
  static Rect infinite() {
    constexpr float kBig = std::numeric_limits<float>::infinity();
    return {glm::vec2(-kBig), glm::vec2(kBig)};
  }

  [[nodiscard]] glm::vec2 size() const { return max - min; }
  [[nodiscard]] bool empty() const { return !(max.x > min.x && max.y > min.y); }
  // Half-open, so two touching nodes never both claim the pixel on their shared edge.
  [[nodiscard]] bool contains(glm::vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
  [[nodiscard]] Rect intersect(const Rect& o) const {
    return {glm::vec2(std::max(min.x, o.min.x), std::max(min.y, o.min.y)),
            glm::vec2(std::min(max.x, o.max.x), std::min(max.y, o.max.y))};
  }

  bool operator==(const Rect&) const = default;
};

struct Edges {
  float left = 0.0F;
  float right = 0.0F;
  float top = 0.0F;
  float bottom = 0.0F;

  [[nodiscard]] float horizontal() const { return left + right; }
  [[nodiscard]] float vertical() const { return top + bottom; }

  bool operator==(const Edges&) const = default;
};

} // namespace engine::ui
