/*
 * Spawns the title menu and turns its button presses into state changes or an exit request. Each
 * button is given a `MenuAction` in `setup_intro`, and `update_intro` switches on that value, so a
 * new button needs a case there too.
 */
#include "ui/screens/intro.hpp"

#include "ui/widgets.hpp"

namespace velkrin::client {

void setup_intro(engine::Commands cmd) {
  const engine::Entity root = spawn_screen_root(cmd);
  cmd.entity(root).with_children([](engine::ChildBuilder& b) {
    spawn_title(b, kGameTitle, 64);
    spawn_menu_button(b, "Join Server").insert(MenuButton{}, MenuAction::OpenJoinServer);
    spawn_menu_button(b, "Info").insert(MenuButton{}, MenuAction::OpenInfo);
    spawn_menu_button(b, "Settings").insert(MenuButton{}, MenuAction::OpenSettings);
    spawn_menu_button(b, "Quit Game").insert(MenuButton{}, MenuAction::QuitGame);
    spawn_notice(b);
  });
}

void update_intro(MenuPresses presses, engine::NextState<AppState>& next,
                  engine::MessageWriter<engine::AppExit> app_exit, engine::ResMut<SettingsReturn> settings_return) {
  for (const MenuAction action : actions(presses)) {
    switch (action) {
    case MenuAction::OpenJoinServer:
      next.set(AppState::JoinServer);
      break;
    case MenuAction::OpenInfo:
      next.set(AppState::Info);
      break;
    case MenuAction::OpenSettings:
      // Records where Settings should return to, before the switch to it is requested.
      settings_return->state = AppState::Intro;
      next.set(AppState::Settings);
      break;
    case MenuAction::QuitGame:
      app_exit.write(engine::AppExit{0});
      break;
    // The action enum is shared with other screens, so values this menu has no button for are
    // ignored.
    default:
      break;
    }
  }
}

} // namespace velkrin::client
