// The flexbox pass over a UiTree: sizes every node and places children relative to their parent. Only UiTree
// runs it.
#pragma once

#include "engine/ui/tree.hpp"
#include "engine/ui/tree_internal.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine::ui {

class FlexLayout {
public:
  explicit FlexLayout(UiTree& tree) : tree_(tree) {}

  // Sizes and places one root (and its subtree) inside the viewport.
  void layout_root(std::uint32_t root, glm::vec2 viewport);

  using OptF = std::optional<float>;
  struct Input {
    detail::LayoutKey key; // known border-box sizes, containing block for percentages, available space
    bool place = false;    // also place the children (otherwise only the size is wanted)
  };

  // The node's border-box size for these inputs, from the cache when the subtree is unchanged.
  glm::vec2 compute(std::uint32_t node, const Input& in);

private:
  struct Item;
  struct Line;
  struct Container;

  // The steps of one container's layout, in the order compute_uncached runs them.
  glm::vec2 compute_uncached(std::uint32_t node, const Input& in);
  // Padding, border, min, max and the sizes known before the children are looked at.
  [[nodiscard]] Container resolve_box(std::uint32_t node, const Input& in) const;
  [[nodiscard]] bool has_flow_children(const UiTree::Node& n) const;
  glm::vec2 compute_leaf(UiTree::Node& n, const Input& in, const std::array<OptF, 2>& known,
                         const std::array<float, 2>& pb, const std::array<OptF, 2>& min,
                         const std::array<OptF, 2>& max);
  // The content box's known sizes, the room the children have, and the gaps.
  void resolve_inner_space(Container& box, const detail::LayoutKey& key) const;
  // Displayed children in flow become items; absolute ones are placed last.
  void collect_items(Container& box) const;
  // Each item's flex base size and its hypothetical main size (the base clamped by min and max).
  void flex_base_sizes(Container& box);
  // The container's inner main size: known, or from its items' hypothetical sizes.
  float container_main_size(Container& box);
  // Items into lines no longer than `limit` (a single line unless the container wraps).
  static std::vector<Line> break_lines(const Container& box, float limit);
  static float line_length(const Container& box, const Line& line);
  static float outer_hyp_main(const Container& box, const Item& it);
  // Grows or shrinks the items of one line to fill the container's main size.
  void resolve_flexible(std::span<Item> line, float inner_main, float gap, int main,
                        const std::array<OptF, 2>& inner_known);
  // The smallest main size shrinking may give an item whose min size is auto: its content's min-content size, capped by
  // its own set size and max size.
  float automatic_min_main(Item& item, int main, const std::array<OptF, 2>& inner_known);
  // Hypothetical and line cross sizes, the container's cross size, and each item's used cross size.
  void cross_sizes(Container& box);
  static std::array<float, 2> content_start(const Container& box);
  // Main-axis positions: justify-content over each line.
  static void justify_main(Container& box);
  // Cross-axis positions: lines stacked, items aligned inside their line.
  static void align_cross(Container& box);
  // Lays out each item's subtree at its final size and records its position.
  void place_items(Container& box);
  void place_absolutes(const Container& box);
  // What a scroll container can scroll through.
  [[nodiscard]] glm::vec2 content_extent(const Container& box) const;

  // Where an absolute node with no insets on an axis goes: as if it were the only item of its parent.
  struct StaticBox {
    glm::vec2 origin{0.0F}; // the parent's content box
    glm::vec2 size{0.0F};
    int main = 0;
    JustifyContent justify = JustifyContent::Start;
    AlignItems align = AlignItems::Start;
  };
  // Sizes and places an absolute node inside a containing block (the parent's padding box) at `cb_origin`.
  void place_absolute(std::uint32_t node, glm::vec2 cb_size, glm::vec2 cb_origin, const StaticBox& stat);

  UiTree& tree_;
};

} // namespace engine::ui
