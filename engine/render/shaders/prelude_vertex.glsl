// Vertex inputs, skinning and the standard varyings.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in uvec4 a_joints;
layout(location = 5) in vec4 a_weights;
layout(location = 6) in vec4 a_model0;
layout(location = 7) in vec4 a_model1;
layout(location = 8) in vec4 a_model2;
layout(location = 9) in vec4 a_model3;
layout(location = 10) in vec4 a_instance;  // receive shadows, joint offset, joint count

uniform samplerBuffer u_joint_matrices;

out vec3 v_world_pos;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
flat out float v_receive_shadow;

mat4 engine_joint(uint index) {
  int count = int(a_instance.z + 0.5);
  // A joint index beyond the palette (malformed model) reads the last joint instead of foreign matrices.
  int i = int(a_instance.y + 0.5) + min(int(index), max(count - 1, 0));
  // Three texels a joint: the top rows of an affine matrix.
  int t = i * 3;
  return transpose(mat4(texelFetch(u_joint_matrices, t), texelFetch(u_joint_matrices, t + 1),
                        texelFetch(u_joint_matrices, t + 2), vec4(0.0, 0.0, 0.0, 1.0)));
}

// ENGINE_SKIN_WEIGHTS: the weight slots the mesh's vertices use (the rest hold 0, whose terms add exactly nothing).
#ifndef ENGINE_SKIN_WEIGHTS
#define ENGINE_SKIN_WEIGHTS 4
#endif

mat4 engine_model_matrix() {
#ifdef ENGINE_SKINNED
  float total = a_weights.x + a_weights.y + a_weights.z + a_weights.w;
  if (a_instance.z > 0.5 && total > 1e-4) {
    mat4 m = a_weights.x * engine_joint(a_joints.x);
#if ENGINE_SKIN_WEIGHTS > 1
    m += a_weights.y * engine_joint(a_joints.y);
#endif
#if ENGINE_SKIN_WEIGHTS > 2
    m += a_weights.z * engine_joint(a_joints.z);
#endif
#if ENGINE_SKIN_WEIGHTS > 3
    m += a_weights.w * engine_joint(a_joints.w);
#endif
    return m / total;
  }
#endif
  return mat4(a_model0, a_model1, a_model2, a_model3);
}

// Cofactor matrix: transforms normals correctly under non-uniform scale; lengths are normalised later.
mat3 engine_normal_matrix(mat4 m) {
  vec3 c0 = m[0].xyz;
  vec3 c1 = m[1].xyz;
  vec3 c2 = m[2].xyz;
  mat3 cof = mat3(cross(c1, c2), cross(c2, c0), cross(c0, c1));
  return dot(c0, cross(c1, c2)) < 0.0 ? -cof : cof;
}

// Fills the standard varyings from the mesh and returns the clip position.
vec4 engine_standard_vertex() {
  mat4 m = engine_model_matrix();
  vec4 world = m * vec4(a_position, 1.0);
  v_world_pos = world.xyz;
  v_normal = engine_normal_matrix(m) * a_normal;
  v_uv = a_uv;
  v_color = a_color;
  v_receive_shadow = a_instance.x;
  return u_view_proj * world;
}
