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

std::vector<NodeId> pointer_path(const UiTree& tree, std::optional<glm::vec2> cursor_window) {
  std::vector<NodeId> path;
  if (!cursor_window) {
    return path;
  }
  const auto top = hit_test(tree, *cursor_window / tree.ui_scale());
  for (NodeId id = top.value_or(NodeId{}); id.valid(); id = tree.parent(id)) {
    path.push_back(id);
  }
  return path;
}

bool InteractionTracker::update(const UiTree& tree, const PointerInput& input, std::span<InteractiveNode> nodes) {
  const std::vector<NodeId> path = pointer_path(tree, input.cursor);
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
