/*
 * Turns loaded scenes into live entities. A system looks for entities whose SceneRoot handle
 * resolves to a scene and that carry no SceneSpawned yet, builds the node and primitive entities
 * below them, and stores the node list in SceneSpawned, which keeps later runs from spawning the
 * scene again. The plugin sets up the asset stores and the loader, and orders the system before
 * animation and transform propagation so that both can work on freshly spawned nodes.
 */
#include "engine/gltf/instance.hpp"

#include "engine/anim/plugin.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/ecs/name.hpp"
#include "engine/gltf/reader.hpp"
#include "engine/transform/propagate.hpp"

namespace engine {

// The returned list is parallel to scene.nodes: entry i is the entity of record i. Parents,
// animation roots and joints refer to records by index, so all node entities are created before
// any of these links are made.
std::vector<Entity> spawn_scene(World& world, Entity root, const Scene& scene) {
  std::vector<Entity> nodes;
  nodes.reserve(scene.nodes.size());
  std::vector<std::vector<std::size_t>> child_records(scene.nodes.size());
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    const SceneNode& n = scene.nodes[i];
    const Entity e =
        world.spawn(Transform{n.local.translation, n.local.rotation, n.local.scale}, Visibility::Inherited);
    if (!n.name.empty()) {
      world.insert(e, Name{n.name});
    }
    if (n.parent >= 0) {
      child_records[static_cast<std::size_t>(n.parent)].push_back(i);
    }
    nodes.push_back(e);
  }

  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    const SceneNode& n = scene.nodes[i];
    // A separate pass, because the animation root may be a later record than the node itself. The
    // record that is its own root receives the player, and it is a target like the others.
    if (n.animation_root >= 0) {
      const Entity player = nodes[static_cast<std::size_t>(n.animation_root)];
      if (static_cast<std::size_t>(n.animation_root) == i) {
        world.insert(player, AnimationPlayer{});
      }
      world.insert(nodes[i], AnimationTarget{n.target, player});
    }
  }

  // Attached from the deepest records up: the world checks a new child against all of its parent's ancestors, and a
  // parent not yet attached has none, so a chain of any depth costs one step per link. Each node lists its child
  // nodes, then its primitives.
  for (std::size_t i = scene.nodes.size(); i-- > 0;) {
    const SceneNode& n = scene.nodes[i];
    for (const std::size_t c : child_records[i]) {
      world.add_child(nodes[i], nodes[c]);
    }
    for (const ScenePrimitive& p : n.primitives) {
      const Entity e =
          world.spawn(Transform{}, Visibility::Inherited, Mesh3d{p.mesh}, MeshMaterial3d{p.material}, p.aabb);
      if (!p.name.empty()) {
        world.insert(e, Name{p.name});
      }
      if (!p.material_name.empty()) {
        world.insert(e, GltfMaterialName{p.material_name});
      }
      if (p.skin >= 0) {
        const SceneSkin& skin = scene.skins[static_cast<std::size_t>(p.skin)];
        SkinnedMesh skinned;
        skinned.inverse_bind = skin.inverse_bind_matrices;
        for (int joint : skin.joints) {
          // A joint outside the scene follows the scene's root.
          skinned.joints.push_back(joint >= 0 ? nodes[static_cast<std::size_t>(joint)] : root);
        }
        world.insert(e, std::move(skinned));
      }
      world.add_child(nodes[i], e);
    }
  }
  // Scene roots are attached last, once their subtrees are complete, and in record order.
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    if (scene.nodes[i].parent < 0) {
      world.add_child(root, nodes[i]);
    }
  }
  return nodes;
}

void spawn_scenes(World& world) {
  const auto* scenes = world.get_resource<Assets<Scene>>();
  if (scenes == nullptr) {
    return;
  }
  // Matches are gathered first because spawning changes the world the query walks over. A root
  // whose scene is not available yet is left out and looked at again on the next run.
  std::vector<std::pair<Entity, const Scene*>> ready;
  for (auto [e, root] : world.query<Entity, const SceneRoot&, Without<SceneSpawned>>()) {
    if (const Scene* scene = scenes->get(root.scene)) {
      ready.emplace_back(e, scene);
    }
  }
  // Stores are not touched while spawning, so the scene pointers stay valid.
  for (const auto& [root, scene] : ready) {
    if (world.is_alive(root)) {
      world.insert(root, SceneSpawned{spawn_scene(world, root, *scene)});
    }
  }
}

void GltfPlugin::build(App& app) const {
  init_asset<GltfDocument>(app);
  init_asset<Scene>(app);
  init_asset<Mesh>(app);
  init_asset<StandardMaterial>(app);
  auto* server = app.world().get_resource_mut<AssetServer>();
  ENGINE_CHECK(server != nullptr, "GltfPlugin registers its loader with the asset server: add AssetPlugin first");
  register_gltf_loader(*server);
  app.add_systems(
      PostUpdate,
      sys<spawn_scenes>.in_set(SceneSystems::Spawn).before(AnimationSystems::Apply).before(TransformSystems::Propagate));
}

} // namespace engine
