// The flexbox pass over a UiTree: sizes every node and places children relative to their parent. Only UiTree
// runs it.
#pragma once

#include "engine/ui/tree.hpp"
#include "engine/ui/tree_internal.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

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

  glm::vec2 compute_uncached(std::uint32_t node, const Input& in);
  glm::vec2 compute_leaf(UiTree::Node& n, const Input& in, const std::array<OptF, 2>& known,
                         const std::array<float, 2>& pb, const std::array<OptF, 2>& min,
                         const std::array<OptF, 2>& max);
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
  // Grows or shrinks the items of one line to fill the container's main size.
  void resolve_flexible(std::span<Item> line, float inner_main, float gap, int main,
                        const std::array<OptF, 2>& inner_known);
  // The smallest main size shrinking may give an item whose min size is auto: its min-content size.
  float automatic_min_main(Item& item, int main, const std::array<OptF, 2>& inner_known);

  UiTree& tree_;
};

} // namespace engine::ui
