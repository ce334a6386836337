// Animation graphs: a tree of clip nodes under a root; a node's weight scales everything below it.
#pragma once

#include "engine/anim/clip.hpp"
#include "engine/asset/handle.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

using AnimationNodeIndex = std::uint32_t;

struct AnimationGraphNode {
  Handle<AnimationClip> clip; // empty for the root and for blend nodes
  float weight = 1.0F;
  AnimationNodeIndex parent = 0; // the root is its own parent
};

class AnimationGraph {
public:
  static constexpr AnimationNodeIndex kRoot = 0;

  AnimationGraph() : nodes_(1) {}

  AnimationNodeIndex add_clip(Handle<AnimationClip> clip, float weight = 1.0F, AnimationNodeIndex parent = kRoot);
  AnimationNodeIndex add_blend(float weight = 1.0F, AnimationNodeIndex parent = kRoot);

  // A graph whose root holds one clip node per handle, in order; returns the graph and the node of each clip.
  static std::pair<AnimationGraph, std::vector<AnimationNodeIndex>>
  from_clips(std::vector<Handle<AnimationClip>> clips);

  [[nodiscard]] const AnimationGraphNode* node(AnimationNodeIndex index) const {
    return index < nodes_.size() ? &nodes_[index] : nullptr;
  }
  [[nodiscard]] std::size_t size() const { return nodes_.size(); }
  // Product of the weights from the node up to the root.
  [[nodiscard]] float path_weight(AnimationNodeIndex index) const;

private:
  std::vector<AnimationGraphNode> nodes_;
};

} // namespace engine
