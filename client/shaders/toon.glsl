// Toon look over the standard material (fragment stage only): the base colour lit in flat bands instead of a
// smooth falloff, and a dark outline where the surface turns away from the eye, which traces the silhouette.

// Three bands of light with narrow soft steps between them, so edges do not shimmer.
float toon_band(float ndl) {
  float mid = smoothstep(0.10, 0.14, ndl);
  float high = smoothstep(0.50, 0.54, ndl);
  return 0.12 + 0.43 * mid + 0.45 * high;
}

void main() {
  vec4 base = engine_base_color();
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) {
    n = -n;
  }
  vec3 light = vec3(0.0);
  int nd = int(u_counts.x + 0.5);
  if (nd > 0) {
    // Only the first light casts the shadow map: looked up once, outside the loop.
    vec3 l = u_dir_direction[0].xyz;
    float shadow = v_receive_shadow > 0.5 ? engine_shadow(v_world_pos, n, l) : 1.0;
    light += u_dir_color[0].rgb * toon_band(max(dot(n, l), 0.0) * shadow);
  }
  for (int i = 1; i < nd; ++i) {
    light += u_dir_color[i].rgb * toon_band(max(dot(n, u_dir_direction[i].xyz), 0.0));
  }
  int np = int(u_counts.y + 0.5);
  for (int i = 0; i < np; ++i) {
    vec3 d = u_point_position[i].xyz - v_world_pos;
    light += u_point_color[i].rgb * toon_band(max(dot(n, d / sqrt(max(dot(d, d), 1e-4))), 0.0)) *
             engine_point_falloff(d, u_point_position[i].w);
  }
  vec3 radiance = base.rgb / ENGINE_PI * light + u_ambient.rgb * base.rgb;

  // A low n.v marks the silhouette only where n.v runs out to zero within a few pixels. A flat surface seen at a
  // grazing angle (the floor toward the horizon) has a low n.v over hundreds of pixels and keeps its light.
  vec3 v = normalize(engine_camera_position() - v_world_pos);
  float n_v = abs(dot(n, v));
  float pixels_to_edge = n_v / max(fwidth(n_v), 1e-6);
  float outline = (1.0 - smoothstep(0.22, 0.34, n_v)) * (1.0 - smoothstep(6.0, 12.0, pixels_to_edge));
  radiance = mix(radiance, vec3(0.0), outline) + m_emissive_roughness.rgb;
  o_color = engine_finish(radiance, base.a, v_world_pos, m_params.w);
}
