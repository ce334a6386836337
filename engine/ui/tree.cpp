/*
 * Stores UI nodes in reusable slots behind handles and turns their styles into screen boxes and a
 * stacking order. Edits compute nothing themselves: they drop cached results where needed and set
 * a flag for layout or, when only positions or pointer handling change, for placement.
 * `update_layout` then sizes the nodes root by root if needed and places them from the roots down.
 * Boxes, clips and pointer answers therefore date from the last update, not the last edit. A live
 * node is either in the root list or in exactly one parent's children, and the root list stays in
 * creation order.
 */
#include "engine/ui/tree.hpp"

#include "engine/ui/layout_internal.hpp"
#include "engine/ui/tree_internal.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <glm/common.hpp>
#include <tuple>

namespace engine::ui {

UiTree::UiTree() = default;
UiTree::UiTree(UiTree&&) noexcept = default;
UiTree& UiTree::operator=(UiTree&&) noexcept = default;
UiTree::~UiTree() = default;

// The handle must name a live node, which is checked by an assert only. Functions meant to accept
// stale handles test `contains` before they get here.
UiTree::Node& UiTree::node(NodeId id) {
  assert(contains(id) && "a UI node handle must name a live node");
  return nodes_[id.index];
}

const UiTree::Node& UiTree::node(NodeId id) const {
  assert(contains(id) && "a UI node handle must name a live node");
  return nodes_[id.index];
}

// Removing a node raises its slot's generation, so after {3, 5} is removed, slot 3 is handed out
// again as {3, 6} and the old handle no longer matches.
bool UiTree::contains(NodeId id) const {
  return id.index < nodes_.size() && nodes_[id.index].alive && nodes_[id.index].generation == id.generation;
}

// Gives a new root, which stays one until it is added to a parent. Freed slots are used first, and
// `caches_` grows together with `nodes_` because both share the index.
NodeId UiTree::create(const Style& style) {
  std::uint32_t index = 0;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    caches_.emplace_back();
  }
  caches_[index].clear();
  Node& n = nodes_[index];
  // The generation must survive the reset of the slot, or handles to its previous node could match
  // again.
  const std::uint32_t generation = n.generation;
  n = Node{};
  n.generation = generation;
  n.alive = true;
  n.seq = next_seq_++;
  n.style = style;
  ++live_;
  add_root(index);
  needs_layout_ = true;
  return {index, generation};
}

// Follows the parent links, so it must run while they are still in place.
void UiTree::invalidate(std::uint32_t index) {
  // Every ancestor's result depended on this node, so their caches go too.
  while (index != detail::kNoNode) {
    caches_[index].clear();
    index = nodes_[index].parent;
  }
  needs_layout_ = true;
}

// Inserts by creation number instead of appending: with roots numbered 1 and 4, a detached node
// numbered 2 goes between them and gets back its place in the stacking order.
void UiTree::add_root(std::uint32_t index) {
  const NodeId id{index, nodes_[index].generation};
  const std::uint64_t seq = nodes_[index].seq;
  auto at = std::lower_bound(roots_.begin(), roots_.end(), seq,
                             [this](NodeId r, std::uint64_t s) { return nodes_[r.index].seq < s; });
  roots_.insert(at, id);
}

void UiTree::remove_root(std::uint32_t index) {
  auto it = std::find_if(roots_.begin(), roots_.end(), [index](NodeId r) { return r.index == index; });
  if (it != roots_.end()) {
    roots_.erase(it);
  }
}

// Leaves the node in no list at all, so the caller must at once make it a root, give it a parent
// or free it. For a root only placement is requested, since no parent's layout depended on it.
void UiTree::unlink_from_parent(std::uint32_t index) {
  Node& n = nodes_[index];
  if (n.parent == detail::kNoNode) {
    remove_root(index);
    needs_placement_ = true;
    return;
  }
  Node& p = nodes_[n.parent];
  std::erase_if(p.children, [index](NodeId c) { return c.index == index; });
  // The old parent is invalidated before the link to it is cleared. The node's own cache stays, as
  // its content has not changed.
  invalidate(n.parent);
  n.parent = detail::kNoNode;
}

// Removes just this node; its children live on as roots with their own subtrees. A stale handle is
// ignored.
void UiTree::remove(NodeId id) {
  if (!contains(id)) {
    return;
  }
  unlink_from_parent(id.index);
  Node& n = nodes_[id.index];
  for (NodeId c : n.children) {
    nodes_[c.index].parent = detail::kNoNode;
    add_root(c.index);
  }
  n.children.clear();
  // Frees whatever the measure function holds, such as a font, now rather than when the slot is
  // reused.
  n.measure = nullptr;
  n.alive = false;
  ++n.generation;
  free_.push_back(id.index);
  --live_;
  needs_layout_ = true;
}

void UiTree::remove_subtree(NodeId id) {
  if (!contains(id)) {
    return;
  }
  // The list grows while it is walked, each node adding its children, until it holds the whole
  // subtree. It is walked by index because inserting may move its elements.
  std::vector<NodeId> doomed{id};
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    const auto& kids = nodes_[doomed[i].index].children;
    doomed.insert(doomed.end(), kids.begin(), kids.end());
  }
  // Only the top node has a parent that survives, so it alone is unlinked properly; the others are
  // just reset.
  unlink_from_parent(id.index);
  for (NodeId d : doomed) {
    Node& n = nodes_[d.index];
    n.children.clear();
    n.measure = nullptr;
    n.parent = detail::kNoNode;
    n.alive = false;
    ++n.generation;
    free_.push_back(d.index);
    --live_;
  }
  needs_layout_ = true;
}

const Style& UiTree::style(NodeId id) const {
  return node(id).style;
}

void UiTree::set_style(NodeId id, const Style& style) {
  Node& n = node(id);
  // Writing an equal style costs no layout.
  if (n.style == style) {
    return;
  }
  n.style = style;
  invalidate(id.index);
}

// Functions cannot be compared, so each call invalidates. An empty function turns the node back
// into an ordinary container.
void UiTree::set_measure(NodeId id, MeasureFn measure) {
  node(id).measure = std::move(measure);
  invalidate(id.index);
}

bool UiTree::has_measure(NodeId id) const {
  return static_cast<bool>(node(id).measure);
}

void UiTree::mark_dirty(NodeId id) {
  if (contains(id)) {
    invalidate(id.index);
  }
}

// Appends the child, taking it from its previous place first; a child already under this parent
// moves to the end. Gives false for a stale handle or when the child is the parent itself or one
// of its ancestors, which would close a loop.
bool UiTree::add_child(NodeId parent_id, NodeId child_id) {
  if (!contains(parent_id) || !contains(child_id)) {
    return false;
  }
  for (std::uint32_t a = parent_id.index; a != detail::kNoNode; a = nodes_[a].parent) {
    if (a == child_id.index) {
      return false;
    }
  }
  unlink_from_parent(child_id.index);
  nodes_[child_id.index].parent = parent_id.index;
  nodes_[parent_id.index].children.push_back(child_id);
  invalidate(parent_id.index);
  return true;
}

// Replaces the whole list in the given order. The checks come before the first change, so false
// leaves the tree as it was.
bool UiTree::set_children(NodeId parent_id, std::span<const NodeId> children) {
  if (!contains(parent_id)) {
    return false;
  }
  const auto& current = nodes_[parent_id.index].children;
  if (std::equal(current.begin(), current.end(), children.begin(), children.end())) {
    return true;
  }
  std::vector<std::uint32_t> indices;
  indices.reserve(children.size());
  for (NodeId c : children) {
    if (!contains(c)) {
      return false;
    }
    indices.push_back(c.index);
    for (std::uint32_t a = parent_id.index; a != detail::kNoNode; a = nodes_[a].parent) {
      if (a == c.index) {
        return false;
      }
    }
  }
  // Sorting brings repeated nodes next to each other, where `adjacent_find` sees them.
  std::sort(indices.begin(), indices.end());
  if (std::adjacent_find(indices.begin(), indices.end()) != indices.end()) {
    return false; // a node can hold one place only
  }
  // Old children not in the new list become roots; new ones leave their previous parents.
  const std::vector<NodeId> old = current;
  // Walks a copy, because `detach` erases from the list that `current` refers to.
  for (NodeId c : old) {
    if (std::find(children.begin(), children.end(), c) == children.end()) {
      detach(c);
    }
  }
  // Nodes already under this parent keep their link; the assignment below puts them in their new
  // order.
  for (NodeId c : children) {
    if (nodes_[c.index].parent != parent_id.index) {
      unlink_from_parent(c.index);
      nodes_[c.index].parent = parent_id.index;
    }
  }
  nodes_[parent_id.index].children.assign(children.begin(), children.end());
  invalidate(parent_id.index);
  return true;
}

// The node keeps its subtree. A node that is already a root is left alone, without asking for a
// new layout.
void UiTree::detach(NodeId id) {
  if (!contains(id) || nodes_[id.index].parent == detail::kNoNode) {
    return;
  }
  unlink_from_parent(id.index);
  add_root(id.index);
  needs_layout_ = true;
}

NodeId UiTree::parent(NodeId id) const {
  const std::uint32_t p = node(id).parent;
  return p == detail::kNoNode ? NodeId{} : NodeId{p, nodes_[p].generation};
}

std::span<const NodeId> UiTree::children(NodeId id) const {
  return node(id).children;
}

// Stored as given and clamped only at placement, so an offset beyond the end takes effect later if
// the content grows. Scrolling moves boxes without resizing them, so no cache is dropped.
void UiTree::set_scroll_y(NodeId id, float offset) {
  Node& n = node(id);
  if (!std::isfinite(offset)) {
    offset = 0.0F;
  }
  if (n.scroll_y != offset) {
    n.scroll_y = offset;
    needs_placement_ = true;
  }
}

float UiTree::scroll_y(NodeId id) const {
  return node(id).scroll_y;
}

// Placement passes the flag down to the whole subtree, so descendants of an ignoring node cannot
// take the pointer either.
void UiTree::set_ignore_pointer(NodeId id, bool ignore) {
  Node& n = node(id);
  if (n.ignore_pointer != ignore) {
    n.ignore_pointer = ignore;
    needs_placement_ = true;
  }
}

bool UiTree::ignores_pointer(NodeId id) const {
  return node(id).ignore_pointer;
}

// Answers from the last placement: the node must have been shown, and neither it nor an ancestor
// may ignore the pointer.
bool UiTree::takes_pointer(NodeId id) const {
  const Node& n = node(id);
  return n.layout.displayed && !n.pick_ignored;
}

void UiTree::set_ui_scale(float scale) {
  // Written as a negation so that NaN is caught too.
  if (!(scale > 0.0F) || !std::isfinite(scale)) {
    scale = 1.0F; // a zero or broken scale would divide the viewport by nothing
  }
  if (scale != ui_scale_) {
    ui_scale_ = scale;
    needs_layout_ = true;
  }
}

const NodeLayout& UiTree::layout(NodeId id) const {
  return node(id).layout;
}

// Works in UI pixels: a window 1920 wide at scale 2 is laid out as 960. Gives false when nothing
// had changed and the old results still hold.
bool UiTree::update_layout(glm::vec2 viewport_window_px) {
  const glm::vec2 viewport = glm::max(viewport_window_px, glm::vec2(0.0F)) / ui_scale_;
  if (viewport != viewport_) {
    viewport_ = viewport;
    needs_layout_ = true;
    // Text measures depend on the viewport (how wide a word may be before it is broken).
    for (detail::LayoutCache& cache : caches_) {
      cache.clear();
    }
  }
  if (!needs_layout_ && !needs_placement_) {
    return false;
  }
  ++stats_.passes;
  // Placement needs the positions layout has written, so it comes second, and it runs alone when
  // only scrolling or pointer flags changed.
  if (needs_layout_) {
    FlexLayout flex(*this);
    for (NodeId root : roots_) {
      flex.layout_root(root.index, viewport_);
    }
  }
  place_all();
  needs_layout_ = false;
  needs_placement_ = false;
  return true;
}

namespace {

// Sort key of a shown node: the z-index first, then the context number, which keeps a lifted
// subtree together.
struct StackEntry {
  std::int32_t z;
  std::uint32_t context;
  NodeId node;
};

} // namespace

// Walks the nodes depth first with a stack of its own, parents before children, and hands origin,
// clip, z and context down. For roots A and B, where A has a child C with z-index 5, the contexts
// are A 0, C 1 and B 2; sorting by z and context gives A, B, C, so C ends up on top.
void UiTree::place_all() {
  std::vector<StackEntry> entries;
  entries.reserve(live_);
  std::uint32_t contexts = 0;

  struct Frame {
    std::uint32_t index;
    glm::vec2 origin;
    Rect clip;
    std::int32_t z;
    std::uint32_t context;
    bool hidden;
    bool ignored;
  };
  std::vector<Frame> todo;
  // Roots are pushed in reverse so the first root is visited first.
  for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) {
    todo.push_back({it->index, glm::vec2(0.0F), Rect::infinite(), 0, 0, false, false});
  }
  // Contexts number in visiting order; roots each start one.
  while (!todo.empty()) {
    const Frame f = todo.back();
    todo.pop_back();
    Node& n = nodes_[f.index];
    NodeLayout& l = n.layout;
    const bool hidden = f.hidden || n.style.display == Display::None;
    // Set before the hidden case leaves the loop, so the flag is up to date for hidden nodes too.
    n.pick_ignored = f.ignored || n.ignore_pointer;
    if (hidden) {
      // The box is gone, so the record that it was placed goes too: shown again, the node and its subtree are
      // placed afresh (their sizes may still come from the measure cache).
      l = NodeLayout{};
      caches_[f.index].placed.reset();
      for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) {
        todo.push_back({c->index, glm::vec2(0.0F), f.clip, f.z, f.context, true, n.pick_ignored});
      }
      continue;
    }
    l.displayed = true;
    l.global = f.origin + l.position;
    // A node's own overflow cuts off its children, not itself, so its clip comes from its
    // ancestors alone.
    l.clip = f.clip;
    std::int32_t z = f.z;
    std::uint32_t context = f.context;
    // The z-index replaces the inherited one and is not added to it. Only the stacking changes:
    // position and clip still come from the parent.
    if (n.parent == detail::kNoNode || n.style.z_index) {
      z = n.style.z_index.value_or(0);
      context = contexts++;
    }
    entries.push_back({z, context, NodeId{f.index, n.generation}});

    l.scroll_y = 0.0F;
    if (n.style.overflow_y == Overflow::Scroll) {
      // If the content allows 200, a stored offset of 350 is placed as 200, while the stored value
      // stays.
      l.scroll_y = std::clamp(n.scroll_y, 0.0F, l.max_scroll_y());
    }
    // Children are cut off at the padding box on each axis whose overflow is not visible; as on the web, a vertical
    // scroll container does not let its content show sideways either.
    Rect own = Rect::infinite();
    const Rect padding_box = Rect::from_pos_size(l.global + glm::vec2(l.border.left, l.border.top), l.visible_size);
    if (n.style.overflow_x != Overflow::Visible || n.style.overflow_y == Overflow::Scroll) {
      own.min.x = padding_box.min.x;
      own.max.x = padding_box.max.x;
    }
    if (n.style.overflow_y != Overflow::Visible) {
      own.min.y = padding_box.min.y;
      own.max.y = padding_box.max.y;
    }
    const Rect child_clip = f.clip.intersect(own);
    // Scrolling moves the children's origin but not the clip: with the node at y = 100 and an
    // offset of 40, children start from y = 60 and are still cut at the padding box.
    const glm::vec2 child_origin = l.global - glm::vec2(0.0F, l.scroll_y);
    // Layout skips the children of a measured node, so they are not shown either.
    const bool children_hidden = static_cast<bool>(n.measure);
    for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) {
      todo.push_back({c->index, child_origin, child_clip, z, context, children_hidden, n.pick_ignored});
    }
  }
  auto below = [](const StackEntry& a, const StackEntry& b) {
    return std::tie(a.z, a.context) < std::tie(b.z, b.context);
  };
  // Without z-indices the visiting order already is the stacking order.
  if (!std::is_sorted(entries.begin(), entries.end(), below)) {
    // The sort must be stable, because entries of one context compare equal and their visiting
    // order puts children above parents.
    std::stable_sort(entries.begin(), entries.end(), below);
  }
  stack_.clear();
  stack_.reserve(entries.size());
  // The result runs from bottom to top, so the last node is the topmost.
  for (const StackEntry& e : entries) {
    stack_.push_back(e.node);
  }
}

} // namespace engine::ui
