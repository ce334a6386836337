out vec2 v_ndc;
void main() {
  // One triangle covering the screen, at the far plane so everything drawn before stays in front.
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  v_ndc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
