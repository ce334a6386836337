in vec3 v_dir;
out vec4 o_sky;
uniform samplerCube u_sky_cube;

void main() {
  vec3 c = texture(u_sky_cube, v_dir).rgb * u_sky.x;
  o_sky = vec4(engine_encode_srgb(engine_tone(c)), 1.0);
}
