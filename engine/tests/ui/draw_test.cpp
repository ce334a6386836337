// The UI's overlay list: what each node adds, in which order, where, clipped how; and that the plugin rebuilds it only
// when something it shows changed.
#include "engine/ui/draw.hpp"
#include "engine/ui/plugin.hpp"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <unordered_map>

namespace {

using namespace engine;
using namespace engine::ui;

// Absolute placement puts a box where the test says, whatever its siblings are, so expected
// vertices can be read straight from the arguments.
Style abs_box(float left, float top, float w, float h) {
  Style s;
  s.position = PositionType::Absolute;
  s.left = Val::px(left);
  s.top = Val::px(top);
  s.width = Val::px(w);
  s.height = Val::px(h);
  return s;
}

// Pairs a tree with the look of each node and collects the overlay built from them. Looks are
// keyed by the id's index alone, which works because a scene adds nodes and does not remove them.
struct Scene {
  UiTree tree;
  std::unordered_map<std::uint32_t, NodeVisual> looks;
  OverlayList out;

  // An invalid parent, written {} in the tests, makes the node a root. The look is copied, but a
  // text in it is held by pointer, so the TextLayout must live until build() has run.
  NodeId add(NodeId parent, const Style& s, NodeVisual v) {
    const NodeId id = tree.create(s);
    if (parent.valid()) {
      tree.add_child(parent, id);
    }
    looks[id.index] = v;
    return id;
  }
  // Layout has to run first, since the overlay is made from the boxes it computes; styles, scroll
  // offsets and the UI scale are therefore set before this call. The atlas id 77 is an arbitrary
  // value that tests compare command textures with, and the atlas size turns glyph rectangles into
  // texture coordinates.
  void build(float window_scale = 1.0F) {
    tree.update_layout({800.0F * window_scale, 600.0F * window_scale});
    OverlayTarget target;
    target.window_scale_factor = window_scale;
    target.atlas = AssetId{77};
    target.atlas_size = {256.0F, 256.0F};
    build_overlay(
        tree,
        [this](NodeId id) -> const NodeVisual* {
          auto it = looks.find(id.index);
          return it == looks.end() ? nullptr : &it->second;
        },
        target, out);
  }
  // The bounding box of the vertices a command draws.
  OverlayRect bounds(std::size_t command) const {
    const OverlayCommand& c = out.commands[command];
    // Starting from an inverted box lets the first vertex set both corners. A command without
    // indices would return the inverted box unchanged.
    OverlayRect r{glm::vec2(1e9F), glm::vec2(-1e9F)};
    // A command covers a range of indices, not of vertices, so positions are looked up through the
    // index list.
    for (std::uint32_t i = c.first_index; i < c.first_index + c.index_count; ++i) {
      r.min = glm::min(r.min, out.vertices[out.indices[i]].position);
      r.max = glm::max(r.max, out.vertices[out.indices[i]].position);
    }
    return r;
  }
};

NodeVisual filled(Color c) {
  NodeVisual v;
  v.background.color = c;
  return v;
}

TEST(UiDraw, BackgroundsInStackingOrderWithDisplayColours) {
  Scene s;
  s.add({}, abs_box(10, 20, 100, 50), filled(Color::srgb(0.2F, 0.6F, 0.7F)));
  s.add({}, abs_box(0, 0, 30, 30), filled(Color::linear(0, 0, 0, 0))); // transparent: nothing drawn
  s.add({}, abs_box(50, 50, 10, 10), filled(Color::srgb(1, 0, 0, 0.5F)));
  s.build();
  // Each plain box adds four vertices. The transparent one adds none, so vertices 0 to 3 belong to
  // the first box and 4 to 7 to the third.
  ASSERT_EQ(s.out.vertices.size(), 8U);
  EXPECT_EQ(s.out.vertices[0].position, glm::vec2(10, 20));
  // In a quad, vertex 0 is the top left corner and vertex 2 the opposite one: (10 + 100, 20 + 50).
  EXPECT_EQ(s.out.vertices[2].position, glm::vec2(110, 70));
  EXPECT_NEAR(s.out.vertices[0].color.g, 0.6F, 1e-4F) << "vertex colours are display (sRGB) values";
  EXPECT_NEAR(s.out.vertices[4].color.a, 0.5F, 1e-4F);
  EXPECT_EQ(s.out.vertices[4].position, glm::vec2(50, 50)) << "the later root draws later";
  EXPECT_FALSE(s.out.commands[0].scissor);
}

TEST(UiDraw, RoundedCornersStayInsideTheBox) {
  Scene s;
  NodeVisual v = filled(Color::srgb(1, 1, 1));
  // A radius of half the side turns the 48 x 48 box into a circle, so the four arcs meet and the
  // distance check below can cover the whole outline.
  v.radius = BorderRadius::all(24.0F);
  v.border = BorderColor::all(Color::srgb(0.35F, 0.38F, 0.42F));
  Style st = abs_box(0, 0, 48, 48);
  st.border = UiRect::all(Val::px(2));
  s.add({}, st, v);
  s.build();
  // With square corners the fill would take 4 vertices and the border 16, 20 together. More than
  // that means the corners were divided into arcs.
  EXPECT_GT(s.out.vertices.size(), 20U);
  for (const auto& vert : s.out.vertices) {
    EXPECT_GE(vert.position.x, -1e-3F);
    EXPECT_LE(vert.position.x, 48.001F);
    // A circle of radius 24 about (24, 24): no vertex in the square's corners.
    EXPECT_LE(glm::distance(vert.position, glm::vec2(24, 24)), 24.01F);
  }
}

TEST(UiDraw, SquareBordersAreOneQuadPerSideInTheirColours) {
  Scene s;
  NodeVisual v;
  // The sides are given as left, right, top, bottom, here and in the widths below. Each has its
  // own colour and width so that a mix-up shows; the top is blue and 3 px high.
  v.border = {Color::srgb(1, 0, 0), Color::srgb(0, 1, 0), Color::srgb(0, 0, 1), Color::srgb(1, 1, 0)};
  Style st = abs_box(0, 0, 100, 40);
  st.border = UiRect::px(1, 2, 3, 4);
  s.add({}, st, v);
  s.build();
  // Four quads of four vertices, in the order top, bottom, left, right. The background was left
  // unset and adds nothing.
  ASSERT_EQ(s.out.vertices.size(), 16U);
  EXPECT_NEAR(s.out.vertices[0].color.b, 1.0F, 1e-4F) << "top first";
  EXPECT_NEAR(s.out.vertices[0].color.r, 0.0F, 1e-4F);
  EXPECT_EQ(s.out.vertices[2].position, glm::vec2(100, 3));
  // 40 - 4 = 36. Top and bottom take the full width, while left and right run from y 3 to 36, so
  // no corner is covered twice.
  EXPECT_EQ(s.out.vertices[4].position, glm::vec2(0, 36)) << "bottom";
  EXPECT_EQ(s.out.vertices[8].position, glm::vec2(0, 3)) << "left, between top and bottom";
  EXPECT_EQ(s.out.vertices[14].position, glm::vec2(100, 36)) << "right";
}

TEST(UiDraw, ScrolledChildrenAreClippedToTheContainer) {
  Scene s;
  Style list = abs_box(10, 10, 100, 50);
  list.flex_direction = FlexDirection::Column;
  list.overflow_y = Overflow::Scroll;
  list.border = UiRect::all(Val::px(1));
  const NodeId l = s.add({}, list, filled(Color::srgb(0, 0, 0)));
  Style row;
  row.height = Val::px(40);
  row.flex_shrink = 0; // rows of a scrolling list keep their height, as on the web
  s.add(l, row, filled(Color::srgb(1, 1, 1)));
  s.add(l, row, filled(Color::srgb(1, 1, 1)));
  s.add(l, row, filled(Color::srgb(1, 1, 1)));
  // Three rows of 40 make 120 in an inner height of 48, so an offset of 30 lies within the 72 px
  // that can be scrolled.
  s.tree.set_scroll_y(l, 30.0F);
  s.build(2.0F);
  ASSERT_GE(s.out.commands.size(), 2U);
  // The container's own background is drawn without its clip, so the clipped rows come in a later
  // command.
  const OverlayCommand& rows = s.out.commands.back();
  ASSERT_TRUE(rows.scissor);
  // The box runs from (10, 10) to (110, 60) and the 1 px border is taken off each side. The window
  // scale of 2 does not enter these numbers; it travels separately in the list's scale_factor.
  EXPECT_EQ(rows.scissor->min, glm::vec2(11, 11)) << "the padding box, in window logical pixels";
  EXPECT_EQ(rows.scissor->max, glm::vec2(109, 59));
  EXPECT_FLOAT_EQ(s.out.scale_factor, 2.0F);
  // The first row's top is at 11 - 30 = -19. Scrolled geometry is kept whole and left to the
  // scissor to cut, and the first row is found in the last command because the rows share one.
  EXPECT_FLOAT_EQ(s.bounds(s.out.commands.size() - 1).min.y, 11.0F - 30.0F) << "moved up by the scroll offset";
}

TEST(UiDraw, UiScaleMultipliesPositions) {
  Scene s;
  s.tree.set_ui_scale(1.3F);
  s.add({}, abs_box(10, 10, 20, 20), filled(Color::srgb(1, 1, 1)));
  s.build();
  // 10 * 1.3 = 13, and the far corner is (10 + 20) * 1.3 = 39: the scale applies to the position
  // and the size alike.
  EXPECT_FLOAT_EQ(s.out.vertices[0].position.x, 13.0F);
  EXPECT_FLOAT_EQ(s.out.vertices[2].position.x, 39.0F);
}

TEST(UiDraw, ImagesAndTextSampleTheirTextures) {
  Scene s;
  NodeVisual pic;
  pic.has_image = true;
  pic.image = AssetId{5};
  pic.tint = Color::srgb(1, 1, 1);
  Style st = abs_box(0, 0, 40, 40);
  st.padding = UiRect::all(Val::px(4));
  s.add({}, st, pic);
  NodeVisual placeholder = pic;
  // An image node whose id is invalid still draws, as a quad in its tint without a texture.
  placeholder.image = AssetId{};
  s.add({}, abs_box(50, 0, 10, 10), placeholder);

  TextLayout text;
  // The glyph has an offset in the node (1, 2), a size (8, 10) and its rectangle in the atlas in
  // pixels (128, 64, 8, 10).
  text.glyphs.push_back({{1, 2}, {8, 10}, {128, 64, 8, 10}});
  NodeVisual label;
  label.text = &text;
  label.text_color = Color::srgb(0.95F, 0.95F, 0.95F);
  label.shadow = TextShadow{Color::srgb(0, 0, 0), {1.5F, 1.5F}};
  s.add({}, abs_box(100, 100, 50, 20), label);
  s.build();

  // Shadow and text share the atlas and merge into one command.
  ASSERT_EQ(s.out.commands.size(), 3U);
  EXPECT_EQ(s.out.commands[0].texture, AssetId{5});
  EXPECT_EQ(s.bounds(0).min, glm::vec2(4, 4)) << "the image fills the content box";
  EXPECT_EQ(s.bounds(0).max, glm::vec2(36, 36));
  EXPECT_FALSE(s.out.commands[1].texture.valid()) << "the placeholder is a plain quad";
  EXPECT_EQ(s.out.commands[2].texture, AssetId{77});
  // Four quads: picture 0 to 3, placeholder 4 to 7, shadow 8 to 11, glyph 12 to 15.
  ASSERT_EQ(s.out.vertices.size(), 16U);
  // Node (100, 100) plus glyph offset (1, 2) plus shadow offset (1.5, 1.5). The shadow has to
  // precede the glyph, or it would be painted over the text.
  EXPECT_EQ(s.out.vertices[8].position, glm::vec2(102.5F, 103.5F)) << "the shadow goes first, offset";
  EXPECT_EQ(s.out.vertices[12].position, glm::vec2(101, 102));
  // 128 / 256 and 64 / 256, from the atlas size set in build().
  EXPECT_EQ(s.out.vertices[12].uv, glm::vec2(0.5F, 0.25F));
  EXPECT_NEAR(s.out.vertices[8].color.r, 0.0F, 1e-4F);
}

TEST(UiDraw, PluginRebuildsTheOverlayOnlyWhenSomethingShownChanged) {
  App app = App::headless();
  app.insert_resource(UiSettings{VELKRIN_BUILD_FONT});
  app.add_plugins(InputPlugin{}, UiPlugin{});
  World& w = app.world();
  const Entity button = w.spawn(abs_box(10, 10, 240, 64), BackgroundColor{Color::srgb(0.25F, 0.28F, 0.30F)});
  const Entity label = w.spawn(Style{}, Text{"Quit Game", 22.0F, Color::srgb(0.95F, 0.95F, 0.95F), std::nullopt});
  w.add_child(button, label);
  app.update();
  const auto& overlay = w.resource<UiOverlay>();
  // Copied by value: overlay is a reference to the live resource, so its counter moves on with
  // later updates and could not serve as the baseline.
  const auto builds = overlay.builds;
  EXPECT_EQ(builds, 1U);
  // The background has no texture and the glyphs use the atlas, so they cannot share a command.
  EXPECT_GT(overlay.list.commands.size(), 1U);
  EXPECT_EQ(overlay.list.commands.back().texture, overlay.atlas);
  const auto& atlas = w.resource<UiContext>().atlas_image();
  EXPECT_EQ(atlas.format, ImageFormat::R8);

  // Two updates without a change must leave the counter alone.
  app.update();
  app.update();
  EXPECT_EQ(w.resource<UiOverlay>().builds, builds);

  w.get_mut<BackgroundColor>(button)->color = Color::srgb(0.35F, 0.40F, 0.42F);
  app.update();
  EXPECT_EQ(w.resource<UiOverlay>().builds, builds + 1);
  // After a removal there is no component left to be seen as changed, so this case needs noticing
  // in its own way.
  w.remove<BackgroundColor>(button);
  app.update();
  EXPECT_EQ(w.resource<UiOverlay>().builds, builds + 2) << "a removed look is noticed too";
  w.insert_resource(UiViewport{{1280.0F, 720.0F}, 2.0F});
  app.update();
  EXPECT_EQ(w.resource<UiOverlay>().builds, builds + 3);
  EXPECT_FLOAT_EQ(w.resource<UiOverlay>().list.scale_factor, 2.0F);
}

// The frame holds the UI's list from frame to frame while the UI's list stays as it was; after every change the
// frame shows the UI's list as it is, once, and lists others put in the frame last only their frame.
TEST(UiDraw, HeldOverlayInTheFrameFollowsEveryChange) {
  // The change receives the app and the text entity. It is applied twice to the same app, so it
  // must be repeatable.
  struct Case {
    const char* what;
    std::function<void(App&, Entity)> change;
  };
  const std::vector<Case> cases = {
      {"nothing changes", [](App&, Entity) {}},
      {"a text is rewritten", [](App& a, Entity text) { a.world().get_mut<Text>(text)->text = "Connected"; }},
      {"a colour is rewritten",
       [](App& a, Entity text) { a.world().get_mut<Text>(text)->color = Color::srgb(1, 0, 0); }},
      {"the UI's list is written directly",
       [](App& a, Entity) {
         // Writes to the UI's list without touching a node, so watching the nodes alone would not
         // notice it.
         a.world().resource_mut<UiOverlay>().list.quad({{0, 0}, {5, 5}}, {{0, 0}, {1, 1}}, glm::vec4(1));
       }},
      {"the frame is replaced by a new one",
       [](App& a, Entity) { a.world().resource_mut<RenderFrame>() = RenderFrame{}; }},
      {"the frame's held list is emptied elsewhere",
       [](App& a, Entity) {
         // Here the UI's list is unchanged while the frame's held one is now empty. An unchanged
         // source is therefore not enough reason to leave the frame as it is.
         for (OverlayList& l : a.world().resource_mut<RenderFrame>().frame.overlays) {
           l.clear();
         }
       }},
      {"the viewport is rescaled",
       [](App& a, Entity) {
         a.world().insert_resource(UiViewport{{640, 480}, 2.0F});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new app, so nothing held by the frame carries over from the case before.
    App app = App::headless();
    app.insert_resource(UiSettings{VELKRIN_BUILD_FONT});
    app.add_plugins(InputPlugin{}, UiPlugin{}, RenderPlugin{});
    World& w = app.world();
    Style full;
    full.width = Val::percent(100);
    full.height = Val::percent(100);
    const Entity root = w.spawn(full, BackgroundColor{Color::srgb(0.1F, 0.1F, 0.15F)});
    const Entity text = w.spawn(Style{}, Text{"Connecting...", 16.0F, Color::srgb(1, 1, 1), std::nullopt});
    w.add_child(root, text);
    // Checks that the frame shows the UI's list exactly once. Each list with content is compared
    // with the UI's, so a stale copy, a duplicate or another module's list fails. A fatal check in
    // here leaves the lambda but not the test.
    auto same = [&](const char* when) {
      SCOPED_TRACE(when);
      const auto& lists = w.resource<RenderFrame>().frame.overlays;
      const OverlayList& ui = w.resource<UiOverlay>().list;
      std::size_t shown = 0;
      for (const OverlayList& l : lists) {
        // A list that was emptied but kept in the vector draws nothing, so it does not count as
        // shown.
        if (l.commands.empty() && l.vertices.empty()) {
          continue;
        }
        ++shown;
        EXPECT_EQ(l.target, ui.target);
        EXPECT_EQ(l.scale_factor, ui.scale_factor);
        // The sizes must match before the memcmp, which reads as many bytes as the UI's list has
        // from both sides.
        ASSERT_EQ(l.vertices.size(), ui.vertices.size());
        EXPECT_EQ(std::memcmp(l.vertices.data(), ui.vertices.data(), ui.vertices.size() * sizeof(OverlayVertex)), 0);
        EXPECT_EQ(l.indices, ui.indices);
        ASSERT_EQ(l.commands.size(), ui.commands.size());
        for (std::size_t k = 0; k < ui.commands.size(); ++k) {
          EXPECT_EQ(l.commands[k].texture, ui.commands[k].texture);
          EXPECT_EQ(l.commands[k].first_index, ui.commands[k].first_index);
          EXPECT_EQ(l.commands[k].index_count, ui.commands[k].index_count);
        }
      }
      EXPECT_EQ(shown, ui.commands.empty() ? 0U : 1U);
    };
    for (int i = 0; i < 3; ++i) {
      app.update();
    }
    same("settled");
    // A list another module put in the frame, aimed at an image: it lasts one frame.
    OverlayList other;
    // A target of its own sets this list apart from the UI's. If it outlived the next update, both
    // the target check and the count in same() would fail.
    other.target = AssetId::next();
    other.quad({{0, 0}, {5, 5}}, {{0, 0}, {1, 1}}, glm::vec4(1));
    w.resource_mut<RenderFrame>().frame.overlays.push_back(other);
    // The change runs after the push, so replacing or emptying the frame affects the pushed list
    // as well.
    c.change(app, text);
    app.update();
    same("the frame of the change");
    app.update();
    same("the frame after");
    // The second round starts from a frame that has already held a changed list, which the first
    // round could not cover.
    c.change(app, text);
    app.update();
    same("the frame of the second change");
    app.update();
    same("a steady frame");
  }
}

TEST(UiDraw, OverlayReachesTheRenderFrameAndTheViewportFollowsTheWindow) {
  App app = App::headless();
  app.insert_resource(UiSettings{VELKRIN_BUILD_FONT});
  app.add_plugins(InputPlugin{}, UiPlugin{}, RenderPlugin{}); // headless: frames are extracted, not drawn
  PrimaryWindow window;
  window.physical_size = {1000, 500};
  window.scale_factor = 2.0F;
  // The window is inserted as a resource and no viewport is set, so the plugin has to derive the
  // viewport from it.
  app.insert_resource(window);
  World& w = app.world();
  Style full;
  full.width = Val::percent(100);
  full.height = Val::percent(100);
  const Entity root = w.spawn(full, BackgroundColor{Color::srgb(0.1F, 0.1F, 0.15F)});
  w.add_child(root, w.spawn(Style{}, Text{"Connecting...", 16.0F, Color::srgb(1, 1, 1), std::nullopt}));
  for (int i = 0; i < 3; ++i) {
    app.update();
  }
  EXPECT_EQ(w.resource<UiViewport>(), (UiViewport{{1000, 500}, 2.0F}));
  // The viewport is kept in physical pixels and node sizes in logical ones: 1000 x 500 at scale 2
  // gives a full-size root of 500 x 250.
  EXPECT_EQ(w.get<Node>(root)->size, glm::vec2(500, 250));

  const auto& lists = w.resource<RenderFrame>().frame.overlays;
  // After three updates a list appended on each one would show up here as three.
  ASSERT_EQ(lists.size(), 1U) << "one list, reused every frame";
  const OverlayList& ui = w.resource<UiOverlay>().list;
  EXPECT_EQ(lists[0].vertices.size(), ui.vertices.size());
  EXPECT_FLOAT_EQ(lists[0].scale_factor, 2.0F);
  const AssetId atlas = w.resource<UiOverlay>().atlas;
  EXPECT_EQ(lists[0].commands.back().texture, atlas);
  const Image* stored = w.resource<Assets<Image>>().get(atlas);
  ASSERT_NE(stored, nullptr) << "the renderer finds the glyph atlas in the image store";
  // Comparing the pixels shows that the stored image has the current glyphs and is not an earlier
  // state of the atlas.
  EXPECT_EQ(stored->pixels, w.resource<UiContext>().atlas_image().pixels);
}

} // namespace
