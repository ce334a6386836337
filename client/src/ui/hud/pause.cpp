/*
 * Keeps two HUD overlays, the pause menu and the change-password dialog, in step with HudFlags.
 * Each has a pair of systems: the ensure function compares its flag with the root entities that
 * exist and spawns or despawns to match, while the button system reacts to presses. The button
 * systems never touch the overlay entities themselves; to close one they clear the flag, and the
 * matching ensure function removes the root when it next runs. Buttons carry their action as a
 * component, which links the two halves.
 */
#include "ui/hud/pause.hpp"

#include "theme.hpp"
#include "ui/hud/setup.hpp"
#include "world/world.hpp"

#include <string>
#include <utility>

namespace velkrin::client {

namespace ui = engine::ui;

namespace {

bool pressed_now(ui::Interaction interaction) {
  return interaction == ui::Interaction::Pressed;
}

void despawn_all(engine::Commands& cmd, engine::Query<engine::Entity, engine::With<PauseRoot>>& roots) {
  for (const engine::Entity root : roots) {
    cmd.entity(root).despawn();
  }
}

} // namespace

void ensure_pause_menu(engine::Commands cmd, engine::Res<HudFlags> flags,
                       engine::Query<engine::Entity, engine::With<PauseRoot>> roots) {
  // The marker query is the only record of whether the menu is up, so running this repeatedly is
  // harmless: it acts when flag and query disagree and does nothing when they agree.
  const bool exists = !roots.is_empty();
  if (flags->paused && !exists) {
    // This order is the order on screen, and it differs from the numeric order of PauseAction.
    // That is fine because the action travels with its label, not by index.
    static constexpr std::pair<const char*, PauseAction> kButtons[] = {
        {"Resume", PauseAction::Resume},  {"Characters", PauseAction::Characters}, {"Settings", PauseAction::Settings},
        {"Log Out", PauseAction::LogOut}, {"Quit Game", PauseAction::QuitGame},
    };
    // The whole overlay blocks clicks: a press on a button (or beside it) must not also act on the world behind.
    cmd.spawn(PauseRoot{}, GameEntity{}, BlocksClicks{}, NoFx{}, ui::Interaction::None, modal_root_style(),
              ui::BackgroundColor{engine::Color::srgb(0, 0, 0, 0.5F)})
        .with_children([&](engine::ChildBuilder& b) {
          for (const auto& [label, action] : kButtons) {
            // The inserted action is what pause_menu_system queries for; a button without it would
            // be drawn but never handled.
            spawn_modal_button(b, label, {220, 44}, 18).insert(action);
          }
        });
  } else if (!flags->paused && exists) {
    despawn_all(cmd, roots);
  }
}

void pause_menu_system(
    engine::Query<const ui::Interaction&, const PauseAction&, engine::Changed<ui::Interaction>> buttons,
    engine::ResMut<HudFlags> flags, engine::ResMut<NetClient> net, engine::NextState<AppState>& next,
    engine::ResMut<SettingsReturn> settings_return, engine::MessageWriter<engine::AppExit> app_exit) {
  // The Changed filter limits this to buttons whose interaction has just changed, so holding a
  // button down does not repeat its action. Changes to states other than Pressed are skipped
  // below.
  for (auto [interaction, action] : buttons) {
    if (!pressed_now(interaction)) {
      continue;
    }
    switch (action) {
    case PauseAction::Resume:
      flags->paused = false;
      break;
    case PauseAction::Characters:
      net->send(client_msg::LeaveWorld{});
      next.set(AppState::Characters);
      break;
    case PauseAction::LogOut:
      net->disconnect(); // sends Logout first when connected
      next.set(AppState::Intro);
      break;
    case PauseAction::Settings:
      // Clearing the flag takes the menu down, and Game is recorded as the state to come back to
      // before the switch to Settings.
      flags->paused = false;
      settings_return->state = AppState::Game;
      next.set(AppState::Settings);
      break;
    case PauseAction::QuitGame:
      // Unlike the log-out case, nothing here calls disconnect, so Logout has to be sent
      // explicitly before the exit is requested.
      net->send(client_msg::Logout{});
      app_exit.write(engine::AppExit{0});
      break;
    }
  }
}

void ensure_pw_change(engine::Commands cmd, engine::Res<HudFlags> flags,
                      engine::Query<engine::Entity, engine::With<PwChangeRoot>> roots) {
  const bool exists = !roots.is_empty();
  if (flags->pw_change && !exists) {
    // The dimmed backdrop keeps the pointer off the screen below it (the character list's buttons).
    cmd.spawn(PwChangeRoot{}, GameEntity{}, MenuRoot{}, ui::BlockPointer{}, modal_root_style(),
              ui::BackgroundColor{engine::Color::srgb(0, 0, 0, 0.6F)})
        .with_children([&](engine::ChildBuilder& b) {
          spawn_text(b, "Change Password", 24, theme::hud_text(theme::kTextValue))
              .insert(ui::Style{.margin = ui::UiRect::px(0, 0, 0, 10)});
          spawn_text_field(b, "current password", kPasswordFieldMax, TextFieldKind::Password).insert(PwOldField{});
          spawn_text_field(b, "new password", kPasswordFieldMax, TextFieldKind::Password).insert(PwNewField{});
          spawn_modal_button(b, "Submit", {220, 40}, 16).insert(PwAction::Submit, BlocksClicks{});
          spawn_modal_button(b, "Cancel", {220, 40}, 16).insert(PwAction::Cancel, BlocksClicks{});
        });
  } else if (!flags->pw_change && exists) {
    for (const engine::Entity root : roots) {
      cmd.entity(root).despawn();
    }
  }
}

void pw_change_system(engine::Query<const ui::Interaction&, const PwAction&, engine::Changed<ui::Interaction>> buttons,
                      engine::Query<const TextField&, engine::With<PwOldField>> old_fields,
                      engine::Query<const TextField&, engine::With<PwNewField>> new_fields,
                      engine::ResMut<HudFlags> flags, engine::ResMut<TextFocus> focus, engine::ResMut<NetClient> net) {
  // Returns a copy of the first matching field's text, or an empty string when there is no such
  // field, so a submit never dereferences a missing one.
  const auto first_text = [](auto& fields) {
    for (const TextField& field : fields) {
      return field.text;
    }
    return std::string();
  };
  for (auto [interaction, action] : buttons) {
    if (!pressed_now(interaction)) {
      continue;
    }
    if (action == PwAction::Cancel) {
      flags->pw_change = false;
      // The focused entity may be one of the fields about to be despawned with the dialog, so the
      // focus is dropped together with the flag.
      focus->entity.reset();
    } else {
      // The current password goes first and the new one second.
      net->send(client_msg::ChangePassword{first_text(old_fields), first_text(new_fields)});
    }
  }
}

} // namespace velkrin::client
