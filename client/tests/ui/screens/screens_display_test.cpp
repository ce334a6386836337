// One drawn frame of each menu screen through the real window and renderer (under Xvfb), checked by pixel probes:
// the palette's colours are where the layout put the screen, its buttons and its frames.
#include "client_app.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"
#include "engine/window/window_plugin.hpp"
#include "theme.hpp"
#include "ui/screens/join.hpp"
#include "ui/screens/login.hpp"
#include "ui/screens/screens.hpp"
#include "ui/screens/settings.hpp"
#include "ui/widgets.hpp"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velkrin::client {
namespace {

namespace ui = engine::ui;
using engine::Entity;

class DrawnScreens : public ::testing::Test {
protected:
  void SetUp() override {
    const Options options; // defaults: windowed, no vsync, 240 frames a second
    engine::WindowDesc window = primary_window(options, "test");
    window.width = 1024;
    window.height = 768;
    window.resizable = false;
    add_engine(app_, EngineSetup{window, "assets", nullptr});
    add_client(app_, options, env_);
    ASSERT_TRUE(engine_started(app_)) << "no window or renderer";
  }

  engine::World& w() { return app_.world(); }

  // Enters the state and draws; returns the window's pixels.
  engine::Image draw(AppState state) {
    w().resource_mut<engine::NextState<AppState>>().set(state);
    app_.update();
    app_.update(); // the first frame after entering lays out and draws the same tree; the second proves it stays
    const glm::uvec2 size = w().resource<engine::PrimaryWindow>().physical_size;
    engine::Image shot = w().resource_mut<engine::RenderContext>().renderer->capture_window(size);
    // For a look at a frame: VELKRIN_SCREENS_TEST_SHOT=<folder>.
    if (const char* dir = std::getenv("VELKRIN_SCREENS_TEST_SHOT"); dir != nullptr) {
      engine::write_png(shot, std::string(dir) + "/" + std::string(debug_name(state)) + ".png", nullptr);
    }
    return shot;
  }

  template <class T> std::optional<Entity> one_with() {
    std::optional<Entity> found;
    for (auto [e, c] : w().query<Entity, const T&>()) {
      if (found) {
        return std::nullopt;
      }
      found = e;
    }
    return found;
  }
  std::optional<Entity> button(MenuAction action) {
    for (auto [e, a] : w().query<Entity, const MenuAction&>()) {
      if (a == action) {
        return e;
      }
    }
    return std::nullopt;
  }
  const ui::Node& node(std::optional<Entity> e) {
    EXPECT_TRUE(e.has_value());
    const ui::Node* n = e ? w().get<ui::Node>(*e) : nullptr;
    static const ui::Node kNone{};
    return n != nullptr ? *n : kNone;
  }

  static void expect_colour(const engine::Image& shot, glm::vec2 at, engine::Color want, const std::string& what) {
    ASSERT_GT(shot.width, 0U);
    const auto x = static_cast<std::size_t>(at.x);
    const auto y = static_cast<std::size_t>(at.y);
    ASSERT_LT(x, shot.width) << what;
    ASSERT_LT(y, shot.height) << what;
    const std::size_t i = (y * shot.width + x) * 4;
    const engine::Color srgb = want.to_srgb();
    const auto channel = [&](std::size_t k) { return static_cast<float>(shot.pixels[i + k]) / 255.0F; };
    EXPECT_NEAR(channel(0), srgb.r, 0.02F) << what << " at " << x << ", " << y;
    EXPECT_NEAR(channel(1), srgb.g, 0.02F) << what << " at " << x << ", " << y;
    EXPECT_NEAR(channel(2), srgb.b, 0.02F) << what << " at " << x << ", " << y;
  }
  // A point inside the node, `inset` pixels from its left edge, halfway down: clear of corners and centred labels.
  static glm::vec2 left_inside(const ui::Node& n, float inset) {
    return {n.global.x + inset, n.global.y + n.size.y / 2.0F};
  }
  void expect_screen_background(const engine::Image& shot) {
    expect_colour(shot, {4, 4}, theme::kScreenBackground, "screen background");
  }

  MapEnv env_;
  engine::App app_;
};

TEST_F(DrawnScreens, TitleScreen) {
  const engine::Image shot = draw(AppState::Intro);
  expect_screen_background(shot);
  const ui::Node& join = node(button(MenuAction::OpenJoinServer));
  EXPECT_EQ(join.size, glm::vec2(240, 64));
  expect_colour(shot, left_inside(join, 8), theme::kButton, "Join Server button");
  const ui::Node& quit = node(button(MenuAction::QuitGame));
  expect_colour(shot, left_inside(quit, 8), theme::kButton, "Quit Game button");
  EXPECT_NEAR(join.global.x + join.size.x / 2, 512.0F, 0.5F) << "the column is centred";
  expect_colour(shot, {join.global.x - 6, join.global.y + 32}, theme::kScreenBackground, "beside the button");
}

TEST_F(DrawnScreens, JoinScreen) {
  const engine::Image shot = draw(AppState::JoinServer);
  expect_screen_background(shot);
  expect_colour(shot, left_inside(node(button(MenuAction::Connect)), 8), theme::kButton, "Connect button");
  const ui::Node& field = node(one_with<IpField>());
  EXPECT_EQ(field.size, glm::vec2(300, 40));
  // Right of the placeholder text: the field's frame background.
  expect_colour(shot, {field.global.x + field.size.x - 8, field.global.y + 20}, theme::kFrameBackground,
                "address field frame");
}

TEST_F(DrawnScreens, LoginScreen) {
  const engine::Image shot = draw(AppState::Login);
  expect_screen_background(shot);
  expect_colour(shot, left_inside(node(button(MenuAction::LoginSubmit)), 8), theme::kButton, "Login button");
  // The remember row: a menu button spawned transparent, coloured from its first frame; its box has the frame
  // border and background.
  const ui::Node& row = node(button(MenuAction::ToggleRememberName));
  expect_colour(shot, {row.global.x + 2, row.global.y + row.size.y / 2}, theme::kButton, "remember row");
  const ui::Node& dot = node(one_with<RememberDot>());
  const glm::vec2 box{row.global.x + 4, row.global.y + row.size.y / 2 - 10}; // padding 4, box 20 x 20
  expect_colour(shot, {box.x + 1, box.y + 10}, theme::kFrameBorder, "remember box border");
  expect_colour(shot, {box.x + 10, box.y + 10}, theme::kFrameBackground, "remember box inside (dot hidden)");
  EXPECT_FALSE(dot.displayed) << "the dot is hidden while the option is off";
  const ui::Node& password = node(one_with<PasswordField>());
  expect_colour(shot, {password.global.x + password.size.x - 8, password.global.y + 20}, theme::kFrameBackground,
                "password field frame");
}

// Pixels in a band that differ from the screen background: text that ran out of its field.
int ink_in(const engine::Image& shot, glm::vec2 from, glm::vec2 to) {
  const engine::Color bg = theme::kScreenBackground.to_srgb();
  int n = 0;
  const auto rows = static_cast<int>(std::ceil(to.y - from.y));
  const auto columns = static_cast<int>(std::ceil(to.x - from.x));
  for (int row = 0; row < rows; ++row) {
    const float y = from.y + static_cast<float>(row);
    for (int column = 0; column < columns; ++column) {
      const float x = from.x + static_cast<float>(column);
      const std::size_t i = (static_cast<std::size_t>(y) * shot.width + static_cast<std::size_t>(x)) * 4;
      const float r = static_cast<float>(shot.pixels[i]) / 255.0F;
      const float g = static_cast<float>(shot.pixels[i + 1]) / 255.0F;
      n += std::abs(r - bg.r) > 0.05F || std::abs(g - bg.g) > 0.05F ? 1 : 0;
    }
  }
  return n;
}

TEST_F(DrawnScreens, LongValuesStayInsideTheirFieldsShowingTheirEnd) {
  // A saved name longer than the field takes, of wide letters, edited by hand in the options file.
  auto& options = w().resource_mut<Options>();
  options.remember_name = true;
  options.saved_name = std::string(44, 'W');
  engine::Image shot = draw(AppState::Login);
  const std::optional<Entity> account = one_with<AccountField>();
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(w().get<TextField>(*account)->text, std::string(32, 'W')) << "pre-filled within the field's limit";
  EXPECT_EQ(w().resource<Options>().saved_name, std::string(44, 'W')) << "the options keep what they hold";

  const ui::Node field = node(account);
  const float mid = field.global.y + field.size.y / 2.0F;
  const float left = field.global.x;
  const float right = field.global.x + field.size.x;
  EXPECT_EQ(ink_in(shot, {right + 1.0F, mid - 8.0F}, {right + 40.0F, mid + 8.0F}), 0) << "right of the field";
  EXPECT_EQ(ink_in(shot, {left - 40.0F, mid - 8.0F}, {left - 1.0F, mid + 8.0F}), 0) << "left of the field";
  std::optional<Entity> label;
  for (const Entity child : w().children_of(*account)) {
    label = w().has<TextFieldLabel>(child) ? std::optional(child) : label;
  }
  const ui::Node text = node(label);
  const float content_right = right - 2.0F - 10.0F; // border and padding
  EXPECT_GT(text.size.x, field.size.x) << "the value is wider than its field";
  EXPECT_NEAR(text.global.x + text.size.x, content_right, 0.5F) << "the end of the value is in view";
  EXPECT_GE(text.clip.min.x, left + 2.0F - 0.01F) << "cut off at the field's padding box";
  EXPECT_LE(text.clip.max.x, right - 2.0F + 0.01F);

  // Focused, the cursor joins the end and still shows; a short value starts at the field's left.
  w().resource_mut<TextFocus>().entity = *account;
  app_.update();
  app_.update();
  EXPECT_EQ(w().get<ui::Text>(*label)->text, std::string(32, 'W') + "_");
  EXPECT_NEAR(node(label).global.x + node(label).size.x, content_right, 0.5F) << "the cursor is in view";
  w().get_mut<TextField>(*account)->text = "Al";
  app_.update();
  app_.update();
  EXPECT_NEAR(node(label).global.x, left + 2.0F + 10.0F, 0.5F) << "a short value starts at the left";
}

TEST_F(DrawnScreens, SettingsScreen) {
  const engine::Image shot = draw(AppState::Settings);
  expect_screen_background(shot);
  expect_colour(shot, left_inside(node(button(MenuAction::ToggleVsync)), 8), theme::kButton, "VSync button");
  const ui::Node& minus = node(button(MenuAction::FrameLimitDown));
  EXPECT_EQ(minus.size, glm::vec2(48, 48));
  expect_colour(shot, minus.global + glm::vec2(1, 1), theme::kButton, "square corner of the - button");
}

} // namespace
} // namespace velkrin::client
