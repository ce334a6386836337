// Builds glTF binaries from simple shapes: boxes and cylinders, rigidly skinned to one joint when asked.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <tiny_gltf.h>
#include <vector>

namespace standin {

// One primitive's vertex data.
struct MeshData {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<glm::u16vec4> joints;
  std::vector<glm::vec4> weights;
  std::vector<std::uint32_t> indices;
  bool indexed = true; // false: written without indices (vertices in triangle order)

  // A box of half extents `half` around the origin, placed by `xf`; joint >= 0 binds it wholly to that joint.
  void box(const glm::mat4& xf, glm::vec3 half, int joint = -1);
  // A closed cylinder along +Y from y 0 to `height`, placed by `xf`; radius_top 0 makes a cone.
  void cylinder(const glm::mat4& xf, float radius, float radius_top, float height, int segments, int joint = -1);

private:
  void vertex(glm::vec3 p, glm::vec3 n, glm::vec2 uv, int joint);
};

struct KeyTrack {
  int node = -1;
  std::string path;          // "translation", "rotation" or "scale"
  std::string interpolation; // "LINEAR", "STEP" or "CUBICSPLINE"
  std::vector<float> times;
  std::vector<glm::vec4> values; // vec3 in xyz for translation and scale; (x, y, z, w) quaternions
};

class GlbBuilder {
public:
  GlbBuilder();

  int node(const std::string& name, glm::vec3 translation = glm::vec3(0.0F),
           glm::quat rotation = glm::quat(1.0F, 0.0F, 0.0F, 0.0F), glm::vec3 scale = glm::vec3(1.0F), int parent = -1);
  // Linear base colour; roughness 0.9 unless given.
  int material(const std::string& name, glm::vec4 color, float roughness = 0.9F, float metallic = 0.0F,
               bool blend = false);
  // One primitive per (data, material) pair.
  int mesh(const std::string& name, const std::vector<std::pair<MeshData, int>>& primitives);
  void attach(int node, int mesh, int skin = -1);
  int skin(const std::vector<int>& joints, const std::vector<glm::mat4>& inverse_bind);
  void animation(const std::string& name, const std::vector<KeyTrack>& tracks);
  void scene(const std::vector<int>& roots);

  [[nodiscard]] std::vector<std::uint8_t> glb();
  [[nodiscard]] const tinygltf::Model& model() const { return model_; }

private:
  int view(const void* data, std::size_t bytes);
  int accessor(const void* data, std::size_t count, int ctype, int type, std::size_t elem_bytes,
               const float* min_max_source = nullptr);

  tinygltf::Model model_;
};

} // namespace standin
