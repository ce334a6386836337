// Shared by the glTF reader's translation units; nobody else includes it.
#pragma once

#include "engine/asset/label_sink.hpp"
#include "engine/asset/result.hpp"
#include "engine/gltf/document.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tiny_gltf.h>
#include <vector>

namespace engine::gltf_detail {

// The JSON chunk of a .glb, once its header and chunk lengths have been checked against the file; else what is
// wrong, in words (glTF 1.0, truncated, not a binary at all).
AssetResult<std::span<const std::uint8_t>> glb_json_chunk(std::span<const std::uint8_t> bytes);
// Why the JSON nests too deeply to be parsed, found in one pass without parsing it; none when it does not.
std::optional<std::string> json_nesting_problem(std::span<const std::uint8_t> json, std::size_t max_depth);
// Text that came from the file (names, the JSON reader's messages quoting its bytes) fit for one log line:
// printable ASCII and well-formed UTF-8 stay, every other byte becomes \xNN, a backslash "\\".
std::string log_text(std::string_view raw);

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
