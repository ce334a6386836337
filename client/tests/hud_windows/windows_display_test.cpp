// One drawn frame of the inventory and player windows over the game scene through the real window and renderer
// (under Xvfb), checked by pixel probes: frames, title bars, slot faces, an item icon and the paperdoll's picture.
#include "client_app.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"
#include "engine/window/window_plugin.hpp"
#include "theme.hpp"
#include "ui/hud/doll.hpp"
#include "ui/hud/slots.hpp"
#include "ui/hud/windows.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velkrin::client {
namespace {

namespace ui = engine::ui;
using engine::Entity;

#ifdef VELKRIN_STANDIN_ASSETS
// The build can name the asset folder through the macro. Without it the path is relative, so the
// test must then run from a directory that holds an "assets" folder.
constexpr const char* kAssets = VELKRIN_STANDIN_ASSETS;
#else
constexpr const char* kAssets = "assets";
#endif

// SetUp builds the client with a real window, draw() brings it into the game and returns one
// captured frame, and the helpers turn a component into a box of window pixels and a box into a
// colour check.
class DrawnWindows : public ::testing::Test {
protected:
  void SetUp() override {
    const Options options;
    engine::WindowDesc window = primary_window(options, "test");
    // The size is pinned and resizing turned off, so the layout does not depend on the default
    // window or on a window manager.
    window.width = 1024;
    window.height = 768;
    window.resizable = false;
    add_engine(app_, EngineSetup{window, kAssets, nullptr});
    add_client(app_, options, env_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so draw() does not run without
    // a renderer.
    ASSERT_TRUE(engine_started(app_)) << "no window or renderer";
  }

  engine::World& w() { return app_.world(); }

  // Enters the game with the player's data and both windows open, waits for the icons and draws.
  engine::Image draw() {
    Session& session = w().resource_mut<Session>();
    // Account and character are set before char_key() is called below, so the snapshot entry is
    // stored under the key of this very session.
    session.account = "alice";
    session.character = "Ann";
    CharacterSnapshot me;
    me.key = session.char_key();
    me.name = "Ann";
    me.class_name = "Warrior";
    me.position = {160.0F, 500.0F};
    me.health = 80;
    me.max_health = 100;
    WorldState& ws = w().resource_mut<WorldState>();
    ws.snapshot.characters[me.key] = me;
    ws.received = true;
    ++ws.revision;
    PlayerData& player = w().resource_mut<PlayerData>();
    // Slot 0 is filled and slots 1 and 2 stay empty; the test probes 0 for an icon and 2 for a
    // bare face. In the same way the equipment leaves the Neck tile empty.
    player.inventory = Inventory{{ItemStack{"Log_01", 4, 50, "Material"}, std::nullopt, std::nullopt}, 5};
    player.equipment = {{"MainHand", "Axe_01"}, {"Head", "Leather_Head_04"}};
    player.stats.max_health = 100;
    player.coins = 12'345;
    player.dirty = true;
    // The state is only requested here. One frame runs before the window flags are written, so
    // they are set after that update and not before it.
    w().resource_mut<engine::NextState<AppState>>().set(AppState::Game);
    app_.update();
    HudFlags& flags = w().resource_mut<HudFlags>();
    flags.inventory = true;
    flags.player = true;
    // Frames and waits alternate because a frame may ask for an asset that a later frame can first
    // show. One long wait after a single frame would miss assets requested later.
    for (int i = 0; i < 8; ++i) {
      app_.update();
      w().resource_mut<engine::AssetServer>().wait_idle(std::chrono::seconds(5));
    }
    // The capture uses the physical size, the same pixels that box() scales its results to.
    const glm::uvec2 size = w().resource<engine::PrimaryWindow>().physical_size;
    engine::Image shot = w().resource_mut<engine::RenderContext>().renderer->capture_window(size);
    // For a look at the frame: VELKRIN_WINDOWS_TEST_SHOT=<folder>.
    if (const char* dir = std::getenv("VELKRIN_WINDOWS_TEST_SHOT"); dir != nullptr) {
      engine::write_png(shot, std::string(dir) + "/windows.png", nullptr);
    }
    return shot;
  }

  // Returns the first entity whose C satisfies `match`, in query order, so the condition should
  // fit one entity. No match gives an empty optional, which box() reports as a failure.
  template <class C, class F> std::optional<Entity> find(F&& match) {
    for (auto [e, c] : w().query<Entity, const C&>()) {
      if (match(c)) {
        return e;
      }
    }
    return std::nullopt;
  }
  // The node's box in window pixels.
  std::pair<glm::vec2, glm::vec2> box(std::optional<Entity> e) {
    // A missing entity or node is recorded as a failure and gives a zero box. The test then goes
    // on to its other probes instead of reading through a null pointer.
    EXPECT_TRUE(e.has_value());
    const ui::Node* n = e ? w().get<ui::Node>(*e) : nullptr;
    EXPECT_NE(n, nullptr);
    if (n == nullptr) {
      return {};
    }
    const float s = w().resource<ui::UiScale>().value;
    // Nodes keep unscaled units: with a UI scale of 1.5, a node at x 40 lies at pixel 60.
    return {n->global * s, n->size * s};
  }

  static glm::vec3 pixel(const engine::Image& shot, glm::vec2 at) {
    // Fractions are cut off, so a probe at x 100.5 reads column 100.
    const auto x = static_cast<std::size_t>(at.x);
    const auto y = static_cast<std::size_t>(at.y);
    EXPECT_LT(x, shot.width);
    EXPECT_LT(y, shot.height);
    if (x >= shot.width || y >= shot.height) {
      return {};
    }
    // Rows follow each other from the top with four bytes per pixel: in a shot 1024 wide, (10, 2)
    // starts at byte (2 * 1024 + 10) * 4 = 8232. The fourth byte is not compared.
    const std::size_t i = (y * shot.width + x) * 4;
    return {shot.pixels[i] / 255.0F, shot.pixels[i + 1] / 255.0F, shot.pixels[i + 2] / 255.0F};
  }
  static void expect_colour(const engine::Image& shot, glm::vec2 at, engine::Color want, const std::string& what) {
    const glm::vec3 got = pixel(shot, at);
    // The captured bytes are compared as sRGB, so the wanted colour is converted first. The
    // tolerance of 0.02 allows a difference of five steps out of 255 in each channel.
    const engine::Color srgb = want.to_srgb();
    EXPECT_NEAR(got.r, srgb.r, 0.02F) << what << " at " << at.x << ", " << at.y;
    EXPECT_NEAR(got.g, srgb.g, 0.02F) << what << " at " << at.x << ", " << at.y;
    EXPECT_NEAR(got.b, srgb.b, 0.02F) << what << " at " << at.x << ", " << at.y;
  }

  // Declared before app_, so it is destroyed after the app that was set up with it.
  MapEnv env_;
  engine::App app_;
};

TEST_F(DrawnWindows, InventoryAndPlayerWindows) {
  const engine::Image shot = draw();
  ASSERT_GT(shot.width, 0U);

  const auto inventory = find<GameWindow>([](const GameWindow& g) { return g.kind == WindowKind::Inventory; });
  const auto [frame_at, frame_size] = box(inventory);
  EXPECT_NEAR(frame_at.x, 60.0F * kHudScale, 0.5F);
  EXPECT_NEAR(frame_size.x, 260.0F * kHudScale, 0.5F);
  // One pixel in from the left edge and halfway down, where the border is met but the title bar is
  // not.
  expect_colour(shot, {frame_at.x + 1.0F, frame_at.y + frame_size.y / 2}, theme::kHudBorder, "frame border");
  // The title bar, left of its title text.
  expect_colour(shot, {frame_at.x + 5.0F, frame_at.y + 6.0F}, theme::kHudButton, "title bar");

  // An empty slot's face and a filled one showing the log's icon.
  const auto [empty_at, empty_size] = box(find<InvSlot>([](const InvSlot& s) { return s.index == 2; }));
  expect_colour(shot, empty_at + empty_size * 0.5F, theme::kHudSlot, "empty slot face");
  // Half a pixel in lands in the slot's leftmost column once pixel() cuts the fraction off.
  expect_colour(shot, {empty_at.x + 0.5F, empty_at.y + empty_size.y / 2}, theme::kHudBorder, "slot border");
  const auto [log_at, log_size] = box(find<InvSlot>([](const InvSlot& s) { return s.index == 0; }));
  const glm::vec3 icon = pixel(shot, log_at + log_size * glm::vec2(0.4F, 0.4F));
  const engine::Color face = theme::kHudSlot.to_srgb();
  // The test asks for a clear difference from the bare face, summed over the three channels, and
  // not for a certain colour, so it does not depend on the icon's artwork. Differences of 0.1,
  // 0.05 and 0.05 add up to 0.2 and pass.
  EXPECT_GT(std::abs(icon.r - face.r) + std::abs(icon.g - face.g) + std::abs(icon.b - face.b), 0.15F)
      << "the log's icon covers the face";

  // The paperdoll's picture: the stage's clear colour around the character, the character in the middle.
  const auto [doll_at, doll_size] = box(find<PaperdollImage>([](const PaperdollImage&) { return true; }));
  EXPECT_NEAR(doll_size.x, 150.0F * kHudScale, 0.5F);
  expect_colour(shot, doll_at + glm::vec2(6.0F, 6.0F), theme::kFrameBackground, "paperdoll background");
  // Slightly above the centre of the picture. As with the icon, what counts is the distance from
  // the background colour, so the character's exact look does not matter.
  const glm::vec3 middle = pixel(shot, doll_at + doll_size * glm::vec2(0.5F, 0.45F));
  const engine::Color clear = theme::kFrameBackground.to_srgb();
  EXPECT_GT(std::abs(middle.r - clear.r) + std::abs(middle.g - clear.g) + std::abs(middle.b - clear.b), 0.1F)
      << "the character stands in the picture";

  // An empty equipment tile.
  const auto [neck_at, neck_size] =
      box(find<EquipSlotButton>([](const EquipSlotButton& t) { return t.slot == EquipSlot::Neck; }));
  // Four pixels in from the corner is past the tile's edge yet away from its middle.
  expect_colour(shot, neck_at + glm::vec2(4.0F, 4.0F), theme::kHudSlot, "empty equipment tile");
  (void)neck_size;
}

} // namespace
} // namespace velkrin::client
