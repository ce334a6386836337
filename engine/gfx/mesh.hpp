// CPU-side mesh data. The CPU copy stays after upload: writes bump `version` and the renderer re-uploads.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace engine {

enum class Topology : std::uint8_t { Triangles, Lines };

struct Aabb {
  glm::vec3 min{0.0F};
  glm::vec3 max{0.0F};

  [[nodiscard]] glm::vec3 center() const { return (min + max) * 0.5F; }
  [[nodiscard]] glm::vec3 half_extents() const { return (max - min) * 0.5F; }
};

struct Mesh {
  Topology topology = Topology::Triangles;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;     // empty or one per position
  std::vector<glm::vec2> uvs;         // empty or one per position
  std::vector<glm::vec4> colors;      // empty or one per position (linear RGBA)
  std::vector<glm::u16vec4> joints;   // empty or one per position (skinned meshes)
  std::vector<glm::vec4> weights;     // empty or one per position (skinned meshes)
  std::vector<std::uint32_t> indices; // empty: positions are drawn in order
  std::uint64_t version = 0;          // bumped on every CPU write

  [[nodiscard]] bool skinned() const { return !joints.empty() && joints.size() == positions.size(); }

  // Bounding box of the positions; a zero box for an empty mesh.
  [[nodiscard]] Aabb compute_aabb() const {
    if (positions.empty()) {
      return {};
    }
    Aabb box{positions.front(), positions.front()};
    for (const auto& p : positions) {
      box.min = glm::min(box.min, p);
      box.max = glm::max(box.max, p);
    }
    return box;
  }
};

} // namespace engine
