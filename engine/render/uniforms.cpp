// Filling the uniform blocks: unit conversions of lights, exposure, fog and material values.
#include "engine/render/uniforms.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <numbers>

namespace engine::detail {
namespace {

// Turns a camera, its lights, fog, sky and materials into the std140 blocks the shaders read. The
// two select functions write index lists, and pack_view then reads the lights through those lists,
// so a list and the span it indexes must belong to the same frame. The lists also carry the order:
// the shadow flag is set only when the shadowed light stands first. Most scalar inputs pass
// through one finite check here, which swaps NaN or infinity for a fallback before any clamp.
float finite_or(float v, float fallback) {
  return std::isfinite(v) ? v : fallback;
}

glm::vec3 rgb(const Color& c) {
  return {c.r, c.g, c.b};
}

} // namespace

// The shadowed light is placed before the loop so that the limit can never push it out. With six
// lights and shadow_light 5 the result is 5, 0, 1, 2; with shadow_light -1 it is 0, 1, 2, 3.
void select_directional_lights(std::span<const ExtractedDirectionalLight> lights, int shadow_light,
                               std::vector<int>& out) {
  out.clear();
  if (shadow_light >= 0 && static_cast<std::size_t>(shadow_light) < lights.size()) {
    out.push_back(shadow_light);
  }
  for (int i = 0; i < static_cast<int>(lights.size()) && static_cast<int>(out.size()) < kMaxDirectionalLights; ++i) {
    if (i != shadow_light) {
      out.push_back(i);
    }
  }
}

void select_point_lights(std::span<const ExtractedPointLight> lights, const Frustum& frustum,
                         const glm::vec3& camera_pos, std::vector<int>& out) {
  out.clear();
  for (int i = 0; i < static_cast<int>(lights.size()); ++i) {
    const ExtractedPointLight& l = lights[static_cast<std::size_t>(i)];
    // A NaN range or intensity fails these comparisons, so such a light is dropped before the
    // frustum test.
    if (l.light.range > 0.0F && l.light.intensity > 0.0F && frustum.intersects_sphere(l.position, l.light.range)) {
      out.push_back(i);
    }
  }
  if (out.size() > static_cast<std::size_t>(kMaxPointLights)) {
    auto dist2 = [&](int i) {
      const glm::vec3 d = lights[static_cast<std::size_t>(i)].position - camera_pos;
      return glm::dot(d, d);
    };
    // Only the nearest kMaxPointLights need to end up in front, so a partition is enough. Equal
    // distances fall back to the index, which keeps the choice the same from run to run.
    std::nth_element(out.begin(), out.begin() + kMaxPointLights, out.end(),
                     [&](int a, int b) { return dist2(a) < dist2(b) || (dist2(a) == dist2(b) && a < b); });
    out.resize(static_cast<std::size_t>(kMaxPointLights));
    // The partition leaves its front part in no particular order. Sorting by index gives the same
    // ascending order as a list that was under the limit.
    std::sort(out.begin(), out.end());
  }
}

// The selected indices are used without a bounds check, so they must be valid for their spans.
// Array entries past the two light counts are left as they were.
void pack_view(ViewBlock& b, const ViewInputs& in, const AmbientLight& ambient,
               std::span<const ExtractedDirectionalLight> directional, std::span<const int> directional_selected,
               std::span<const ExtractedPointLight> points, std::span<const int> points_selected) {
  b.view = glm::inverse(in.world_from_view);
  b.view_proj = in.clip_from_view * b.view;
  b.inv_view_proj = glm::inverse(b.view_proj);
  const glm::vec3 cam = glm::vec3(in.world_from_view[3]);
  b.camera_pos_time = glm::vec4(cam, in.time);

  b.exposure_fog = glm::vec4(in.exposure, 0.0F, 0.0F, 0.0F);
  b.fog_color = glm::vec4(0.0F);
  if (in.fog) {
    const float start = finite_or(in.fog->start, 0.0F);
    // A fog whose end does not lie beyond its start would divide by zero; treat it as a hard edge.
    const float end = std::max(finite_or(in.fog->end, start), start + 1e-4F);
    b.exposure_fog = glm::vec4(in.exposure, start, end, 1.0F);
    b.fog_color = glm::vec4(rgb(in.fog->color), 1.0F);
  }
  // Ambient light is stored before exposure, unlike the sky below, whose brightness is already
  // multiplied by it.
  b.ambient = glm::vec4(rgb(ambient.color) * std::max(finite_or(ambient.brightness, 0.0F), 0.0F), 0.0F);
  b.viewport = glm::vec4(in.viewport, 1.0F / std::max(in.viewport.x, 1.0F), 1.0F / std::max(in.viewport.y, 1.0F));

  b.sky = glm::vec4(0.0F);
  b.sky_from_world = glm::mat4(1.0F);
  if (in.sky && in.sky_ready) {
    b.sky = glm::vec4(std::max(finite_or(in.sky->brightness, 0.0F), 0.0F) * in.exposure, 1.0F, 0.0F, 0.0F);
    // The sky's rotation turns the cube in the world, so lookups go through its inverse.
    b.sky_from_world = glm::mat4_cast(glm::inverse(glm::normalize(in.sky->rotation)));
  }

  const int n_dir = static_cast<int>(std::min<std::size_t>(directional_selected.size(), kMaxDirectionalLights));
  for (int i = 0; i < n_dir; ++i) {
    const ExtractedDirectionalLight& e =
        directional[static_cast<std::size_t>(directional_selected[static_cast<std::size_t>(i)])];
    const DirectionalLight& l = e.light;
    glm::vec3 to_light = -e.direction;
    const float len = glm::length(to_light);
    // A zero, NaN or infinite length cannot be normalised, so the light then shines from straight
    // above.
    to_light = len > 0.0F && std::isfinite(len) ? to_light / len : glm::vec3(0, 1, 0);
    b.dir_direction[i] = glm::vec4(to_light, 0.0F);
    b.dir_color[i] = glm::vec4(rgb(l.color) * std::max(finite_or(l.illuminance, 0.0F), 0.0F), 0.0F);
  }
  const int n_point = static_cast<int>(std::min<std::size_t>(points_selected.size(), kMaxPointLights));
  for (int i = 0; i < n_point; ++i) {
    const ExtractedPointLight& e = points[static_cast<std::size_t>(points_selected[static_cast<std::size_t>(i)])];
    const PointLight& l = e.light;
    // Luminous intensity of an isotropic source: lumens spread over the full sphere.
    const float candela = std::max(finite_or(l.intensity, 0.0F), 0.0F) / (4.0F * std::numbers::pi_v<float>);
    b.point_position[i] = glm::vec4(e.position, std::max(finite_or(l.range, 0.0F), 0.0F));
    // For example 800 lumens over 4 pi give about 63.7 candela, which then scales the colour.
    b.point_color[i] = glm::vec4(rgb(l.color) * candela, std::max(finite_or(l.radius, 0.0F), 0.0F));
  }

  // The shader looks for the shadowed light at index 0, so a list made with another shadow_light
  // turns shadows off rather than shading the wrong light.
  const bool shadow_on =
      in.shadow.has_value() && in.shadow_light >= 0 && n_dir > 0 && directional_selected[0] == in.shadow_light;
  b.counts = glm::vec4(static_cast<float>(n_dir), static_cast<float>(n_point), shadow_on ? 1.0F : 0.0F, 0.0F);
  b.shadow_params = glm::vec4(0.0F);
  b.shadow_view_proj = glm::mat4(1.0F);
  if (shadow_on) {
    const DirectionalLight& l = directional[static_cast<std::size_t>(in.shadow_light)].light;
    b.shadow_view_proj = in.shadow->clip_from_world;
    const float texel = in.shadow->texel_world;
    // The normal bias is given in texels and becomes a world distance here: 2 texels of 0.05 make
    // 0.1. The depth bias is passed on unscaled.
    b.shadow_params = glm::vec4(finite_or(l.shadow_depth_bias, 0.0F), finite_or(l.shadow_normal_bias, 0.0F) * texel,
                                in.shadow_inv_size, in.shadow_used);
  }
}

MaterialBlock pack_standard_material(const StandardMaterial& m, bool has_texture) {
  MaterialBlock b;
  const Color& c = m.base_color;
  b.base_color = glm::vec4(finite_or(c.r, 1.0F), finite_or(c.g, 1.0F), finite_or(c.b, 1.0F), finite_or(c.a, 1.0F));
  // Below about 0.089 the specular lobe degenerates into single bright pixels.
  const float roughness = std::clamp(finite_or(m.perceptual_roughness, 0.5F), 0.089F, 1.0F);
  // Each component is checked by itself, so one NaN channel turns to 0 and leaves the other two
  // alone.
  const glm::vec3 e(finite_or(m.emissive.x, 0.0F), finite_or(m.emissive.y, 0.0F), finite_or(m.emissive.z, 0.0F));
  b.emissive_roughness = glm::vec4(glm::max(e, glm::vec3(0.0F)), roughness);
  b.params = glm::vec4(std::clamp(finite_or(m.metallic, 0.0F), 0.0F, 1.0F),
                       std::clamp(finite_or(m.alpha_cutoff, 0.5F), 0.0F, 1.0F), has_texture ? 1.0F : 0.0F,
                       m.fog ? 1.0F : 0.0F);
  return b;
}

// Values past kMaxCustomParams are dropped, and slots without a value stay zero from the block's
// initialiser.
ParamsBlock pack_custom_params(std::span<const glm::vec4> params) {
  ParamsBlock b;
  const std::size_t n = std::min(params.size(), kMaxCustomParams);
  for (std::size_t i = 0; i < n; ++i) {
    b.params[i] = params[i];
  }
  return b;
}

} // namespace engine::detail
