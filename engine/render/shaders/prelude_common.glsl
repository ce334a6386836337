// Shared by every 3D stage. Mirrors engine::detail::ViewBlock (uniforms.hpp); keep the two in step.
layout(std140) uniform View {
  mat4 u_view_proj;
  mat4 u_view;
  mat4 u_inv_view_proj;
  mat4 u_shadow_view_proj;
  mat4 u_sky_from_world;
  vec4 u_camera_pos_time;  // xyz, time in seconds
  vec4 u_exposure_fog;     // exposure, fog start, fog end, fog on
  vec4 u_fog_color;        // linear
  vec4 u_ambient;          // linear colour times brightness
  vec4 u_counts;           // directional lights, point lights, shadow map on
  vec4 u_shadow_params;    // depth bias, normal bias (world units), 1 / map size, part of the map in use
  vec4 u_viewport;         // width, height, 1 / width, 1 / height
  vec4 u_sky;              // brightness times exposure, sky on
  vec4 u_dir_direction[4];
  vec4 u_dir_color[4];
  vec4 u_point_position[16];
  vec4 u_point_color[16];
};

float engine_time() { return u_camera_pos_time.w; }
vec3 engine_camera_position() { return u_camera_pos_time.xyz; }

#ifdef ENGINE_STANDARD_MATERIAL
layout(std140) uniform Material {
  vec4 m_base_color;          // linear RGBA
  vec4 m_emissive_roughness;  // emissive (cd/m2), perceptual roughness
  vec4 m_params;              // metallic, alpha cutoff, has texture, fog
};
uniform sampler2D u_base_color_texture;
#endif

#ifdef ENGINE_CUSTOM_MATERIAL
layout(std140) uniform Params {
  vec4 u_params[16];
};
uniform sampler2D u_texture0;
uniform sampler2D u_texture1;
uniform sampler2D u_texture2;
uniform sampler2D u_texture3;
#endif
