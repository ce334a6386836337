// glTF scenes in the app: an entity with SceneRoot gets its scene spawned below it once the scene has loaded
// (every node an entity with Name and Transform, every primitive an entity with the renderer's Mesh3d,
// MeshMaterial3d and SkinnedMesh, its material name and bounding box; rigs get their player and targets).
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/gltf/document.hpp"
#include "engine/gltf/scene.hpp"
#include "engine/render/components.hpp"

#include <string>
#include <vector>

namespace engine {

struct SceneRoot {
  Handle<Scene> scene;
};

// Put on a SceneRoot entity once its scene is spawned below it; holds the spawned node entities by scene index.
struct SceneSpawned {
  std::vector<Entity> nodes;
};

// The glTF material's own name on a primitive entity (looks are tinted by material name).
struct GltfMaterialName {
  std::string name;
};

// Spawns the scene's nodes below `root` and returns them by scene index.
std::vector<Entity> spawn_scene(World& world, Entity root, const Scene& scene);

void spawn_scenes(World& world);

enum class SceneSystems { Spawn };

// Needs AssetPlugin (and AnimationPlugin for animated rigs): registers the glTF loader and the stores.
struct GltfPlugin {
  void build(App& app) const;
};

} // namespace engine
