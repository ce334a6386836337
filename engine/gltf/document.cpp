/*
 * Composes the labels and "file#label" paths by which a document's sub-assets are addressed, and
 * finds the root nodes of a document from their parent indices.
 */
#include "engine/gltf/document.hpp"

#include <fmt/format.h>

namespace engine {

std::vector<int> GltfDocument::root_nodes() const {
  std::vector<int> roots;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Only `parent` is consulted, not `children`, so the parent indices must be filled in first.
    if (nodes[i].parent < 0) {
      roots.push_back(static_cast<int>(i));
    }
  }
  return roots;
}

namespace gltf_label {
std::string scene(std::size_t index) {
  return fmt::format("Scene{}", index);
}
std::string animation(std::size_t index) {
  return fmt::format("Animation{}", index);
}
std::string mesh_primitive(std::size_t mesh, std::size_t primitive) {
  return fmt::format("Mesh{}/Primitive{}", mesh, primitive);
}
std::string material(std::size_t index) {
  return fmt::format("Material{}", index);
}
std::string texture(std::size_t index) {
  return fmt::format("Texture{}", index);
}
} // namespace gltf_label

// Built from the label function, so the part after '#' cannot drift from the label itself.
std::string gltf_scene_path(std::string_view file, std::size_t index) {
  return fmt::format("{}#{}", file, gltf_label::scene(index));
}
std::string gltf_animation_path(std::string_view file, std::size_t index) {
  return fmt::format("{}#{}", file, gltf_label::animation(index));
}

} // namespace engine
