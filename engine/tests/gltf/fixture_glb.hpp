// Small .glb files the tests write themselves with tinygltf.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <tiny_gltf.h>
#include <vector>

namespace fixture {

// Appends typed data to one buffer and makes accessors over it.
class GlbBuilder {
public:
  GlbBuilder();

  int floats(const std::vector<float>& data, int type, bool min_max = false);
  int vec3s(const std::vector<glm::vec3>& v, bool min_max = false);
  int indices_u8(const std::vector<std::uint8_t>& v);
  int indices_u16(const std::vector<std::uint16_t>& v);
  int indices_u32(const std::vector<std::uint32_t>& v);
  int joints_u8(const std::vector<std::uint8_t>& v);                     // four per vertex
  int png(const std::vector<std::uint8_t>& rgba, int width, int height); // image index

  int node(const std::string& name, glm::vec3 translation = glm::vec3(0.0F),
           glm::quat rotation = glm::quat(1.0F, 0.0F, 0.0F, 0.0F));
  void child(int parent, int child);
  int material(const std::string& name, glm::vec4 base_color, int texture = -1);

  std::vector<std::uint8_t> glb();

  tinygltf::Model model;

private:
  int view(const void* data, std::size_t bytes);
};

// The rig of the tests: "Armature" > "mixamorig:Hips" (y 1) > "mixamorig:Spine" (y 0.5 above), and "Body", a
// skinned mesh under "Armature" with two primitives: an indexed triangle (u16 indices) with material
// "MI_Superhero_Skin", and a triangle without indices with material "Cloth" and a 2x2 texture.
// Animation 0 "wave": Spine rotation, linear, keys 0, 1, 2 s (0°, 90°, 0° about Z); Hips translation, step, keys
// 0 and 1 s (y 1 then 2); Spine scale, cubic spline, keys 0 and 2 s (1 then 3, zero tangents).
// Animation 1 is unnamed and moves the Hips. Scene 0 holds "Armature".
struct RigOptions {
  int index_bits = 16; // 8, 16 or 32
  std::string hips = "mixamorig:Hips";
  std::string spine = "mixamorig:Spine";
  bool with_animations = true;
};
std::vector<std::uint8_t> two_bone_rig(const RigOptions& options = {});
GlbBuilder two_bone_rig_builder(const RigOptions& options = {});

// Nodes without meshes at (0, 0, 1), `parent` -1 for a root of scene 0 (in node order), and clips "clip0", "clip1"...
// each moving its nodes: every key of a moved node is the translation (index + 1, 0, 0), so a pose tells which channel
// reached which node.
struct PlainNode {
  std::string name;
  int parent = -1;
};
GlbBuilder moving_nodes_builder(const std::vector<PlainNode>& nodes, const std::vector<std::vector<int>>& clips);
std::vector<std::uint8_t> moving_nodes(const std::vector<PlainNode>& nodes, const std::vector<std::vector<int>>& clips);

// The JSON chunk of a .glb, and the same .glb with other JSON (its binary chunk kept).
std::string glb_json(const std::vector<std::uint8_t>& glb);
std::vector<std::uint8_t> with_json(const std::vector<std::uint8_t>& glb, std::string json);

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace fixture
