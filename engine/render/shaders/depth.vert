void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = u_view_proj * (engine_model_matrix() * vec4(a_position, 1.0));
}
