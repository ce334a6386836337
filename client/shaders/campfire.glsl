// The campfire's flames: an open cone (u = angle fraction, v = height fraction) that sways and flickers, white-gold
// at its root and orange at its tips, fading out towards the top and along its silhouette. Unlit: fire is its own
// light.
#ifdef ENGINE_VERTEX
void main() {
  engine_standard_vertex(); // fills the varyings; the position is moved below
  float h = v_uv.y;
  float t = engine_time();
  vec3 w = v_world_pos;
  // The higher a vertex, the further it sways; the root stays on the logs.
  w.x += sin(t * 7.0 + h * 4.0) * 0.07 * h;
  w.z += cos(t * 5.3 + h * 3.0) * 0.06 * h;
  w.y += sin(t * 11.0 + v_uv.x * 18.85) * 0.04 * h;
  v_world_pos = w;
  gl_Position = u_view_proj * vec4(w, 1.0);
}
#endif

#ifdef ENGINE_FRAGMENT
void main() {
  float h = v_uv.y;
  float t = engine_time();
  float flicker = 0.85 + 0.15 * sin(t * 13.0 + v_uv.x * 25.13);
  vec3 root = vec3(1.0, 0.82, 0.42);
  vec3 tip = vec3(1.0, 0.3, 0.05);
  vec3 color = mix(root, tip, smoothstep(0.0, 0.85, h)) * flicker;
  vec3 n = normalize(v_normal);
  vec3 v = normalize(engine_camera_position() - v_world_pos);
  float facing = abs(dot(n, v));
  // Tongues of flame run up the cone; the surface thins out at the top and where it is seen edge-on.
  float tongues = 0.7 + 0.3 * sin(v_uv.x * 37.7 + t * 9.0 - h * 8.0);
  float alpha = (1.0 - h) * smoothstep(0.0, 0.4, facing) * tongues * 0.9;
  o_color = engine_finish_unlit(color, clamp(alpha, 0.0, 1.0), v_world_pos, 1.0);
}
#endif
