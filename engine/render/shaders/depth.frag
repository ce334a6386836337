void main() {
#ifdef ENGINE_MASK
  if (engine_base_color().a < m_params.y) {
    discard;
  }
#endif
  o_color = vec4(1.0);
}
