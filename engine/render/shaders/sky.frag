in vec2 v_ndc;
out vec4 o_sky;
uniform samplerCube u_sky_cube;

void main() {
  vec4 w = u_inv_view_proj * vec4(v_ndc, 1.0, 1.0);
  vec3 dir = normalize(w.xyz / w.w - u_camera_pos_time.xyz);
  vec3 c = texture(u_sky_cube, mat3(u_sky_from_world) * dir).rgb * u_sky.x;
  o_sky = vec4(engine_encode_srgb(engine_tone(c)), 1.0);
}
