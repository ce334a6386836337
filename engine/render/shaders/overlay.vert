layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_plain;
uniform vec2 u_logical_size;
uniform float u_flip_y;  // 1 for the window, -1 for image targets (their first row is the top)
out vec2 v_uv;
out vec4 v_color;
flat out float v_plain;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  v_plain = a_plain;
  vec2 ndc = a_position / u_logical_size * 2.0 - 1.0;
  gl_Position = vec4(ndc.x, -ndc.y * u_flip_y, 0.0, 1.0);
}
