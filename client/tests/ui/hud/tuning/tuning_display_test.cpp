// One drawn frame of the tuning and admin windows over the game scene through the real window and renderer (under
// Xvfb), checked by pixel probes: frames, selected and plain tabs, step buttons, the teal readout and the copy glyph.
#include "drawn_client.hpp"
#include "theme.hpp"
#include "ui/hud/tuning/admin.hpp"
#include "ui/hud/tuning/tuning.hpp"
#include "ui/hud/windows/windows.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using engine::Entity;
using testing::Box;
using testing::expect_colour;
using testing::for_each_point;
using testing::pixel;

class DrawnTuning : public testing::DrawnClient {
protected:
  void SetUp() override { ASSERT_TRUE(open({1024, 768})) << "no window or renderer"; }

  // Enters the game as an administrator with a sword, a shield and a leather chest, both windows open side by side.
  engine::Image draw() {
    CharacterSnapshot me = sign_in_as_ann();
    w().resource_mut<Session>().is_admin = true;
    me.equipment = {{"MainHand", "Sword_04"}, {"OffHand", "Shield_04"}, {"Chest", "Leather_Chest_04"}};
    show_in_snapshot(me);
    w().resource_mut<PlayerData>().equipment = me.equipment;
    auto& positions = w().resource_mut<WindowPositions>();
    positions.by_kind[WindowKind::Admin] = {20.0F, 60.0F};
    positions.by_kind[WindowKind::Tune] = {400.0F, 60.0F};
    w().resource_mut<engine::NextState<AppState>>().set(AppState::Game);
    app_.update();
    auto& flags = w().resource_mut<HudFlags>();
    flags.admin = true;
    flags.tune = true;
    update_loaded(6);
    // For a look at the frame: VELKRIN_TUNING_TEST_SHOT=<folder>.
    return testing::capture_window(w(), "VELKRIN_TUNING_TEST_SHOT", "tuning");
  }

  // The left padding of a button, halfway down: its background.
  static glm::vec2 left_pad(const Box& b) { return {b.at.x + 4.0F, b.at.y + b.size.y / 2}; }
};

TEST_F(DrawnTuning, TuningAndAdminWindows) {
  const engine::Image shot = draw();
  ASSERT_GT(shot.width, 0U);

  const auto tune = find<GameWindow>([](const GameWindow& g) { return g.kind == WindowKind::Tune; });
  const auto [frame_at, frame_size] = box(tune);
  EXPECT_NEAR(frame_at.x, 400.0F * kHudScale, 0.5F);
  EXPECT_NEAR(frame_size.x, 300.0F * kHudScale, 0.5F);
  expect_colour(shot, {frame_at.x + 1.0F, frame_at.y + frame_size.y / 2}, theme::kHudBorder, "tune frame border");
  expect_colour(shot, {frame_at.x + 5.0F, frame_at.y + 6.0F}, theme::kHudButton, "tune title bar");

  // The selected Main Hand tab and the plain Chest tab.
  expect_colour(shot,
                left_pad(box(find<TuneTabButton>([](const TuneTabButton& b) { return b.tab == TuneTab::held(0); }))),
                theme::kHudSelected, "selected tab");
  expect_colour(shot, left_pad(box(find<TuneTabButton>([](const TuneTabButton& b) {
                  return b.tab == TuneTab::armor(EquipSlot::Chest);
                }))),
                theme::kHudButton, "plain tab");
  // A step button of the Move X row and the Reset button.
  expect_colour(shot, left_pad(box(find<HeldNudge>([](const HeldNudge& n) { return n.field == 0 && n.delta < 0; }))),
                theme::kHudButton, "step button");
  expect_colour(shot, left_pad(box(find<HeldReset>([](const HeldReset&) { return true; }))), theme::kHudButton,
                "reset button");

  // The readout is drawn in the teal highlight: somewhere in its box green clearly exceeds red.
  const auto [readout_at, readout_size] = box(find<HeldReadout>([](const HeldReadout&) { return true; }));
  float teal = 0.0F;
  for_each_point(readout_at, readout_size, 1.0F, [&](glm::vec2 at) {
    const glm::vec3 p = pixel(shot, at);
    teal = std::max(teal, p.g - p.r);
  });
  EXPECT_GT(teal, 0.3F) << "teal readout text";

  // The copy glyph: the outline of its back square is light, its inside shows the button.
  const auto copy = find<HeldCopy>([](const HeldCopy&) { return true; });
  ASSERT_TRUE(copy);
  const auto [copy_at, copy_size] = box(copy);
  expect_colour(shot, left_pad({copy_at, copy_size}), theme::kHudButton, "copy button");
  const Entity glyph = w().get<engine::Children>(*copy)->get().front();
  const Entity back = w().get<engine::Children>(glyph)->get().front();
  const auto [square_at, square_size] = box(back);
  const glm::vec3 edge = pixel(shot, {square_at.x + 0.5F, square_at.y + square_size.y / 2});
  EXPECT_GT(edge.r, 0.6F) << "glyph outline";
  expect_colour(shot, {square_at.x + 3.0F, square_at.y + 3.0F}, theme::kHudButton, "inside the glyph");

  // The admin window beside it, on its Weapon tab.
  const auto admin = find<GameWindow>([](const GameWindow& g) { return g.kind == WindowKind::Admin; });
  const auto [admin_at, admin_size] = box(admin);
  EXPECT_NEAR(admin_at.x, 20.0F * kHudScale, 0.5F);
  EXPECT_NEAR(admin_size.x, 320.0F * kHudScale, 0.5F);
  expect_colour(shot, left_pad(box(find<AdminTabButton>([](const AdminTabButton& b) { return b.tab == 0; }))),
                theme::kHudSelected, "admin Weapon tab");
  expect_colour(shot, left_pad(box(find<AdminTabButton>([](const AdminTabButton& b) { return b.tab == 3; }))),
                theme::kHudButton, "admin Cheat tab");
  expect_colour(shot, left_pad(box(find<GripNudge>([](const GripNudge& n) { return n.field == 6 && n.delta > 0; }))),
                theme::kHudButton, "admin step button");
}

} // namespace
} // namespace velkrin::client
