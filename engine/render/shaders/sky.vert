out vec3 v_dir;
void main() {
  // One triangle covering the screen, at the far plane so everything drawn before stays in front.
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  // The direction from the camera through the far-plane point, kept homogeneous: linear in p, so it interpolates
  // exactly and the fragments only sample (a cube lookup needs no unit direction).
  vec4 w = u_inv_view_proj * vec4(p, 1.0, 1.0);
  v_dir = mat3(u_sky_from_world) * (w.xyz - u_camera_pos_time.xyz * w.w) * sign(w.w);
  gl_Position = vec4(p, 1.0, 1.0);
}
