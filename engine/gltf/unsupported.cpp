// What a document uses that the engine does not draw, collected while reading and reported once per feature.
#include "engine/gltf/convert_internal.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace engine::gltf_detail {
namespace {

// Extensions the reader follows; two more get lines of their own where they are used.
constexpr std::array<std::string_view, 2> kRead = {"KHR_materials_unlit", "KHR_materials_emissive_strength"};
constexpr std::string_view kInstancing = "EXT_mesh_gpu_instancing";

} // namespace

void Unsupported::note(std::string_view feature, std::string where) {
  const auto it = std::find_if(uses_.begin(), uses_.end(), [&](const Use& u) { return u.feature == feature; });
  if (it != uses_.end()) {
    ++it->count;
    return;
  }
  uses_.push_back(Use{std::string(feature), std::move(where), 1});
}

void Unsupported::report(LabelSink& sink) const {
  for (const Use& u : uses_) {
    const std::string more = u.count > 1 ? fmt::format(" and {} more", u.count - 1) : std::string();
    sink.warn(fmt::format("{} ({}{}): the picture differs from the file's", u.feature, u.first, more));
  }
}

void note_unsupported(Context& ctx) {
  const tinygltf::Model& model = ctx.model;
  for (const bool required : {true, false}) {
    const auto& names = required ? model.extensionsRequired : model.extensionsUsed;
    for (const std::string& name : names) {
      if (std::find(kRead.begin(), kRead.end(), name) != kRead.end()) {
        continue;
      }
      if (!required && std::find(model.extensionsRequired.begin(), model.extensionsRequired.end(), name) !=
                           model.extensionsRequired.end()) {
        continue; // said once, as required
      }
      if (name != kTextureTransform && name != kInstancing) { // told where they are used
        ctx.unsupported.note(fmt::format("extension {} is not read", log_text(name)),
                             required ? "the file requires it" : "the file uses it");
      }
    }
  }

  // A node whose transform mirrors (negative determinant) turns its triangles' winding around, so the renderer
  // culls their front faces instead of their backs.
  const std::size_t count = ctx.doc.nodes.size();
  std::vector<bool> mirrored(count, false);
  for (const int n : ctx.tree.order) {
    const auto i = static_cast<std::size_t>(n);
    const GltfNode& node = ctx.doc.nodes[i];
    const bool own = glm::determinant(glm::mat3(node.local.to_matrix())) < 0.0F;
    mirrored[i] = (node.parent >= 0 && mirrored[static_cast<std::size_t>(node.parent)]) != own;
    if (mirrored[i] && node.mesh >= 0) {
      ctx.unsupported.note("mirrored meshes are drawn inside out (their winding is not turned)",
                           fmt::format("node {}", n));
    }
    if (model.nodes[i].extensions.contains(std::string(kInstancing))) {
      ctx.unsupported.note("GPU instances are not drawn, only the node itself", fmt::format("node {}", n));
    }
  }
}

} // namespace engine::gltf_detail
