// The developer plugin in a headless client app: switches read at build, the timed exit and screenshot, the
// in-game switches and the armour-fit override.
#include "client_fixture.hpp"
#include "dev/dev.hpp"
#include "engine/render/render_plugin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>

namespace velkrin::client {
namespace {

using testing::ClientApp;

// Runs one client per row and compares the three stored numbers with the row's expected values.
TEST(DevPlugin, NumbersReadAtBuild) {
  struct Case {
    MapEnv env;
    float quit;
    float shot;
    float zoom;
  };
  // Zoom is held within 0.2 to 1.8, so 0.05 becomes 0.2 and 3 becomes 1.8. Text that is not wholly
  // a finite float leaves the default of 0, 0 or 1: that covers words, the leading space in " 5",
  // "nan", "inf", and 1e39, which exceeds the largest float of about 3.4e38.
  const Case cases[] = {
      {{}, 0.0F, 0.0F, 1.0F},
      {{{"VELKRIN_QUIT_AFTER", "5"}, {"VELKRIN_SCREENSHOT", "2.5"}, {"VELKRIN_ZOOM", "0.5"}}, 5.0F, 2.5F, 0.5F},
      {{{"VELKRIN_ZOOM", "0.05"}}, 0.0F, 0.0F, 0.2F},
      {{{"VELKRIN_ZOOM", "3"}}, 0.0F, 0.0F, 1.8F},
      {{{"VELKRIN_ZOOM", "far"}, {"VELKRIN_QUIT_AFTER", " 5"}, {"VELKRIN_SCREENSHOT", "x"}}, 0.0F, 0.0F, 1.0F},
      {{{"VELKRIN_ZOOM", "nan"}, {"VELKRIN_QUIT_AFTER", "inf"}, {"VELKRIN_SCREENSHOT", "1e39"}}, 0.0F, 0.0F, 1.0F},
  };
  // The switches are read while the client is built, so a changed environment needs a new client.
  for (const auto& c : cases) {
    ClientApp app(c.env);
    EXPECT_EQ(app.res<QuitAfter>().seconds, c.quit);
    EXPECT_EQ(app.res<ShotAfter>().seconds, c.shot);
    EXPECT_EQ(app.res<CameraZoom>().value, c.zoom);
  }
}

// With one-second steps the fifth frame reaches the 5 seconds. The block runs in a child process,
// where exit code 3 would show that the timed exit never came; the two texts on standard error pin
// it to the fifth frame and not an earlier one.
TEST(DevPlugin, QuitAfterEndsTheProcessWithCodeZero) {
  EXPECT_EXIT(
      {
        ClientApp app(MapEnv{{"VELKRIN_QUIT_AFTER", "5"}});
        app.res<engine::TimeUpdateStrategy>().manual_step = std::chrono::seconds(1);
        app.update(4);
        std::cerr << "four frames" << std::endl;
        app.update(1);
        std::cerr << "still running" << std::endl;
        std::exit(3);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::HasSubstr("four frames"), ::testing::Not(::testing::HasSubstr("still running"))));
}

// A screenshot that is asked for but not yet on disk holds the timed exit back until the renderer reports it.
TEST(DevPlugin, QuitAfterWaitsForTheScreenshotFile) {
  // The one-hour `shot_wait` rules out the give-up path, so only the change of `in_flight` from 1
  // to 0 can release the exit. Three frames pass although the exit is due after one second, and
  // the next frame ends the process.
  EXPECT_EXIT(
      {
        ClientApp app(MapEnv{{"VELKRIN_QUIT_AFTER", "1"}, {"VELKRIN_SCREENSHOT", "1"}});
        app.res<engine::TimeUpdateStrategy>().manual_step = std::chrono::seconds(1);
        app.res<QuitAfter>().shot_wait = std::chrono::hours(1);
        // No renderer here: the capture stands in flight until the test lets it finish.
        app.res<engine::ScreenshotRequests>().in_flight = 1;
        app.update(3);
        std::cerr << "held while writing" << std::endl;
        app.res<engine::ScreenshotRequests>().in_flight = 0;
        app.update(1);
        std::cerr << "still running" << std::endl;
        std::exit(3);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::HasSubstr("held while writing"),
                       ::testing::Not(::testing::HasSubstr("still running"))));
}

// With a wait of 0 ms the first frame finds the exit due and begins to wait, and the second finds
// the wait used up. The process still ends with code 0, and the message tells the reason.
TEST(DevPlugin, QuitAfterGivesUpOnAScreenshotThatNeverFinishes) {
  EXPECT_EXIT(
      {
        ClientApp app(MapEnv{{"VELKRIN_QUIT_AFTER", "1"}});
        app.res<engine::TimeUpdateStrategy>().manual_step = std::chrono::seconds(1);
        app.res<QuitAfter>().shot_wait = std::chrono::milliseconds(0);
        app.res<engine::ScreenshotRequests>().in_flight = 1;
        app.update(1); // due: waits
        std::cerr << "held" << std::endl;
        app.update(1);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::HasSubstr("held"),
                       ::testing::HasSubstr("[dev] timed exit: the screenshot was not written within 0 ms")));
}

// The client is built with no switch set, so the diagnostics must not depend on one.
TEST(DevPlugin, AddsTheRenderDiagnostics) {
  ClientApp app;
  EXPECT_TRUE(app.world().has_resource<engine::RenderDiagnostics>());
  EXPECT_TRUE(app.app().is_plugin_added<engine::RenderDiagnosticsPlugin>());
}

// Each value is given 300 seconds of game time. A timed exit would end the test program itself, so
// reaching the end of the loop is the check.
TEST(DevPlugin, QuitAfterZeroOrLessNeverQuits) {
  for (const char* value : {"0", "-1"}) {
    ClientApp app(MapEnv{{"VELKRIN_QUIT_AFTER", value}});
    app.res<engine::TimeUpdateStrategy>().manual_step = std::chrono::seconds(100);
    app.update(3);
  }
}

// The counter carries the elapsed time and the fact that the shot was taken from call to call. At
// a limit of 2 the first second is too early, the second reaches the limit exactly and counts, and
// later time has no effect. A limit of zero or less switches the screenshot off.
TEST(DevPlugin, OneScreenshotOnce) {
  ShotCounter counter;
  const ShotAfter shot{2.0F};
  EXPECT_FALSE(screenshot_due(shot, 1.0F, counter));
  EXPECT_TRUE(screenshot_due(shot, 1.0F, counter));
  EXPECT_FALSE(screenshot_due(shot, 5.0F, counter));
  ShotCounter off;
  EXPECT_FALSE(screenshot_due(ShotAfter{0.0F}, 100.0F, off));
  EXPECT_FALSE(screenshot_due(ShotAfter{-1.0F}, 100.0F, off));
}

// Requests are gathered over four one-second frames, two of them past the due time, so a repeated
// request would show up as a second entry.
TEST(DevPlugin, ScreenshotIsAskedOfTheRendererOnce) {
  ClientApp app(MapEnv{{"VELKRIN_SCREENSHOT", "2"}});
  app.res<engine::TimeUpdateStrategy>().manual_step = std::chrono::seconds(1);
  std::vector<std::string> asked;
  for (int i = 0; i < 4; ++i) {
    app.update();
    // The renderer's frame extraction takes the request in the frame it is made.
    for (const auto& path : app.world().resource<engine::RenderFrame>().frame.screenshots) {
      asked.push_back(path);
    }
  }
  EXPECT_EQ(asked, std::vector<std::string>{"shot.png"});
}

// Builds a client with the given switches and takes it into the game. `enter` runs the frame that
// changes the state, so the switches have had their first frame in the game when the test gets the
// client.
class InGameSwitches : public ::testing::Test {
protected:
  static std::unique_ptr<ClientApp> in_game(MapEnv env) {
    auto app = std::make_unique<ClientApp>(std::move(env));
    app->enter(AppState::Game);
    // A failed ASSERT_EQ in `enter` leaves only that function, so the client is returned even when
    // the state was not reached.
    return app;
  }
};

TEST_F(InGameSwitches, TuneOpensTheTuningWindowOnTheSlotsArmourTab) {
  auto app = in_game({{"VELKRIN_TUNE", "chest"}});
  EXPECT_TRUE(app->res<HudFlags>().tune);
  EXPECT_EQ(app->res<TuneState>().selected, TuneTab::armor(EquipSlot::Chest));
  // Applied once: closing the window sticks.
  app->res<HudFlags>().tune = false;
  // Two frames, because a switch applied each frame would open the window again.
  app->update(2);
  EXPECT_FALSE(app->res<HudFlags>().tune);

  // A slot without an armour tab still opens the window but leaves the tab unselected.
  auto other = in_game({{"VELKRIN_TUNE", "mainhand"}});
  EXPECT_TRUE(other->res<HudFlags>().tune);
  EXPECT_FALSE(other->res<TuneState>().selected.has_value());
}

// Names are separated by commas and the space after a comma is ignored, but case counts: "Admin"
// opens nothing. Comparing with a default HudFlags shows that no other window opened either.
TEST_F(InGameSwitches, OpenNamesWindowsExactly) {
  auto app = in_game({{"VELKRIN_OPEN", "inventory, player"}});
  EXPECT_TRUE(app->res<HudFlags>().inventory);
  EXPECT_TRUE(app->res<HudFlags>().player);
  EXPECT_FALSE(app->res<HudFlags>().admin);
  auto capital = in_game({{"VELKRIN_OPEN", "Admin"}});
  EXPECT_EQ(capital->res<HudFlags>(), HudFlags{});
  auto admin = in_game({{"VELKRIN_OPEN", "admin"}});
  EXPECT_TRUE(admin->res<HudFlags>().admin);
}

// The value "0" also turns the view on, so it is the presence of the variable that counts. Without
// VELKRIN_OPEN the view is forced each frame: both flags are cleared by hand and one update sets
// them again.
TEST_F(InGameSwitches, CharViewAloneIsReenteredEveryFrame) {
  auto app = in_game({{"VELKRIN_CHARVIEW", "0"}, {"VELKRIN_TPOSE", ""}, {"VELKRIN_CHARVIEW_DIST", "4"}});
  auto& view = app->res<CharView>();
  EXPECT_TRUE(view.active);
  EXPECT_TRUE(view.tpose);
  EXPECT_EQ(view.dist, 4.0F);
  view.active = false;
  view.tpose = false;
  app->update();
  EXPECT_TRUE(app->res<CharView>().active);
  EXPECT_TRUE(app->res<CharView>().tpose);
}

// The counterpart of the test above: together with VELKRIN_OPEN the view is entered a single time,
// so it stays off once it is left.
TEST_F(InGameSwitches, CharViewWithOpenIsEnteredOnce) {
  auto app = in_game({{"VELKRIN_CHARVIEW", ""}, {"VELKRIN_OPEN", "inventory"}});
  EXPECT_TRUE(app->res<CharView>().active);
  app->res<CharView>().active = false;
  app->update(2);
  EXPECT_FALSE(app->res<CharView>().active);
}

// Frames in another state must not use up the switches that apply once; otherwise entering the
// game later would find them already spent.
TEST_F(InGameSwitches, NothingOutsideTheGame) {
  ClientApp app(MapEnv{{"VELKRIN_TUNE", "chest"}, {"VELKRIN_OPEN", "inventory"}, {"VELKRIN_CHARVIEW", ""}});
  app.enter(AppState::Characters);
  app.update();
  EXPECT_EQ(app.res<HudFlags>(), HudFlags{});
  EXPECT_FALSE(app.res<CharView>().active);
  // The first frame in the game still applies them.
  app.enter(AppState::Game);
  EXPECT_TRUE(app.res<HudFlags>().tune);
  EXPECT_TRUE(app.res<CharView>().active);
}

// Holds one entry per frame: whether ArmorTweaks was marked changed when the probe system ran.
struct TweakProbe {
  std::vector<bool> changed;
};

TEST(ArmorTweakEnv, EntriesAreInsertedAndUnchangedOnesLeftAlone) {
  // Entries are split at semicolons, and empty ones or ones without a colon are dropped. Space
  // before a stem goes but space before the colon stays, hence the key "boots ". Its second entry
  // has no readable numbers and replaces the nine values with the defaults, offset 0 and scale 1.
  ClientApp app(MapEnv{{"VELKRIN_ARMOR_TWEAK", "helm:0.02; boots :1,2,3,4,5,6,7,8,9;boots :x,y;;nocolon"}});
  app.world().insert_resource(TweakProbe{});
  // The probe must run after `armor_tweak_env` to see that system's write in the same frame; in
  // the other order the mark could show up one frame late.
  app.app().add_systems(engine::Update, engine::system([](engine::Res<ArmorTweaks> t, engine::ResMut<TweakProbe> p) {
                                          p->changed.push_back(t.is_changed());
                                        }).after(engine::sys<armor_tweak_env>));
  app.update();
  const auto& by_stem = app.world().resource<ArmorTweaks>().by_stem; // read without marking it changed
  ASSERT_EQ(by_stem.size(), 2U);
  EXPECT_EQ(by_stem.at("helm"), (ArmorTweak{0.02F, 1.0F, {}, {}}));
  EXPECT_EQ(by_stem.at("boots "), (ArmorTweak{0.0F, 1.0F, {}, {}})); // the later entry wins
  app.update(2);
  // Only the first frame marks the resource. Later frames find the stored values equal and do not
  // write, so systems that react to changes are not woken each frame.
  EXPECT_EQ(app.res<TweakProbe>().changed, (std::vector<bool>{true, false, false}));

  // Another writer's change is undone in the next frame; other stems stay.
  app.res<ArmorTweaks>().by_stem["helm"].scale = 2.0F;
  app.res<ArmorTweaks>().by_stem["gloves"] = ArmorTweak{};
  // One frame sets "helm" back from 2 to 1, while "gloves" is not named in the variable and is
  // therefore kept.
  app.update();
  EXPECT_EQ(by_stem.at("helm").scale, 1.0F);
  EXPECT_TRUE(by_stem.contains("gloves"));
}

} // namespace
} // namespace velkrin::client
