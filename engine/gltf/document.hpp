// A glTF binary document as plain data, readable without spawning it: nodes, meshes with CPU vertex data,
// materials, textures, skins, animation clips and the scenes ready for instancing. Meshes, materials, textures,
// clips and scenes are assets of their own, reachable as "file.glb#<label>" (labels below).
#pragma once

#include "engine/anim/clip.hpp"
#include "engine/asset/handle.hpp"
#include "engine/gfx/image.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/gltf/scene.hpp"
#include "engine/transform/transform.hpp"

#include <glm/glm.hpp>
#include <map>
#include <string>
#include <vector>

namespace engine {

struct GltfNode {
  std::string name;
  int parent = -1;
  std::vector<int> children;
  Transform local;
  int mesh = -1;
  int skin = -1;
};

struct GltfPrimitive {
  Handle<Mesh> mesh;
  int material = -1; // index into GltfDocument::materials, or -1
  Aabb aabb;         // of the positions as stored (the bind pose for skinned meshes)
};

struct GltfMesh {
  std::string name;
  std::vector<GltfPrimitive> primitives;
};

struct GltfSkin {
  std::string name;
  std::vector<int> joints;                      // node indices
  std::vector<glm::mat4> inverse_bind_matrices; // one per joint
  int skeleton = -1;
};

struct GltfDocument {
  std::vector<GltfNode> nodes;
  std::vector<GltfMesh> meshes;
  std::vector<Handle<StandardMaterial>> materials; // names kept in StandardMaterial::name
  std::vector<Handle<Image>> textures;             // per glTF texture; empty where the image could not be read
  std::vector<GltfSkin> skins;
  std::vector<Handle<AnimationClip>> animations; // in file order
  std::vector<std::string> animation_names;      // per animation; empty when unnamed
  std::map<std::string, Handle<AnimationClip>> named_animations;
  std::vector<Handle<Scene>> scenes;
  int default_scene = -1;

  // Nodes that no other node lists as a child, in file order.
  [[nodiscard]] std::vector<int> root_nodes() const;
};

// Sub-asset labels inside a document.
namespace gltf_label {
std::string scene(std::size_t index);
std::string animation(std::size_t index);
std::string mesh_primitive(std::size_t mesh, std::size_t primitive);
std::string material(std::size_t index);
std::string texture(std::size_t index);
inline constexpr const char* kDefaultMaterial = "DefaultMaterial";
} // namespace gltf_label

// "models/x.glb" + scene 0 -> "models/x.glb#Scene0".
std::string gltf_scene_path(std::string_view file, std::size_t index);
std::string gltf_animation_path(std::string_view file, std::size_t index);

} // namespace engine
