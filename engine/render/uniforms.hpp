// The shaders' uniform blocks as C++ structs (std140: only vec4 and mat4 members, so no hidden padding) and the
// pure functions that fill them. The GLSL side is in shaders/prelude_common.glsl; keep the two in step.
#pragma once

#include "engine/render/camera.hpp"
#include "engine/render/frame.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <span>
#include <vector>

namespace engine::detail {

inline constexpr int kMaxDirectionalLights = 4;
inline constexpr int kMaxPointLights = 16;

struct ViewBlock {
  glm::mat4 view_proj{1.0F};
  glm::mat4 view{1.0F};
  glm::mat4 inv_view_proj{1.0F};
  glm::mat4 shadow_view_proj{1.0F};
  glm::mat4 sky_from_world{1.0F};
  glm::vec4 camera_pos_time{0.0F};                  // xyz, time in seconds
  glm::vec4 exposure_fog{0.0F};                     // exposure, fog start, fog end, fog on (0/1)
  glm::vec4 fog_color{0.0F};                        // linear
  glm::vec4 ambient{0.0F};                          // linear colour times brightness
  glm::vec4 counts{0.0F};                           // directional lights, point lights, shadow map on (0/1), 0
  glm::vec4 shadow_params{0.0F};                    // depth bias (world), normal bias (world), 1 / map size, 0
  glm::vec4 viewport{0.0F};                         // width, height, 1 / width, 1 / height (physical pixels)
  glm::vec4 sky{0.0F};                              // brightness times exposure, sky on (0/1), 0, 0
  glm::vec4 dir_direction[kMaxDirectionalLights]{}; // unit vector toward the light
  glm::vec4 dir_color[kMaxDirectionalLights]{};     // linear colour times lux
  glm::vec4 point_position[kMaxPointLights]{};      // xyz, range
  glm::vec4 point_color[kMaxPointLights]{};         // linear colour times candela, radius
};
static_assert(sizeof(ViewBlock) == 5 * 64 + 8 * 16 + 2 * 4 * 16 + 2 * 16 * 16, "std140 View block");

struct MaterialBlock {
  glm::vec4 base_color{1.0F};         // linear RGBA
  glm::vec4 emissive_roughness{0.0F}; // linear emissive (cd/m2), perceptual roughness
  glm::vec4 params{0.0F};             // metallic, alpha cutoff, has texture (0/1), fog (0/1)
};
static_assert(sizeof(MaterialBlock) == 48, "std140 Material block");

struct ParamsBlock {
  glm::vec4 params[kMaxCustomParams]{};
};

// What a camera's View block is built from besides the frame's lights.
struct ViewInputs {
  glm::mat4 world_from_view{1.0F};
  glm::mat4 clip_from_view{1.0F};
  glm::vec2 viewport{1.0F};
  float time = 0.0F;
  float exposure = 1.0F;
  std::optional<Fog> fog;
  std::optional<Sky> sky; // used when sky_ready
  bool sky_ready = false;
  std::optional<ShadowFit> shadow; // the fitted map when the shadowed light casts for this camera
  int shadow_light = -1;           // index into the frame's directional lights
  float shadow_inv_size = 0.0F;    // 1 / shadow map size in texels
  float shadow_used = 1.0F;        // the part of the map's side in use
};

// Up to kMaxDirectionalLights; the shadowed light (if any) comes first so the shader finds it at index 0.
void select_directional_lights(std::span<const ExtractedDirectionalLight> lights, int shadow_light,
                               std::vector<int>& out);

// The point lights whose range reaches the frustum; past kMaxPointLights the ones nearest to the camera win.
void select_point_lights(std::span<const ExtractedPointLight> lights, const Frustum& frustum,
                         const glm::vec3& camera_pos, std::vector<int>& out);

void pack_view(ViewBlock& block, const ViewInputs& in, const AmbientLight& ambient,
               std::span<const ExtractedDirectionalLight> directional, std::span<const int> directional_selected,
               std::span<const ExtractedPointLight> points, std::span<const int> points_selected);

MaterialBlock pack_standard_material(const StandardMaterial& material, bool has_texture);
ParamsBlock pack_custom_params(std::span<const glm::vec4> params);

} // namespace engine::detail
