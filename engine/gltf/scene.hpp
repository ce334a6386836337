// A glTF scene flattened for instancing: node records in an order where every parent precedes its children, the
// primitives each node carries, its skin and its animation binding. Spawning it is one loop over `nodes`.
#pragma once

#include "engine/anim/target.hpp"
#include "engine/asset/handle.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/transform/transform.hpp"

#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace engine {

struct ScenePrimitive {
  std::string name; // the mesh's name, with ".<n>" when it has several primitives; empty when unnamed
  Handle<Mesh> mesh;
  Handle<StandardMaterial> material;
  std::string material_name; // the glTF material's name; empty when it had none
  Aabb aabb;
  int skin = -1; // index into Scene::skins
};

struct SceneNode {
  std::string name; // empty for an unnamed node
  int parent = -1;  // index into Scene::nodes; -1 for a root of the scene
  Transform local;
  std::vector<ScenePrimitive> primitives;
  int source_node = -1; // index in the document
  // Animation: the node that carries the scene's player (-1: not animated), and this node's target id (the path
  // from its rig's root down to it). The player's own node has animation_root equal to its index; a scene has at
  // most one player, on the scene root of its first animated node.
  int animation_root = -1;
  AnimationTargetId target;
};

struct SceneSkin {
  std::vector<int> joints; // indices into Scene::nodes; -1 for a joint outside the scene
  std::vector<std::string> joint_names;
  std::vector<glm::mat4> inverse_bind_matrices;
};

struct Scene {
  std::string name;
  std::vector<SceneNode> nodes;
  std::vector<SceneSkin> skins;
};

// Model-space matrix of every node in its rest pose (parents first, so one pass).
std::vector<glm::mat4> scene_rest_globals(const Scene& scene);

} // namespace engine
