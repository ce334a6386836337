void main() {
  vec4 c = engine_standard_color();
#ifndef ENGINE_BLEND
  c.a = 1.0;
#endif
  o_color = c;
}
