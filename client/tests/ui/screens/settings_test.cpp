// The settings screen (options applied to the window and saved to "options.json"), the title screen's ways on,
// and the framework's rules for presses and Back.
#include "temp_dir.hpp"
#include "ui/hud/hud.hpp"
#include "ui/screens/screen_driver.hpp"
#include "ui/screens/settings.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace velkrin::client {
namespace {

using testing::ClientApp;
using testing::press_button;

// Down lowers the limit by 10 but never below 30: 35 gives 30, and so do 5 and 0. Up adds 10 but
// stops at 360: 355 gives 360, while 5 gives 15, since the lower bound is not applied on the way
// up. A value above 360 steps down normally (1000 to 990) and drops to 360 on the way up.
TEST(FrameLimitSteps, ClampAndSaturate) {
  struct Case {
    std::uint32_t from;
    std::uint32_t down;
    std::uint32_t up;
  };
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const Case cases[] = {
      {240, 230, 250},        {35, 30, 45},    {5, 30, 15},      {0, 30, 10},
      {355, 345, 360},        {360, 350, 360}, {1000, 990, 360}, {kMax - 5, kMax - 15, 360},
      {kMax, kMax - 10, 360}, // no wrap round to a tiny limit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_limit_down(c.from), c.down) << c.from;
    EXPECT_EQ(frame_limit_up(c.from), c.up) << c.from;
  }
  // From 240 down to 30 is 210, so 21 steps of 10. The loop ends only because the clamp lands
  // exactly on 30.
  std::uint32_t limit = 240;
  int presses = 0;
  while (limit != 30) {
    limit = frame_limit_down(limit);
    ++presses;
  }
  EXPECT_EQ(presses, 21);
}

// Runs the client with a fresh temporary folder as the working directory, so that the options file
// each test writes and Options::load() reads back belongs to that test alone.
class SettingsScreen : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = testing::temp_dir("settings");
    std::filesystem::create_directories(dir_);
    // Read before the switch below, since TearDown needs it to put the process back where it was.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // A window to apply the options to, as the window plugin would provide it.
    app_.world().insert_resource(engine::PrimaryWindow{.title = "test", .vsync = false});
    app_.res<Options>().frame_limit = 240;
    app_.update();
  }
  void TearDown() override {
    // The working directory belongs to the whole process. Leave the folder before deleting it, or
    // later tests would run from a directory that is gone.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  [[nodiscard]] bool options_file_exists() const { return std::filesystem::exists(dir_ / kOptionsFile); }
  // Reads the button's first child as its label. The button has to be on the current screen,
  // because the lookup result is used unchecked.
  std::string button_label(MenuAction action) {
    const auto button = testing::button_for(app_.world(), action);
    return app_.world().get<engine::ui::Text>(app_.world().children_of(*button)[0])->text;
  }
  std::string limit_text() {
    const auto text = testing::one_with<SettingsValuesText>(app_.world());
    return app_.world().get<engine::ui::Text>(*text)->text;
  }

  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
  // Built with the fixture, so before SetUp changes the directory.
  ClientApp app_;
};

// Opening the screen and leaving it again must not save: the options file appears only after a
// settings button was pressed.
TEST_F(SettingsScreen, FromTheTitleAndBackWithoutChangeTouchesNoFile) {
  press_button(app_, MenuAction::OpenSettings);
  ASSERT_EQ(app_.state(), AppState::Settings);
  // The state the screen was opened from is kept here, and Back leads there.
  EXPECT_EQ(app_.res<SettingsReturn>().state, AppState::Intro);
  EXPECT_EQ(button_label(MenuAction::ToggleFullscreen), "Fullscreen: Off");
  EXPECT_EQ(button_label(MenuAction::ToggleVsync), "VSync: Off");
  EXPECT_EQ(limit_text(), "Frame Limit: 240");
  press_button(app_, MenuAction::Back);
  EXPECT_EQ(app_.state(), AppState::Intro);
  EXPECT_FALSE(options_file_exists());
}

TEST_F(SettingsScreen, TogglesApplyToTheWindowAndAreSaved) {
  press_button(app_, MenuAction::OpenSettings);
  press_button(app_, MenuAction::ToggleFullscreen);
  EXPECT_EQ(button_label(MenuAction::ToggleFullscreen), "Fullscreen: On");
  EXPECT_EQ(app_.res<engine::PrimaryWindow>().mode, engine::WindowMode::BorderlessFullscreen);
  EXPECT_TRUE(Options::load().fullscreen);

  press_button(app_, MenuAction::ToggleVsync);
  EXPECT_EQ(button_label(MenuAction::ToggleVsync), "VSync: On");
  EXPECT_TRUE(app_.res<engine::PrimaryWindow>().vsync);
  // Loaded again after the second toggle: saving VSync must keep the fullscreen value saved before
  // it.
  const Options saved = Options::load();
  EXPECT_TRUE(saved.vsync);
  EXPECT_TRUE(saved.fullscreen);

  press_button(app_, MenuAction::ToggleFullscreen);
  EXPECT_EQ(app_.res<engine::PrimaryWindow>().mode, engine::WindowMode::Windowed);
  EXPECT_FALSE(Options::load().fullscreen);
  EXPECT_EQ(app_.res<Options>(), Options::load()) << "the file holds what the game uses";
}

TEST_F(SettingsScreen, FrameLimitStepsAreSavedAndHeldButtonsActOnce) {
  // Set before the screen opens. One step up would be 365, so the press below also shows the clamp
  // to 360.
  app_.res<Options>().frame_limit = 355;
  press_button(app_, MenuAction::OpenSettings);
  press_button(app_, MenuAction::FrameLimitUp);
  EXPECT_EQ(app_.res<Options>().frame_limit, 360U);
  EXPECT_EQ(limit_text(), "Frame Limit: 360");

  // At the top, "+" keeps 360 and still saves and re-applies the window settings.
  std::filesystem::remove(dir_ / kOptionsFile);
  // Options still has fullscreen off, so the mode can return to Windowed only if the press applies
  // the options again, even though the limit itself stays at 360.
  app_.res<engine::PrimaryWindow>().mode = engine::WindowMode::BorderlessFullscreen; // changed behind the screen
  press_button(app_, MenuAction::FrameLimitUp);
  EXPECT_EQ(Options::load().frame_limit, 360U);
  EXPECT_EQ(app_.res<engine::PrimaryWindow>().mode, engine::WindowMode::Windowed);

  // Holding "-" for several frames lowers once.
  const auto minus = testing::button_for(app_.world(), MenuAction::FrameLimitDown);
  // Set directly rather than with press_button, so the button stays Pressed through three updates.
  // Acting on every frame would give 330 instead of 350.
  testing::set_interaction(app_.world(), *minus, engine::ui::Interaction::Pressed);
  app_.update(3);
  testing::set_interaction(app_.world(), *minus, engine::ui::Interaction::None);
  app_.update();
  EXPECT_EQ(app_.res<Options>().frame_limit, 350U);
  EXPECT_EQ(Options::load().frame_limit, 350U);
}

TEST_F(SettingsScreen, ActionsOfOtherScreensDoNothingHere) {
  press_button(app_, MenuAction::OpenSettings);
  // A settings action pressed on the title screen, and a title action here.
  app_.enter(AppState::Intro);
  // Carries a settings action while the state is Intro. The press must leave both Options and the
  // disk untouched, so having the action component is not enough: the state counts too.
  const engine::Entity stray = app_.world().spawn(engine::ui::Interaction::None, MenuAction::ToggleFullscreen);
  testing::click(app_, stray);
  EXPECT_FALSE(app_.res<Options>().fullscreen);
  EXPECT_FALSE(options_file_exists());
  app_.world().despawn(stray);
}

TEST_F(SettingsScreen, QuitGameEndsWithExitCodeZero) {
  EXPECT_FALSE(app_.app().exit_code().has_value());
  press_button(app_, MenuAction::QuitGame);
  // The optional equals 0 only when it holds a value, so this also proves that an exit was
  // requested.
  EXPECT_EQ(app_.app().exit_code(), 0);
}

// The second argument matters for Settings: a default SettingsReturn leads to Intro, one holding
// Game leads back to the game. Intro has nowhere to go back to and gives nullopt.
TEST(BackTargets, FollowTheMenuMap) {
  const SettingsReturn to_game{AppState::Game};
  EXPECT_EQ(back_target(AppState::JoinServer, {}), AppState::Intro);
  EXPECT_EQ(back_target(AppState::Login, {}), AppState::JoinServer);
  EXPECT_EQ(back_target(AppState::Characters, {}), AppState::Login);
  EXPECT_EQ(back_target(AppState::CreateCharacter, {}), AppState::Characters);
  EXPECT_EQ(back_target(AppState::Accounts, {}), AppState::Characters);
  EXPECT_EQ(back_target(AppState::Info, {}), AppState::Intro);
  EXPECT_EQ(back_target(AppState::Settings, {}), AppState::Intro);
  EXPECT_EQ(back_target(AppState::Settings, to_game), AppState::Game);
  EXPECT_EQ(back_target(AppState::Intro, {}), std::nullopt);
}

TEST_F(SettingsScreen, StatesWithoutAScreenYetCanBeEnteredAndLeft) {
  press_button(app_, MenuAction::OpenInfo);
  EXPECT_EQ(app_.state(), AppState::Info);
  // Raised before the character list is entered and checked after it is left.
  app_.res<HudFlags>().pw_change = true;
  app_.enter(AppState::Characters);
  app_.enter(AppState::Intro);
  EXPECT_FALSE(app_.res<HudFlags>().pw_change) << "leaving the character list closes its password dialog";
  // One root remains after several state changes: the trees of the screens left behind are gone.
  EXPECT_EQ(testing::all_with<MenuRoot>(app_.world()).size(), 1U);
}

} // namespace
} // namespace velkrin::client
