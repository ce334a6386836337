#include "world/water_material.hpp"

namespace velkrin::client {
namespace {

// u_params[0]: tint and opacity. The texture drifts slowly so the surface does not look frozen.
constexpr const char* kWaterVertex = R"(
void main() {
  gl_Position = engine_standard_vertex();
})";

constexpr const char* kWaterFragment = R"(
void main() {
  vec2 drift = vec2(0.02, 0.013) * engine_time();
  vec3 a = texture(u_texture0, v_uv + drift).rgb;
  vec3 b = texture(u_texture0, v_uv * 0.73 - drift).rgb;
  vec3 base = u_params[0].rgb * mix(a, b, 0.5);
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) {
    n = -n;
  }
  vec3 radiance = engine_lighting(base, 0.0, 0.35, n, v_world_pos, v_receive_shadow);
  o_color = engine_finish(radiance, u_params[0].a, v_world_pos, 1.0);
})";

} // namespace

engine::CustomMaterial WaterMaterial::to_custom() const {
  engine::CustomMaterial m;
  m.label = "water";
  m.vertex_source = kWaterVertex;
  m.fragment_source = kWaterFragment;
  m.params = {params.value};
  m.textures = {texture};
  m.alpha_mode = engine::AlphaMode::Blend;
  return m;
}

} // namespace velkrin::client
