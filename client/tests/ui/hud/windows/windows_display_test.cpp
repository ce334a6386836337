// One drawn frame of the inventory and player windows over the game scene through the real window and renderer
// (under Xvfb), checked by pixel probes: frames, title bars, slot faces, an item icon and the paperdoll's picture,
// which opens on the figure's lit front.
#include "drawn_client.hpp"
#include "theme.hpp"
#include "ui/hud/doll.hpp"
#include "ui/hud/slots/slots.hpp"
#include "ui/hud/windows/windows.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace velkrin::client {
namespace {

using engine::Entity;
using testing::expect_colour;
using testing::pixel;

class DrawnWindows : public testing::DrawnClient {
protected:
  void SetUp() override { ASSERT_TRUE(open({1024, 768})) << "no window or renderer"; }

  // Enters the game with the player's data and both windows open, waits for the icons and draws.
  engine::Image draw() {
    CharacterSnapshot me = sign_in_as_ann();
    show_in_snapshot(me);
    auto& player = w().resource_mut<PlayerData>();
    player.inventory = Inventory{{ItemStack{"Log_01", 4, 50, "Material"}, std::nullopt, std::nullopt}, 5};
    player.equipment = {{"MainHand", "Axe_01"}, {"Head", "Leather_Head_04"}};
    player.stats.max_health = 100;
    player.coins = 12'345;
    player.dirty = true;
    w().resource_mut<engine::NextState<AppState>>().set(AppState::Game);
    app_.update();
    auto& flags = w().resource_mut<HudFlags>();
    flags.inventory = true;
    flags.player = true;
    update_loaded(8);
    // For a look at the frame: VELKRIN_WINDOWS_TEST_SHOT=<folder>.
    return testing::capture_window(w(), "VELKRIN_WINDOWS_TEST_SHOT", "windows");
  }
};

TEST_F(DrawnWindows, InventoryAndPlayerWindows) {
  const engine::Image shot = draw();
  ASSERT_GT(shot.width, 0U);

  const auto inventory = find<GameWindow>([](const GameWindow& g) { return g.kind == WindowKind::Inventory; });
  const auto [frame_at, frame_size] = box(inventory);
  EXPECT_NEAR(frame_at.x, 60.0F * kHudScale, 0.5F);
  EXPECT_NEAR(frame_size.x, 260.0F * kHudScale, 0.5F);
  expect_colour(shot, {frame_at.x + 1.0F, frame_at.y + frame_size.y / 2}, theme::kHudBorder, "frame border");
  // The title bar, left of its title text.
  expect_colour(shot, {frame_at.x + 5.0F, frame_at.y + 6.0F}, theme::kHudButton, "title bar");

  // An empty slot's face and a filled one showing the log's icon.
  const auto [empty_at, empty_size] = box(find<InvSlot>([](const InvSlot& s) { return s.index == 2; }));
  expect_colour(shot, empty_at + empty_size * 0.5F, theme::kHudSlot, "empty slot face");
  expect_colour(shot, {empty_at.x + 0.5F, empty_at.y + empty_size.y / 2}, theme::kHudBorder, "slot border");
  const auto [log_at, log_size] = box(find<InvSlot>([](const InvSlot& s) { return s.index == 0; }));
  const glm::vec3 icon = pixel(shot, log_at + log_size * glm::vec2(0.4F, 0.4F));
  const engine::Color face = theme::kHudSlot.to_srgb();
  EXPECT_GT(std::abs(icon.r - face.r) + std::abs(icon.g - face.g) + std::abs(icon.b - face.b), 0.15F)
      << "the log's icon covers the face";

  // The paperdoll's picture: the stage's clear colour around the character, the character in the middle.
  const auto [doll_at, doll_size] = box(find<PaperdollImage>([](const PaperdollImage&) { return true; }));
  EXPECT_NEAR(doll_size.x, 150.0F * kHudScale, 0.5F);
  expect_colour(shot, doll_at + glm::vec2(6.0F, 6.0F), theme::kFrameBackground, "paperdoll background");
  const glm::vec3 middle = pixel(shot, doll_at + doll_size * glm::vec2(0.5F, 0.45F));
  const engine::Color clear = theme::kFrameBackground.to_srgb();
  EXPECT_GT(std::abs(middle.r - clear.r) + std::abs(middle.g - clear.g) + std::abs(middle.b - clear.b), 0.1F)
      << "the character stands in the picture";
  // The stage light is in front of the figure: the view opens on its lit front, not its shaded back.
  EXPECT_GT(middle.r, 0.5F) << "the warrior's red outfit, lit";
  EXPECT_GT(middle.r, middle.g + 0.3F) << "the warrior's red outfit, lit";

  // An empty equipment tile.
  const auto [neck_at, neck_size] =
      box(find<EquipSlotButton>([](const EquipSlotButton& t) { return t.slot == EquipSlot::Neck; }));
  expect_colour(shot, neck_at + glm::vec2(4.0F, 4.0F), theme::kHudSlot, "empty equipment tile");
  (void)neck_size;
}

} // namespace
} // namespace velkrin::client
