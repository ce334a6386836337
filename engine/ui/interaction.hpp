// Pointer interaction over a laid-out UiTree: what lies under the pointer, and the none / hovered / pressed state of
// interactive nodes. The UI plugin runs it once per frame before the game's systems; tests feed it directly.
#pragma once

#include "engine/ui/tree.hpp"

#include <cstdint>
#include <glm/vec2.hpp>
#include <optional>
#include <span>
#include <vector>

namespace engine::ui {

enum class Interaction : std::uint8_t { None, Hovered, Pressed };

// A press or release of the left button where it happened, in window logical pixels (none: outside the window).
struct PointerButton {
  bool pressed = true;
  std::optional<glm::vec2> at;
};

// One frame of pointer input. Only the left button presses.
struct PointerInput {
  std::optional<glm::vec2> cursor; // window logical pixels; none while the pointer is outside the window
  bool left_just_pressed = false;
  bool left_just_released = false;
  // The frame's left button edges in order; when there are any, they stand in for the two flags, which know no
  // place of their own and no order.
  std::vector<PointerButton> left;
};

// The topmost node under a point in UI pixels: displayed, not ignoring the pointer, inside its scroll clip. What
// lies there to the eye, whether or not it takes the pointer.
[[nodiscard]] std::optional<NodeId> hit_test(const UiTree& tree, glm::vec2 ui_point);

// The node the pointer goes to at a point in UI pixels: the topmost one under it (as hit_test sees them) among
// `takers`, the nodes that react to the pointer or block it. A node that does neither (a layout row, a label, a
// picture) lets the pointer through to what lies below it.
[[nodiscard]] std::optional<NodeId> pointer_target(const UiTree& tree, glm::vec2 ui_point,
                                                   std::span<const NodeId> takers);

// The node the pointer goes to under the window cursor followed by its ancestors: every node the pointer is over.
// Nodes below that node that are not its ancestors are covered, so they are not on the path.
[[nodiscard]] std::vector<NodeId> pointer_path(const UiTree& tree, std::optional<glm::vec2> cursor_window,
                                               std::span<const NodeId> takers);

struct InteractiveNode {
  NodeId node;
  Interaction state = Interaction::None;
  // Set by an update that pressed the node, even when it ends as pressed as it began (released and pressed again):
  // the press is a change all the same.
  bool went_down = false;
};

// Steps interaction states frame by frame. The pointer goes to the topmost interactive or blocking node under it;
// the nodes on its path are hovered; a left press makes the nodes on the path under that press pressed, and they
// stay pressed until the button is released, wherever the pointer goes. A node pressed by an update shows pressed
// for that update and is released on the next one; a second press on it within the frame, and every edge after
// that, wait for the next update. So each click of a fast or slow frame is seen once, on the node it was made on.
class InteractionTracker {
public:
  // Updates `nodes` in place (states may have been set by game code; they are taken as they are). `blockers` stop the
  // pointer without reacting to it (a modal backdrop). Returns whether any state changed.
  bool update(const UiTree& tree, const PointerInput& input, std::span<InteractiveNode> nodes,
              std::span<const NodeId> blockers = {});

  // The nodes that took the pointer in the last update, sorted: what a later hit test of that layout asks for.
  [[nodiscard]] std::span<const NodeId> takers() const { return takers_; }

private:
  std::vector<NodeId> release_next_;
  std::vector<PointerButton> pending_; // edges an earlier update left for later ones, in order
  std::vector<NodeId> takers_;
};

} // namespace engine::ui
