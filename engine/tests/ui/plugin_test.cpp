// The UI plugin in a headless app: entities in, laid-out `Node`s and `Interaction` states out, with injected cursor
// and buttons.
#include "engine/ui/plugin.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace engine;
using namespace engine::ui;

// Left and top with a fixed size place the box independently of its siblings, so the pointer tests
// can read hit areas straight from the arguments.
Style abs_box(float left, float top, float w, float h) {
  Style s;
  s.position = PositionType::Absolute;
  s.left = Val::px(left);
  s.top = Val::px(top);
  s.width = Val::px(w);
  s.height = Val::px(h);
  return s;
}

Style sized(Val w, Val h) {
  Style s;
  s.width = w;
  s.height = h;
  return s;
}

// How often `Interaction` was seen changed by a game system.
struct Seen {
  int changes = 0;
};

// Each test gets its own app, so entities, resources and counters never leak between tests. The
// helpers below look things up in the world on each call instead of holding on to references.
class UiApp : public ::testing::Test {
protected:
  void SetUp() override {
    app.insert_resource(UiSettings{VELKRIN_BUILD_FONT});
    app.add_plugins(InputPlugin{}, UiPlugin{});
    // There is no window to report a size, so the tests set one: 800x600 at a scale factor of 1,
    // where physical and logical pixels are the same.
    app.insert_resource(UiViewport{{800.0F, 600.0F}, 1.0F});
    app.init_resource<Seen>();
    // The `Changed` filter sees writes, not differences in value. A plugin that rewrote an equal
    // state in each frame would therefore show up here as a rising count.
    app.add_systems(Update, [](Query<Entity, Changed<Interaction>> q, ResMut<Seen> seen) {
      for (Entity e : q) {
        (void)e;
        ++seen->changes;
      }
    });
  }
  World& world() { return app.world(); }
  // A missing component fails the test but does not stop it, so the caller still needs something
  // to read. The fallback is static because a reference to it is returned.
  const Node& node(Entity e) {
    const Node* n = world().get<Node>(e);
    EXPECT_NE(n, nullptr) << "no Node on " << to_string(e);
    static const Node kNone;
    return n != nullptr ? *n : kNone;
  }
  // The entity must carry an `Interaction`, since the pointer is dereferenced without a check.
  Interaction state(Entity e) { return *world().get<Interaction>(e); }
  const UiContext& ui() { return world().resource<UiContext>(); }
  // Takes physical pixels, before the window's scale factor and the UI scale are applied. An empty
  // value means the pointer is outside the window.
  void cursor(std::optional<glm::vec2> physical) { world().resource_mut<CursorPosition>().position = physical; }
  ButtonInput<MouseButton>& mouse() { return world().resource_mut<ButtonInput<MouseButton>>(); }

  App app = App::headless();
};

TEST_F(UiApp, EntitiesAreLaidOutAndRelaidOnlyWhenTheyChange) {
  Style row;
  row.width = Val::px(400);
  row.height = Val::px(200);
  const Entity root = world().spawn(row);
  const Entity a = world().spawn(sized(Val::percent(25), Val::percent(50)));
  Style grow;
  grow.flex_grow = 1;
  const Entity b = world().spawn(grow);
  world().add_child(root, a);
  world().add_child(root, b);
  app.update();
  EXPECT_EQ(node(a).size, glm::vec2(100, 100));
  EXPECT_EQ(node(b).position, glm::vec2(100, 0));
  EXPECT_EQ(node(b).size, glm::vec2(300, 200));

  const auto stats = ui().tree().stats();
  const auto ticks = world().component_ticks<Node>(b);
  app.update();
  app.update();
  // Two idle frames rather than one, so that work put off by a frame would be noticed as well.
  EXPECT_EQ(ui().tree().stats().passes, stats.passes) << "an unchanged frame ran layout";
  // The tick matters as well as the value: systems that filter on a changed `Node` would otherwise
  // run in each idle frame.
  EXPECT_EQ(world().component_ticks<Node>(b)->changed, ticks->changed) << "an unchanged Node was written";

  // Mutable access marks the style as changed, and that is what the plugin picks up. The growing
  // sibling was not touched but still has to follow: 400 - 50 = 350.
  world().get_mut<Style>(a)->width = Val::px(50);
  app.update();
  EXPECT_EQ(node(b).position, glm::vec2(50, 0));
  EXPECT_EQ(node(b).size, glm::vec2(350, 200));
}

TEST_F(UiApp, HierarchyChangesFollowTheEntities) {
  Style col;
  col.flex_direction = FlexDirection::Column;
  col.width = Val::px(100);
  const Entity root = world().spawn(col);
  const Entity first = world().spawn(sized(Val::auto_(), Val::px(10)));
  const Entity second = world().spawn(sized(Val::auto_(), Val::px(20)));
  world().add_child(root, first);
  world().add_child(root, second);
  app.update();
  EXPECT_EQ(node(second).position.y, 10.0F);
  // The column has no height of its own, so its size is the sum of its children, 10 + 20.
  EXPECT_EQ(node(root).size.y, 30.0F);

  // The layout node has to go with its entity. If it stayed behind, the second child would still
  // start at 10.
  world().despawn(first);
  app.update();
  EXPECT_EQ(node(second).position.y, 0.0F);
  EXPECT_EQ(node(root).size.y, 20.0F);

  // A child that gets its style later joins its parent's layout.
  const Entity late = world().spawn();
  // Without a `Style` the entity has no layout node, so the column stays at 20. Its place at the
  // front still counts once the style arrives.
  world().insert_child(root, 0, late);
  app.update();
  EXPECT_EQ(node(root).size.y, 20.0F);
  world().insert(late, sized(Val::auto_(), Val::px(5)));
  app.update();
  EXPECT_EQ(node(second).position.y, 5.0F);

  // The entity lives on as a child of the column, but its layout node is dropped, and looking it
  // up gives an invalid id.
  world().remove<Style>(late);
  app.update();
  EXPECT_EQ(node(second).position.y, 0.0F);
  EXPECT_FALSE(ui().node_of(late).valid());
}

// With more parents outside the UI than UI nodes, each node's children are looked up instead of scanning every
// parent: each step changes a UI hierarchy (or only the scene's) and the column must stack what it holds now.
TEST_F(UiApp, HierarchyChangesFollowAmongManySceneParents) {
  // Forty parents with no UI component, against four UI nodes at most in this test.
  for (int i = 0; i < 40; ++i) {
    world().add_child(world().spawn(), world().spawn());
  }
  Style col;
  col.flex_direction = FlexDirection::Column;
  col.width = Val::px(100);
  const Entity root = world().spawn(col);
  const Entity a = world().spawn(sized(Val::auto_(), Val::px(10)));
  const Entity b = world().spawn(sized(Val::auto_(), Val::px(20)));
  world().add_child(root, a);
  world().add_child(root, b);
  // Not const: one step despawns it and stores a new entity here. The steps capture it by
  // reference, so later ones use the replacement.
  Entity scene_parent = world().spawn();
  world().add_child(scene_parent, world().spawn());
  app.update();
  ASSERT_EQ(node(b).position.y, 10.0F);

  // The steps build on each other, so each expectation holds for the hierarchy left by all steps
  // before it. `b_top` is where `b` should start, and `height` is the column's total.
  struct Step {
    const char* what;
    std::function<void(World&)> change;
    float b_top;
    float height;
  };
  // The column begins with 10 + 20 = 30. The new child in front makes it 35 and pushes `b` to 5,
  // losing `a` brings it to 25, and moving `b` away leaves just the 5 of the new child.
  const Step steps[] = {
      {"nothing", [](World&) {}, 10.0F, 30.0F},
      {"a scene parent gets a child", [&](World& w) { w.add_child(scene_parent, w.spawn()); }, 10.0F, 30.0F},
      {"b moves to the front", [&](World& w) { w.insert_child(root, 0, b); }, 0.0F, 30.0F},
      {"a new child in front", [&](World& w) { w.insert_child(root, 0, w.spawn(sized(Val::auto_(), Val::px(5)))); },
       5.0F, 35.0F},
      {"a scene parent is despawned (parents' slots move)",
       [&](World& w) {
         w.despawn(scene_parent);
         scene_parent = w.spawn();
         w.add_child(scene_parent, w.spawn());
       },
       5.0F, 35.0F},
      {"a is despawned", [&](World& w) { w.despawn(a); }, 5.0F, 25.0F},
      {"b is put under a scene parent", [&](World& w) { w.add_child(scene_parent, b); }, 0.0F, 5.0F},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(world());
    app.update();
    // After the last step `b` is no longer in the column, so its position there means nothing. The
    // column's height is still checked.
    if (world().parent_of(b) == root) {
      EXPECT_EQ(node(b).position.y, step.b_top);
    }
    EXPECT_EQ(node(root).size.y, step.height);
  }
}

TEST_F(UiApp, TextSizesItsNodeAndOnlyTextChangesRelayout) {
  const Entity label = world().spawn(
      Style{}, Text{.text = "Join Server", .font_size = 22.0F, .color = Color::srgb(1, 1, 1), .shadow = std::nullopt});
  app.update();
  // Measured with the same text and font size as the label. The node must match exactly, with
  // nothing added by layout.
  const glm::vec2 want = ui().text().measure("Join Server", {.font_size = 22.0F, .font = {}});
  // If measuring gave zero, the comparison below would pass without proving anything.
  EXPECT_GT(want.x, 0.0F);
  EXPECT_EQ(node(label).size, want);

  const auto passes = ui().tree().stats().passes;
  // This marks the whole `Text` as changed, so the plugin has to tell a new colour from a new size
  // by itself.
  world().get_mut<Text>(label)->color = Color::srgb(0.9F, 0.3F, 0.3F);
  app.update();
  EXPECT_EQ(ui().tree().stats().passes, passes) << "a colour change needs no layout";

  world().get_mut<Text>(label)->text = "Join";
  app.update();
  EXPECT_LT(node(label).size.x, want.x);

  // The node keeps its empty style, so once the old text measurement is gone it has to collapse to
  // nothing.
  world().remove<Text>(label);
  app.update();
  EXPECT_EQ(node(label).size, glm::vec2(0.0F));
}

TEST_F(UiApp, ScrollPositionIsAppliedAndClamped) {
  Style list;
  list.flex_direction = FlexDirection::Column;
  list.height = Val::px(100);
  list.width = Val::px(100);
  list.overflow_y = Overflow::Scroll;
  // Far more than can be scrolled: five rows of 50 make 250, and with 100 visible the largest
  // offset is 150.
  const Entity root = world().spawn(list, ScrollPosition{.y = 1000.0F});
  for (int i = 0; i < 5; ++i) {
    Style row = sized(Val::auto_(), Val::px(50));
    row.flex_shrink = 0; // rows of a scrolling list keep their height, as on the web
    world().add_child(root, world().spawn(row));
  }
  app.update();
  EXPECT_EQ(node(root).content_size.y, 250.0F);
  EXPECT_EQ(node(root).visible_size.y, 100.0F);
  EXPECT_EQ(node(root).scroll_y, 150.0F);
  world().get_mut<ScrollPosition>(root)->y = 20.0F;
  app.update();
  EXPECT_EQ(node(root).scroll_y, 20.0F);
  // The second row starts at 50 and is moved up by the offset of 20.
  EXPECT_EQ(node(world().children_of(root)[1]).global.y, 30.0F);
}

TEST_F(UiApp, HoverPressAndReleaseFromInjectedInput) {
  // The button covers 10 to 110 across and 10 to 50 down.
  const Entity button = world().spawn(abs_box(10, 10, 100, 40), Interaction::None);
  app.update(); // laid out; the pointer is outside the window
  EXPECT_EQ(state(button), Interaction::None);

  cursor(glm::vec2(20, 20));
  app.update();
  EXPECT_EQ(state(button), Interaction::Hovered);

  mouse().press(MouseButton::Right);
  app.update();
  EXPECT_EQ(state(button), Interaction::Hovered) << "only the left button presses";
  mouse().release(MouseButton::Right);

  mouse().press(MouseButton::Left);
  app.update();
  EXPECT_EQ(state(button), Interaction::Pressed);
  // The pointer leaves while the button is held. The press stays with the node it began on and
  // does not follow the pointer.
  cursor(glm::vec2(500, 500));
  app.update();
  app.update();
  EXPECT_EQ(state(button), Interaction::Pressed) << "pressed lasts until the release";
  mouse().release(MouseButton::Left);
  app.update();
  // It goes straight to none, not back to hovered, because the pointer is elsewhere by the time of
  // the release.
  EXPECT_EQ(state(button), Interaction::None);

  // Taken after the last real change, so a rising count would mean that idle frames write the
  // component.
  const int seen = world().resource<Seen>().changes;
  app.update();
  app.update();
  EXPECT_EQ(world().resource<Seen>().changes, seen) << "an unchanged state is not written";
}

TEST_F(UiApp, TopmostNodeWinsUnlessItIgnoresThePointer) {
  const Entity below = world().spawn(abs_box(0, 0, 100, 100), Interaction::None);
  // Spawned later, so it is stacked above the first box. They overlap between x = 50 and 100,
  // where the pointer is put.
  const Entity above = world().spawn(abs_box(50, 0, 100, 100), Interaction::None);
  cursor(glm::vec2(75, 50));
  // The states are checked after two frames, so the new boxes have been laid out before the
  // pointer is tested against them.
  app.update();
  app.update();
  EXPECT_EQ(state(above), Interaction::Hovered);
  EXPECT_EQ(state(below), Interaction::None);
  EXPECT_EQ(ui().entity_at({75, 50}), above);

  // The box stays visible and keeps its `Interaction`, but the pointer now reaches the one
  // underneath. The state it had must be cleared, not left at hovered.
  world().insert(above, IgnorePointer{});
  app.update();
  app.update();
  EXPECT_EQ(state(below), Interaction::Hovered);
  EXPECT_EQ(state(above), Interaction::None);

  world().remove<IgnorePointer>(above);
  app.update();
  app.update();
  EXPECT_EQ(state(above), Interaction::Hovered);
}

TEST_F(UiApp, NodesThatDoNotReactLetThePointerThroughUnlessTheyBlock) {
  const Entity button = world().spawn(abs_box(0, 0, 100, 100), Interaction::None);
  // This node has no `Interaction`, so it covers the button without taking the hover away from it.
  const Entity row = world().spawn(abs_box(0, 50, 400, 100)); // later: drawn over the button's lower half
  cursor(glm::vec2(50, 75));
  app.update();
  app.update();
  EXPECT_EQ(state(button), Interaction::Hovered);
  // The lookup goes by what is on top, whether or not it reacts, so it can name a different entity
  // from the one that is hovered.
  EXPECT_EQ(ui().entity_at({50, 75}), row) << "what lies there to the eye is still the row";

  // Blocking works without an `Interaction` on the row itself: the pointer stops there and the
  // button below loses its hover.
  world().insert(row, BlockPointer{});
  app.update();
  EXPECT_EQ(state(button), Interaction::None);
  world().remove<BlockPointer>(row);
  app.update();
  EXPECT_EQ(state(button), Interaction::Hovered);
}

TEST_F(UiApp, UiScaleAppliesToLayoutAndPointer) {
  world().insert_resource(UiScale{2.0F});
  // The two scales multiply. 1600x1200 physical is 800x600 logical, and a UI scale of 2 leaves
  // 400x300 UI pixels for the full-size node.
  world().insert_resource(UiViewport{{1600.0F, 1200.0F}, 2.0F}); // 800 x 600 logical
  const Entity full = world().spawn(sized(Val::percent(100), Val::percent(100)));
  const Entity button = world().spawn(abs_box(10, 10, 50, 50), Interaction::None);
  cursor(glm::vec2(4 * 30, 4 * 30)); // physical; 60 logical; 30 in UI pixels
  app.update();
  app.update();
  EXPECT_EQ(node(full).size, glm::vec2(400, 300));
  EXPECT_EQ(state(button), Interaction::Hovered);
  // This is 65 in UI pixels, just past the button's edge at 60. If either scale were left out, the
  // position would be further off.
  cursor(glm::vec2(4 * 65, 4 * 65));
  app.update();
  EXPECT_EQ(state(button), Interaction::None);
}

// Clicks as the window writes them: each button message carries where it happened, and a slow frame may hold several.
struct ClickCount {
  Entity a, b;
  int on_a = 0;
  int on_b = 0;
};

TEST_F(UiApp, EveryClickCountsOnceOnTheNodeItWasMadeOn) {
  const Entity a = world().spawn(abs_box(0, 0, 100, 50), Interaction::None);
  const Entity b = world().spawn(abs_box(300, 0, 100, 50), Interaction::None);
  world().insert_resource(ClickCount{a, b});
  // What a menu counts: a node seen changed to pressed.
  app.add_systems(Update, [](Query<Entity, const Interaction&, Changed<Interaction>> q, ResMut<ClickCount> count) {
    for (auto [e, state] : q) {
      if (state == Interaction::Pressed) {
        count->on_a += e == count->a ? 1 : 0;
        count->on_b += e == count->b ? 1 : 0;
      }
    }
  });
  app.update();

  enum class Kind { Move, Press, Release };
  // One input message. `at` is where it happened, which for a button can differ from where the
  // pointer ends up in that frame.
  struct Step {
    Kind kind;
    glm::vec2 at;
  };
  const glm::vec2 on_a{50, 25};
  const glm::vec2 on_b{350, 25};
  const glm::vec2 away{600, 400};
  using Frame = std::vector<Step>;
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    int on_a, on_b;
  };
  const Frame click_a = {{Kind::Press, on_a}, {Kind::Release, on_a}};
  const Frame click_b = {{Kind::Press, on_b}, {Kind::Release, on_b}};
  // Puts several sequences into one frame, so that all their messages arrive before a single
  // update.
  const auto join = [](std::initializer_list<Frame> parts) {
    Frame f;
    for (const Frame& p : parts) {
      f.insert(f.end(), p.begin(), p.end());
    }
    return f;
  };
  // A click belongs to the node under the press: dragging from A to B counts for A and not for B.
  // The expected numbers are totals over all frames of the case.
  const Case cases[] = {
      {"a click, then the pointer moves away in the same frame", {join({click_a, {{Kind::Move, away}}})}, 1, 0},
      {"a press on A dragged to B and released there", {{{Kind::Press, on_a}, {Kind::Release, on_b}}}, 1, 0},
      {"a click on A and one on B in one frame", {join({click_a, click_b})}, 1, 1},
      {"two clicks on A in one frame", {join({click_a, click_a})}, 2, 0},
      {"a click within a frame, the next press in the next one",
       {click_a, {{Kind::Press, on_a}}, {{Kind::Release, on_a}}},
       2,
       0},
      {"a click on nothing, then on B", {join({{{Kind::Press, away}, {Kind::Release, away}}, click_b})}, 0, 1},
      {"a press held over frames", {{{Kind::Press, on_b}}, {}, {{Kind::Release, on_b}}}, 0, 1},
  };
  for (const Case& c : cases) {
    // The cases share one app, so the counts start again from zero each time.
    auto& count = world().resource_mut<ClickCount>();
    count.on_a = 0;
    count.on_b = 0;
    for (const Frame& frame : c.frames) {
      for (const Step& step : frame) {
        if (step.kind == Kind::Move) {
          write_input_event(world(), CursorMoved{step.at});
        } else {
          write_input_event(world(), MouseButtonInput{.button = MouseButton::Left,
                                                      .state = step.kind == Kind::Press ? ButtonState::Pressed
                                                                                        : ButtonState::Released,
                                                      .position = step.at});
        }
      }
      // Runs for an empty frame too, and that is how a press gets held with no new message.
      app.update();
    }
    for (int i = 0; i < 3; ++i) {
      // Up to two clicks are queued by one frame here, and these extra updates give each its turn
      // before the counts are read.
      app.update(); // what a frame's clicks left for later frames
    }
    EXPECT_EQ(world().resource<ClickCount>().on_a, c.on_a) << c.what;
    EXPECT_EQ(world().resource<ClickCount>().on_b, c.on_b) << c.what;
    // Each press in the table has a release, so a node still pressed now would mean that a release
    // was lost, and the next case would start from the wrong state.
    EXPECT_NE(state(a), Interaction::Pressed) << c.what;
    EXPECT_NE(state(b), Interaction::Pressed) << c.what;
  }
}

} // namespace
