// One UI frame through the real renderer: a rounded, bordered button with a label and an image, checked by pixel
// probes on the read-back window (runs under Xvfb).
#include "engine/render/renderer.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/window.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <unordered_map>

namespace {

using namespace engine;
using namespace engine::ui;

// The probe coordinates and expected node positions in both tests are worked out for this size at
// a scale factor of 1, so a change here means working them all out again.
constexpr glm::uvec2 kSize{320, 240};

class Images final : public ImageSource {
public:
  // The returned pointer refers to the map's own element. It stays valid while further images are
  // added, since an unordered_map does not move its elements on a rehash, but not past the
  // element's removal.
  [[nodiscard]] const Image* find(AssetId id) const override {
    auto it = images.find(id);
    return it == images.end() ? nullptr : &it->second;
  }
  std::unordered_map<AssetId, Image> images;
};

Image solid(std::uint32_t w, std::uint32_t h, glm::u8vec4 rgba) {
  Image img;
  img.width = w;
  img.height = h;
  img.format = ImageFormat::Rgba8Srgb;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    img.pixels.insert(img.pixels.end(), {rgba.r, rgba.g, rgba.b, rgba.a});
  }
  return img;
}

// Pixels are taken as tightly packed rows of four bytes: (10, 10) in a 320 wide shot starts at
// byte (10 * 320 + 10) * 4 = 12840. Alpha is dropped and nothing is converted to linear, so
// results compare directly with the numbers given to Color::srgb. The caller must keep x and y
// inside the shot.
glm::vec3 pixel(const Image& shot, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4;
  return glm::vec3(shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]) / 255.0F;
}

// A tolerance of 0.03 is about 7 steps of 255 per channel, enough for rounding on the way through
// the renderer. The checks are non-fatal, so one run reports each probe that is off.
void expect_colour(const Image& shot, int x, int y, glm::vec3 want, const char* what) {
  const glm::vec3 got = pixel(shot, x, y);
  EXPECT_NEAR(got.r, want.r, 0.03F) << what << " at " << x << ", " << y;
  EXPECT_NEAR(got.g, want.g, 0.03F) << what << " at " << x << ", " << y;
  EXPECT_NEAR(got.b, want.b, 0.03F) << what << " at " << x << ", " << y;
}

WindowDesc test_window() {
  WindowDesc desc;
  desc.title = "ui test";
  desc.width = kSize.x;
  desc.height = kSize.y;
  desc.resizable = false;
  desc.vsync = false;
  return desc;
}

// Node positions are checked before anything is drawn, which tells a layout error from a drawing
// error. The window is declared before the renderer and so, as locals are destroyed in reverse
// order, outlives it.
TEST(UiRendered, ButtonTextAndImageShowUp) {
  base::Result<std::unique_ptr<Window>> opened = Window::create(test_window());
  ASSERT_TRUE(opened) << opened.error().message;
  const std::unique_ptr<Window> window = std::move(opened).value();
  base::Result<std::unique_ptr<Renderer>> started = Renderer::create();
  ASSERT_TRUE(started) << started.error().message;
  const std::unique_ptr<Renderer> renderer = std::move(started).value();

  App app = App::headless();
  app.insert_resource(UiSettings{VELKRIN_BUILD_FONT});
  app.add_plugins(InputPlugin{}, UiPlugin{});
  World& w = app.world();
  // The app is headless and has no window of its own, so the viewport is filled in by hand from
  // the real one. It has to be there before the update that lays the tree out.
  w.insert_resource(UiViewport{glm::vec2(window->physical_size()), window->scale_factor()});

  // A centred column: a 160 x 64 button (radius 12, white border 2) labelled "OK", then a 64 x 64 red image.
  Style root;
  root.width = Val::percent(100);
  root.height = Val::percent(100);
  root.flex_direction = FlexDirection::Column;
  root.align_items = AlignItems::Center;
  root.justify_content = JustifyContent::Center;
  root.row_gap = Val::px(10);
  const Entity screen = w.spawn(root, BackgroundColor{Color::srgb(0.1F, 0.1F, 0.15F)});
  Style button;
  button.width = Val::px(160);
  button.height = Val::px(64);
  button.border = UiRect::all(Val::px(2));
  button.justify_content = JustifyContent::Center;
  button.align_items = AlignItems::Center;
  const Entity b = w.spawn(button, BackgroundColor{Color::srgb(0.2F, 0.6F, 0.7F)},
                           BorderColor::all(Color::srgb(1, 1, 1)), BorderRadius::all(12.0F), Interaction::None);
  const Entity label = w.spawn(Style{}, Text{"OK", 40.0F, Color::srgb(1, 1, 1), std::nullopt});
  Assets<Image> store; // stands in for the app's image store
  Style picture;
  picture.width = Val::px(64);
  picture.height = Val::px(64);
  // The 4 x 4 source is stretched to 64 x 64. As it is one flat colour, filtering cannot change
  // what the probe reads.
  const Handle<Image> red = store.add(solid(4, 4, {255, 0, 0, 255}));
  const Entity img = w.spawn(picture, UiImage{red, Color::srgb(1, 1, 1)});
  // The order of these calls is the order in the column: the button above, the image below.
  w.add_child(screen, b);
  w.add_child(b, label);
  w.add_child(screen, img);
  app.update();

  const Node& bn = *w.get<Node>(b);
  // The column is 64 + 10 + 64 = 138 high, so it starts at (240 - 138) / 2 = 51, and the button's
  // left edge is (320 - 160) / 2 = 80. The 2 px border counts within the 160 x 64.
  EXPECT_EQ(bn.global, glm::vec2(80, 51));
  const Node& in = *w.get<Node>(img);
  // x is (320 - 64) / 2 = 128; y is 51 + 64 + 10 = 125, below the button and the row gap.
  EXPECT_EQ(in.global, glm::vec2(128, 125));

  const auto& overlay = w.resource<UiOverlay>();
  Images images;
  // The overlay's commands name textures by id, so the atlas is stored under the id the list was
  // built with. It is copied after the update so that it holds the glyphs the list refers to.
  images.images.emplace(overlay.atlas, w.resource<UiContext>().atlas_image());
  images.images.emplace(red.id(), *store.get(red));
  Frame frame;
  frame.window_size = window->physical_size();
  frame.clear_color = Color::linear(0, 0, 0);
  // The frame keeps a plain pointer, so the image source has to live until render has returned.
  frame.images = &images;
  frame.overlays.push_back(overlay.list);
  renderer->render(frame);
  const Image shot = renderer->capture_window(frame.window_size);
  // This check is fatal because pixel() computes its offsets from the shot's width: with another
  // size the probes would read the wrong places or run past the end.
  ASSERT_EQ(shot.width, kSize.x);
  // For a look at the frame: VELKRIN_UI_TEST_SHOT=<file.png>.
  if (const char* path = std::getenv("VELKRIN_UI_TEST_SHOT"); path != nullptr) {
    write_png(shot, path, nullptr);
  }

  expect_colour(shot, 10, 10, {0.1F, 0.1F, 0.15F}, "screen background");
  // The button spans x 80 to 240 and y 51 to 115. This point is 8 px in, past the 2 px border, and
  // at mid height (51 + 32), clear of the rounded corners and the centred label.
  expect_colour(shot, 88, 83, {0.2F, 0.6F, 0.7F}, "button face");
  expect_colour(shot, 80, 83, {1, 1, 1}, "button border");
  // The corner's arc has its centre at (92, 63) and radius 12. This pixel's centre is about 16 px
  // from it, so the screen's background must show through.
  expect_colour(shot, 80, 51, {0.1F, 0.1F, 0.15F}, "outside the rounded corner");
  expect_colour(shot, 160, 157, {1, 0, 0}, "image");

  // The label: white glyph pixels inside the button, around its centre.
  const Node& ln = *w.get<Node>(label);
  int inked = 0;
  for (int y = static_cast<int>(ln.global.y); y < static_cast<int>(ln.global.y + ln.size.y); ++y) {
    for (int x = static_cast<int>(ln.global.x); x < static_cast<int>(ln.global.x + ln.size.x); ++x) {
      const glm::vec3 p = pixel(shot, x, y);
      // Requiring 0.9 in all three channels leaves out the button face (0.2, 0.6, 0.7) and the
      // glyphs' blended edges, so pixels that are nearly fully covered are counted.
      inked += p.r > 0.9F && p.g > 0.9F && p.b > 0.9F ? 1 : 0;
    }
  }
  EXPECT_GT(inked, 50) << "the label's glyphs were not drawn";
  EXPECT_NEAR(ln.global.x + ln.size.x / 2.0F, 160.0F, 0.5F) << "the label is centred in the button";
}

// The renderer keeps a list's batch, and its buffers, while the list drawn is the same as the last one drawn: each
// frame below must show its own lists whether they were drawn before, changed in place or alternate with another.
TEST(UiRendered, KeptOverlayBatchesFollowTheListsDrawn) {
  base::Result<std::unique_ptr<Window>> opened = Window::create(test_window());
  ASSERT_TRUE(opened) << opened.error().message;
  const std::unique_ptr<Window> window = std::move(opened).value();
  base::Result<std::unique_ptr<Renderer>> started = Renderer::create();
  ASSERT_TRUE(started) << started.error().message;
  const std::unique_ptr<Renderer> renderer = std::move(started).value();

  // Builds an 80 x 80 quad at y 40 to 120 without a texture. Equal arguments give equal contents
  // in separate objects, which is how the steps below ask for the same list again.
  const auto list = [](float x, glm::vec4 colour) {
    OverlayList l;
    l.quad({{x, 40}, {x + 80, 120}}, {{0, 0}, {1, 1}}, colour);
    return l;
  };
  const glm::vec4 red(1, 0, 0, 1);
  const glm::vec4 blue(0, 0, 1, 1);
  const glm::vec4 green(0, 1, 0, 1);
  const glm::vec3 clear(0, 0, 0);
  struct Step {
    const char* name;
    std::vector<OverlayList> lists;
    glm::vec3 left;  // probe inside the quad at x 20..100
    glm::vec3 right; // probe inside the quad at x 200..280
  };
  // One renderer runs through all the steps, so their order is part of the test: each step starts
  // from what the one before left behind. Repeats draw equal lists twice running, "right blue
  // alone" puts another list in first place, and "moved right" keeps the colour but changes the
  // geometry.
  const std::vector<Step> steps = {
      {"left red", {list(20, red)}, {1, 0, 0}, clear},
      {"left red again", {list(20, red)}, {1, 0, 0}, clear},
      {"and right blue", {list(20, red), list(200, blue)}, {1, 0, 0}, {0, 0, 1}},
      {"both again", {list(20, red), list(200, blue)}, {1, 0, 0}, {0, 0, 1}},
      {"right blue alone", {list(200, blue)}, clear, {0, 0, 1}},
      {"left recoloured in place", {list(20, green)}, {0, 1, 0}, clear},
      {"left green again", {list(20, green)}, {0, 1, 0}, clear},
      {"moved right", {list(200, green)}, clear, {0, 1, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Frame frame;
    frame.window_size = window->physical_size();
    frame.clear_color = Color::linear(0, 0, 0);
    // The lists are copied into a new frame for each step, so the renderer meets different objects
    // even where the contents repeat.
    frame.overlays = step.lists;
    renderer->render(frame);
    const Image shot = renderer->capture_window(frame.window_size);
    ASSERT_EQ(shot.width, kSize.x);
    // (60, 80) and (240, 80) are the centres of the two quads, well away from their edges. Probing
    // both sides also catches a quad left over from an earlier step.
    expect_colour(shot, 60, 80, step.left, "left quad");
    expect_colour(shot, 240, 80, step.right, "right quad");
  }
}

} // namespace
