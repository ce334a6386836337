// The retained UI node tree: styles, parent/child order, measured leaves and the laid-out result of every node.
// The UI plugin mirrors UI entities into one tree; tests and tools build trees directly. Layout runs only when a
// node, a style, the viewport or the UI scale changed since the last pass.
#pragma once

#include "engine/ui/geometry.hpp"
#include "engine/ui/style.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace engine::ui {

namespace detail {
struct LayoutCache;
} // namespace detail

// A node handle; a handle to a removed node is detected, never mistaken for a newer node in the same slot.
struct NodeId {
  static constexpr std::uint32_t kInvalid = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t index = kInvalid;
  std::uint32_t generation = 0;

  [[nodiscard]] bool valid() const { return index != kInvalid; }
  bool operator==(const NodeId&) const = default;
};

enum class AvailableKind : std::uint8_t { Definite, MinContent, MaxContent };

// The room a node may take along one axis: a number of pixels, or "as narrow / as wide as its content wants".
struct AvailableSpace {
  AvailableKind kind = AvailableKind::MaxContent;
  float value = 0.0F;

  static AvailableSpace definite(float v) { return {AvailableKind::Definite, v}; }
  static AvailableSpace min_content() { return {AvailableKind::MinContent, 0.0F}; }
  static AvailableSpace max_content() { return {AvailableKind::MaxContent, 0.0F}; }
  [[nodiscard]] bool is_definite() const { return kind == AvailableKind::Definite; }
  bool operator==(const AvailableSpace&) const = default;
};

// What a measured leaf (text) is asked: the content-box sizes already decided and the room it has.
struct MeasureInput {
  std::optional<float> width;
  std::optional<float> height;
  AvailableSpace available_width;
  AvailableSpace available_height;
  // The viewport's width: a word wider than this may be broken between glyphs (none: never).
  std::optional<float> split_words_over;
};
// Returns the content-box size the leaf's content needs.
using MeasureFn = std::function<glm::vec2(const MeasureInput&)>;

// The laid-out result of one node, in UI pixels (window logical pixels divided by the UI scale).
struct NodeLayout {
  glm::vec2 position{0.0F};     // border box relative to the parent's border box, before the parent's scrolling
  glm::vec2 size{0.0F};         // border box
  glm::vec2 global{0.0F};       // border box in the viewport, every ancestor's scroll offset applied
  Rect clip = Rect::infinite(); // the part of the viewport the node may draw in and take the pointer in
  Edges margin;
  Edges border;
  Edges padding;
  glm::vec2 content_size{0.0F}; // extent of the children from the padding box origin, end padding included
  glm::vec2 visible_size{0.0F}; // the padding box: what a scroll container shows of its content
  float scroll_y = 0.0F;        // the applied offset: the requested one clamped to 0 .. content - visible
  bool displayed = false;       // false for display none, for descendants of such nodes and before layout

  [[nodiscard]] Rect rect() const { return Rect::from_pos_size(global, size); }
  [[nodiscard]] float max_scroll_y() const { return std::max(0.0F, content_size.y - visible_size.y); }
  bool operator==(const NodeLayout&) const = default;
};

// Counters for tests and benchmarks: how much work layout passes did.
struct LayoutStats {
  std::uint64_t passes = 0;            // passes that found something to do
  std::uint64_t node_computations = 0; // node sizings and placements that missed the cache
  std::uint64_t measure_calls = 0;     // calls into leaf measure functions
};

class UiTree {
public:
  UiTree();
  UiTree(const UiTree&) = delete;
  UiTree& operator=(const UiTree&) = delete;
  UiTree(UiTree&&) noexcept;
  UiTree& operator=(UiTree&&) noexcept;
  ~UiTree();

  // A new node is a root until it is given a parent; roots stack in creation order.
  NodeId create(const Style& style = {});
  // Removes the node; its children become roots.
  void remove(NodeId node);
  // Removes the node and every descendant.
  void remove_subtree(NodeId node);
  [[nodiscard]] bool contains(NodeId node) const;
  [[nodiscard]] std::size_t size() const { return live_; }

  [[nodiscard]] const Style& style(NodeId node) const;
  // Storing an equal style changes nothing and costs no layout.
  void set_style(NodeId node, const Style& style);

  // A measured leaf sizes itself from its content (text). Children of a measured node are ignored by layout.
  void set_measure(NodeId node, MeasureFn measure);
  [[nodiscard]] bool has_measure(NodeId node) const;
  // The content behind the node's measure function changed.
  void mark_dirty(NodeId node);

  // Appends `child` as the last child of `parent`, taking it from its previous parent. Refuses (returns false)
  // to make a node its own ancestor.
  bool add_child(NodeId parent, NodeId child);
  // Replaces the child list of `parent`; an equal list changes nothing.
  bool set_children(NodeId parent, std::span<const NodeId> children);
  // Makes the node a root.
  void detach(NodeId node);
  [[nodiscard]] NodeId parent(NodeId node) const;
  [[nodiscard]] std::span<const NodeId> children(NodeId node) const;
  [[nodiscard]] std::span<const NodeId> roots() const { return roots_; }

  // Vertical scroll offset of a scroll container, in UI pixels from the top; layout clamps what it applies.
  void set_scroll_y(NodeId node, float offset);
  [[nodiscard]] float scroll_y(NodeId node) const;

  // Nodes that never take the pointer: the pointer reaches whatever lies below them.
  void set_ignore_pointer(NodeId node, bool ignore);
  [[nodiscard]] bool ignores_pointer(NodeId node) const;
  // Displayed after the last pass, and neither it nor an ancestor ignores the pointer.
  [[nodiscard]] bool takes_pointer(NodeId node) const;

  // One scale for the whole tree: UI pixels times the scale gives window logical pixels (fonts included).
  void set_ui_scale(float scale);
  [[nodiscard]] float ui_scale() const { return ui_scale_; }

  // Lays out every root inside a viewport of the given size in window logical pixels, if anything changed since
  // the last pass. Returns whether a pass ran.
  bool update_layout(glm::vec2 viewport_window_px);
  [[nodiscard]] glm::vec2 viewport() const { return viewport_; } // in UI pixels

  [[nodiscard]] const NodeLayout& layout(NodeId node) const;
  // Displayed nodes from bottom to top: the order to draw in, reversed for picking.
  [[nodiscard]] std::span<const NodeId> stack() const { return stack_; }
  [[nodiscard]] const LayoutStats& stats() const { return stats_; }

  struct Node; // storage, shared with the layout pass

private:
  friend class FlexLayout;

  Node& node(NodeId id);
  [[nodiscard]] const Node& node(NodeId id) const;
  void invalidate(std::uint32_t index);
  void unlink_from_parent(std::uint32_t index);
  void add_root(std::uint32_t index);
  void remove_root(std::uint32_t index);
  void place_all();

  std::vector<Node> nodes_;
  std::vector<detail::LayoutCache> caches_; // beside the nodes so walks over the tree stay compact
  std::vector<std::uint32_t> free_;
  std::vector<NodeId> roots_;
  std::vector<NodeId> stack_;
  std::size_t live_ = 0;
  std::uint64_t next_seq_ = 0;
  float ui_scale_ = 1.0F;
  glm::vec2 viewport_{0.0F};
  bool needs_layout_ = true;
  bool needs_placement_ = true;
  LayoutStats stats_;
};

} // namespace engine::ui
