// Shared by the glTF reader's translation units; nobody else includes it.
#pragma once

#include "base/result.hpp"
#include "engine/asset/label_sink.hpp"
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
base::Result<std::span<const std::uint8_t>> glb_json_chunk(std::span<const std::uint8_t> bytes);
// Why the JSON nests too deeply to be parsed, found in one pass without parsing it; none when it does not.
std::optional<std::string> json_nesting_problem(std::span<const std::uint8_t> json, std::size_t max_depth);
// Text that came from the file (names, the JSON reader's messages quoting its bytes) fit for one log line:
// printable ASCII and well-formed UTF-8 stay, every other byte becomes \xNN, a backslash "\\".
std::string log_text(std::string_view raw);

// The node hierarchy as the reader works with it, each part found in one pass over the nodes (a rig as deep as it
// is long costs no more than a wide one).
struct NodeTree {
  std::vector<int> order; // every node, parents before their children
  std::vector<int> top;   // per node, the root above it (a root is its own)
  // Per node: its name does not tell it from its siblings (it has none, or a sibling shares it), so its path
  // element carries its index as well.
  std::vector<bool> indexed;
  // Per node, the id of its path from its root: the names on the way, with indices where `indexed`. Files whose
  // names are unique among siblings get the ids of their plain name paths, shared by every file of that rig.
  std::vector<AnimationTargetId> target;
  // Per node: it lies below a root whose rig is animated or skinned, so it is an animation target.
  std::vector<bool> animated;
};

// What a file uses that the engine leaves out, reported once per feature so a developer knows why the picture
// differs from the file's.
class Unsupported {
public:
  // `feature` says what is left out ("normal textures are not drawn"), `where` where it is used ("material 2").
  void note(std::string_view feature, std::string where);
  // One warning per feature: where it was met first and how often.
  void report(LabelSink& sink) const;

private:
  struct Use {
    std::string feature;
    std::string first;
    std::size_t count = 0;
  };
  std::vector<Use> uses_; // in the order first met
};

// Elements of accessors without a buffer view are allocated as zeros. The bound is the document's, not a read's:
// every primitive, skin and channel that names such an accessor gets a copy of its own.
inline constexpr std::size_t kMaxZeroFilledElements = std::size_t{1} << 24;
struct ZeroFillBudget {
  std::size_t elements = kMaxZeroFilledElements; // still to be allocated
};

struct Context {
  const tinygltf::Model& model;
  LabelSink& sink;
  GltfDocument& doc;
  const NodeTree& tree;
  ZeroFillBudget& zero_fill;
  Handle<StandardMaterial> default_material; // made on first use
  Unsupported unsupported;
};

inline constexpr std::string_view kTextureTransform = "KHR_texture_transform";

// The document-wide features: extensions the reader does not know, GPU instancing, mirrored mesh nodes.
void note_unsupported(Context& ctx);

// Every element of an accessor as floats (integer components scaled when the accessor is normalized),
// `components` per element. Fails when the accessor's type does not have exactly that many components, or when an
// accessor without a buffer view has more elements than the budget has left.
base::Result<std::vector<float>> read_floats(const tinygltf::Model& model, int accessor, int components,
                                             ZeroFillBudget& zero_fill);
// Every element as unsigned integers; only unsigned integer component types are accepted.
base::Result<std::vector<std::uint32_t>> read_uints(const tinygltf::Model& model, int accessor, int components,
                                                    ZeroFillBudget& zero_fill);

void convert_textures(Context& ctx);
void convert_materials(Context& ctx);
void convert_meshes(Context& ctx);
void convert_animations(Context& ctx);
void build_scenes(Context& ctx);

// A node's own path element as reports show it: its name, with "#<index>" where the path carries the index.
std::string target_name(const GltfDocument& doc, const NodeTree& tree, int node);

} // namespace engine::gltf_detail
