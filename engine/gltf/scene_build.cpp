// Flattens each glTF scene into node records for instancing.
#include "engine/gltf/convert_internal.hpp"

#include <string>

namespace engine::gltf_detail {

// Turns each scene of the model into its own Scene in three passes: flatten the node tree, choose
// the animation player, then attach primitives and skins. It reads doc.nodes, doc.meshes,
// doc.skins, doc.materials and ctx.tree, so these must be filled before the call.
void build_scenes(Context& ctx) {
  const auto& model = ctx.model;
  const GltfDocument& doc = ctx.doc;
  for (std::size_t s = 0; s < model.scenes.size(); ++s) {
    Scene scene;
    scene.name = model.scenes[s].name;
    // Maps a document node to its record in this scene, -1 when it has none. It starts afresh for
    // each scene, so a node used by two scenes gets a record in both.
    std::vector<int> local_of(doc.nodes.size(), -1);

    // Depth-first walk without recursion. Roots and children are pushed in reverse so they pop in
    // document order: roots {0, 3} with node 0 owning {1, 2} give the records 0, 1, 2, 3. A child
    // is pushed only once its parent has a record, which keeps parents first.
    std::vector<std::pair<int, int>> stack; // (document node, parent record)
    const auto& roots = model.scenes[s].nodes;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
      if (*it >= 0 && static_cast<std::size_t>(*it) < doc.nodes.size()) {
        stack.emplace_back(*it, -1);
      }
    }
    while (!stack.empty()) {
      const auto [n, parent] = stack.back();
      stack.pop_back();
      if (local_of[static_cast<std::size_t>(n)] >= 0) {
        continue; // listed twice as a scene root
      }
      local_of[static_cast<std::size_t>(n)] = static_cast<int>(scene.nodes.size());
      const GltfNode& node = doc.nodes[static_cast<std::size_t>(n)];
      SceneNode rec;
      rec.name = node.name;
      rec.parent = parent;
      rec.local = node.local;
      rec.source_node = n;
      scene.nodes.push_back(std::move(rec));
      const int self = local_of[static_cast<std::size_t>(n)];
      for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
        stack.emplace_back(*it, self);
      }
    }

    // Skins are converted on first use by a mesh node and then shared, so a scene holds only the
    // skins it needs, numbered in order of first use.
    std::vector<int> skin_of(doc.skins.size(), -1);
    auto scene_skin = [&](int doc_skin) {
      if (doc_skin < 0) {
        return -1;
      }
      int& slot = skin_of[static_cast<std::size_t>(doc_skin)];
      if (slot < 0) {
        const GltfSkin& src = doc.skins[static_cast<std::size_t>(doc_skin)];
        SceneSkin skin;
        skin.inverse_bind_matrices = src.inverse_bind_matrices;
        for (int j : src.joints) {
          const bool valid = j >= 0 && static_cast<std::size_t>(j) < doc.nodes.size();
          // A joint outside the scene still takes a slot, because vertex joint indices and inverse
          // bind matrices count positions in this list.
          skin.joints.push_back(valid ? local_of[static_cast<std::size_t>(j)] : -1);
          skin.joint_names.push_back(valid ? doc.nodes[static_cast<std::size_t>(j)].name : std::string());
        }
        slot = static_cast<int>(scene.skins.size());
        scene.skins.push_back(std::move(skin));
      }
      return slot;
    };

    // One player for all of the scene's animated nodes, on the scene root above the first of them: a single rig
    // gets it on its own root, and rigs or animated parts under several roots all play the clip the player plays.
    int player = -1;
    // One forward pass suffices because a parent's root is already known. Parents {-1, 0, 1, -1}
    // give roots {0, 0, 0, 3}; if record 2 is the first animated one, the player is record 0.
    std::vector<int> scene_root_of(scene.nodes.size(), -1);
    for (std::size_t r = 0; r < scene.nodes.size(); ++r) {
      const SceneNode& rec = scene.nodes[r];
      scene_root_of[r] = rec.parent < 0 ? static_cast<int>(r) : scene_root_of[static_cast<std::size_t>(rec.parent)];
      if (player < 0 && ctx.tree.animated[static_cast<std::size_t>(rec.source_node)]) {
        player = scene_root_of[r];
      }
    }

    for (SceneNode& rec : scene.nodes) {
      const GltfNode& node = doc.nodes[static_cast<std::size_t>(rec.source_node)];
      if (ctx.tree.animated[static_cast<std::size_t>(rec.source_node)]) {
        rec.animation_root = player;
        rec.target = ctx.tree.target[static_cast<std::size_t>(rec.source_node)];
      }
      if (node.mesh < 0) {
        continue;
      }
      const int skin = scene_skin(node.skin);
      const GltfMesh& mesh = doc.meshes[static_cast<std::size_t>(node.mesh)];
      for (std::size_t k = 0; k < mesh.primitives.size(); ++k) {
        const GltfPrimitive& p = mesh.primitives[k];
        ScenePrimitive prim;
        if (!mesh.name.empty()) {
          prim.name = mesh.primitives.size() == 1 ? mesh.name : mesh.name + "." + std::to_string(k);
        }
        prim.mesh = p.mesh;
        prim.aabb = p.aabb;
        prim.skin = skin;
        if (p.material >= 0) {
          prim.material = doc.materials[static_cast<std::size_t>(p.material)];
          prim.material_name = model.materials[static_cast<std::size_t>(p.material)].name;
        } else {
          // Created at the first primitive without a material and kept in ctx, so later primitives
          // and scenes reuse the handle and the label is added once.
          if (!ctx.default_material) {
            ctx.default_material = ctx.sink.add_labelled(gltf_label::kDefaultMaterial, StandardMaterial{});
          }
          prim.material = ctx.default_material;
        }
        rec.primitives.push_back(std::move(prim));
      }
    }
    ctx.doc.scenes.push_back(ctx.sink.add_labelled(gltf_label::scene(s), std::move(scene)));
  }
}

} // namespace engine::gltf_detail

namespace engine {

// The parent's matrix goes on the left, so a child's local transform applies first: a child moved
// 3 along x under an unrotated, unscaled parent moved 2 ends at 5.
std::vector<glm::mat4> scene_rest_globals(const Scene& scene) {
  std::vector<glm::mat4> out(scene.nodes.size());
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    const SceneNode& n = scene.nodes[i];
    out[i] = n.parent >= 0 ? out[static_cast<std::size_t>(n.parent)] * n.local.to_matrix() : n.local.to_matrix();
  }
  return out;
}

} // namespace engine
