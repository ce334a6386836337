// Which shadow casters stay put from frame to frame, whether the kept shadow map still serves, and which main-pass
// batches it serves alone.
#include "engine/render/renderer_impl.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace engine {
namespace {

std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 33U;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33U;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33U;
  return x;
}

} // namespace

void Renderer::Impl::mark_settled_casters() {
  settled.assign(resolved.size(), 0);
  draw_keys.assign(resolved.size(), 0);
  settled_sum = 0;
  settled_count = 0;
  // While the resolved draws are the ones of the last frame, in its order, each key is compared with its own; after
  // a fresh resolve they are looked up among the last frame's keys.
  const bool same_draws = resolved_states == keys_states && last_draw_keys.size() == resolved.size();
  if (!same_draws) {
    sorted_keys.assign(last_draw_keys.begin(), last_draw_keys.end());
    std::sort(sorted_keys.begin(), sorted_keys.end());
  }
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    const detail::ResolvedDraw& d = resolved[i];
    if ((d.flags & (detail::kDrawCastShadow | detail::kDrawBlend | detail::kDrawSkinned)) != detail::kDrawCastShadow) {
      continue;
    }
    // What its shadow is made of: the mesh's data, the depth program, for a cut-out its material and texture, and
    // where it is.
    const detail::GpuMesh& mesh = meshes[d.mesh];
    std::uint64_t key = mix64(mesh.id.value ^ mix64(mesh.version ^ (std::uint64_t{d.depth_program} << 32U)));
    if ((d.flags & detail::kDrawMask) != 0) {
      const detail::GpuMaterial& m = materials[d.material];
      const auto t = textures.find(m.base_texture);
      key = mix64(key ^ m.id.value ^ mix64(m.version ^ (t != textures.end() ? t->second.version << 1U | 1U : 0U)));
    }
    std::array<std::uint64_t, 8> words{};
    std::memcpy(words.data(), &d.model, sizeof d.model);
    for (const std::uint64_t w : words) {
      key = mix64(key ^ w);
    }
    key |= 1U; // 0 marks a draw that is no candidate
    draw_keys[i] = key;
    const bool was_there =
        same_draws ? last_draw_keys[i] == key : std::binary_search(sorted_keys.begin(), sorted_keys.end(), key);
    if (was_there) {
      settled[i] = 1;
      settled_sum += mix64(key + 0x9e3779b97f4a7c15ULL);
      ++settled_count;
    }
  }
  last_draw_keys.swap(draw_keys);
  keys_states = resolved_states;
}

void Renderer::Impl::mark_one_sided_casters(const Frame& frame) {
  one_sided.assign(resolved.size(), 0);
  bool counted = false;
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    const detail::ResolvedDraw& d = resolved[i];
    // A cut-out may open the surface; a mirroring transform turns its faces inside out.
    if ((d.flags & (detail::kDrawCastShadow | detail::kDrawBlend | detail::kDrawMask)) != detail::kDrawCastShadow ||
        !meshes[d.mesh].closed) {
      continue;
    }
    bool kept = false;
    if ((d.flags & detail::kDrawSkinned) != 0) {
      if (!counted) {
        joint_mirrors.count(frame.joint_buffer, joint_data);
        counted = true;
      }
      kept = joint_mirrors.none_mirror(d.joint_offset, d.joint_count);
    } else {
      kept = detail::keeps_orientation(d.model);
    }
    one_sided[i] = kept ? 1 : 0;
  }
}

std::uint32_t Renderer::Impl::draw_clear_of_moving_first(std::vector<detail::Batch>& opaque, const ShadowFit& fit,
                                                         const DirectionalLight& light,
                                                         const glm::vec3& light_direction) {
  // The main pass must wait for the driver to finish the moving casters' map before its first draw that samples
  // it. Batches whose lookups land only on texels no moving caster drew read the same values from the kept map,
  // which is complete, so they go first and cover that wait. In light space a caster's shadow lies under its own
  // footprint, so the test is an overlap of footprints: the casters' are marked on a coarse grid over the map,
  // widened by how far a lookup strays from its point (the normal offset, the depth offset's slant and the filter's
  // taps), and a batch whose instances' footprints meet no marked cell is clear.
  constexpr int kCells = 64;
  const glm::mat4& m = fit.clip_from_world;
  // Half-size and centre in clip x and y of a world box.
  auto footprint = [&](const Aabb& box) {
    const glm::vec3 c = (box.min + box.max) * 0.5F;
    const glm::vec3 e = (box.max - box.min) * 0.5F;
    const glm::vec4 at = m * glm::vec4(c, 1.0F);
    const glm::vec2 half(std::abs(m[0][0]) * e.x + std::abs(m[1][0]) * e.y + std::abs(m[2][0]) * e.z,
                         std::abs(m[0][1]) * e.x + std::abs(m[1][1]) * e.y + std::abs(m[2][1]) * e.z);
    return std::pair{glm::vec2(at), half};
  };
  // Cells [lo, hi] a clip-space interval covers, an empty range when it misses the map, and every cell when it is
  // not a number (both uses then take the safe side).
  auto cells = [](float lo, float hi) {
    if (!(lo <= hi)) {
      return std::pair{0, kCells - 1};
    }
    const float scale = 0.5F * static_cast<float>(kCells);
    const auto cell = [&](float v) {
      return static_cast<int>(std::floor(std::clamp((v + 1.0F) * scale, -1.0F, static_cast<float>(kCells))));
    };
    return std::pair{std::max(0, cell(lo)), std::min(kCells - 1, cell(hi))};
  };
  const float texel = 2.0F / static_cast<float>(std::max(fit.size, 1U));
  const float normal_offset = std::max(light.shadow_normal_bias, 0.0F) * fit.texel_world;
  const glm::vec3 slant = glm::mat3(m) * (light_direction * std::abs(light.shadow_depth_bias));
  const glm::vec2 reach =
      glm::vec2(std::hypot(m[0][0], m[1][0], m[2][0]), std::hypot(m[0][1], m[1][1], m[2][1])) * normal_offset +
      glm::abs(glm::vec2(slant)) + glm::vec2(3.0F * texel);
  if (!std::isfinite(reach.x) || !std::isfinite(reach.y)) {
    return 0;
  }
  moving_cells.assign(std::size_t{kCells} * kCells, 0);
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    const detail::ResolvedDraw& d = resolved[i];
    if ((d.flags & detail::kDrawCastShadow) == 0 || (i < settled.size() && settled[i] != 0)) {
      continue;
    }
    if ((d.flags & detail::kDrawBounded) == 0) {
      return 0;
    }
    const auto [at, half] = footprint(d.bounds);
    const auto [x0, x1] = cells(at.x - half.x - reach.x, at.x + half.x + reach.x);
    const auto [y0, y1] = cells(at.y - half.y - reach.y, at.y + half.y + reach.y);
    for (int y = y0; y <= y1; ++y) {
      std::fill_n(moving_cells.begin() + (std::ptrdiff_t{y} * kCells + x0), std::max(0, x1 - x0 + 1), std::uint8_t{1});
    }
  }
  auto reached = [&](const detail::Batch& b) {
    // A skinned mesh's vertices go where its joints take them, which its instance does not bound.
    if ((programs[b.program].defines & detail::kDefSkinned) != 0) {
      return true;
    }
    const Aabb& local = meshes[b.mesh].bounds;
    for (std::uint32_t k = 0; k < b.instance_count; ++k) {
      const glm::mat4& model = instances[b.first_instance + k].model;
      const auto [at, half] = footprint(transform_aabb(local, model));
      const auto [x0, x1] = cells(at.x - half.x, at.x + half.x);
      const auto [y0, y1] = cells(at.y - half.y, at.y + half.y);
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          if (moving_cells[(static_cast<std::size_t>(y) * kCells) + static_cast<std::size_t>(x)] != 0) {
            return true;
          }
        }
      }
    }
    return false;
  };
  // A stable partition through reused scratch: std::stable_partition would take a buffer every frame.
  reached_batches.clear();
  std::size_t clear = 0;
  for (const detail::Batch& b : opaque) {
    if (reached(b)) {
      reached_batches.push_back(b);
    } else {
      opaque[clear++] = b;
    }
  }
  std::copy(reached_batches.begin(), reached_batches.end(), opaque.begin() + static_cast<std::ptrdiff_t>(clear));
  return static_cast<std::uint32_t>(clear);
}

detail::ShadowPlan Renderer::Impl::plan_shadow_keep(const detail::ShadowKey& key) {
  detail::ShadowPlan plan = detail::ShadowPlan::Direct;
  if (kept_shadow_ready && kept_shadow_key == key) {
    plan = detail::ShadowPlan::Reuse;
  } else if (last_shadow_key_valid && last_shadow_key == key && key.count > 0) {
    // The same box and casters two frames running: worth keeping. A box that moves every frame (the camera moving)
    // is drawn directly, as keeping it would only add a copy.
    plan = detail::ShadowPlan::Keep;
  }
  last_shadow_key = key;
  last_shadow_key_valid = true;
  return plan;
}

} // namespace engine
