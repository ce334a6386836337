in vec4 v_line_color;
out vec4 o_line;
void main() { o_line = vec4(engine_encode_srgb(engine_tone(v_line_color.rgb)), v_line_color.a); }
