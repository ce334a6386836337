/*
 * Builds the admin window and decides when it opens, closes or is rebuilt. admin_window_system
 * follows the admin flag: one run spawns an empty frame, and a later run that finds the frame
 * fills it for the chosen tab. The builders tag their nodes with components such as GripNudge and
 * SpeedLabel; admin_button_system turns presses on them into changes, and the label systems update
 * the texts in place. AdminState links the two sides: a tab press sets its tab, and a difference
 * from built_tab triggers the rebuild.
 */
#include "ui/hud/tuning/admin.hpp"

#include "theme.hpp"
#include "ui/hud/setup.hpp"
#include "ui/hud/windows/windows.hpp"

#include <array>
#include <utility>

namespace velkrin::client {

namespace ui = engine::ui;
using ui::Val;

namespace {

struct AdminTab {
  std::string_view label;
  std::string_view caption; // grip tabs only
};
// The position in this array is the tab number that AdminTabButton carries, so the order must
// match the switch in admin_window_system and kAdminCheatTab, which is 3.
constexpr std::array<AdminTab, 4> kAdminTabs{{
    {"Weapon", "Held weapon offset.\nNudge until it sits right, then\nreport the numbers below."},
    {"Shield", "Off-hand shield offset.\nNudge until it sits right, then\nreport the numbers below."},
    {"Dagger", "Off-hand dagger offset.\nNudge until it sits right, then\nreport the numbers below."},
    {"Cheat", ""},
}};

// The position is the field number given to grip_field and GripNudge: 0 to 2 move, 3 to 5 rotate,
// 6 scales. Reordering the names alone would label the wrong values.
constexpr std::array<std::string_view, 7> kGripRowNames{"Move X", "Move Y", "Move Z", "Rot X",
                                                        "Rot Y",  "Rot Z",  "Scale"};

const engine::Color kCaptionColour = engine::Color::srgb(0.6F, 0.62F, 0.66F, 1.0F);

engine::Color text_colour() {
  return theme::hud_text(theme::kTextValue);
}

// A full-width, 32 high button with a centred label of size 14.
engine::EntityCommands spawn_wide_button(engine::ChildBuilder& parent, std::string_view label) {
  engine::EntityCommands button = parent.spawn(ui::Style{.width = Val::percent(100.0F),
                                                         .height = Val::px(32.0F),
                                                         .justify_content = ui::JustifyContent::Center,
                                                         .align_items = ui::AlignItems::Center},
                                               ui::BackgroundColor{theme::kHudButton}, ui::BorderRadius::all(4.0F),
                                               BlocksClicks{}, ui::Interaction::None);
  button.with_children([&](engine::ChildBuilder& b) { spawn_tune_text(b, std::string(label), 14.0F, text_colour()); });
  return button;
}

// Coin amounts are in copper, so a gold is 10,000 and a silver 100.
void build_cheat_tab(engine::Commands& cmd, engine::Entity content) {
  engine::ChildBuilder(cmd, content)
      .spawn(ui::Style{.flex_direction = ui::FlexDirection::Column, .row_gap = Val::px(6.0F)})
      .with_children([&](engine::ChildBuilder& column) {
        cheat_button(column, 10'000, "+1 Gold");
        cheat_button(column, 100, "+1 Silver");
        cheat_button(column, 1, "+1 Copper");
        column.spawn(ui::Style{.margin = ui::UiRect::px(0.0F, 0.0F, 10.0F, 0.0F)},
                     ui::Text{.text = "Move speed (tiles/sec) \xE2\x80\x94 applies server-side, session-only",
                              .font_size = 11.0F,
                              .color = kCaptionColour});
        // speed_row spawns its row through the commands with no parent, so both rows must be
        // attached to the column here; left out, they would never be part of the window.
        const engine::Entity run = speed_row(cmd, "Run", 0);
        const engine::Entity walk = speed_row(cmd, "Walk", 1);
        cmd.entity(column.parent()).add_child(run).add_child(walk);
        spawn_wide_button(column, "Copy speeds to clipboard").insert(SpeedCopy{});
      });
}

} // namespace

// The selected colour is fixed when the button is spawned. It follows a tab change because
// admin_window_system rebuilds the tab row along with the content.
engine::EntityCommands tab_button(engine::ChildBuilder& parent, std::uint8_t tab, std::string_view label,
                                  bool selected) {
  engine::EntityCommands button =
      parent.spawn(ui::Style{.padding = ui::UiRect::px(12.0F, 12.0F, 5.0F, 5.0F)},
                   ui::BackgroundColor{selected ? theme::kHudSelected : theme::kHudButton}, ui::BorderRadius::all(4.0F),
                   AdminTabButton{tab}, BlocksClicks{}, ui::Interaction::None);
  button.with_children([&](engine::ChildBuilder& b) { spawn_tune_text(b, std::string(label), 13.0F, text_colour()); });
  return button;
}

engine::EntityCommands cheat_button(engine::ChildBuilder& parent, std::int64_t amount, std::string_view label) {
  return spawn_wide_button(parent, label).insert(CheatCoins{amount});
}

engine::EntityCommands nudge_button(engine::ChildBuilder& parent, std::uint8_t field, float delta, std::uint8_t target,
                                    char label) {
  // GripNudge takes delta, field, target, while GripValueLabel takes target before field. Both
  // numbers are std::uint8_t, so a swap would compile and change the wrong grip or row.
  return spawn_step_button(parent, {26.0F, 24.0F}, std::string(1, label), 15.0F)
      .insert(GripNudge{delta, field, target});
}

// The grip is read once, for the starting texts. Later changes reach the values and the readout
// through their GripValueLabel and GripReadout tags, which grip_labels_system looks up, so a nudge
// needs no rebuild.
void build_grip_tab(engine::Commands& cmd, engine::Entity content, std::uint8_t target, const Grip& grip,
                    std::string_view caption) {
  engine::ChildBuilder body(cmd, content);
  spawn_tune_text(body, std::string(caption), 12.0F, theme::hud_text(0.6F));
  // The braces make the compiler reject a row count that does not fit std::uint8_t.
  for (std::uint8_t field = 0; field < std::uint8_t{kGripRowNames.size()}; ++field) {
    // Positions step by 0.01, rotations and scale by 0.05: field 2 (Move Z) moves by 0.01 and
    // field 6 (Scale) by 0.05. The minus button gets the same step negated.
    const float step = field < 3 ? 0.01F : 0.05F;
    body.spawn(value_row_style()).with_children([&](engine::ChildBuilder& row) {
      row.spawn(ui::Style{.width = Val::px(58.0F)}, ui::Text{.text = std::string(kGripRowNames[field]),
                                                             .font_size = 13.0F,
                                                             .color = theme::hud_text(theme::kTextNote)});
      nudge_button(row, field, -step, target, '-');
      row.spawn(ui::Style{.width = Val::px(56.0F),
                          .justify_content = ui::JustifyContent::Center,
                          .align_items = ui::AlignItems::Center})
          .with_children([&](engine::ChildBuilder& value) {
            spawn_tune_text(value, signed_2(grip_field(grip, field)), 13.0F, text_colour())
                .insert(GripValueLabel{target, field});
          });
      nudge_button(row, field, step, target, '+');
    });
  }
  spawn_tune_text(body, readout_text(grip), 12.0F, theme::kHudSelected).insert(GripReadout{target});
  body.spawn(button_row_style()).with_children([&](engine::ChildBuilder& row) {
    spawn_text_button(row, "Reset").insert(GripReset{target});
    spawn_copy_button(row).insert(GripCopy{target});
  });
}

// The index goes into each step button and the label, so a press changes, and the label shows, the
// speed of this row: 0 for run, anything else for walk.
engine::Entity speed_row(engine::Commands& cmd, std::string_view label, std::uint8_t index) {
  engine::EntityCommands row = cmd.spawn(ui::Style{.align_items = ui::AlignItems::Center, .column_gap = Val::px(6.0F)});
  row.with_children([&](engine::ChildBuilder& r) {
    r.spawn(ui::Style{.width = Val::px(40.0F)},
            ui::Text{.text = std::string(label), .font_size = 13.0F, .color = text_colour()});
    const auto step = [&](std::string_view text, float delta) {
      spawn_step_button(r, {46.0F, 28.0F}, std::string(text), 12.0F).insert(SpeedNudge{delta, index});
    };
    step("-1", -1.0F);
    step("-.25", -0.25F);
    // Placeholder text until speed_labels_system writes the current speed.
    r.spawn(ui::Style{.width = Val::px(44.0F)}, ui::Text{.text = "0.00", .font_size = 14.0F, .color = text_colour()},
            SpeedLabel{index});
    step("+.25", 0.25F);
    step("+1", 1.0F);
  });
  return row.id();
}

// Compares before writing, so styles are touched only when the session's admin state changes what
// they should be.
void admin_visibility_system(engine::Res<Session> session,
                             engine::Query<engine::Mut<ui::Style>, engine::With<AdminOpenButton>> buttons) {
  const ui::Display want = session->is_admin ? ui::Display::Flex : ui::Display::None;
  for (engine::Mut<ui::Style> style : buttons) {
    if (style.get().display != want) {
      style->display = want;
    }
  }
}

void admin_window_system(engine::Commands cmd, engine::Res<HudFlags> flags, engine::Res<WeaponGrip> weapon,
                         engine::Res<ShieldGrip> shield, engine::Res<DaggerGrip> dagger,
                         engine::Query<engine::Entity, const GameWindow&> frames,
                         engine::Res<WindowPositions> positions, engine::ResMut<AdminState> state) {
  // The window is looked up among the live frames on each run instead of being remembered, so a
  // frame that has gone away is simply not found and can be opened again.
  std::optional<std::pair<engine::Entity, engine::Entity>> window; // frame, content
  for (auto [e, frame] : frames) {
    if (frame.kind == WindowKind::Admin) {
      window = std::pair(e, frame.content);
      break;
    }
  }
  if (window) {
    if (!flags->admin) {
      cmd.entity(window->first).despawn();
      return;
    }
    const AdminState& s = state.get();
    // Nothing to do when the chosen tab is already built, or when the frame has no content node to
    // fill. The first comparison keeps a fresh frame from passing as built. Example: with tab 0
    // built, choosing tab 2 gets past this test once; built_tab then becomes 2 and later runs
    // return here.
    if ((s.built_tab != kAdminNothingBuilt && s.built_tab == s.tab) || window->second.is_null()) {
      return;
    }
    const engine::Entity content = window->second;
    const std::uint8_t tab = s.tab;
    // The builders append to the content node, so the old tab must go first or both would show.
    // Only the descendants go; the node itself stays, as the frame still refers to it.
    cmd.entity(content).despawn_descendants();
    engine::ChildBuilder(cmd, content)
        .spawn(ui::Style{.column_gap = Val::px(6.0F)})
        .with_children([&](engine::ChildBuilder& row) {
          for (std::uint8_t i = 0; i < std::uint8_t{kAdminTabs.size()}; ++i) {
            tab_button(row, i, kAdminTabs[i].label, i == tab);
          }
        });
    switch (tab) {
    case 0:
      build_grip_tab(cmd, content, 0, weapon->grip, kAdminTabs[0].caption);
      break;
    case 1:
      build_grip_tab(cmd, content, 1, shield->grip, kAdminTabs[1].caption);
      break;
    case 2:
      build_grip_tab(cmd, content, 2, dagger->grip, kAdminTabs[2].caption);
      break;
    case kAdminCheatTab:
      build_cheat_tab(cmd, content);
      break;
    default:
      break; // no such tab: the tab row alone
    }
    // Recorded for an unknown tab too, so that it is not rebuilt on every run.
    state->built_tab = tab;
    return;
  }
  if (flags->admin) {
    const WindowSpec spec = window_spec(WindowKind::Admin);
    const auto remembered = positions->by_kind.find(WindowKind::Admin);
    // A remembered position wins over the default one from the window's spec.
    const auto [left, top] =
        remembered != positions->by_kind.end() ? remembered->second : std::pair(spec.left, spec.top);
    spawn_window(cmd, WindowKind::Admin, "Admin", spec.width, left, top);
    // The new frame is empty, while built_tab may still name the tab shown before the window was
    // closed. Without this reset the two would match and the content would stay blank.
    state->built_tab = kAdminNothingBuilt;
  }
}

// in_game() makes a new condition for each registration. The systems run only in the Game state
// and within NetSets::Readers.
void add_admin(engine::App& app) {
  const auto in_game = [] { return engine::in_state(AppState::Game); };
  app.add_systems(engine::Update, engine::sys<admin_visibility_system>.run_if(in_game()).in_set(NetSets::Readers));
  app.add_systems(engine::Update, engine::systems(engine::sys<admin_window_system>, engine::sys<admin_button_system>,
                                                  engine::sys<grip_labels_system>, engine::sys<speed_labels_system>)
                                      .run_if(in_game())
                                      .in_set(NetSets::Readers));
}

} // namespace velkrin::client
