// The admin window in the whole client: the HUD button shown to administrators, the window and its tabs, grip
// steps on the default grips, and the coin and move-speed buttons checked on what the scripted server received.
#include "theme.hpp"
#include "tuning_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace velkrin::client::testing {
namespace {

namespace ui = engine::ui;
namespace msg = client_msg;

// Runs the admin window inside the whole test client and plays both the administrator and the
// server. Tests find buttons by the values in their components, press them, and then read the
// labels, the resources, the clipboard and the sent messages. Grip steps change local resources at
// once, while coins and speeds are only requested: the tests feed speeds back through the world
// snapshot, and the rows follow that. A tab's buttons exist only while that tab is built, so a
// test selects the tab before it looks for them.
class AdminWindow : public ::testing::Test {
protected:
  // Sets the flag directly instead of pressing the HUD button. Two updates are needed because a
  // new frame stays empty at first and gets its content afterwards.
  void open() {
    app_.res<HudFlags>().admin = true;
    app_.update(2);
  }
  std::optional<engine::Entity> content() { return app_.content_of(WindowKind::Admin); }
  std::optional<engine::Entity> tab(std::uint8_t i) {
    return app_.find<AdminTabButton>([i](const AdminTabButton& b) { return b.tab == i; });
  }
  // Picks the button by the sign of its delta, so callers need not know the step size.
  std::optional<engine::Entity> step(std::uint8_t target, std::uint8_t field, bool plus) {
    return app_.find<GripNudge>(
        [&](const GripNudge& n) { return n.target == target && n.field == field && (n.delta > 0.0F) == plus; });
  }
  // Gives an empty string when no such label exists, for instance while another tab is shown; a
  // comparison then fails without dereferencing anything.
  std::string value(std::uint8_t target, std::uint8_t field) {
    return app_.text_of(
        app_.find<GripValueLabel>([&](const GripValueLabel& l) { return l.target == target && l.field == field; }));
  }
  std::string readout(std::uint8_t target) {
    return app_.text_of(app_.find<GripReadout>([&](const GripReadout& r) { return r.target == target; }));
  }
  // Returns a reference into the live resource, so a test can also write through it to set up a
  // starting value. Any target other than 0 or 1 means the dagger.
  Grip& grip(std::uint8_t target) {
    return target == 0   ? app_.res<WeaponGrip>().grip
           : target == 1 ? app_.res<ShieldGrip>().grip
                         : app_.res<DaggerGrip>().grip;
  }
  // The exact float comparison works because the steps used here, 0.25 and -1, have exact binary
  // forms.
  std::optional<engine::Entity> speed_step(std::uint8_t index, float delta) {
    return app_.find<SpeedNudge>([&](const SpeedNudge& n) { return n.index == index && n.delta == delta; });
  }
  std::string speed_text(std::uint8_t index) {
    return app_.text_of(app_.find<SpeedLabel>([&](const SpeedLabel& l) { return l.index == index; }));
  }
  // Stands in for a snapshot arriving from the server: the revision goes up together with the
  // speeds to mark them as new, and one update lets the window take them over.
  void server_speeds(float run, float walk) {
    auto& ws = app_.res<WorldState>();
    ws.snapshot.move_run_speed = run;
    ws.snapshot.move_walk_speed = walk;
    ++ws.revision;
    app_.update();
  }

  TuningApp app_;
};

TEST_F(AdminWindow, TheHudButtonIsLaidOutForAdministratorsOnly) {
  const auto buttons = app_.all_with<AdminOpenButton>();
  ASSERT_EQ(buttons.size(), 1U);
  // Reads the style afresh on each call. The button entity exists for everyone; only its display
  // value follows the session.
  const auto display = [&] { return app_.world().get<ui::Style>(buttons.front())->display; };
  EXPECT_EQ(display(), ui::Display::None);
  app_.res<Session>().is_admin = true;
  app_.update();
  EXPECT_EQ(display(), ui::Display::Flex);
  app_.res<Session>().is_admin = false;
  app_.update();
  EXPECT_EQ(display(), ui::Display::None);
}

TEST_F(AdminWindow, OpensFromItsButtonAndRebuildsOnlyForAnotherTab) {
  app_.res<Session>().is_admin = true;
  app_.update();
  app_.press(app_.all_with<AdminOpenButton>().front());
  ASSERT_TRUE(app_.res<HudFlags>().admin);
  const auto frame = app_.frame_of(WindowKind::Admin);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(app_.children_of(content()).empty()) << "an empty frame for at least one frame";
  app_.update();
  EXPECT_EQ(app_.world().get<ui::Style>(*frame)->left, ui::Val::px(320.0F));
  EXPECT_EQ(app_.world().get<ui::Style>(*frame)->top, ui::Val::px(160.0F));
  EXPECT_EQ(app_.world().get<ui::Style>(*frame)->width, ui::Val::px(320.0F));

  // Texts in depth-first order: four tabs, the hint, seven rows of label, minus, value and plus,
  // then the readout and two buttons, 36 in all. Values are rounded to two decimals, so the
  // default 0.477 shows as +0.48.
  const std::vector<std::string> want = {
      "Weapon",
      "Shield",
      "Dagger",
      "Cheat",
      "Held weapon offset.\nNudge until it sits right, then\nreport the numbers below.",
      "Move X",
      "-",
      "+0.18",
      "+",
      "Move Y",
      "-",
      "-0.01",
      "+",
      "Move Z",
      "-",
      "+0.48",
      "+",
      "Rot X",
      "-",
      "+1.56",
      "+",
      "Rot Y",
      "-",
      "-0.02",
      "+",
      "Rot Z",
      "-",
      "-0.40",
      "+",
      "Scale",
      "-",
      "+1.25",
      "+",
      "T=(+0.18,-0.01,+0.48)\nR=(+1.56,-0.02,-0.40)\nS=1.25",
      "Reset",
      "Copy"};
  EXPECT_EQ(app_.texts_under(content()), want);
  // Looks the tab button up on every call, so it holds no entity across a rebuild. A missing
  // button is reported and answered with a default colour, so the empty optional is not
  // dereferenced.
  const auto colour = [&](std::uint8_t i) {
    const auto button = tab(i);
    EXPECT_TRUE(button) << "no tab button " << int(i);
    return button ? app_.world().get<ui::BackgroundColor>(*button)->color : engine::Color{};
  };
  EXPECT_EQ(colour(0), theme::kHudSelected);
  EXPECT_EQ(colour(3), theme::kHudButton);

  // Entities are compared, not texts: a rebuild would show the same words on newly spawned
  // children.
  const std::vector<engine::Entity> before = app_.children_of(content());
  app_.press(tab(0));
  EXPECT_EQ(app_.children_of(content()), before) << "the selected tab again rebuilds nothing";

  app_.press(tab(2));
  EXPECT_EQ(app_.res<AdminState>().tab, 2);
  // built_tab tells which tab the content was made for; equal to tab, it shows that the rebuild
  // has already happened.
  EXPECT_EQ(app_.res<AdminState>().built_tab, 2);
  EXPECT_EQ(colour(2), theme::kHudSelected);
  EXPECT_EQ(colour(0), theme::kHudButton);
  // Index 4 is the hint, right after the four tab labels.
  EXPECT_EQ(app_.texts_under(content())[4],
            "Off-hand dagger offset.\nNudge until it sits right, then\nreport the numbers below.");
  EXPECT_EQ(readout(2), readout_text(kDefaultDaggerGrip));

  // "x" closes; opened again it comes back on the same tab at the remembered place.
  const auto close =
      app_.find<WindowCloseButton>([](const WindowCloseButton& b) { return b.kind == WindowKind::Admin; });
  ASSERT_TRUE(close);
  app_.set_interaction(*close, ui::Interaction::Pressed);
  app_.update(2);
  EXPECT_FALSE(app_.res<HudFlags>().admin);
  EXPECT_FALSE(app_.frame_of(WindowKind::Admin));
  // Written while the window is closed, so the next frame has to take its place from here and not
  // from the default 320.
  app_.res<WindowPositions>().by_kind[WindowKind::Admin] = {40.0F, 30.0F};
  open();
  ASSERT_TRUE(app_.frame_of(WindowKind::Admin));
  EXPECT_EQ(app_.world().get<ui::Style>(*app_.frame_of(WindowKind::Admin))->left, ui::Val::px(40.0F));
  EXPECT_EQ(colour(2), theme::kHudSelected);

  // The Cheat tab.
  app_.press(tab(3));
  // Both speeds read 0.00 because this test puts none into the snapshot.
  const std::vector<std::string> cheat = {"Weapon",
                                          "Shield",
                                          "Dagger",
                                          "Cheat",
                                          "+1 Gold",
                                          "+1 Silver",
                                          "+1 Copper",
                                          "Move speed (tiles/sec) \xE2\x80\x94 applies server-side, session-only",
                                          "Run",
                                          "-1",
                                          "-.25",
                                          "0.00",
                                          "+.25",
                                          "+1",
                                          "Walk",
                                          "-1",
                                          "-.25",
                                          "0.00",
                                          "+.25",
                                          "+1",
                                          "Copy speeds to clipboard"};
  EXPECT_EQ(app_.texts_under(content()), cheat);
}

TEST_F(AdminWindow, GripStepsResetAndCopyActOnTheDefaultGrips) {
  open();
  struct Case {
    std::uint8_t tab;
    std::uint8_t target;
    std::uint8_t field;
    bool plus;
    float delta;
  };
  // Translations (fields 0 to 2) move by 0.01, rotations (3 to 5) and the scale (6) by 0.05. The
  // second case takes the weapon's Z from 0.477 to 0.467, shown as +0.47.
  const Case cases[] = {
      {0, 0, 0, true, 0.01F}, {0, 0, 2, false, -0.01F}, {0, 0, 5, false, -0.05F}, {1, 1, 1, false, -0.01F},
      {1, 1, 6, true, 0.05F}, {2, 2, 3, true, 0.05F},   {2, 2, 4, false, -0.05F},
  };
  for (const Case& c : cases) {
    app_.press(tab(c.tab));
    // A copy taken before the press and stepped with the same nudge_grip as the window is expected
    // to use, so the grips can be compared exactly. Steps add up across the cases of one target.
    Grip want = grip(c.target);
    nudge_grip(want, c.field, c.delta);
    app_.press(step(c.target, c.field, c.plus));
    EXPECT_EQ(grip(c.target), want) << int(c.target) << "/" << int(c.field);
    EXPECT_EQ(value(c.target, c.field), signed_2(grip_field(want, c.field))) << int(c.target) << "/" << int(c.field);
    EXPECT_EQ(readout(c.target), readout_text(want));
  }

  // The scale stops at 0.05; translations go negative freely.
  grip(2).s = 0.07F;
  // 0.07 - 0.05 would be 0.02, so this press ends on the floor and the next one stays there. The
  // last case left the Dagger tab selected, which is why its buttons can be found.
  app_.press(step(2, 6, false));
  EXPECT_FLOAT_EQ(grip(2).s, 0.05F);
  app_.press(step(2, 6, false));
  EXPECT_FLOAT_EQ(grip(2).s, 0.05F);
  EXPECT_EQ(value(2, 6), "+0.05");

  app_.press(app_.find<GripReset>([](const GripReset& r) { return r.target == 2; }));
  EXPECT_EQ(grip(2), kDefaultDaggerGrip);
  EXPECT_EQ(readout(2), readout_text(kDefaultDaggerGrip));
  // The weapon was stepped by the first three cases, so it would equal its default only if the
  // dagger's reset had touched it.
  EXPECT_NE(grip(0), kDefaultWeaponGrip) << "another grip keeps its steps until its own reset";

  app_.press(tab(0));
  app_.press(app_.find<GripReset>([](const GripReset& r) { return r.target == 0; }));
  EXPECT_EQ(grip(0), kDefaultWeaponGrip);
  LogCapture log;
  app_.press(app_.find<GripCopy>([](const GripCopy& c) { return c.target == 0; }));
  // The copied text carries three decimals where the window shows two, so 0.477 survives the copy.
  EXPECT_EQ(app_.clipboard(), "t: Vec3::new(0.180, -0.010, 0.477),\nr: Vec3::new(1.560, -0.018, -0.401),\ns: 1.250,");
  const auto lines = log.take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "grip values copied to clipboard"), lines.end());
}

TEST_F(AdminWindow, CoinButtonsAskTheServerForCoins) {
  open();
  app_.press(tab(kAdminCheatTab));
  // Amounts are counted in copper: 100 to a silver, 10,000 to a gold.
  const std::vector<std::pair<std::string, std::int64_t>> buttons = {
      {"+1 Gold", 10'000}, {"+1 Silver", 100}, {"+1 Copper", 1}};
  for (const auto& [label, amount] : buttons) {
    const auto button = app_.find<CheatCoins>([amount = amount](const CheatCoins& c) { return c.amount == amount; });
    EXPECT_EQ(app_.text_of(button), label);
    app_.press(button);
    EXPECT_EQ(app_.sent(), (std::vector<ClientMessage>{msg::CheatAddCoins{amount}})) << label;
  }
  const std::int64_t coins = app_.res<PlayerData>().coins;
  app_.press(app_.find<CheatCoins>([](const CheatCoins& c) { return c.amount == 10'000; }));
  app_.update(3);
  EXPECT_EQ(app_.res<PlayerData>().coins, coins) << "only the server's player data changes the purse";
}

TEST_F(AdminWindow, SpeedStepsSendBothSpeedsAndTheRowsFollowTheServer) {
  server_speeds(6.0F, 3.0F);
  open();
  app_.press(tab(kAdminCheatTab));
  EXPECT_EQ(speed_text(0), "6.00");
  EXPECT_EQ(speed_text(1), "3.00");

  // Each step asks for both speeds; the server applies them and reports them in its next snapshot.
  for (const float run : {6.25F, 6.5F, 6.75F, 7.0F}) {
    // The next step starts from the speed the server last reported, so each round feeds the new
    // value back before pressing again. The unchanged walk speed travels along, because the
    // message carries both.
    app_.press(speed_step(0, 0.25F));
    EXPECT_EQ(app_.sent(), (std::vector<ClientMessage>{msg::CheatSetMoveSpeed{run, 3.0F}}));
    server_speeds(run, 3.0F);
  }
  EXPECT_EQ(app_.res<SpeedTune>().run, 7.0F);
  EXPECT_EQ(speed_text(0), "7.00");

  // Until the server's snapshot carries the new walk speed, the row shows the one in force.
  app_.press(speed_step(1, -1.0F));
  EXPECT_EQ(app_.sent(), (std::vector<ClientMessage>{msg::CheatSetMoveSpeed{7.0F, 2.0F}}));
  EXPECT_EQ(speed_text(1), "3.00");
  server_speeds(7.0F, 2.0F);
  EXPECT_EQ(speed_text(1), "2.00");

  LogCapture log;
  app_.press(app_.find<SpeedCopy>([](const SpeedCopy&) { return true; }));
  EXPECT_EQ(app_.clipboard(), "run = 7.00 tiles/sec, walk = 2.00 tiles/sec");
  const auto lines = log.take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "move speeds copied to clipboard"), lines.end());

  // A server change of 0.004 is not adopted, one of 0.006 is.
  server_speeds(7.004F, 2.0F);
  EXPECT_EQ(app_.res<SpeedTune>().run, 7.0F);
  // The difference is measured from the adopted 7.0, not from the last snapshot: 7.006 is only
  // 0.002 above 7.004 but 0.006 above 7.0. Small changes can therefore add up until they are taken
  // over.
  server_speeds(7.006F, 2.0F);
  EXPECT_EQ(app_.res<SpeedTune>().run, 7.006F);
  EXPECT_EQ(speed_text(0), "7.01");

  // No lower bound: "-1" at 0.5 asks for -0.5.
  server_speeds(0.5F, 2.0F);
  app_.press(speed_step(0, -1.0F));
  EXPECT_EQ(app_.sent(), (std::vector<ClientMessage>{msg::CheatSetMoveSpeed{-0.5F, 2.0F}}));
  server_speeds(-0.5F, 2.0F);
  EXPECT_EQ(speed_text(0), "-0.50");
}

} // namespace
} // namespace velkrin::client::testing
