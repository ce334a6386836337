// Culling, sort keys and instance batching.
#include "engine/render/draw_list.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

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

void FrameSlotMemo::grow() {
  std::vector<Entry> bigger(std::max<std::size_t>(64, table_.size() * 2));
  const std::size_t mask = bigger.size() - 1;
  for (const Entry& e : table_) {
    if (e.stamp == stamp_) {
      std::size_t i = home(e.id, mask);
      while (bigger[i].stamp == stamp_) {
        i = (i + 1) & mask;
      }
      bigger[i] = e;
    }
  }
  table_.swap(bigger);
}

void DrawListBuilder::mark_in_view(std::span<const ResolvedDraw> draws, const Frustum& frustum,
                                   std::vector<std::uint8_t>& out) {
  out.resize(draws.size());
  for (std::size_t i = 0; i < draws.size(); ++i) {
    out[i] = in_view(draws[i], frustum) ? 1 : 0;
  }
}

void DrawListBuilder::refresh(StateOrder& order) {
  if (order.next == order.keys) {
    return;
  }
  order.keys.swap(order.next);
  order.sorted.assign(order.keys.begin(), order.keys.end());
  std::sort(order.sorted.begin(), order.sorted.end(), [](const SortEntry& a, const SortEntry& b) {
    return a.key < b.key || (a.key == b.key && a.draw < b.draw);
  });
}

BuildStats DrawListBuilder::build_main(std::span<const ResolvedDraw> draws, const Frustum& frustum,
                                       const glm::mat4& view, std::vector<Instance>& instances,
                                       std::vector<Batch>& opaque, std::vector<Batch>& blended,
                                       std::span<const std::uint8_t> in_view, std::uint64_t states) {
  BuildStats stats;
  opaque.clear();
  blended.clear();
  if (in_view.size() != draws.size()) {
    mark_in_view(draws, frustum, in_view_);
    in_view = in_view_;
  }

  StateOrder& order = main_order_;
  if (states == 0 || states != order.states) {
    order.next.clear();
    for (std::uint32_t i = 0; i < draws.size(); ++i) {
      const ResolvedDraw& d = draws[i];
      if ((d.flags & kDrawBlend) == 0) {
        order.next.push_back({state_key(d.program, d.material, d.mesh), i});
      }
    }
    refresh(order);
    order.states = states;
  }
  stats.visible += emit(draws, order.sorted, in_view, false, instances, opaque);

  sort_.clear();
  for (std::uint32_t i = 0; i < draws.size(); ++i) {
    const ResolvedDraw& d = draws[i];
    if ((d.flags & kDrawBlend) == 0 || in_view[i] == 0) {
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
  stats.visible += emit(draws, sort_, {}, false, instances, blended);

  stats.culled = static_cast<std::uint32_t>(draws.size()) - stats.visible;
  return stats;
}

BuildStats DrawListBuilder::build_shadow(std::span<const ResolvedDraw> draws, const Frustum& light_frustum,
                                         std::vector<Instance>& instances, std::vector<Batch>& out,
                                         const Frustum* receivers, glm::vec3 light_travel,
                                         std::span<const std::uint8_t> receivers_in_view, std::uint64_t states) {
  BuildStats stats;
  out.clear();
  const bool marked = receivers != nullptr && receivers_in_view.size() == draws.size();
  StateOrder& order = shadow_order_;
  const bool same = states != 0 && states == order.states;
  order.next.clear();
  casters_.resize(draws.size());
  for (std::uint32_t i = 0; i < draws.size(); ++i) {
    const ResolvedDraw& d = draws[i];
    casters_[i] = 0;
    if ((d.flags & kDrawCastShadow) == 0 || (d.flags & kDrawBlend) != 0) {
      continue;
    }
    if (!same) {
      const std::uint32_t material = (d.flags & kDrawMask) != 0 ? d.material : 0;
      order.next.push_back({state_key(d.depth_program, material, d.mesh), i});
    }
    // A box inside the receivers' frustum is inside it swept too.
    const bool kept = in_view(d, light_frustum) &&
                      (receivers == nullptr || (d.flags & kDrawBounded) == 0 || (marked && receivers_in_view[i] != 0) ||
                       receivers->intersects_swept(d.bounds, light_travel));
    if (kept) {
      casters_[i] = 1;
    } else {
      ++stats.culled;
    }
  }
  if (!same) {
    refresh(order);
    order.states = states;
  }
  stats.visible = emit(draws, order.sorted, casters_, true, instances, out);
  return stats;
}

std::uint32_t DrawListBuilder::emit(std::span<const ResolvedDraw> draws, std::span<const SortEntry> entries,
                                    std::span<const std::uint8_t> take, bool shadow, std::vector<Instance>& instances,
                                    std::vector<Batch>& out) {
  std::uint32_t taken = 0;
  for (const SortEntry& e : entries) {
    if (!take.empty() && take[e.draw] == 0) {
      continue;
    }
    ++taken;
    const ResolvedDraw& d = draws[e.draw];
    const std::uint32_t program = shadow ? d.depth_program : d.program;
    const std::uint32_t material = shadow && (d.flags & kDrawMask) == 0 ? 0 : d.material;
    const auto index = static_cast<std::uint32_t>(instances.size());
    // Written in place, the extra lanes gathered in a register: an instance put together on the stack and copied
    // reads back its lanes right after writing them one by one, which stalls on every draw.
    Instance& inst = instances.emplace_back();
    std::memcpy(&inst.model, &d.model, sizeof inst.model);
    _mm_storeu_ps(&inst.extra.x,
                  _mm_setr_ps((d.flags & kDrawReceiveShadow) != 0 ? 1.0F : 0.0F, static_cast<float>(d.joint_offset),
                              static_cast<float>(d.joint_count), 0.0F));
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
  return taken;
}

} // namespace engine::detail
