void main() { gl_Position = engine_standard_vertex(); }
