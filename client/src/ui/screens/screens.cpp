#include "ui/screens/screens.hpp"

#include "dispatch.hpp"
#include "net.hpp"
#include "ui/screens/accounts.hpp"
#include "ui/screens/characters.hpp"
#include "ui/screens/create.hpp"
#include "ui/screens/info.hpp"
#include "ui/screens/intro.hpp"
#include "ui/screens/join.hpp"
#include "ui/screens/login.hpp"
#include "ui/screens/preview.hpp"
#include "ui/screens/settings.hpp"
#include "ui/widgets.hpp"

#include <algorithm>

namespace velkrin::client {

std::vector<MenuAction> actions(MenuPresses& presses) {
  std::vector<MenuAction> out;
  for (auto [interaction, action] : presses) {
    if (interaction == engine::ui::Interaction::Pressed) {
      out.push_back(action);
    }
  }
  return out;
}

std::optional<AppState> back_target(AppState from, const SettingsReturn& settings_return) {
  switch (from) {
  case AppState::JoinServer:
  case AppState::Info:
    return AppState::Intro;
  case AppState::Login:
    return AppState::JoinServer;
  case AppState::Characters:
    return AppState::Login;
  case AppState::CreateCharacter:
  case AppState::Accounts:
    return AppState::Characters;
  case AppState::Settings:
    return settings_return.state;
  case AppState::Intro:
  case AppState::Game:
    break;
  }
  return std::nullopt;
}

void wheel_scrolled_list_system(engine::MessageReader<engine::MouseWheel> wheel,
                                engine::Query<const engine::ui::Interaction&, const engine::ui::Node&,
                                              engine::Mut<engine::ui::ScrollPosition>, engine::With<WheelScrolledList>>
                                    lists) {
  const auto steps = wheel.read(); // read in every frame, so no step waits for a list to appear
  if (steps.empty()) {
    return;
  }
  for (auto [interaction, node, scroll] : lists) {
    if (interaction == engine::ui::Interaction::None) {
      continue;
    }
    float offset = scroll.get().y;
    for (const engine::MouseWheel& step : steps) {
      offset = std::clamp(offset - step.lines.y * kListWheelStep, 0.0F, node.max_scroll_y()); // positive: up
    }
    if (scroll.get().y != offset) {
      scroll->y = offset;
    }
  }
}

void ScreensPlugin::build(engine::App& app) const {
  app.init_resource<AdminAccounts>();
  app.init_resource<JoinSettings>();

  // Ahead of the network poll and every screen and HUD system, so a button pressed in the same frame as the last
  // keys reads its fields with those keys typed (the join screen's too, which runs before the dispatcher).
  app.add_systems(
      engine::Update,
      engine::systems(engine::sys<text_field_system>, engine::sys<button_hover_system>).before(NetSets::Poll),
      engine::systems(engine::sys<update_notice>, engine::sys<wheel_scrolled_list_system>).in_set(NetSets::Readers));
  app.add_systems(engine::OnEnter{AppState::Intro}, engine::sys<setup_intro>);
  app.add_systems(engine::OnEnter{AppState::JoinServer}, engine::sys<setup_join_server>);
  app.add_systems(engine::OnEnter{AppState::Login}, engine::sys<setup_login>);
  app.add_systems(engine::OnEnter{AppState::Settings}, engine::sys<setup_settings>);
  add_characters_screen(app);
  add_create_screen(app);
  add_accounts_screen(app);
  add_preview_stages(app);
  add_info_screen(app);

  for (const AppState state : kMenuStates) {
    app.add_systems(engine::OnExit{state}, engine::sys<despawn_menu>);
  }
  app.add_systems(engine::OnExit{AppState::JoinServer}, engine::sys<cleanup_join_server>);
  app.add_systems(engine::OnExit{AppState::Characters}, engine::sys<close_pw_overlay>);

  app.add_systems(engine::Update,
                  engine::sys<update_intro>.run_if(engine::in_state(AppState::Intro)).in_set(NetSets::Readers));
  // Between the poll and the dispatcher, the join screen is the one that takes a failed attempt's text, so it
  // always reads "Connection failed: ..." there rather than the dispatcher's "Disconnected: ...".
  app.add_systems(
      engine::Update,
      engine::sys<update_join_server>.after(NetSets::Poll).before(NetSets::Dispatch).run_if(engine::in_state(AppState::JoinServer)));
  app.add_systems(engine::Update, engine::systems(engine::sys<update_login>, engine::sys<update_remember_dot>,
                                                  engine::sys<update_create_button>)
                                      .run_if(engine::in_state(AppState::Login))
                                      .in_set(NetSets::Readers));
  app.add_systems(engine::Update, engine::systems(engine::sys<update_settings>, engine::sys<update_settings_labels>)
                                      .run_if(engine::in_state(AppState::Settings))
                                      .in_set(NetSets::Readers));
}

} // namespace velkrin::client
