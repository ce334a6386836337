// Hiding and showing nodes (and changing them meanwhile) must leave the same layout as laying the final tree out
// from scratch: a subtree shown again is placed again, however much of it the caches still hold.
#include "engine/ui/tree.hpp"
#include "words_measure.hpp"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace engine::ui;
using engine::test::words;

// One node as plain data, from which the same tree can be built any number of times. The parent is
// an index into the same vector and must be lower than the node's own, because build() looks it up
// among the ids already created.
struct NodeDesc {
  int parent; // -1: a root
  Style style;
  int words = 0; // a measured leaf of that many words when above 0
  float scroll = 0.0F;
};

// A screen with tabs over a panel that is toggled: a filter row (a field with text, a button), a scrolling list, an
// absolute badge and a wrapping row.
enum : int {
  // The values are indices into the vector from screen() and also the creation order, so a parent
  // has to stand before its children, and kNodeCount has to stay last.
  kRoot,
  kTabs,
  kTabA,
  kTabB,
  kPanel,
  kFilterRow,
  kField,
  kFieldText,
  kRescan,
  kRescanText,
  kList,
  kRow0,
  kRow1,
  kRow2,
  kBadge,
  kWrap,
  kWrap0,
  kWrap1,
  kNodeCount
};

std::vector<NodeDesc> screen() {
  std::vector<NodeDesc> s(kNodeCount);
  auto px = [](float w, float h) {
    Style st;
    st.width = Val::px(w);
    st.height = Val::px(h);
    return st;
  };
  s[kRoot] = {-1, px(400, 300)};
  s[kRoot].style.flex_direction = FlexDirection::Column;
  s[kTabs].parent = kRoot;
  s[kTabs].style.column_gap = Val::px(4);
  s[kTabA] = {kTabs, px(60, 20)};
  s[kTabB] = {kTabs, px(60, 20)};
  s[kPanel].parent = kRoot;
  s[kPanel].style.flex_direction = FlexDirection::Column;
  s[kPanel].style.flex_grow = 1;
  s[kPanel].style.padding = UiRect::all(Val::px(5));
  s[kPanel].style.row_gap = Val::px(3);
  s[kFilterRow].parent = kPanel;
  s[kFilterRow].style.align_items = AlignItems::Center;
  s[kFilterRow].style.column_gap = Val::px(6);
  s[kField] = {kFilterRow, px(120, 24)};
  s[kField].style.padding = UiRect::px(4, 4, 0, 0);
  s[kField].style.align_items = AlignItems::Center;
  s[kFieldText] = {kField, Style{}, 3};
  s[kRescan].parent = kFilterRow;
  s[kRescan].style.padding = UiRect::all(Val::px(4));
  s[kRescanText] = {kRescan, Style{}, 1};
  s[kList].parent = kPanel;
  s[kList].style.flex_direction = FlexDirection::Column;
  // Three rows of 40 px make 120 in a height of 100. Neither list nor rows may shrink, so 20 px
  // overflow and the scroll steps have something to move.
  s[kList].style.height = Val::px(100);
  s[kList].style.flex_shrink = 0;
  s[kList].style.overflow_y = Overflow::Scroll;
  for (int r : {kRow0, kRow1, kRow2}) {
    s[static_cast<std::size_t>(r)] = {kList, Style{}};
    s[static_cast<std::size_t>(r)].style.height = Val::px(40);
    s[static_cast<std::size_t>(r)].style.flex_shrink = 0;
  }
  s[kBadge] = {kPanel, px(10, 10)};
  // Absolute, so the badge is placed against the panel's top right corner and takes no room in the
  // column.
  s[kBadge].style.position = PositionType::Absolute;
  s[kBadge].style.right = Val::px(0);
  s[kBadge].style.top = Val::px(0);
  s[kWrap].parent = kPanel;
  s[kWrap].style.flex_wrap = FlexWrap::Wrap;
  // The panel's padding leaves 390 of its 400 px, less than the two 200 px children need, so the
  // second one goes to a new line.
  s[kWrap].style.width = Val::percent(100);
  s[kWrap0] = {kWrap, px(200, 10)};
  s[kWrap1] = {kWrap, px(200, 10)};
  return s;
}

// Returns the ids in the order of the descriptions, so one index names the same node in the
// description, in this tree and in any other tree built from it.
std::vector<NodeId> build(UiTree& tree, const std::vector<NodeDesc>& desc) {
  std::vector<NodeId> ids;
  for (const NodeDesc& n : desc) {
    const NodeId id = tree.create(n.style);
    if (n.parent >= 0) {
      tree.add_child(ids[static_cast<std::size_t>(n.parent)], id);
    }
    if (n.words > 0) {
      tree.set_measure(id, words(n.words));
    }
    tree.set_scroll_y(id, n.scroll);
    ids.push_back(id);
  }
  return ids;
}

std::string describe(const NodeLayout& l) {
  std::ostringstream o;
  o << "pos (" << l.position.x << ", " << l.position.y << ") size (" << l.size.x << ", " << l.size.y << ") global ("
    << l.global.x << ", " << l.global.y << ") content (" << l.content_size.x << ", " << l.content_size.y << ") scroll "
    << l.scroll_y << " shown " << l.displayed;
  return o.str();
}

enum class Op { Hide, Show, Widen, Layout, Resize, Scroll };
// The node matters to the steps that change one. Layout and Resize leave it at 0, which still has
// to be a valid index because the runner looks the node up before it knows the operation.
struct Step {
  Op op;
  int node = 0;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

constexpr Step L{Op::Layout}; // NOLINT(readability-identifier-naming): one letter keeps the step tables readable
Step hide(int n) {
  return {Op::Hide, n};
}
Step show(int n) {
  return {Op::Show, n};
}

TEST(UiHideShow, EveryPassEqualsAFreshLayoutOfTheSameTree) {
  // Each sequence ends with a layout, since that is the step that compares; changes between two
  // layouts reach the tree as one batch. That is how hiding and showing before a pass has seen the
  // node hidden is tried.
  const std::vector<Sequence> table = {
      {"hidden and shown again", {L, hide(kPanel), L, show(kPanel), L}},
      {"shown again before a pass saw it hidden", {L, hide(kPanel), show(kPanel), L}},
      {"toggled in every pass", {L, hide(kPanel), L, show(kPanel), L, hide(kPanel), L, show(kPanel), L}},
      {"an inner node hidden under a hidden panel stays hidden",
       {L, hide(kField), L, hide(kPanel), L, show(kPanel), L, show(kField), L}},
      {"a child changed while its panel is hidden", {L, hide(kPanel), L, {Op::Widen, kField}, L, show(kPanel), L}},
      {"a sibling changed while the panel is hidden", {L, hide(kPanel), L, {Op::Widen, kTabA}, L, show(kPanel), L}},
      {"the window resized while the panel is hidden", {L, hide(kPanel), L, {Op::Resize}, L, show(kPanel), L}},
      {"a text leaf hidden and shown", {L, hide(kFieldText), L, show(kFieldText), L}},
      {"a button and its text", {L, hide(kRescan), L, show(kRescan), L}},
      {"an absolute child", {L, hide(kBadge), L, show(kBadge), L}},
      {"a wrapping row", {L, hide(kWrap), L, show(kWrap), L}},
      {"a scrolled list's row", {L, {Op::Scroll, kList}, L, hide(kRow0), L, show(kRow0), L}},
      {"the list scrolled while hidden", {L, hide(kList), L, {Op::Scroll, kList}, L, show(kList), L}},
      {"the root", {L, hide(kRoot), L, show(kRoot), L}},
      {"hidden before the first pass", {hide(kPanel), L, show(kPanel), L}},
  };
  for (const Sequence& seq : table) {
    SCOPED_TRACE(seq.name);
    // The description is kept in step with the tree: each change below goes into both. It can then
    // describe the expected tree at any point of the sequence.
    std::vector<NodeDesc> desc = screen();
    glm::vec2 viewport{800.0F, 600.0F};
    UiTree tree;
    const std::vector<NodeId> ids = build(tree, desc);
    int pass = 0;
    for (const Step& step : seq.steps) {
      NodeDesc& n = desc[static_cast<std::size_t>(step.node)];
      const NodeId id = ids[static_cast<std::size_t>(step.node)];
      switch (step.op) {
      case Op::Hide:
        n.style.display = Display::None;
        tree.set_style(id, n.style);
        break;
      case Op::Show:
        n.style.display = Display::Flex;
        tree.set_style(id, n.style);
        break;
      case Op::Widen:
        // Adds to the stored number and writes it back as pixels, so it suits nodes whose width is
        // already in px: the field goes from 120 to 170, the first tab from 60 to 110.
        n.style.width = Val::px(n.style.width.value + 50.0F);
        tree.set_style(id, n.style);
        break;
      case Op::Resize:
        // The new size is just noted here and takes effect at the next Layout step, for both
        // trees.
        viewport = {600.0F, 500.0F};
        break;
      case Op::Scroll:
        n.scroll = 30.0F;
        tree.set_scroll_y(id, n.scroll);
        break;
      case Op::Layout: {
        ++pass;
        tree.update_layout(viewport);
        // A new tree has no caches and no history, so its layout is the reference. The comparison
        // is exact and covers hidden nodes too, since a stale box there would surface once they
        // are shown.
        UiTree fresh;
        const std::vector<NodeId> fresh_ids = build(fresh, desc);
        fresh.update_layout(viewport);
        for (std::size_t i = 0; i < ids.size(); ++i) {
          const NodeLayout& got = tree.layout(ids[i]);
          const NodeLayout& want = fresh.layout(fresh_ids[i]);
          EXPECT_EQ(got, want) << "pass " << pass << ", node " << i << ":\n  got  " << describe(got) << "\n  want "
                               << describe(want);
        }
        // The stack is compared by size, which catches hidden nodes left in it or shown ones
        // missing.
        EXPECT_EQ(tree.stack().size(), fresh.stack().size()) << "pass " << pass;
        break;
      }
      }
    }
  }
}

TEST(UiHideShow, ShowingASubtreeAgainReusesItsMeasuredText) {
  std::vector<NodeDesc> desc = screen();
  UiTree tree;
  const std::vector<NodeId> ids = build(tree, desc);
  tree.update_layout({800.0F, 600.0F});
  // A copy, so that the description keeps the visible style needed to show the panel again.
  Style hidden = desc[kPanel].style;
  hidden.display = Display::None;
  tree.set_style(ids[kPanel], hidden);
  tree.update_layout({800.0F, 600.0F});
  // Read after the pass with the panel hidden, so the difference below is due to showing it and
  // nothing else.
  const std::uint64_t measured = tree.stats().measure_calls;
  tree.set_style(ids[kPanel], desc[kPanel].style);
  tree.update_layout({800.0F, 600.0F});
  EXPECT_EQ(tree.stats().measure_calls, measured) << "the texts did not change, so they need not be measured again";
  // Without this the test could pass by leaving the text unplaced, which needs no measuring
  // either.
  EXPECT_GT(tree.layout(ids[kFieldText]).size.x, 0.0F);
}

} // namespace
