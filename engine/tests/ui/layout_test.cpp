// Layout tables for representative trees, stacking order, and the dirty tracking that keeps unchanged frames free.
#include "engine/ui/tree.hpp"
#include "words_measure.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace engine::ui;
using engine::test::words;

// Every field except the two sizes keeps its default, so a case spells out just the properties it
// is testing.
Style box(Val w, Val h) {
  Style s;
  s.width = w;
  s.height = h;
  return s;
}
Style px(float w, float h) {
  return box(Val::px(w), Val::px(h));
}

// Creates a node and hangs it under `parent`. An invalid id, which the cases pass as `{}`, leaves
// the new node a root. Siblings are laid out in the order of these calls, so the call order is
// part of each case.
NodeId add(UiTree& t, NodeId parent, const Style& s) {
  const NodeId id = t.create(s);
  if (parent.valid()) {
    t.add_child(parent, id);
  }
  return id;
}

// An expected box. The position is relative to the parent's outer corner, not to the window: text
// inside a centred column is expected at (5, 5), not at (385, 295).
struct Expect {
  int node; // index into the built list
  float x, y, w, h;
};

// One row of a layout table. `build` returns the ids in the order that `Expect::node` indexes,
// with the root at 0. Nodes that have no entry in `expect` are not checked.
struct Case {
  std::string name;
  std::function<std::vector<NodeId>(UiTree&)> build;
  std::vector<Expect> expect;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  // Percentages resolve against the 400x200 root, so the first child is 100x100. The second has no
  // size of its own: it grows over the remaining 300 and stretches to the full height of 200.
  out.push_back({"percent sizes and grow",
                 [](UiTree& t) {
                   const NodeId root = add(t, {}, px(400, 200));
                   const NodeId a = add(t, root, box(Val::percent(25), Val::percent(50)));
                   Style g;
                   g.flex_grow = 1;
                   const NodeId b = add(t, root, g);
                   return std::vector{root, a, b};
                 },
                 {{1, 0, 0, 100, 100}, {2, 100, 0, 300, 200}}});
  // The 5 px border leaves a padding box of 290x190 starting at (5, 5). Insets on both sides give
  // a width of 290 - 10 - 20 = 260, and 50% of 190 gives 95. The corner box lies 29 (10% of 290)
  // from the right: 5 + 290 - 29 - 30 = 236.
  out.push_back({"absolute insets against the padding box",
                 [](UiTree& t) {
                   Style r = px(300, 200);
                   r.padding = UiRect::all(Val::px(10));
                   r.border = UiRect::all(Val::px(5));
                   const NodeId root = add(t, {}, r);
                   Style a;
                   a.position = PositionType::Absolute;
                   a.left = Val::px(10);
                   a.right = Val::px(20);
                   a.top = Val::px(5);
                   a.height = Val::percent(50);
                   const NodeId stretched = add(t, root, a);
                   Style b = px(30, 30);
                   b.position = PositionType::Absolute;
                   b.right = Val::percent(10);
                   b.bottom = Val::px(0);
                   const NodeId corner = add(t, root, b);
                   // With no insets at all, the box falls back to where the content starts, past
                   // both border and padding: 5 + 10 = 15 on each axis.
                   Style c = px(40, 40);
                   c.position = PositionType::Absolute;
                   const NodeId unset = add(t, root, c);
                   return std::vector{root, stretched, corner, unset};
                 },
                 {{1, 15, 10, 260, 95}, {2, 236, 165, 30, 30}, {3, 15, 15, 40, 40}}});
  // The second child would start at 50 and is pulled up by 20 to 30. Its auto width stretches to
  // the 200 px column less its margins, and a left margin of -10 makes that 210.
  out.push_back({"negative margins pull and widen",
                 [](UiTree& t) {
                   Style r = px(200, 200);
                   r.flex_direction = FlexDirection::Column;
                   const NodeId root = add(t, {}, r);
                   const NodeId a = add(t, root, box(Val::auto_(), Val::px(50)));
                   Style b = box(Val::auto_(), Val::px(50));
                   b.margin.top = Val::px(-20);
                   b.margin.left = Val::px(-10);
                   const NodeId bn = add(t, root, b);
                   return std::vector{root, a, bn};
                 },
                 {{1, 0, 0, 200, 50}, {2, -10, 30, 210, 50}}});
  // Two items and a gap take 40 + 10 + 40 = 90 of 100, and a third would need 140, so each line
  // holds two. The auto height is then two lines of 20 plus one row gap of 5, which is 45.
  out.push_back({"wrap with row and column gaps",
                 [](UiTree& t) {
                   Style r = box(Val::px(100), Val::auto_());
                   r.flex_wrap = FlexWrap::Wrap;
                   r.row_gap = Val::px(5);
                   r.column_gap = Val::px(10);
                   const NodeId root = add(t, {}, r);
                   std::vector<NodeId> ids{root};
                   for (int i = 0; i < 4; ++i) {
                     ids.push_back(add(t, root, px(40, 20)));
                   }
                   return ids;
                 },
                 {{0, 0, 0, 100, 45}, {1, 0, 0, 40, 20}, {2, 50, 0, 40, 20}, {3, 0, 25, 40, 20}, {4, 50, 25, 40, 20}}});
  // The items take 90 of 200, and the remaining 110 is split into two gaps of 55: the second
  // starts at 20 + 55 = 75, the third at 75 + 30 + 55 = 160. Centring puts each at (50 - 10) / 2 =
  // 20.
  out.push_back(
      {"space-between",
       [](UiTree& t) {
         Style r = px(200, 50);
         r.justify_content = JustifyContent::SpaceBetween;
         r.align_items = AlignItems::Center;
         const NodeId root = add(t, {}, r);
         return std::vector{root, add(t, root, px(20, 10)), add(t, root, px(30, 10)), add(t, root, px(40, 10))};
       },
       {{1, 0, 20, 20, 10}, {2, 75, 20, 30, 10}, {3, 160, 20, 40, 10}}});
  // The hidden node and its own child both report empty boxes at the origin despite their set
  // sizes, and the last child follows directly after the first at x = 30.
  out.push_back({"display none takes no room",
                 [](UiTree& t) {
                   const NodeId root = add(t, {}, px(200, 50));
                   const NodeId a = add(t, root, px(30, 10));
                   Style hidden = px(50, 10);
                   hidden.display = Display::None;
                   const NodeId b = add(t, root, hidden);
                   const NodeId inner = add(t, b, px(5, 5));
                   const NodeId c = add(t, root, px(20, 10));
                   return std::vector{root, a, b, inner, c};
                 },
                 {{1, 0, 0, 30, 10}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}, {4, 30, 0, 20, 10}}});
  // An even split would give each child 150. The first stops at its maximum of 100, and what it
  // cannot take goes to the second, which ends at 200.
  out.push_back({"min and max sizes bound growth",
                 [](UiTree& t) {
                   const NodeId root = add(t, {}, px(300, 100));
                   Style a;
                   a.flex_grow = 1;
                   a.max_width = Val::px(100);
                   Style b;
                   b.flex_grow = 1;
                   b.min_height = Val::px(150);
                   // Without stretching, the empty child's height comes from `min_height` alone,
                   // and that may exceed the row's own height of 100.
                   b.align_self = AlignSelf::Start;
                   return std::vector{root, add(t, root, a), add(t, root, b)};
                 },
                 {{1, 0, 0, 100, 100}, {2, 100, 0, 200, 150}}});
  // The expected sizes correspond to words 10 wide and 10 high. Three of them fit in 35, so six
  // words make two lines, and the auto-height row takes its 20 from the wrapped text rather than
  // from a single line.
  out.push_back({"measured text shrinks and wraps in a narrow row",
                 [](UiTree& t) {
                   const NodeId root = add(t, {}, box(Val::px(35), Val::auto_()));
                   const NodeId text = add(t, root, Style{});
                   t.set_measure(text, words(6));
                   return std::vector{root, text};
                 },
                 {{0, 0, 0, 35, 20}, {1, 0, 0, 35, 20}}});
  // Three words measure 30x10, and padding of 5 on each side makes the column 40x20. Centred in
  // 800x600 it starts at (800 - 40) / 2 = 380 and (600 - 20) / 2 = 290.
  out.push_back({"auto-sized column around text, centred in the viewport",
                 [](UiTree& t) {
                   Style r = box(Val::percent(100), Val::percent(100));
                   r.justify_content = JustifyContent::Center;
                   r.align_items = AlignItems::Center;
                   const NodeId root = add(t, {}, r);
                   Style col;
                   col.flex_direction = FlexDirection::Column;
                   col.padding = UiRect::all(Val::px(5));
                   const NodeId c = add(t, root, col);
                   const NodeId text = add(t, c, Style{});
                   t.set_measure(text, words(3));
                   return std::vector{root, c, text};
                 },
                 {{0, 0, 0, 800, 600}, {1, 380, 290, 40, 20}, {2, 5, 5, 30, 10}}});
  // An offset is applied after the row is placed: 10% of 200 moves the box 20 right, and a bottom
  // offset of 5 moves it up to -5. The sibling still starts at 50, as if nothing had moved.
  out.push_back({"relative offsets move without affecting siblings",
                 [](UiTree& t) {
                   const NodeId root = add(t, {}, px(200, 100));
                   Style a = px(50, 50);
                   a.left = Val::percent(10);
                   a.bottom = Val::px(5);
                   return std::vector{root, add(t, root, a), add(t, root, px(50, 50))};
                 },
                 {{1, 20, -5, 50, 50}, {2, 50, 0, 50, 50}}});
  return out;
}

// Shrinking as browsers do it: an item whose min size is auto may shrink down to its content's min-content size, never
// below; an explicit min size replaces that floor.
std::vector<Case> shrink_cases() {
  std::vector<Case> out;
  // A 500-wide row of two children, each spawned by `child` (node indices 1 and 2).
  auto row_of_two = [](std::function<NodeId(UiTree&, NodeId)> first, std::function<NodeId(UiTree&, NodeId)> second) {
    // The builders are moved into the returned lambda because it runs later, in `check_cases`,
    // when the parameters are long gone.
    return [first = std::move(first), second = std::move(second)](UiTree& t) {
      const NodeId root = add(t, {}, px(500, 100));
      const NodeId a = first(t, root);
      const NodeId b = second(t, root);
      return std::vector{root, a, b};
    };
  };
  // With nothing inside, the automatic minimum is 0, so such a child can shrink without a floor.
  auto empty = [](float w) { return [w](UiTree& t, NodeId p) { return add(t, p, px(w, 20)); }; };
  // A child of width `w` that holds one fixed box `inner` wide.
  auto holding = [](float w, float inner, std::optional<float> min_w = std::nullopt) {
    // Captured by value, since the locals of `shrink_cases` no longer exist when the tree is
    // built.
    return [=](UiTree& t, NodeId p) {
      Style s = px(w, 20);
      if (min_w) {
        s.min_width = Val::px(*min_w);
      }
      const NodeId n = add(t, p, s);
      // The inner box is left out of the returned ids. It is there to give its holder a
      // min-content width of `inner`.
      add(t, n, px(inner, 10));
      return n;
    };
  };
  // The children want 1000 in a row of 500. Both have the same base width and shrink factor, so
  // each gives up 250.
  out.push_back({"empty children shrink evenly below their set width",
                 row_of_two(empty(500), empty(500)),
                 {{1, 0, 0, 250, 20}, {2, 250, 0, 250, 20}}});
  // An even split would take the first child to 250, below its content. It is held at 400, and the
  // second has to absorb the rest of the overflow, which leaves it 100.
  out.push_back({"content stops shrinking at its min-content width; the rest shrinks further",
                 row_of_two(holding(500, 400), empty(500)),
                 {{1, 0, 0, 400, 20}, {2, 400, 0, 100, 20}}});
  // Both children are held at their floor of 300, so 600 has to sit in a row of 500. The last 100
  // sticks out instead of squeezing the content.
  out.push_back({"two children whose content is wider than their share overflow the row",
                 row_of_two(holding(500, 300), holding(500, 300)),
                 {{1, 0, 0, 300, 20}, {2, 300, 0, 300, 20}}});
  // The first child is empty, so its floor of 350 can come from nowhere but the style. The other
  // child takes what remains, 150.
  out.push_back({"an explicit min width is the floor",
                 row_of_two(
                     [](UiTree& t, NodeId p) {
                       Style s = px(500, 20);
                       s.min_width = Val::px(350);
                       return add(t, p, s);
                     },
                     empty(500)),
                 {{1, 0, 0, 350, 20}, {2, 350, 0, 150, 20}}});
  // A set minimum of 0 is not the same as an unset one: it replaces the content floor of 400, and
  // the even split of 250 each returns.
  out.push_back({"an explicit min width of 0 lets content be squeezed",
                 row_of_two(holding(500, 400, 0.0F), empty(500)),
                 {{1, 0, 0, 250, 20}, {2, 250, 0, 250, 20}}});
  // The overflow is 300. With a shrink factor of 0 the first child gives up none of it, so the
  // second goes from 400 to 100.
  out.push_back({"a child that does not shrink keeps its width",
                 row_of_two(
                     [](UiTree& t, NodeId p) {
                       Style s = px(400, 20);
                       s.flex_shrink = 0;
                       return add(t, p, s);
                     },
                     empty(400)),
                 {{1, 0, 0, 400, 20}, {2, 400, 0, 100, 20}}});
  // Two widths of 200 exceed the row of 60 by 340, so each text gives up 170 and ends at 30. The
  // auto height is stretched to the row's 100, which is why the wrapped line count does not show
  // in the boxes.
  out.push_back({"set-width text shrinks and wraps down to its widest word",
                 [](UiTree& t) {
                   const NodeId root = add(t, {}, px(60, 100));
                   const NodeId a = add(t, root, box(Val::px(200), Val::auto_()));
                   t.set_measure(a, words(10));
                   const NodeId b = add(t, root, box(Val::px(200), Val::auto_()));
                   t.set_measure(b, words(10));
                   return std::vector{root, a, b};
                 },
                 {{1, 0, 0, 30, 100}, {2, 30, 0, 30, 100}}});
  // The row is 5 wide but one word needs 10, so the text overflows with a single word on each
  // line, three lines of 10.
  out.push_back({"text never shrinks below its widest word",
                 [](UiTree& t) {
                   const NodeId root = add(t, {}, px(5, 100));
                   Style s = box(Val::px(200), Val::auto_());
                   // Stretching would make the height 100 and hide the wrapped height this case
                   // checks.
                   s.align_self = AlignSelf::Start;
                   const NodeId a = add(t, root, s);
                   t.set_measure(a, words(3));
                   return std::vector{root, a};
                 },
                 {{1, 0, 0, 10, 30}}});
  // The same rule along the other axis: the heights exceed the column by 100, so each child gives
  // up 50 and the second starts at 150.
  out.push_back({"a column shrinks empty children evenly too",
                 [](UiTree& t) {
                   Style col = px(100, 300);
                   col.flex_direction = FlexDirection::Column;
                   const NodeId root = add(t, {}, col);
                   return std::vector{root, add(t, root, px(100, 200)), add(t, root, px(100, 200))};
                 },
                 {{1, 0, 0, 100, 150}, {2, 0, 150, 100, 150}}});
  return out;
}

// Lays out each case's tree in an 800x600 window and compares every expected box.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case, so neither node ids nor cached layout carry over from the one
    // before.
    UiTree tree;
    const auto ids = c.build(tree);
    tree.update_layout({800.0F, 600.0F});
    for (const Expect& e : c.expect) {
      const NodeLayout& l = tree.layout(ids[static_cast<std::size_t>(e.node)]);
      // The tolerance absorbs float rounding from percentages and shared-out space.
      EXPECT_NEAR(l.position.x, e.x, 0.01F) << "node " << e.node;
      EXPECT_NEAR(l.position.y, e.y, 0.01F) << "node " << e.node;
      EXPECT_NEAR(l.size.x, e.w, 0.01F) << "node " << e.node;
      EXPECT_NEAR(l.size.y, e.h, 0.01F) << "node " << e.node;
    }
  }
}

TEST(UiLayout, ShrinkTable) {
  check_cases(shrink_cases());
}

TEST(UiLayout, ClippedOverflowCutsChildrenOnThatAxisOnly) {
  UiTree t;
  Style field = px(100, 40);
  field.padding = UiRect::px(10, 10, 0, 0);
  field.border = UiRect::all(Val::px(2));
  field.overflow_x = Overflow::Clip;
  const NodeId root = add(t, {}, field);
  Style wide = px(300, 60);
  // An empty child would otherwise shrink to fit the field, and nothing would overflow.
  wide.flex_shrink = 0;
  const NodeId child = add(t, root, wide);
  t.update_layout({800.0F, 600.0F});
  // The clip edge is the inside of the border, so 2 px are lost at each side: 2 to 98. The
  // horizontal padding stays within the visible area.
  const Rect clip = t.layout(child).clip;
  EXPECT_FLOAT_EQ(clip.min.x, 2.0F) << "the padding box's left edge";
  EXPECT_FLOAT_EQ(clip.max.x, 98.0F);
  EXPECT_TRUE(std::isinf(clip.min.y) && std::isinf(clip.max.y)) << "vertical overflow stays visible";
  // Clipping applies to the children of the clipping node. Its own clip is unchanged, so its
  // border is still drawn.
  EXPECT_EQ(t.layout(root).clip, Rect::infinite());
}

TEST(UiLayout, Tables) {
  check_cases(cases());
}

TEST(UiLayout, DisplayNoneHidesTheSubtree) {
  UiTree t;
  const NodeId root = add(t, {}, px(100, 100));
  Style none = px(10, 10);
  none.display = Display::None;
  const NodeId hidden = add(t, root, none);
  const NodeId inner = add(t, hidden, px(5, 5));
  t.update_layout({800, 600});
  EXPECT_TRUE(t.layout(root).displayed);
  EXPECT_FALSE(t.layout(hidden).displayed);
  // This node's own style is displayed. It is hidden because its parent is.
  EXPECT_FALSE(t.layout(inner).displayed);
  // The stack holds displayed nodes alone, so the root is all that is left of the three.
  EXPECT_EQ(t.stack().size(), 1U);
}

TEST(UiLayout, ScrollContainerReportsSizesClampsOffsetAndClips) {
  UiTree t;
  Style s = px(100, 100);
  s.flex_direction = FlexDirection::Column;
  s.justify_content = JustifyContent::End; // packed to the bottom while the content fits
  s.padding = UiRect::all(Val::px(5));
  s.overflow_y = Overflow::Scroll;
  const NodeId list = add(t, {}, s);
  Style row = box(Val::auto_(), Val::px(60));
  row.flex_shrink = 0; // rows of a scrolling list keep their height, as on the web
  const NodeId first = add(t, list, row);
  t.update_layout({800, 600});
  // The content area runs from 5 to 95, and a row of 60 packed to its end starts at 35.
  EXPECT_FLOAT_EQ(t.layout(first).position.y, 35.0F);
  EXPECT_FLOAT_EQ(t.layout(list).max_scroll_y(), 0.0F);

  add(t, list, row);
  const NodeId last = add(t, list, row);
  t.update_layout({800, 600});
  const NodeLayout& l = t.layout(list);
  // Overflowing content starts at the top so all of it can be scrolled to.
  EXPECT_FLOAT_EQ(t.layout(first).position.y, 5.0F);
  // Three rows of 60 plus the padding of 5 above and below make 190. Against 100 visible, that
  // leaves 90 to scroll.
  EXPECT_FLOAT_EQ(l.content_size.y, 190.0F);
  EXPECT_FLOAT_EQ(l.visible_size.y, 100.0F);
  EXPECT_FLOAT_EQ(l.max_scroll_y(), 90.0F);

  // The setter stores the request as it is. Clamping happens during layout, when the content size
  // is known.
  t.set_scroll_y(list, 500.0F);
  t.update_layout({800, 600});
  EXPECT_FLOAT_EQ(t.layout(list).scroll_y, 90.0F);
  EXPECT_FLOAT_EQ(t.scroll_y(list), 500.0F); // what was asked for is kept
  // Scrolling moves global positions: the last row lies at 5 + 2 * 60 = 125 before the offset is
  // subtracted.
  EXPECT_FLOAT_EQ(t.layout(last).global.y, 125.0F - 90.0F);
  EXPECT_FLOAT_EQ(t.layout(first).global.y, 5.0F - 90.0F);
  // Scrolling on the vertical axis bounds the clip horizontally too, unlike `Overflow::Clip`,
  // which cuts just the axis it is set on.
  EXPECT_EQ(t.layout(first).clip, (Rect{{0, 0}, {100, 100}}));

  t.set_scroll_y(list, -3.0F);
  t.update_layout({800, 600});
  EXPECT_FLOAT_EQ(t.layout(list).scroll_y, 0.0F);
}

TEST(UiLayout, StackingFollowsSpawnOrderAndGlobalZ) {
  UiTree t;
  const NodeId a = add(t, {}, px(10, 10));
  Style raised = px(5, 5);
  raised.z_index = 5;
  const NodeId a1 = add(t, a, raised);
  const NodeId a2 = add(t, a, px(5, 5));
  const NodeId b = add(t, {}, px(10, 10));
  Style low = px(10, 10);
  low.z_index = -10;
  const NodeId c = add(t, {}, low);
  t.update_layout({100, 100});
  const auto stack = t.stack();
  // Listed from bottom to top. The z index is compared across all roots: `c` drops below
  // everything, and `a1` rises above `b` although its parent `a` lies under it. Nodes with equal z
  // keep tree order, a parent before its children.
  const std::vector<NodeId> expected{c, a, a2, b, a1};
  EXPECT_EQ(std::vector<NodeId>(stack.begin(), stack.end()), expected);
}

TEST(UiLayout, UiScaleShrinksTheViewportInUiPixels) {
  UiTree t;
  const NodeId root = add(t, {}, box(Val::percent(100), Val::percent(50)));
  t.set_ui_scale(1.3F);
  t.update_layout({1300, 650});
  // The viewport is divided by the scale before percentages resolve: 1300 / 1.3 = 1000 wide, and
  // half of 650 / 1.3 = 500 is 250.
  EXPECT_FLOAT_EQ(t.layout(root).size.x, 1000.0F);
  EXPECT_FLOAT_EQ(t.layout(root).size.y, 250.0F);
  t.set_ui_scale(0.0F); // refused: a broken scale falls back to 1
  t.update_layout({1300, 650});
  EXPECT_FLOAT_EQ(t.layout(root).size.x, 1300.0F);
}

// 10 columns of 20 rows under one root.
struct Grid {
  UiTree tree;
  NodeId root;
  std::vector<NodeId> cells;
  // Cells are stored column by column, so cell i is row i % 20 of column i / 20. Index 45 is row 5
  // of the third column.
  Grid() {
    root = add(tree, {}, box(Val::percent(100), Val::percent(100)));
    for (int c = 0; c < 10; ++c) {
      Style col;
      col.flex_direction = FlexDirection::Column;
      col.flex_grow = 1;
      const NodeId column = add(tree, root, col);
      for (int r = 0; r < 20; ++r) {
        cells.push_back(add(tree, column, box(Val::auto_(), Val::px(10))));
      }
    }
  }
};

TEST(UiLayout, NothingChangedCostsNoLayout) {
  Grid g;
  // The return value tells whether layout ran. The first call has to, since nothing has been
  // computed yet.
  EXPECT_TRUE(g.tree.update_layout({1000, 500}));
  // A copy, because the tree's own counters keep running.
  const LayoutStats before = g.tree.stats();
  EXPECT_FALSE(g.tree.update_layout({1000, 500}));
  g.tree.set_style(g.cells[7], g.tree.style(g.cells[7])); // an equal style is no change
  // Asking for the offset a node already has must not mark it dirty either.
  g.tree.set_scroll_y(g.cells[3], 0.0F);
  EXPECT_FALSE(g.tree.update_layout({1000, 500}));
  EXPECT_EQ(g.tree.stats().passes, before.passes);
  EXPECT_EQ(g.tree.stats().node_computations, before.node_computations);
}

TEST(UiLayout, OneChangedNodeRelaysOnlyItsAncestors) {
  Grid g;
  g.tree.update_layout({1000, 500});
  // The counters add up over the tree's lifetime, so the work of one update is a difference.
  const auto before = g.tree.stats().node_computations;
  const NodeId cell = g.cells[45]; // third column
  g.tree.set_style(cell, box(Val::auto_(), Val::px(30)));
  EXPECT_TRUE(g.tree.update_layout({1000, 500}));
  const auto work = g.tree.stats().node_computations - before;
  EXPECT_GT(work, 0U);
  // The tree has 1 + 10 + 200 = 211 nodes. The limit leaves room for the changed column's 20 cells
  // and their ancestors, but not for a second column's cells.
  EXPECT_LT(work, 30U) << "an unchanged sibling subtree was laid out again";
  // The next cell down is below five rows of 10 and the changed one of 30, hence 80.
  EXPECT_FLOAT_EQ(g.tree.layout(g.cells[46]).position.y, 80.0F);
  EXPECT_FLOAT_EQ(g.tree.layout(g.cells[46]).global.y, 80.0F);
}

TEST(UiLayout, StructuralChangesRelayout) {
  Grid g;
  g.tree.update_layout({1000, 500});
  // Asked for before the removal, because afterwards the cell's handle no longer leads to its
  // parent.
  const NodeId column = g.tree.parent(g.cells[0]);
  g.tree.remove(g.cells[0]);
  EXPECT_FALSE(g.tree.contains(g.cells[0]));
  EXPECT_TRUE(g.tree.update_layout({1000, 500}));
  EXPECT_FLOAT_EQ(g.tree.layout(g.cells[1]).position.y, 0.0F);

  // A removed node's handle stays dead even when its slot is reused.
  const NodeId fresh = g.tree.create(px(1, 1));
  // The index alone matches the old handle, so `contains` has to tell the two apart by more than
  // the slot.
  EXPECT_EQ(fresh.index, g.cells[0].index);
  EXPECT_FALSE(g.tree.contains(g.cells[0]));

  EXPECT_FALSE(g.tree.add_child(g.cells[1], column)) << "a node cannot become its own descendant";
  // Unlike `remove`, this takes the cells along with their column.
  g.tree.remove_subtree(column);
  EXPECT_FALSE(g.tree.contains(g.cells[5]));
  EXPECT_TRUE(g.tree.update_layout({1000, 500}));
  EXPECT_FLOAT_EQ(g.tree.layout(g.tree.children(g.root)[0]).size.x, 1000.0F / 9.0F); // nine columns share it
}

TEST(UiLayout, RemovingAParentMakesItsChildrenRoots) {
  UiTree t;
  const NodeId root = add(t, {}, px(100, 100));
  Style inset = px(10, 10);
  inset.margin = UiRect::all(Val::px(20));
  const NodeId child = add(t, root, inset);
  t.remove(root);
  t.update_layout({200, 200});
  // An assertion rather than an expectation, since the next line indexes the list.
  ASSERT_EQ(t.roots().size(), 1U);
  EXPECT_EQ(t.roots()[0], child);
  // As a root, the child is placed in the viewport by its own margin of 20.
  EXPECT_FLOAT_EQ(t.layout(child).global.x, 20.0F);
}

} // namespace
