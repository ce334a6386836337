// glTF animations into clips whose channels target name paths from the animated rig's root node (the node tree's
// target ids: with an index where a name does not tell a node from its siblings, so a channel reaches its own node).
#include "engine/gltf/convert_internal.hpp"

#include <fmt/format.h>

namespace engine::gltf_detail {

// `node` must be a valid index; convert_animations checks it beforehand. A nameless node counts as
// indexed, so node 7 without a name comes out as "#7".
std::string target_name(const GltfDocument& doc, const NodeTree& tree, int node) {
  const std::string& name = doc.nodes[static_cast<std::size_t>(node)].name;
  return tree.indexed[static_cast<std::size_t>(node)] ? fmt::format("{}#{}", name, node) : name;
}

// A channel that cannot be used is skipped with a warning while the rest of its clip survives. A
// clip is stored even when no curve was accepted, so positions in the document's animation lists
// match the file's animation indices.
void convert_animations(Context& ctx) {
  const auto& model = ctx.model;
  bool warned_weights = false;
  for (std::size_t a = 0; a < model.animations.size(); ++a) {
    const tinygltf::Animation& src = model.animations[a];
    AnimationClip clip;
    clip.name = src.name;
    for (std::size_t c = 0; c < src.channels.size(); ++c) {
      const tinygltf::AnimationChannel& ch = src.channels[c];
      const std::string where = fmt::format("animation {} channel {}", a, c);
      if (ch.target_path == "weights") {
        if (!warned_weights) {
          ctx.sink.warn("morph target weights are not animated");
          warned_weights = true;
        }
        continue;
      }
      AnimatedProperty property{};
      // Translation and scale have three components; only the rotation quaternion raises this to
      // four.
      int components = 3;
      if (ch.target_path == "translation") {
        property = AnimatedProperty::Translation;
      } else if (ch.target_path == "rotation") {
        property = AnimatedProperty::Rotation;
        components = 4;
      } else if (ch.target_path == "scale") {
        property = AnimatedProperty::Scale;
      } else {
        ctx.sink.warn(fmt::format("{}: unknown target path '{}'", where, log_text(ch.target_path)));
        continue;
      }
      // These indices are signed and come from the file. They are checked here because the
      // sampler, the tree's target id and the node's name are looked up with them below.
      if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= ctx.doc.nodes.size() || ch.sampler < 0 ||
          static_cast<std::size_t>(ch.sampler) >= src.samplers.size()) {
        ctx.sink.warn(fmt::format("{}: bad node or sampler", where));
        continue;
      }
      const tinygltf::AnimationSampler& sampler = src.samplers[static_cast<std::size_t>(ch.sampler)];
      Curve curve;
      curve.property = property;
      if (sampler.interpolation == "STEP") {
        curve.interpolation = Interpolation::Step;
      } else if (sampler.interpolation == "CUBICSPLINE") {
        curve.interpolation = Interpolation::CubicSpline;
      } else {
        // Any other text, including an unknown mode, is treated as linear without a warning.
        curve.interpolation = Interpolation::Linear;
      }
      auto times = read_floats(model, sampler.input, 1, ctx.zero_fill);
      auto values = read_floats(model, sampler.output, components, ctx.zero_fill);
      if (!times.ok() || !values.ok()) {
        ctx.sink.warn(fmt::format("{}: {}", where, times.ok() ? values.error().message : times.error().message));
        continue;
      }
      curve.times = std::move(times.value());
      const auto& flat = values.value();
      const auto comps = static_cast<std::size_t>(components);
      // glTF stores three values per cubic spline key (in-tangent, value, out-tangent), so two
      // rotation keys give 24 floats and six entries here. Whether the number fits the times is
      // left to add_curve.
      curve.values.resize(flat.size() / comps);
      for (std::size_t i = 0; i < curve.values.size(); ++i) {
        // Three-component properties leave w at 0.
        glm::vec4 v{0.0F};
        for (std::size_t k = 0; k < comps; ++k) {
          v[static_cast<glm::length_t>(k)] = flat[i * comps + k];
        }
        curve.values[i] = v;
      }
      const auto id = ctx.tree.target[static_cast<std::size_t>(ch.target_node)];
      if (!clip.add_curve(id, std::move(curve))) {
        ctx.sink.warn(fmt::format("{}: keyframes out of order, not finite or not matching their values", where));
        continue;
      }
      // Reached only for accepted curves, so a name is recorded just for targets that have one.
      // Further channels on the same node keep the existing entry.
      clip.target_names.try_emplace(id, target_name(ctx.doc, ctx.tree, ch.target_node));
    }
    ctx.doc.animation_names.push_back(src.name);
    auto handle = ctx.sink.add_labelled(gltf_label::animation(a), std::move(clip));
    if (!src.name.empty()) {
      // When animations share a name, the first one keeps it; the others remain reachable by
      // index. The handle is copied here, so this must come before the move below.
      ctx.doc.named_animations.try_emplace(src.name, handle);
    }
    ctx.doc.animations.push_back(std::move(handle));
  }
}

} // namespace engine::gltf_detail
