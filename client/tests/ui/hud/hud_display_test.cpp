// One drawn frame of the in-game HUD through the real window and renderer (under Xvfb), checked by pixel probes:
// the opaque parts of the plates, the chat bar, the circle buttons and the action bar are where the layout put them,
// at the HUD's scale of 1.3.
#include "drawn_client.hpp"
#include "theme.hpp"
#include "ui/hud/actionbar.hpp"
#include "ui/hud/chat.hpp"
#include "ui/hud/keys.hpp"
#include "ui/hud/pause.hpp"
#include "ui/hud/plates.hpp"
#include "ui/hud/setup.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velkrin::client {
namespace {

namespace ui = engine::ui;
using engine::Color;
using engine::Entity;
using testing::expect_colour;

// Fixture for tests that draw to a real window. SetUp only opens the window and names the player,
// so each test enters the game state itself, runs a frame to get the HUD nodes, changes resources,
// runs more frames and only then takes the picture.
class DrawnHud : public testing::DrawnClient {
protected:
  void SetUp() override {
    // A fatal failure here makes the test framework skip the test body, so no test goes on without
    // a window.
    ASSERT_TRUE(open({1920, 1080})) << "no window or renderer";
    auto& s = w().resource_mut<Session>();
    s.account = "alice";
    s.character = "Hero";
  }

  // For a look at the frame: VELKRIN_HUD_TEST_SHOT=<folder>.
  engine::Image shot(const std::string& name) { return testing::capture_window(w(), "VELKRIN_HUD_TEST_SHOT", name); }

  // Finds the single entity carrying T. None or several is recorded as a non-fatal failure: with
  // several the last one found is returned, with none a default Entity.
  template <class T> Entity one() {
    std::optional<Entity> found;
    for (auto [e, c] : w().query<Entity, const T&>()) {
      EXPECT_FALSE(found.has_value()) << engine::type_name<T>();
      found = e;
    }
    EXPECT_TRUE(found.has_value()) << engine::type_name<T>();
    return found.value_or(Entity{});
  }

  // A point of the node in window pixels: `at` is a fraction of its box (0, 0 top left).
  glm::vec2 point(Entity e, glm::vec2 at) { return box(e).point(at); }
};

TEST_F(DrawnHud, PlatesChatBarButtonsAndActionBar) {
  // The state change is only requested here and takes effect in the update, so nothing of the HUD
  // can be looked up before that frame.
  w().resource_mut<engine::NextState<AppState>>().set(AppState::Game);
  app_.update();
  CharacterSnapshot me;
  // Must match the session's account and character in lower case, or the plates would not find
  // this snapshot as the player's own.
  me.key = "alice:hero";
  me.name = "Hero";
  me.level = 2;
  me.xp = 150;
  me.position = {160.0F, 500.0F};
  // Half health gives the bar both a filled and an empty part to probe.
  me.health = 50;
  me.max_health = 100;
  auto& world = w().resource_mut<WorldState>();
  world.snapshot.characters[me.key] = me;
  world.snapshot.mobs[7] =
      MobSnapshot{.id = 7, .name = "Goblin", .position = {158, 502}, .health = 60, .max_health = 60};
  world.received = true;
  ++world.revision;
  // The target is named by text, so the mob's numeric key 7 becomes "7".
  w().resource_mut<CurrentTarget>() = CurrentTarget{TargetType::Mob, "7"};
  w().resource_mut<HudFlags>().chat_open = true;
  for (int i = 0; i < 4; ++i) {
    app_.update();
  }
  const engine::Image image = shot("hud");

  EXPECT_FLOAT_EQ(w().resource<ui::UiScale>().value, 1.3F);
  const Entity hp = one<PlayerHpBar>();
  const ui::Node& hp_node = *w().get<ui::Node>(hp);
  // The inner width is 242 - 17.6 = 224.4 pixels, so at 50 of 100 health the fill is 112.2 pixels
  // wide, about 86.3 logical.
  EXPECT_NEAR(hp_node.size.x * 2.0F * 1.3F, 242.0F - 2.0F * 8.8F, 0.5F) << "half of the plate's inner width";
  expect_colour(image, point(hp, {0.5F, 0.5F}), Color::srgb(0.75F, 0.2F, 0.2F), "player health fill");
  // The fill's parent spans the full width, so 0.9 across it lies beyond the fill, which ends at
  // 0.5.
  const Entity hp_back = w().get<engine::Parent>(hp)->get();
  expect_colour(image, point(hp_back, {0.9F, 0.5F}), Color::srgb(0.2F, 0.08F, 0.08F), "player health, empty half");
  expect_colour(image, point(one<PlayerXpBar>(), {0.5F, 0.5F}), Color::srgb(0.6F, 0.2F, 0.9F), "experience fill");
  expect_colour(image, point(one<TargetHpBar>(), {0.9F, 0.5F}), Color::srgb(0.75F, 0.2F, 0.2F), "target health");

  const Entity bar = one<ChatBar>();
  expect_colour(image, point(bar, {0.9F, 0.5F}), Color::srgb(0.15F, 0.15F, 0.18F), "open chat bar");
  // Bottom left corner of the bar: 12 logical pixels are 15.6 on screen, so it is expected near
  // (15.6, 1064.4).
  const glm::vec2 bar_corner = point(bar, {0.0F, 1.0F});
  EXPECT_NEAR(bar_corner.x, 12.0F * 1.3F, 1.0F);
  EXPECT_NEAR(bar_corner.y, 1080.0F - 12.0F * 1.3F, 1.0F) << "12 logical pixels above the bottom, scaled";

  for (auto [e, c] : w().query<Entity, const CircleButton&>()) {
    expect_colour(image, point(e, {0.5F, 0.12F}), theme::kHudButton, "circle button, inside the ring");
  }
  expect_colour(image, point(one<ActionbarAttack>(), {0.5F, 0.08F}), theme::kHudSlot, "attack slot");
  // Five slots of 40 with four gaps of 6 make 224 logical pixels. Half of that, 112, is 145.6 on
  // screen, so the row starts at x 814.4.
  EXPECT_NEAR(point(one<ActionbarAttack>(), {0.0F, 0.0F}).x, 960.0F - (2.5F * 40.0F + 2.0F * 6.0F) * 1.3F, 1.5F)
      << "the first of five slots, the row centred";
}

TEST_F(DrawnHud, ALongChatLineStaysInTheBarShowingItsEnd) {
  w().resource_mut<engine::NextState<AppState>>().set(AppState::Game);
  app_.update();
  w().resource_mut<HudFlags>().chat_open = true;
  app_.update();
  const Entity bar = one<ChatBar>();
  w().get_mut<TextField>(bar)->text = std::string(120, 'W'); // the most the bar takes, in wide letters
  for (int i = 0; i < 3; ++i) {
    app_.update();
  }
  const engine::Image image = shot("chat_line");
  const Entity line = one<ChatInputText>();
  // The node keeps the whole string and the cursor. The overflow is handled by placement and
  // clipping, not by shortening the text.
  EXPECT_EQ(w().get<ui::Text>(line)->text, std::string(120, 'W') + "_");
  const testing::Box bar_box = box(bar);
  const testing::Box text_box = box(line);
  // The line ends 8 logical pixels, 10.4 on screen, inside the bar's right edge, so its start is
  // what runs out of view.
  const float content_right = bar_box.at.x + bar_box.size.x - 8.0F * 1.3F;
  EXPECT_NEAR(text_box.at.x + text_box.size.x, content_right, 1.0F) << "the end and the cursor are in view";
  const ui::Node& text_node = *w().get<ui::Node>(line);
  // The clip rectangle is in logical pixels and the boxes are in window pixels, hence the factor
  // on one side only.
  EXPECT_LE(text_node.clip.max.x * 1.3F, bar_box.at.x + bar_box.size.x + 0.01F) << "cut off at the bar";

  // The line's band: the typed text (dimmed, over the bar) shows at the bar's right end, and the empty action bar
  // slots beyond the bar show their plain face, with nothing of the line over them.
  const float mid = bar_box.at.y + bar_box.size.y / 2.0F;
  // Only the band's x and width are used. The height is always a strip of 10 pixels around the
  // bar's middle, sampled at every pixel, which is why callers pass 0 for y.
  auto count_in = [&](testing::Box band, auto&& predicate) {
    int n = 0;
    testing::for_each_point({band.at.x, mid - 5.0F}, {band.size.x, 10.0F}, 1.0F,
                            [&](glm::vec2 at) { n += predicate(testing::pixel(image, at)) ? 1 : 0; });
    return n;
  };
  const glm::vec3 bar_back(0.15F, 0.15F, 0.18F);
  const float right = bar_box.at.x + bar_box.size.x;
  // Samples from 40 to 10 pixels before the right edge, stopping about where the inner margin
  // begins. One clearly different pixel is enough, since the letters leave gaps.
  EXPECT_GT(
      count_in({{right - 40.0F, 0.0F}, {30.0F, 0.0F}}, [&](glm::vec3 p) { return glm::length(p - bar_back) > 0.2F; }),
      0)
      << "the end of the line shows at the bar's right";
  const Entity attack = one<ActionbarAttack>();
  const engine::Color slot_srgb = theme::kHudSlot.to_srgb();
  const glm::vec3 slot_face(slot_srgb.r, slot_srgb.g, slot_srgb.b);
  int slots = 0;
  // The other slots are reached as siblings of the attack slot, which is skipped because it is not
  // one of the empty ones.
  for (const Entity slot : w().children_of(w().get<engine::Parent>(attack)->get())) {
    if (slot == attack) {
      continue;
    }
    const testing::Box face = box(slot);
    ++slots;
    // The middle 70 percent of the width keeps the slot's edges out: of 52 pixels, those from 7.8
    // to 44.2 are tested. The tolerance is much tighter than for the text above, so even a faint
    // letter counts.
    EXPECT_EQ(count_in({face.point({0.15F, 0.0F}), {face.size.x * 0.7F, 0.0F}},
                       [&](glm::vec3 p) { return glm::length(p - slot_face) > 0.03F; }),
              0)
        << "an empty action bar slot at x " << face.at.x;
  }
  // Without this count the loop would pass if it found no slots at all.
  EXPECT_EQ(slots, 4);
}

TEST_F(DrawnHud, PauseMenuOverTheGame) {
  w().resource_mut<engine::NextState<AppState>>().set(AppState::Game);
  app_.update();
  w().resource_mut<HudFlags>().paused = true;
  for (int i = 0; i < 3; ++i) {
    app_.update();
  }
  const engine::Image image = shot("pause");
  std::vector<Entity> buttons;
  for (auto [e, a] : w().query<Entity, const PauseAction&>()) {
    buttons.push_back(e);
  }
  // Fatal, so the checks below run only on the complete set of buttons.
  ASSERT_EQ(buttons.size(), 5U);
  for (const Entity b : buttons) {
    const ui::Node& n = *w().get<ui::Node>(b);
    EXPECT_NEAR(n.size.x * 1.3F, 220.0F * 1.3F, 0.5F);
    // `global` is the top left corner in logical pixels, so half the width is added before scaling
    // to the window's middle, 1920 / 2.
    EXPECT_NEAR((n.global.x + n.size.x / 2.0F) * 1.3F, 960.0F, 1.0F) << "the column is centred";
    // 0.06 of the 286 pixel width is about 17 pixels in from the left edge, at half height.
    expect_colour(image, point(b, {0.06F, 0.5F}), theme::kHudButton, "pause menu button");
  }
}

} // namespace
} // namespace velkrin::client
