// The tuning window in the whole client: opened by its flag and the HUD's Tune button, its tabs built from the
// equipment with the selection fallback, and its buttons pressed through their interaction state changing the live
// grip and fit tables, the labels and the clipboard.
#include "items/catalogue.hpp"
#include "theme.hpp"
#include "tuning_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <tuple>

namespace velkrin::client::testing {
namespace {

namespace ui = engine::ui;

// Four pieces that between them give two held tabs, one armour tab and one worn tab. The tests
// below index tab_row() and texts() by this count, so another tunable piece here shifts those
// positions: with four tabs the body's header is texts()[4].
const EquipmentMap kKit = {
    {"MainHand", "Sword_04"}, {"OffHand", "Shield_04"}, {"Chest", "Leather_Chest_04"}, {"Back", "Cloak_04"}};

// The lookup's result is dereferenced unchecked, so only names that are in the catalogue may be
// passed.
std::string display(std::string_view item) {
  return item_by_name(item)->display_name;
}

// The helpers look entities up again on each call, by what their components hold, instead of
// keeping ids. Changing the tab or the equipment replaces the window's content, and an id kept
// from before would then name a button that is gone.
class TuningWindow : public ::testing::Test {
protected:
  // Equips, opens the window and lets it build.
  void open(const EquipmentMap& equipment) {
    app_.equip(equipment);
    app_.res<HudFlags>().tune = true;
    // Two frames are needed: the first makes the window's frame, the second fills it. With one,
    // the helpers would find an empty content node.
    app_.update(2);
  }
  std::optional<engine::Entity> content() { return app_.content_of(WindowKind::Tune); }
  std::vector<std::string> texts() { return app_.texts_under(content()); }
  // The tab buttons in their row's order, as (tab, label, background).
  std::vector<std::tuple<TuneTab, std::string, engine::Color>> tab_row() {
    std::vector<std::tuple<TuneTab, std::string, engine::Color>> out;
    // The tab row is taken to be the content's first child. The list comes back empty both when
    // the content has no children and when that first child has none, so the hint without tabs
    // also reads as no tabs.
    const std::vector<engine::Entity> top = app_.children_of(content());
    if (top.empty()) {
      return out;
    }
    // Each child of the row must carry both a TuneTabButton and a BackgroundColor, as both are
    // dereferenced unchecked.
    for (const engine::Entity tab : app_.children_of(top.front())) {
      out.emplace_back(app_.world().get<TuneTabButton>(tab)->tab, app_.text_of(tab),
                       app_.world().get<ui::BackgroundColor>(tab)->color);
    }
    return out;
  }
  std::optional<engine::Entity> tab_button(TuneTab tab) {
    return app_.find<TuneTabButton>([tab](const TuneTabButton& b) { return b.tab == tab; });
  }
  // Finds the plus or minus button of one row by the sign of its delta, not its size, so a wrong
  // step size shows up in the resulting grip and not as a missing button. Fields 0 to 2 are the
  // moves, 3 to 5 the rotations and 6 the scale.
  std::optional<engine::Entity> held_step(std::string_view model, std::uint8_t field, bool plus) {
    return app_.find<HeldNudge>(
        [&](const HeldNudge& n) { return n.model == model && n.field == field && (n.delta > 0.0F) == plus; });
  }
  std::string held_value(std::string_view model, std::uint8_t field) {
    return app_.text_of(
        app_.find<HeldValueLabel>([&](const HeldValueLabel& l) { return l.model == model && l.field == field; }));
  }

  TuningApp app_;
};

TEST_F(TuningWindow, OpensOnItsFlagAndBuildsTheTabsOneFrameLater) {
  app_.equip(kKit);
  app_.res<HudFlags>().tune = true;
  // A single update on purpose: the frame must be there already while its content is still empty.
  // The open() helper would run past this state.
  app_.update();
  const auto frame = app_.frame_of(WindowKind::Tune);
  ASSERT_TRUE(frame) << "the frame appears in the frame the flag is seen";
  EXPECT_TRUE(app_.children_of(content()).empty()) << "the content waits for the next frame";
  const auto& style = *app_.world().get<ui::Style>(*frame);
  // Left and top are the place used when no position is remembered; a later test stores one and
  // finds the window there instead.
  EXPECT_EQ(style.left, ui::Val::px(960.0F));
  EXPECT_EQ(style.top, ui::Val::px(160.0F));
  EXPECT_EQ(style.width, ui::Val::px(300.0F));
  EXPECT_EQ(app_.text_of(*frame), "Tune");

  app_.update();
  const auto tabs = tab_row();
  ASSERT_EQ(tabs.size(), 4U);
  const std::vector<std::pair<TuneTab, std::string>> want = {{TuneTab::held(0), "Main Hand"},
                                                             {TuneTab::held(1), "Off Hand"},
                                                             {TuneTab::armor(EquipSlot::Chest), "Chest"},
                                                             {TuneTab::worn(EquipSlot::Back), "Back"}};
  // The expected order is held, armour, worn. Only index 0 has the selected colour, since nothing
  // was chosen before and the first tab is taken.
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(std::get<0>(tabs[i]), want[i].first) << i;
    EXPECT_EQ(std::get<1>(tabs[i]), want[i].second) << i;
    EXPECT_EQ(std::get<2>(tabs[i]), i == 0 ? theme::kHudSelected : theme::kHudButton) << i;
  }
  EXPECT_EQ(app_.res<TuneState>().selected, TuneTab::held(0));

  // The main hand's body: header, seven rows, readout, Reset and Copy, showing the built-in sword grip.
  const std::vector<std::string> all = texts();
  // The texts come in tree order, so the first four are the tab labels and the rest is the body.
  // The size check above keeps begin() + 4 within the list.
  const std::vector<std::string> body(all.begin() + 4, all.end());
  // The body is 32 texts: the header, seven rows of name, minus, value and plus, the readout and
  // two buttons. The scale has a sign in its row, +1.00, but none in the readout, S=1.00.
  const std::vector<std::string> want_body = {"Main Hand: " + display("Sword_04"),
                                              "Move X",
                                              "-",
                                              "-0.03",
                                              "+",
                                              "Move Y",
                                              "-",
                                              "+0.21",
                                              "+",
                                              "Move Z",
                                              "-",
                                              "+0.42",
                                              "+",
                                              "Rot X",
                                              "-",
                                              "+1.41",
                                              "+",
                                              "Rot Y",
                                              "-",
                                              "+1.68",
                                              "+",
                                              "Rot Z",
                                              "-",
                                              "-0.15",
                                              "+",
                                              "Scale",
                                              "-",
                                              "+1.00",
                                              "+",
                                              "T=(-0.03,+0.21,+0.42)\nR=(+1.41,+1.68,-0.15)\nS=1.00",
                                              "Reset",
                                              "Copy"};
  EXPECT_EQ(body, want_body);
}

TEST_F(TuningWindow, WithNothingTunableItShowsTheHintAndSelectsNothing) {
  // The slot decides, not the item alone: Cloth_Head_04 gets a tab when worn on Head, as other
  // tests here show, but none on Neck.
  open({{"Neck", "Cloth_Head_04"}, {"Finger1", "Axe_01"}});
  EXPECT_TRUE(tab_row().empty());
  EXPECT_FALSE(app_.res<TuneState>().selected);
  EXPECT_EQ(texts(), std::vector<std::string>{"Nothing worn.\nEquip gear to tune it."});
}

TEST_F(TuningWindow, TabsSelectTheSelectionFallsBackAndSurvivesReopening) {
  open(kKit);
  app_.press(tab_button(TuneTab::armor(EquipSlot::Chest)));
  EXPECT_EQ(app_.res<TuneState>().selected, TuneTab::armor(EquipSlot::Chest));
  // Index 2 is the chest and index 0 the main hand in the kit's tab order. Checking both shows
  // that the old tab loses its highlight as the new one gains it.
  EXPECT_EQ(std::get<2>(tab_row()[2]), theme::kHudSelected);
  EXPECT_EQ(std::get<2>(tab_row()[0]), theme::kHudButton);
  EXPECT_EQ(texts()[4], "Chest: " + display("Leather_Chest_04"));

  // The selected tab again: nothing is rebuilt.
  const std::vector<engine::Entity> before = app_.children_of(content());
  app_.press(tab_button(TuneTab::armor(EquipSlot::Chest)));
  // Equal entity ids mean the same nodes are still there; a rebuild would have spawned new ones
  // even with the same texts.
  EXPECT_EQ(app_.children_of(content()), before);

  // Closed, moved and opened again: same tab, remembered place, content built anew.
  app_.res<HudFlags>().tune = false;
  app_.update();
  EXPECT_FALSE(app_.frame_of(WindowKind::Tune));
  // The selection lives in a resource and not on the window's entities, so despawning the window
  // does not lose it.
  EXPECT_EQ(app_.res<TuneState>().selected, TuneTab::armor(EquipSlot::Chest));
  // The position is written while the window is closed, so the one opened next has to read it from
  // the resource.
  app_.res<WindowPositions>().by_kind[WindowKind::Tune] = {100.0F, 50.0F};
  app_.res<HudFlags>().tune = true;
  app_.update(2);
  const auto frame = app_.frame_of(WindowKind::Tune);
  ASSERT_TRUE(frame);
  EXPECT_EQ(app_.world().get<ui::Style>(*frame)->left, ui::Val::px(100.0F));
  EXPECT_EQ(app_.world().get<ui::Style>(*frame)->top, ui::Val::px(50.0F));
  EXPECT_EQ(texts()[4], "Chest: " + display("Leather_Chest_04"));

  // Taking off the selected piece moves to the first tab.
  EquipmentMap without = kKit;
  without.erase("Chest");
  // No update follows, so equip() itself has to run the app far enough for the fallback and the
  // rebuild to be visible.
  app_.equip(without);
  EXPECT_EQ(app_.res<TuneState>().selected, TuneTab::held(0));
  EXPECT_EQ(tab_row().size(), 3U);
  // With three tabs left the header moves from index 4 to index 3.
  EXPECT_EQ(texts()[3], "Main Hand: " + display("Sword_04"));

  // The selection is kept valid while the window is closed too.
  app_.res<HudFlags>().tune = false;
  app_.update();
  // The main hand is gone from this set, so the selected tab no longer exists. The head is the
  // only piece and its tab the only one to fall back to, although no window is there to show it.
  app_.equip({{"Head", "Cloth_Head_04"}});
  EXPECT_EQ(app_.res<TuneState>().selected, TuneTab::worn(EquipSlot::Head));
}

TEST_F(TuningWindow, TheHudTuneButtonTogglesTheWindow) {
  const auto tune = app_.all_with<TuningOpenButton>();
  ASSERT_EQ(tune.size(), 1U);
  app_.press(tune.front());
  EXPECT_TRUE(app_.res<HudFlags>().tune);
  EXPECT_TRUE(app_.frame_of(WindowKind::Tune));
  // The same entity is pressed again, so opening the window must not respawn the HUD button.
  app_.press(tune.front());
  EXPECT_FALSE(app_.res<HudFlags>().tune);
  EXPECT_FALSE(app_.frame_of(WindowKind::Tune));
}

// Whatever supplies the starting grip, a step writes the result under the item's own name and
// hand. For Staff_04 the start comes from "Staff@hand_r", but the changed grip goes to
// "Staff_04@hand_r".
TEST_F(TuningWindow, HeldStepsWriteTheItemsKeyFromTheEffectiveGrip) {
  struct Case {
    std::string what;
    EquipmentMap equipment;
    // The tab's hand number: 0 for the main hand, 1 for the off hand with a shield, 2 for the off
    // hand with a dagger. Both 1 and 2 write keys ending in hand_l.
    std::uint8_t hand;
    std::string model;
    std::function<void(HeldGrips&)> prepare;
    std::uint8_t field;
    bool plus;
    std::string key;
    std::function<Grip(const HeldGrips&)> start; // the grip the step starts from
    std::optional<float> delta;                  // none: expect the scale floor
  };
  // An untouched copy of the defaults. The app's own table is changed by the steps and cannot
  // serve as the reference.
  const HeldGrips built_in;
  // The returned function copies the key but refers to built_in, which must therefore outlive the
  // case table.
  const auto builtin = [&built_in](const std::string& k) {
    return [&built_in, k](const HeldGrips&) { return built_in.by_key.at(k); };
  };
  const auto nothing = [](HeldGrips&) {};
  const Case cases[] = {
      {"built-in sword entry, move x",
       {{"MainHand", "Sword_04"}},
       0,
       "Sword_04",
       nothing,
       0,
       true,
       "Sword_04@hand_r",
       builtin("Sword_04@hand_r"),
       0.01F},
      {"staff from its hand-kind entry, rot y down",
       {{"MainHand", "Staff_04"}},
       0,
       "Staff_04",
       nothing,
       4,
       false,
       "Staff_04@hand_r",
       builtin("Staff@hand_r"),
       -0.05F},
      {"off-hand dagger from the dagger grip",
       {{"OffHand", "Dagger_04"}},
       2,
       "Dagger_04",
       nothing,
       2,
       true,
       "Dagger_04@hand_l",
       [](const HeldGrips&) { return kDefaultDaggerGrip; },
       0.01F},
      {"shield without its entry starts from the shield grip",
       {{"OffHand", "Shield_04"}},
       1,
       "Shield_04",
       [](HeldGrips& g) { g.by_key.erase("Shield_04@hand_l"); },
       3,
       true,
       "Shield_04@hand_l",
       [](const HeldGrips&) { return kDefaultShieldGrip; },
       0.05F},
      {"scale stops at 0.05",
       {{"MainHand", "Sword_04"}},
       0,
       "Sword_04",
       [](HeldGrips& g) { g.by_key["Sword_04@hand_r"].s = 0.06F; },
       6,
       false,
       "Sword_04@hand_r",
       [](const HeldGrips& g) { return g.by_key.at("Sword_04@hand_r"); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    // The cases share one app, so the entries written by the case before have to go first;
    // otherwise a step would start from them.
    app_.res<HeldGrips>() = HeldGrips{};
    c.prepare(app_.res<HeldGrips>());
    // Taken after prepare and before the press. The scale case reads its start from the live
    // table, which the press overwrites.
    const Grip start = c.start(app_.res<HeldGrips>());
    open(c.equipment);
    // The step buttons exist only for the selected tab, so the tab comes before the step.
    app_.press(tab_button(TuneTab::held(c.hand)));
    app_.press(held_step(c.model, c.field, c.plus));
    const auto& table = app_.res<HeldGrips>().by_key;
    ASSERT_TRUE(table.contains(c.key)) << c.what;
    Grip want = start;
    // With a delta the expected grip goes through nudge_grip, which allows exact comparison of the
    // floats. Without one the scale is set straight to the floor and the other fields must stay as
    // they were.
    if (c.delta) {
      nudge_grip(want, c.field, *c.delta);
    } else {
      want.s = 0.05F;
    }
    EXPECT_EQ(table.at(c.key), want) << c.what;
    // The row's label and the readout are checked beside the table, as all three have to follow
    // the same press.
    EXPECT_EQ(held_value(c.model, c.field), signed_2(grip_field(want, c.field))) << c.what;
    const auto readout = app_.find<HeldReadout>([&](const HeldReadout& r) { return r.model == c.model; });
    EXPECT_EQ(app_.text_of(readout), readout_text(want)) << c.what;
  }

  // A second step below the floor keeps 0.05; Reset of a built-in key puts the built-in value back.
  app_.press(held_step("Sword_04", 6, false));
  EXPECT_EQ(app_.res<HeldGrips>().by_key.at("Sword_04@hand_r").s, 0.05F);
  app_.press(app_.find<HeldReset>([](const HeldReset& r) { return r.model == "Sword_04"; }));
  EXPECT_EQ(app_.res<HeldGrips>().by_key.at("Sword_04@hand_r"), built_in.by_key.at("Sword_04@hand_r"));
  EXPECT_EQ(held_value("Sword_04", 6), "+1.00");

  // Reset of a key the built-in table lacks removes it; the lookup falls back again.
  open({{"MainHand", "Staff_04"}});
  app_.press(held_step("Staff_04", 0, true));
  ASSERT_TRUE(app_.res<HeldGrips>().by_key.contains("Staff_04@hand_r"));
  app_.press(app_.find<HeldReset>([](const HeldReset& r) { return r.model == "Staff_04"; }));
  EXPECT_FALSE(app_.res<HeldGrips>().by_key.contains("Staff_04@hand_r"));
  // The count shows that Reset took out only the entry the step had added, and not the
  // "Staff@hand_r" entry the lookup falls back to.
  EXPECT_EQ(app_.res<HeldGrips>().by_key.size(), kBuiltInHeldGrips);
}

// Unlike the held grips, the worn table starts empty: an item without an entry shows its slot's
// mount, and Reset always means erasing.
TEST_F(TuningWindow, WornStepsStartFromTheReferenceMountAndResetRemovesTheEntry) {
  open({{"Head", "Cloth_Head_04"}, {"Back", "Cloak_04"}});
  const auto step = [&](std::string_view key, std::uint8_t field, bool plus) {
    return app_.find<WornNudge>(
        [&](const WornNudge& n) { return n.key == key && n.field == field && (n.delta > 0.0F) == plus; });
  };
  const auto value = [&](std::string_view key, std::uint8_t field) {
    return app_.text_of(
        app_.find<WornValueLabel>([&](const WornValueLabel& l) { return l.key == key && l.field == field; }));
  };
  EXPECT_EQ(value("Cloth_Head_04", 1), "+0.15");
  app_.press(step("Cloth_Head_04", 1, true));
  // Row 0 of the mount table is the head's and row 4, used below, the back's. Field 1 is t.y, so
  // one step up takes the shown +0.15 to +0.16.
  Grip want = mount_table()[0].grip;
  want.t.y += 0.01F;
  EXPECT_EQ(app_.res<WornGrips>().by_key.at("Cloth_Head_04"), want);
  EXPECT_EQ(value("Cloth_Head_04", 1), "+0.16");

  // The scale starts at the mount's 0.45, so ten steps down are enough to reach the floor, which
  // has to be met exactly. The button is looked up again for each press.
  for (int i = 0; i < 10; ++i) {
    app_.press(step("Cloth_Head_04", 6, false));
  }
  EXPECT_EQ(app_.res<WornGrips>().by_key.at("Cloth_Head_04").s, 0.05F);

  app_.press(app_.find<WornReset>([](const WornReset& r) { return r.key == "Cloth_Head_04"; }));
  EXPECT_TRUE(app_.res<WornGrips>().by_key.empty());
  EXPECT_EQ(value("Cloth_Head_04", 1), "+0.15");
  EXPECT_EQ(value("Cloth_Head_04", 6), "+0.45");

  // Copy of an untuned cloak: the Back mount's grip, and the grip table stays empty.
  app_.press(tab_button(TuneTab::worn(EquipSlot::Back)));
  LogCapture log;
  app_.press(app_.find<WornCopy>([](const WornCopy& c) { return c.key == "Cloak_04"; }));
  // Reading the clipboard comes before taking the log, since the success line is written only when
  // the text is handed over.
  EXPECT_EQ(app_.clipboard(), worn_copy_text("Cloak_04", mount_table()[4].grip));
  EXPECT_TRUE(app_.res<WornGrips>().by_key.empty());
  const auto lines = log.take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "worn grip for Cloak_04 copied to clipboard"), lines.end());
}

// Armour is keyed by a stem and not by the item name: Leather_Chest_04 on body "f" is
// "armor/leather_chest_f". The body is set before the window opens so that the buttons carry the
// right key.
TEST_F(TuningWindow, ArmourStepsEditTheFitOfTheBodysStem) {
  app_.set_body("f");
  open({{"Chest", "Leather_Chest_04"}, {"Feet", "Leather_Feet_04"}});
  const std::string chest = "armor/leather_chest_f";
  const auto step = [&](std::string_view key, std::uint8_t field, bool plus) {
    return app_.find<ArmorNudge>(
        [&](const ArmorNudge& n) { return n.key == key && n.field == field && (n.delta > 0.0F) == plus; });
  };
  const auto value = [&](std::uint8_t field) {
    return app_.text_of(
        app_.find<ArmorValueLabel>([&](const ArmorValueLabel& l) { return l.key == chest && l.field == field; }));
  };
  // Rows in their order, with their steps.
  std::vector<std::pair<std::uint8_t, float>> rows;
  for (auto [e, n] : app_.world().query<engine::Entity, const ArmorNudge&>()) {
    // Each row has a plus and a minus button; keeping the positive deltas leaves one entry per
    // row.
    if (n.delta > 0.0F) {
      rows.emplace_back(n.field, n.delta);
    }
  }
  // The rows are not in field order: the scale is field 1 but comes last. Field 0 moves by 0.002,
  // fields 2 to 4 by 0.005, fields 5 to 7 by 2.
  const std::vector<std::pair<std::uint8_t, float>> want_rows = {{0, 0.002F}, {2, 0.005F}, {3, 0.005F}, {4, 0.005F},
                                                                 {5, 2.0F},   {6, 2.0F},   {7, 2.0F},   {1, 0.05F}};
  EXPECT_EQ(rows, want_rows);
  EXPECT_EQ(value(1), "+1.000");

  app_.press(step(chest, 1, true));
  app_.press(step(chest, 0, false));
  app_.press(step(chest, 7, true));
  ArmorTweak want;
  // Written as the sum the step computes, because the comparison is exact and a literal 1.05F
  // might round differently.
  want.scale = 1.0F + 0.05F;
  want.inflate = -0.002F;
  want.rotate[2] = 2.0F;
  EXPECT_EQ(app_.res<ArmorTweaks>().by_stem.at(chest), want);
  EXPECT_EQ(value(1), "+1.050");
  EXPECT_EQ(value(0), "-0.002");
  EXPECT_EQ(value(7), "+2.000");

  // One step of 0.05 from 0.22 would give 0.17, which the floor lifts to 0.2. The value is set
  // directly in the table, so the press must read the table and not an older value.
  app_.res<ArmorTweaks>().by_stem[chest].scale = 0.22F;
  app_.press(step(chest, 1, false));
  EXPECT_EQ(app_.res<ArmorTweaks>().by_stem.at(chest).scale, 0.2F);
  app_.press(step(chest, 1, false));
  EXPECT_EQ(app_.res<ArmorTweaks>().by_stem.at(chest).scale, 0.2F);

  app_.press(app_.find<ArmorReset>([&](const ArmorReset& r) { return r.key == chest; }));
  EXPECT_FALSE(app_.res<ArmorTweaks>().by_stem.contains(chest));
  EXPECT_EQ(value(1), "+1.000");
  EXPECT_EQ(value(0), "+0.000");

  app_.press(tab_button(TuneTab::armor(EquipSlot::Feet)));
  LogCapture log;
  // Any ArmorCopy will do, as only the selected tab's body exists and that is now the feet.
  // Without an entry for them the neutral tweak is copied.
  app_.press(app_.find<ArmorCopy>([](const ArmorCopy&) { return true; }));
  EXPECT_EQ(app_.clipboard(), armor_copy_text("armor/leather_feet_f", kNeutralArmorTweak));
  const auto lines = log.take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "armor tweak for armor/leather_feet_f copied to clipboard"),
            lines.end());
}

TEST_F(TuningWindow, ADefaultGripChangeRefreshesHeldLabelsWithoutARebuild) {
  open({{"OffHand", "Dagger_04"}});
  const std::vector<engine::Entity> before = app_.children_of(content());
  // Dagger_04 has no entry of its own, so its label shows this shared grip and has to follow when
  // the resource changes. The unchanged children below prove that only the text was updated.
  app_.res<DaggerGrip>().grip.t.x = 0.5F;
  app_.update();
  EXPECT_EQ(held_value("Dagger_04", 0), "+0.50");
  EXPECT_EQ(app_.children_of(content()), before);
}

TEST_F(TuningWindow, CopiesGoToTheClipboardOrAreLoggedAsFailed) {
  open({{"MainHand", "Sword_04"}});
  LogCapture log;
  const auto copy = [&] { app_.press(app_.find<HeldCopy>([](const HeldCopy&) { return true; })); };
  const auto logged = [](const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  const std::string copied = "held grip for Sword_04 copied to clipboard";

  // Success is told only once the platform has taken the text, a refusal with the platform's reason.
  copy();
  // This take must come before the clipboard() call, which performs the hand-over. It also drains
  // the log, so the later checks see only newer lines.
  EXPECT_FALSE(logged(log.take(), copied)) << "nothing is on the clipboard before the hand-over";
  EXPECT_EQ(app_.clipboard(), held_copy_text("Sword_04", "Sword_04@hand_r", HeldGrips{}.by_key.at("Sword_04@hand_r")));
  std::vector<std::string> lines = log.take();
  EXPECT_TRUE(logged(lines, copied));
  copy();
  // The argument makes the platform refuse the text for that reason; the log must then give the
  // reason and not the success line.
  EXPECT_TRUE(app_.clipboard("the selection has no owner"));
  lines = log.take();
  EXPECT_TRUE(logged(lines, "clipboard copy failed: the selection has no owner"));
  EXPECT_FALSE(logged(lines, copied));

  // Without the resource there is nothing to hand over to, so the failure has to be logged by the
  // press itself, with no clipboard() call in between.
  app_.world().remove_resource<engine::Clipboard>();
  app_.press(app_.find<HeldCopy>([](const HeldCopy&) { return true; }));
  lines = log.take();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("clipboard copy failed: "); }),
            lines.end());
  EXPECT_EQ(app_.res<HeldGrips>().by_key.size(), kBuiltInHeldGrips);
}

} // namespace
} // namespace velkrin::client::testing
