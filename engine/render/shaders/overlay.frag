in vec2 v_uv;
in vec4 v_color;
flat in float v_plain;
out vec4 o_color;
uniform sampler2D u_texture;
uniform int u_texture_decodes;  // 1 when sampling decodes sRGB to linear: encode back to display values
void main() {
  vec4 t = texture(u_texture, v_uv);
  if (u_texture_decodes == 1) {
    t.rgb = engine_encode_srgb(t.rgb);
  }
  // Plain quads share a draw with textured ones and take white instead of the sample.
  o_color = mix(t, vec4(1.0), v_plain) * v_color;
}
