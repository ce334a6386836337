// Node storage of UiTree, shared by the tree and the layout pass only.
#pragma once

#include "engine/ui/tree.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace engine::ui {

namespace detail {

constexpr std::uint32_t kNoNode = NodeId::kInvalid;

// The inputs one sizing of a node depends on besides its own subtree; equal inputs give an equal result.
struct LayoutKey {
  std::array<std::optional<float>, 2> known;
  std::array<std::optional<float>, 2> parent;
  std::array<AvailableSpace, 2> available;
  // An axis (0 or 1) along which the node's own size, min and max are not applied: what is asked for is the content's
  // size (a flex base size, or the min-content size that bounds shrinking).
  std::int8_t content_axis = -1;

  bool operator==(const LayoutKey&) const = default;
};

struct CacheEntry {
  LayoutKey key;
  glm::vec2 size{0.0F};
};

// Results stay valid until the node or something below it changes; the tree then clears the node's entries and
// those of every ancestor.
struct LayoutCache {
  static constexpr std::size_t kMeasureSlots = 8;
  std::array<CacheEntry, kMeasureSlots> measures;
  std::uint8_t measure_count = 0;
  std::uint8_t next_slot = 0;
  std::optional<CacheEntry> placed; // the inputs of the last full layout of this subtree

  void clear() {
    measure_count = 0;
    next_slot = 0;
    placed.reset();
  }
};

} // namespace detail

struct UiTree::Node {
  std::uint32_t generation = 0;
  bool alive = false;
  std::uint64_t seq = 0; // creation order: roots stack by it
  Style style;
  std::uint32_t parent = detail::kNoNode;
  std::vector<NodeId> children;
  MeasureFn measure;
  float scroll_y = 0.0F;
  bool ignore_pointer = false;
  bool pick_ignored = false; // this node or an ancestor ignores the pointer
  NodeLayout layout;
};

} // namespace engine::ui
