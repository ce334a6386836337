layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
out vec4 v_line_color;
void main() {
  v_line_color = a_color;
  gl_Position = u_view_proj * vec4(a_position, 1.0);
}
