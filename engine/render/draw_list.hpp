// Per-camera culling, sorting and batching of resolved draws, with the packing of per-instance data. Pure CPU
// work over dense slot numbers that the GL caches hand out, so it is tested and benchmarked without a GPU.
#pragma once

#include "engine/gfx/mesh.hpp"
#include "engine/render/camera.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <span>
#include <vector>

namespace engine::detail {

enum DrawFlag : std::uint16_t {
  kDrawBlend = 1U << 0U,
  kDrawMask = 1U << 1U,
  kDrawCastShadow = 1U << 2U,
  kDrawReceiveShadow = 1U << 3U,
  kDrawSkinned = 1U << 4U,
  kDrawBounded = 1U << 5U, // `bounds` is valid; unbounded draws are never culled
};

inline constexpr std::uint32_t kProgramBits = 12;
inline constexpr std::uint32_t kSlotBits = 26;

// One visible draw item after its GPU resources were found or uploaded.
struct ResolvedDraw {
  std::uint32_t program = 0;       // main-pass program slot
  std::uint32_t depth_program = 0; // shadow-pass program slot
  std::uint32_t material = 0;
  std::uint32_t mesh = 0;
  std::uint16_t flags = 0;
  std::uint32_t joint_offset = 0; // first joint matrix in the frame's joint buffer
  std::uint32_t joint_count = 0;
  glm::mat4 model{1.0F};
  Aabb bounds; // world space
};

// Per-instance vertex data: the model matrix and (receive shadows, joint offset, joint count, 0).
struct Instance {
  glm::mat4 model{1.0F};
  glm::vec4 extra{0.0F};
};
static_assert(sizeof(Instance) == 80, "instance layout is read as five vec4 attributes");

// Draws with one program, material and mesh, as consecutive instances.
struct Batch {
  std::uint32_t program = 0;
  std::uint32_t material = 0;
  std::uint32_t mesh = 0;
  std::uint32_t first_instance = 0;
  std::uint32_t instance_count = 0;
};

struct BuildStats {
  std::uint32_t visible = 0;
  std::uint32_t culled = 0;
};

class DrawListBuilder {
public:
  // Opaque and masked draws sorted by program, material and mesh; blended draws back to front by view depth.
  // Instances are appended to `instances`; batches refer to them.
  BuildStats build_main(std::span<const ResolvedDraw> draws, const Frustum& frustum, const glm::mat4& view,
                        std::vector<Instance>& instances, std::vector<Batch>& opaque, std::vector<Batch>& blended);

  // Shadow casters (opaque and masked, not opted out) inside the light's box, sorted by depth program and mesh
  // (and material for masked ones, whose texture decides the cut-out). With `receivers` (the camera's frustum) and
  // the direction the light travels, a caster whose shadow cannot fall inside that frustum is left out too.
  BuildStats build_shadow(std::span<const ResolvedDraw> draws, const Frustum& light_frustum,
                          std::vector<Instance>& instances, std::vector<Batch>& out,
                          const Frustum* receivers = nullptr, glm::vec3 light_travel = glm::vec3(0.0F, -1.0F, 0.0F));

private:
  struct SortEntry {
    std::uint64_t key;
    std::uint32_t draw;
  };
  void emit(std::span<const ResolvedDraw> draws, bool shadow, std::vector<Instance>& instances,
            std::vector<Batch>& out);

  std::vector<SortEntry> sort_;
};

} // namespace engine::detail
