/*
 * Builds a tree of weighted animation nodes in one vector, where each node names its parent by
 * index. Nodes are appended under an existing parent, so indices fall on the way up, which
 * path_weight() relies on to finish.
 */
#include "engine/anim/graph.hpp"

#include <cassert>

namespace engine {

AnimationNodeIndex AnimationGraph::add_clip(Handle<AnimationClip> clip, float weight, AnimationNodeIndex parent) {
  assert(parent < nodes_.size() && "parent node does not exist");
  nodes_.push_back(AnimationGraphNode{std::move(clip), weight, parent});
  return static_cast<AnimationNodeIndex>(nodes_.size() - 1);
}

AnimationNodeIndex AnimationGraph::add_blend(float weight, AnimationNodeIndex parent) {
  // A blend node is a node whose clip handle is empty.
  return add_clip(Handle<AnimationClip>{}, weight, parent);
}

std::pair<AnimationGraph, std::vector<AnimationNodeIndex>>
AnimationGraph::from_clips(std::vector<Handle<AnimationClip>> clips) {
  AnimationGraph graph;
  std::vector<AnimationNodeIndex> indices;
  indices.reserve(clips.size());
  for (auto& clip : clips) {
    indices.push_back(graph.add_clip(std::move(clip)));
  }
  return {std::move(graph), std::move(indices)};
}

float AnimationGraph::path_weight(AnimationNodeIndex index) const {
  // The root's own weight is left out: 0.5 under 0.4 under the root gives 0.2.
  float w = 1.0F;
  // Parents always precede their children, so this walk ends at the root.
  while (index != kRoot && index < nodes_.size()) {
    w *= nodes_[index].weight;
    index = nodes_[index].parent;
  }
  return w;
}

} // namespace engine
