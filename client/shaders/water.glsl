// The sea and lakes: the water texture drifting two ways at once, tinted and made translucent by the material's
// parameters (u_params[0] = tint r, g, b, alpha), lit by the scene's lights, a little more opaque at grazing angles.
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
  vec3 radiance = engine_lighting(base, 0.0, 0.45, n, v_world_pos, v_receive_shadow);
  vec3 v = normalize(engine_camera_position() - v_world_pos);
  float grazing = pow(1.0 - clamp(dot(n, v), 0.0, 1.0), 4.0);
  float alpha = clamp(params.a + grazing * 0.35, 0.0, 1.0);
  o_color = engine_finish(radiance, alpha, v_world_pos, 1.0);
}
#endif
