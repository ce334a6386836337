#include "engine/ui/interaction.hpp"

#include <algorithm>

namespace engine::ui {

std::optional<NodeId> hit_test(const UiTree& tree, glm::vec2 ui_point) {
  const auto stack = tree.stack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (!tree.contains(*it) || !tree.takes_pointer(*it)) {
      continue;
    }
    const NodeLayout& l = tree.layout(*it);
    if (l.rect().contains(ui_point) && l.clip.contains(ui_point)) {
      return *it;
    }
  }
  return std::nullopt;
}

namespace {

bool node_less(NodeId a, NodeId b) {
  return a.index != b.index ? a.index < b.index : a.generation < b.generation;
}

} // namespace

std::optional<NodeId> pointer_target(const UiTree& tree, glm::vec2 ui_point, std::span<const NodeId> takers) {
  std::vector<NodeId> sorted_copy;
  if (!std::is_sorted(takers.begin(), takers.end(), node_less)) {
    sorted_copy.assign(takers.begin(), takers.end());
    std::sort(sorted_copy.begin(), sorted_copy.end(), node_less);
    takers = sorted_copy;
  }
  const auto takes = [&](NodeId id) { return std::binary_search(takers.begin(), takers.end(), id, node_less); };
  const auto stack = tree.stack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (!tree.contains(*it) || !tree.takes_pointer(*it) || !takes(*it)) {
      continue;
    }
    const NodeLayout& l = tree.layout(*it);
    if (l.rect().contains(ui_point) && l.clip.contains(ui_point)) {
      return *it;
    }
  }
  return std::nullopt;
}

std::vector<NodeId> pointer_path(const UiTree& tree, std::optional<glm::vec2> cursor_window,
                                 std::span<const NodeId> takers) {
  std::vector<NodeId> path;
  if (!cursor_window) {
    return path;
  }
  const auto top = pointer_target(tree, *cursor_window / tree.ui_scale(), takers);
  for (NodeId id = top.value_or(NodeId{}); id.valid(); id = tree.parent(id)) {
    path.push_back(id);
  }
  return path;
}

bool InteractionTracker::update(const UiTree& tree, const PointerInput& input, std::span<InteractiveNode> nodes,
                                std::span<const NodeId> blockers) {
  takers_.clear();
  takers_.reserve(nodes.size() + blockers.size());
  for (const InteractiveNode& n : nodes) {
    takers_.push_back(n.node);
  }
  takers_.insert(takers_.end(), blockers.begin(), blockers.end());
  std::sort(takers_.begin(), takers_.end(), node_less);
  const std::vector<NodeId> path = pointer_path(tree, input.cursor, takers_);
  const std::vector<NodeId> pending = std::move(release_next_);
  release_next_.clear();
  bool changed = false;
  auto set = [&changed](InteractiveNode& n, Interaction s) {
    if (n.state != s) {
      n.state = s;
      changed = true;
    }
  };
  auto has = [](const std::vector<NodeId>& v, NodeId id) { return std::find(v.begin(), v.end(), id) != v.end(); };

  for (InteractiveNode& n : nodes) {
    if (n.state == Interaction::Pressed && (input.left_just_released || has(pending, n.node))) {
      set(n, Interaction::None);
    }
    const bool over = has(path, n.node);
    if (over) {
      if (input.left_just_pressed) {
        if (n.state != Interaction::Pressed) {
          set(n, Interaction::Pressed);
          if (input.left_just_released) {
            release_next_.push_back(n.node);
          }
        }
      } else if (n.state == Interaction::None) {
        set(n, Interaction::Hovered);
      }
    } else if (n.state == Interaction::Hovered) {
      set(n, Interaction::None);
    }
  }
  return changed;
}

} // namespace engine::ui
