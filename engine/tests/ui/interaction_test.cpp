// Hit testing and the none / hovered / pressed machine, driven by injected cursor positions and left-button edges.
#include "engine/ui/interaction.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace engine::ui;

Style at(float left, float top, float w, float h) {
  Style s;
  s.position = PositionType::Absolute;
  s.left = Val::px(left);
  s.top = Val::px(top);
  s.width = Val::px(w);
  s.height = Val::px(h);
  return s;
}

// A screen with a button (and a label over part of it), a panel spawned later that covers the button's right
// half, and a scroll list whose second row is scrolled out of view.
struct Screen {
  UiTree tree;
  NodeId root, button, label, panel, list, row0, row1;
  InteractionTracker tracker;
  std::vector<InteractiveNode> nodes;

  // In window pixels the button covers x 10 to 110 and y 10 to 50, its label (15, 15) to (45, 25),
  // the panel x 60 to 160 and y 0 to 100, and the list x 200 to 300 and y 0 to 50. The probes in
  // the tests below follow from these boxes.
  Screen() {
    Style full;
    full.width = Val::percent(100);
    full.height = Val::percent(100);
    root = tree.create(full);
    button = child(root, at(10, 10, 100, 40));
    label = child(button, at(5, 5, 30, 10));
    list = child(root, at(200, 0, 100, 50));
    // The style is read back and extended, so the list keeps the position and size it was created
    // with.
    Style scroll = tree.style(list);
    scroll.flex_direction = FlexDirection::Column;
    scroll.overflow_y = Overflow::Scroll;
    tree.set_style(list, scroll);
    Style row;
    row.height = Val::px(50);
    row.flex_shrink = 0; // rows of a scrolling list keep their height, as on the web
    row0 = child(list, row);
    row1 = child(list, row);
    panel = tree.create(at(60, 0, 100, 100)); // a later root: on top
    // The root and the list are left out and so have no interaction state. The button stays first
    // because a test reaches it as nodes[0].
    nodes = {{button}, {label}, {panel}, {row0}, {row1}};
    tree.update_layout({800, 600});
  }
  NodeId child(NodeId parent, const Style& s) {
    const NodeId id = tree.create(s);
    tree.add_child(parent, id);
    return id;
  }
  // One frame: cursor in window pixels.
  void frame(std::optional<glm::vec2> cursor, bool press = false, bool release = false) {
    // Layout runs before the tracker so that scale, style or scroll changes made since the last
    // frame count for this frame's hit test.
    tree.update_layout({800, 600});
    // The tracker and the nodes' states live on between calls, which lets a press in one frame be
    // seen as held in the next.
    tracker.update(tree, {cursor, press, release}, nodes);
  }
  [[nodiscard]] Interaction state(NodeId id) const {
    for (const auto& n : nodes) {
      if (n.node == id) {
        return n.state;
      }
    }
    // A node that is not in the list also reads as None, so expecting None says something just for
    // listed nodes.
    return Interaction::None;
  }
};

TEST(UiHitTest, TopmostDisplayedNodeWins) {
  Screen s;
  EXPECT_EQ(hit_test(s.tree, {20, 20}), s.label);
  // (40, 40) is below the label, which ends at y 25, and left of the panel, which starts at x 60.
  // The next point, (80, 20), lies in both the button and the panel.
  EXPECT_EQ(hit_test(s.tree, {40, 40}), s.button);
  EXPECT_EQ(hit_test(s.tree, {80, 20}), s.panel) << "a later root covers the button";
  EXPECT_EQ(hit_test(s.tree, {500, 500}), s.root);
  EXPECT_EQ(hit_test(s.tree, {900, 20}), std::nullopt);

  Style raised = s.tree.style(s.button);
  raised.z_index = 1;
  s.tree.set_style(s.button, raised);
  // The new z-index counts from this layout on; the hit test works on the order the last layout
  // left.
  s.tree.update_layout({800, 600});
  EXPECT_EQ(hit_test(s.tree, {80, 20}), s.button) << "a global z-index lifts the button over the panel";
  EXPECT_EQ(hit_test(s.tree, {20, 20}), s.label) << "its children come with it";
}

TEST(UiHitTest, IgnoredSubtreesAndHiddenNodesLetThePointerThrough) {
  Screen s;
  s.tree.set_ignore_pointer(s.panel, true);
  s.tree.update_layout({800, 600});
  EXPECT_EQ(hit_test(s.tree, {80, 20}), s.button);

  s.tree.set_ignore_pointer(s.button, true);
  s.tree.update_layout({800, 600});
  // The point is inside the label, which has no flag of its own, so the flag on its parent is what
  // lets the pointer through to the root.
  EXPECT_EQ(hit_test(s.tree, {20, 20}), s.root) << "ignoring covers the node's children too";

  Style none = s.tree.style(s.panel);
  none.display = Display::None;
  // Pointer handling is switched back on for the panel, so that being hidden is the one reason
  // left for it to be missed at (150, 80).
  s.tree.set_ignore_pointer(s.panel, false);
  s.tree.set_style(s.panel, none);
  s.tree.update_layout({800, 600});
  EXPECT_EQ(hit_test(s.tree, {150, 80}), s.root);
}

TEST(UiHitTest, ScrollContainersClipTheirChildren) {
  Screen s;
  EXPECT_EQ(hit_test(s.tree, {250, 25}), s.row0);
  EXPECT_EQ(hit_test(s.tree, {250, 75}), s.root) << "the second row lies below the list's visible box";
  // The rows are 50 px high, so scrolling by 50 moves the second one exactly into the visible box
  // and the first one out of it.
  s.tree.set_scroll_y(s.list, 50);
  s.tree.update_layout({800, 600});
  EXPECT_EQ(hit_test(s.tree, {250, 25}), s.row1);
}

TEST(UiInteraction, HoverPressAndRelease) {
  Screen s;
  s.frame(glm::vec2(20, 20));
  EXPECT_EQ(s.state(s.label), Interaction::Hovered);
  EXPECT_EQ(s.state(s.button), Interaction::Hovered) << "the pointer over a child is over its parent";
  EXPECT_EQ(s.state(s.panel), Interaction::None);

  s.frame(glm::vec2(20, 20), true);
  EXPECT_EQ(s.state(s.button), Interaction::Pressed);

  // Pressed stays with the nodes the press began on, the label and its parent, until the release,
  // wherever the pointer goes.
  s.frame(glm::vec2(300, 300)); // held and dragged away: still pressed, nothing else hovered
  EXPECT_EQ(s.state(s.button), Interaction::Pressed);
  EXPECT_EQ(s.state(s.label), Interaction::Pressed);

  // (100, 80) is inside the panel and below the button's bottom edge at 50.
  s.frame(glm::vec2(100, 80)); // held over the panel: the panel is hovered meanwhile
  EXPECT_EQ(s.state(s.panel), Interaction::Hovered);
  EXPECT_EQ(s.state(s.button), Interaction::Pressed);

  // On release the states follow from where the pointer is now: the button loses Pressed and, not
  // being under the pointer, falls back to None.
  s.frame(glm::vec2(100, 80), false, true);
  EXPECT_EQ(s.state(s.button), Interaction::None);
  EXPECT_EQ(s.state(s.panel), Interaction::Hovered);

  s.frame(std::nullopt); // the pointer left the window
  EXPECT_EQ(s.state(s.panel), Interaction::None);
}

TEST(UiInteraction, ReleaseOverThePressedNodeLeavesItHovered) {
  Screen s;
  s.frame(glm::vec2(40, 40), true);
  s.frame(glm::vec2(40, 40), false, true);
  EXPECT_EQ(s.state(s.button), Interaction::Hovered);
}

TEST(UiInteraction, ClickWithinOneFrameIsSeenPressedOnce) {
  Screen s;
  // With both edges in one frame the press wins for that frame, so a quick click is not lost.
  // Hovered follows in the next frame, which brings no edge.
  s.frame(glm::vec2(40, 40), true, true);
  EXPECT_EQ(s.state(s.button), Interaction::Pressed);
  s.frame(glm::vec2(40, 40));
  EXPECT_EQ(s.state(s.button), Interaction::Hovered);
}

TEST(UiInteraction, CoveredNodesAreNotHoveredOrPressed) {
  Screen s;
  s.frame(glm::vec2(80, 20), true);
  EXPECT_EQ(s.state(s.panel), Interaction::Pressed);
  EXPECT_EQ(s.state(s.button), Interaction::None);
}

TEST(UiInteraction, PressedSetByGameCodeLastsUntilARelease) {
  Screen s;
  // The state is written straight into the node, without a press the tracker could have seen, and
  // there is no cursor. It has to survive the update and end with the release edge.
  s.nodes[0].state = Interaction::Pressed;
  s.frame(std::nullopt);
  EXPECT_EQ(s.state(s.button), Interaction::Pressed);
  s.frame(std::nullopt, false, true);
  EXPECT_EQ(s.state(s.button), Interaction::None);
}

TEST(UiInteraction, CursorIsDividedByTheUiScale) {
  Screen s;
  s.tree.set_ui_scale(2.0F);
  s.frame(glm::vec2(180, 60)); // UI (90, 30): the button's right part, left of the panel
  EXPECT_EQ(s.state(s.button), Interaction::None) << "(180, 60) is (90, 30) in UI pixels: under the panel";
  EXPECT_EQ(s.state(s.panel), Interaction::Hovered);
  // Undivided, (100, 60) would lie on the panel and (180, 60) beside it, so both probes would give
  // other results if the scale were ignored.
  s.frame(glm::vec2(100, 60)); // UI (50, 30)
  EXPECT_EQ(s.state(s.button), Interaction::Hovered);
  EXPECT_EQ(s.state(s.panel), Interaction::None);
}

// An action bar's row: a full-width invisible layout row over the lower half of two buttons, holding one slot that
// reacts and one that does not; a label over a button's edge; a backdrop that blocks; a picture over the list.
struct Hud {
  UiTree tree;
  NodeId root, circle0, circle1, row, attack, empty_slot, label, backdrop, backdrop_button;
  InteractionTracker tracker;
  std::vector<InteractiveNode> nodes;
  std::vector<NodeId> blockers;

  // The circles cover x 500 to 548 and 558 to 606, y 500 to 548. The row starts at y 520 and is 40
  // high, so it lies over their lower halves. Its two 40 px slots are centred in 800, at x 360 to
  // 440.
  Hud() {
    Style full;
    full.width = Val::percent(100);
    full.height = Val::percent(100);
    root = tree.create(full);
    circle0 = child(root, at(500, 500, 48, 48));
    circle1 = child(root, at(558, 500, 48, 48));
    Style bar;
    bar.position = PositionType::Absolute;
    bar.left = Val::px(0);
    // Left and right both at 0 stretch the row over the whole width, which brings it over the
    // circles although its slots are far from them.
    bar.right = Val::px(0);
    bar.top = Val::px(520);
    bar.justify_content = JustifyContent::Center;
    row = child(root, bar);
    attack = child(row, at(0, 0, 40, 40));
    Style slot = at(0, 0, 40, 40);
    // Relative, so that the slots take part in the row's flow, give it its height and are centred.
    // Left absolute, they would do none of that.
    slot.position = PositionType::Relative;
    tree.set_style(attack, slot);
    empty_slot = child(row, slot);
    label = child(root, at(600, 510, 60, 12)); // reaches over circle1's right edge
    backdrop = tree.create(at(0, 0, 300, 300));
    backdrop_button = child(backdrop, at(100, 100, 50, 20));
    // The row, the empty slot and the label are neither here nor among the blockers, which makes
    // them nodes the pointer passes through.
    nodes = {{circle0}, {circle1}, {attack}, {backdrop_button}};
    blockers = {backdrop};
    tree.update_layout({800, 600});
  }
  NodeId child(NodeId parent, const Style& s) {
    const NodeId id = tree.create(s);
    tree.add_child(parent, id);
    return id;
  }
  // Whatever reacts and whatever blocks may both take the pointer, so the two lists are joined
  // before asking for the target.
  [[nodiscard]] std::optional<NodeId> target(glm::vec2 at) const {
    std::vector<NodeId> takers;
    for (const InteractiveNode& n : nodes) {
      takers.push_back(n.node);
    }
    takers.insert(takers.end(), blockers.begin(), blockers.end());
    return pointer_target(tree, at, takers);
  }
};

TEST(UiPointerTarget, TheTopmostNodeThatReactsOrBlocksTakesThePointer) {
  Hud h;
  // The slots are placed by the flex row, so their centres are read from the layout and not
  // written down as numbers.
  const glm::vec2 attack = h.tree.layout(h.attack).global + glm::vec2(20, 20);
  const glm::vec2 empty = h.tree.layout(h.empty_slot).global + glm::vec2(20, 20);
  struct Case {
    const char* what;
    glm::vec2 at;
    std::optional<NodeId> target;
    std::optional<NodeId> seen; // what hit_test, which looks only, finds there
  };
  // Each point is given to both functions. They agree where the topmost node reacts or blocks and
  // differ where it does neither: at (524, 540) hit_test finds the row, while the pointer goes on
  // to the first circle.
  const Case cases[] = {
      {"upper half of a circle button", {524, 505}, h.circle0, h.circle0},
      {"lower half under the invisible row", {524, 540}, h.circle0, h.row},
      {"the second button's lower half", {570, 540}, h.circle1, h.row},
      {"a label over the button's edge", {601, 515}, h.circle1, h.label},
      {"the label beside the button", {640, 515}, std::nullopt, h.label},
      {"the row's reacting slot", attack, h.attack, h.attack},
      {"the row's empty slot lets the pointer through", empty, std::nullopt, h.empty_slot},
      {"the row beside its slots", {50, 540}, std::nullopt, h.row},
      {"a blocking backdrop", {20, 20}, h.backdrop, h.backdrop},
      {"a button on the backdrop", {110, 105}, h.backdrop_button, h.backdrop_button},
      {"nothing there", {700, 100}, std::nullopt, h.root},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.target(c.at), c.target) << c.what;
    EXPECT_EQ(hit_test(h.tree, c.at), c.seen) << c.what;
  }
}

TEST(UiPointerTarget, ABlockerCoversWhatLiesBelowAndAPassingNodeDoesNot) {
  Hud h;
  // Covers (490, 490) to (690, 590), so both circles lie wholly beneath it, and as a later root it
  // is on top.
  Style over = at(490, 490, 200, 100); // a later root over both circle buttons
  const NodeId panel = h.tree.create(over);
  h.tree.update_layout({800, 600});
  h.tracker.update(h.tree, {glm::vec2(524, 540)}, h.nodes, h.blockers);
  EXPECT_EQ(h.nodes[0].state, Interaction::Hovered)
      << "a panel that neither reacts nor blocks lets the pointer through";

  h.blockers.push_back(panel);
  h.tracker.update(h.tree, {glm::vec2(524, 540), true}, h.nodes, h.blockers);
  EXPECT_EQ(h.nodes[0].state, Interaction::None) << "a blocking panel covers the button";

  h.tree.set_ignore_pointer(panel, true);
  h.tree.update_layout({800, 600});
  // The release ends the earlier press before a new one begins, so the result of the last update
  // comes from its own press edge.
  h.tracker.update(h.tree, {glm::vec2(524, 540), false, true}, h.nodes, h.blockers);
  h.tracker.update(h.tree, {glm::vec2(524, 540), true}, h.nodes, h.blockers);
  EXPECT_EQ(h.nodes[0].state, Interaction::Pressed) << "ignoring the pointer outweighs blocking it";
}

TEST(UiInteraction, ReportsWhetherAnythingChanged) {
  Screen s;
  s.tree.update_layout({800, 600});
  EXPECT_TRUE(s.tracker.update(s.tree, {glm::vec2(40, 40)}, s.nodes));
  // The pointer moved by a pixel but is still over the button and clear of its label, so no state
  // changes and the update must say so.
  EXPECT_FALSE(s.tracker.update(s.tree, {glm::vec2(41, 41)}, s.nodes));
}

} // namespace
