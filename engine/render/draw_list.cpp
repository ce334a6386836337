// Culling, sort keys and instance batching.
#include "engine/render/draw_list.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace engine::detail {
namespace {

std::uint64_t state_key(std::uint32_t program, std::uint32_t material, std::uint32_t mesh) {
  assert(program < (1U << kProgramBits) && material < (1U << kSlotBits) && mesh < (1U << kSlotBits) &&
         "slot numbers must fit the sort key; the caches hand out dense slots");
  return (static_cast<std::uint64_t>(program) << (2 * kSlotBits)) |
         (static_cast<std::uint64_t>(material) << kSlotBits) | mesh;
}

bool in_view(const ResolvedDraw& d, const Frustum& frustum) {
  return (d.flags & kDrawBounded) == 0 || frustum.intersects(d.bounds);
}

} // namespace

BuildStats DrawListBuilder::build_main(std::span<const ResolvedDraw> draws, const Frustum& frustum,
                                       const glm::mat4& view, std::vector<Instance>& instances,
                                       std::vector<Batch>& opaque, std::vector<Batch>& blended) {
  BuildStats stats;
  opaque.clear();
  blended.clear();

  sort_.clear();
  for (std::uint32_t i = 0; i < draws.size(); ++i) {
    const ResolvedDraw& d = draws[i];
    if ((d.flags & kDrawBlend) != 0 || !in_view(d, frustum)) {
      continue;
    }
    sort_.push_back({state_key(d.program, d.material, d.mesh), i});
  }
  std::sort(sort_.begin(), sort_.end(), [](const SortEntry& a, const SortEntry& b) {
    return a.key < b.key || (a.key == b.key && a.draw < b.draw);
  });
  stats.visible += static_cast<std::uint32_t>(sort_.size());
  emit(draws, false, instances, opaque);

  sort_.clear();
  for (std::uint32_t i = 0; i < draws.size(); ++i) {
    const ResolvedDraw& d = draws[i];
    if ((d.flags & kDrawBlend) == 0 || !in_view(d, frustum)) {
      continue;
    }
    const glm::vec3 c = (d.flags & kDrawBounded) != 0 ? d.bounds.center() : glm::vec3(d.model[3]);
    float distance = -(view * glm::vec4(c, 1.0F)).z;
    if (!std::isfinite(distance)) {
      distance = 0.0F;
    }
    // Non-negative floats order like their bit patterns; shift so that anything in front stays positive,
    // then invert for back-to-front.
    const float shifted = std::max(distance + 1.0e6F, 0.0F);
    const auto bits = std::bit_cast<std::uint32_t>(shifted);
    sort_.push_back({static_cast<std::uint64_t>(~bits) << 32U | i, i});
  }
  std::sort(sort_.begin(), sort_.end(), [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
  stats.visible += static_cast<std::uint32_t>(sort_.size());
  emit(draws, false, instances, blended);

  stats.culled = static_cast<std::uint32_t>(draws.size()) - stats.visible;
  return stats;
}

BuildStats DrawListBuilder::build_shadow(std::span<const ResolvedDraw> draws, const Frustum& light_frustum,
                                         std::vector<Instance>& instances, std::vector<Batch>& out,
                                         const Frustum* receivers, glm::vec3 light_travel) {
  BuildStats stats;
  out.clear();
  sort_.clear();
  for (std::uint32_t i = 0; i < draws.size(); ++i) {
    const ResolvedDraw& d = draws[i];
    if ((d.flags & kDrawCastShadow) == 0 || (d.flags & kDrawBlend) != 0) {
      continue;
    }
    if (!in_view(d, light_frustum) ||
        (receivers != nullptr && (d.flags & kDrawBounded) != 0 && !receivers->intersects_swept(d.bounds, light_travel))) {
      ++stats.culled;
      continue;
    }
    const std::uint32_t material = (d.flags & kDrawMask) != 0 ? d.material : 0;
    sort_.push_back({state_key(d.depth_program, material, d.mesh), i});
  }
  std::sort(sort_.begin(), sort_.end(), [](const SortEntry& a, const SortEntry& b) {
    return a.key < b.key || (a.key == b.key && a.draw < b.draw);
  });
  stats.visible = static_cast<std::uint32_t>(sort_.size());
  emit(draws, true, instances, out);
  return stats;
}

void DrawListBuilder::emit(std::span<const ResolvedDraw> draws, bool shadow, std::vector<Instance>& instances,
                           std::vector<Batch>& out) {
  for (const SortEntry& e : sort_) {
    const ResolvedDraw& d = draws[e.draw];
    const std::uint32_t program = shadow ? d.depth_program : d.program;
    const std::uint32_t material = shadow && (d.flags & kDrawMask) == 0 ? 0 : d.material;
    const auto index = static_cast<std::uint32_t>(instances.size());
    Instance inst;
    inst.model = d.model;
    inst.extra = glm::vec4((d.flags & kDrawReceiveShadow) != 0 ? 1.0F : 0.0F, static_cast<float>(d.joint_offset),
                           static_cast<float>(d.joint_count), 0.0F);
    instances.push_back(inst);
    if (!out.empty()) {
      Batch& last = out.back();
      if (last.program == program && last.material == material && last.mesh == d.mesh &&
          last.first_instance + last.instance_count == index) {
        ++last.instance_count;
        continue;
      }
    }
    out.push_back({program, material, d.mesh, index, 1});
  }
}

} // namespace engine::detail
