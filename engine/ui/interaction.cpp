/*
 * Finds what lies under the pointer by walking the tree's stack from its back, and steps node
 * states from button edges and the cursor. InteractionTracker::update() rebuilds the sorted taker
 * list, replays queued edges through pointer_path(), then settles hovering from the current
 * cursor. Edges it cannot show yet stay queued for a later update, so the tracker must outlive a
 * single frame.
 */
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

// The generation takes part so that two ids sharing an index do not compare equal in the binary
// search.
bool node_less(NodeId a, NodeId b) {
  return a.index != b.index ? a.index < b.index : a.generation < b.generation;
}

} // namespace

std::optional<NodeId> pointer_target(const UiTree& tree, glm::vec2 ui_point, std::span<const NodeId> takers) {
  // Declared outside the branch because takers may be pointed at it and is read until the function
  // returns.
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
  // The cursor is in window pixels while layout is in UI pixels: at a scale of 2, (300, 100) tests
  // the point (150, 50).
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

  if (!input.left.empty()) {
    // New edges queue behind those left over, so clicks keep their order across updates.
    pending_.insert(pending_.end(), input.left.begin(), input.left.end());
  } else {
    // Without their order, a release goes first (of what an earlier frame pressed) and a press with a release is
    // a click within the frame.
    if (input.left_just_released) {
      pending_.push_back({false, input.cursor});
    }
    if (input.left_just_pressed) {
      pending_.push_back({true, input.cursor});
      if (input.left_just_released) {
        pending_.push_back({false, input.cursor});
      }
    }
  }

  bool changed = false;
  auto set = [&changed](InteractiveNode& n, Interaction s) {
    if (n.state != s) {
      n.state = s;
      changed = true;
    }
  };
  auto has = [](const std::vector<NodeId>& v, NodeId id) { return std::find(v.begin(), v.end(), id) != v.end(); };

  // Taken out before the edges are replayed, because the replay fills release_next_ for the
  // following update.
  const std::vector<NodeId> release_now = std::move(release_next_);
  release_next_.clear();
  for (InteractiveNode& n : nodes) {
    n.went_down = false;
    if (n.state == Interaction::Pressed && has(release_now, n.node)) {
      set(n, Interaction::None);
    }
  }
  std::size_t done = 0;
  // Press, release, press on one node in a single update: the first press shows, the release goes
  // to release_next_, and the second press stops the loop. The next update releases the node and
  // then takes the queued press.
  for (; done < pending_.size(); ++done) {
    const PointerButton& edge = pending_[done];
    if (!edge.pressed) {
      for (InteractiveNode& n : nodes) {
        if (n.state != Interaction::Pressed) {
          continue;
        }
        // A node held since an earlier update has already been seen pressed, so it can be released
        // at once.
        if (!n.went_down) {
          set(n, Interaction::None);
        } else if (!has(release_next_, n.node)) {
          release_next_.push_back(n.node); // pressed in this update: seen pressed once before it is released
        }
      }
      continue;
    }
    // Uses the place of the edge, not the current cursor, so a press counts where it was made even
    // if the pointer has moved on.
    const std::vector<NodeId> under = pointer_path(tree, edge.at, takers_);
    const bool again = std::any_of(nodes.begin(), nodes.end(),
                                   [&](const InteractiveNode& n) { return n.went_down && has(under, n.node); });
    if (again) {
      break; // a second click on a node this update pressed: its own change comes on the next update
    }
    for (InteractiveNode& n : nodes) {
      if (n.state != Interaction::Pressed && has(under, n.node)) {
        set(n, Interaction::Pressed);
        n.went_down = true;
      }
    }
  }
  // Drops what was replayed; the edge that stopped the loop and those behind it remain.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
  for (const InteractiveNode& n : nodes) {
    changed = changed || n.went_down;
  }

  // Hovering comes after the edges, so a node released under the pointer goes from Pressed through
  // None to Hovered in one update. Pressed nodes match neither branch and keep their state.
  const std::vector<NodeId> path = pointer_path(tree, input.cursor, takers_);
  for (InteractiveNode& n : nodes) {
    const bool over = has(path, n.node);
    if (over && n.state == Interaction::None) {
      set(n, Interaction::Hovered);
    } else if (!over && n.state == Interaction::Hovered) {
      set(n, Interaction::None);
    }
  }
  return changed;
}

} // namespace engine::ui
