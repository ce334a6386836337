// The sea and lakes: the water texture drifting two ways at once, tinted and made translucent by the material's
// parameters (u_params[0] = tint r, g, b and opacity seen from above), lit by the scene's lights.
#ifdef ENGINE_VERTEX
void main() { gl_Position = engine_standard_vertex(); }
#endif

#ifdef ENGINE_FRAGMENT
void main() {
  vec4 params = u_params[0];
  float t = engine_time();
  vec3 a = texture(u_texture0, v_uv + vec2(0.021, 0.013) * t).rgb;
  vec3 b = texture(u_texture0, v_uv * 1.37 + vec2(-0.017, 0.024) * t).rgb;
  vec3 base = mix(a, b, 0.5) * params.rgb;
  // The difference of the two layers tilts the normal a little, so the light glints on the ripples.
  vec3 n = normalize(vec3((a.r - b.r) * 0.35, 1.0, (a.g - b.g) * 0.35));
  vec3 radiance = engine_lighting(base, 0.0, 0.8, n, v_world_pos, v_receive_shadow);
  // Seen from above the bed shows through with the material's opacity; towards the horizon the surface turns
  // opaque, as real water does.
  vec3 v = normalize(engine_camera_position() - v_world_pos);
  float grazing = pow(1.0 - clamp(dot(vec3(0.0, 1.0, 0.0), v), 0.0, 1.0), 3.0);
  float alpha = mix(params.a, 1.0, grazing);
  o_color = engine_finish(radiance, alpha, v_world_pos, 1.0);
}
#endif
