// Shared by the glTF reader's translation units; nobody else includes it.
#pragma once

#include "engine/asset/label_sink.hpp"
#include "engine/asset/result.hpp"
#include "engine/gltf/document.hpp"

#include <cstdint>
#include <string>
#include <tiny_gltf.h>
#include <vector>

namespace engine::gltf_detail {

struct Context {
  const tinygltf::Model& model;
  LabelSink& sink;
  GltfDocument& doc;
  Handle<StandardMaterial> default_material; // made on first use
  // Per document node: the topmost ancestor when that ancestor drives an animated rig, else -1.
  std::vector<int> animation_root;
};

// Every element of an accessor as floats (integer components scaled when the accessor is normalized),
// `components` per element. Fails when the accessor's type does not have exactly that many components.
AssetResult<std::vector<float>> read_floats(const tinygltf::Model& model, int accessor, int components);
// Every element as unsigned integers; only unsigned integer component types are accepted.
AssetResult<std::vector<std::uint32_t>> read_uints(const tinygltf::Model& model, int accessor, int components);

void convert_textures(Context& ctx);
void convert_materials(Context& ctx);
void convert_meshes(Context& ctx);
void convert_animations(Context& ctx);
void build_scenes(Context& ctx);

// Names of the nodes from `root` down to `node`, both included.
std::vector<std::string> name_path(const GltfDocument& doc, int root, int node);

} // namespace engine::gltf_detail
