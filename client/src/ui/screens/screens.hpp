// The menu screens' plugin and the vocabulary the screens share: the button action `MenuAction`, `actions`, which
// turns this frame's button presses into a list, and where each screen's Back leads.
//
//   void update_intro(MenuPresses presses, ...) {
//     for (MenuAction a : actions(presses)) { switch (a) { case MenuAction::OpenInfo: ... default: break; } }
//   }
#pragma once

#include "engine/app/app.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/window/input_event.hpp"
#include "state.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velkrin::client {

// What a menu button does; carried beside MenuButton. Each screen acts on its own values and ignores the rest.
enum class MenuAction : std::uint8_t {
  OpenJoinServer = 0,
  OpenInfo = 1,
  OpenSettings = 2,
  QuitGame = 3,
  Connect = 4,
  ConnectLocal = 5,
  ConnectPublic = 6,
  Back = 7,
  LoginSubmit = 8,
  CreateAccountSubmit = 9,
  EnterWorld = 10,
  NewCharacter = 11,
  DeleteSelected = 12,
  ConfirmCreate = 13,
  OpenAccounts = 14,
  AdminCreate = 15,
  OpenPasswordChange = 16,
  ToggleFullscreen = 17,
  ToggleVsync = 18,
  FrameLimitDown = 19,
  FrameLimitUp = 20,
  ToggleRememberName = 21,
};

// The buttons whose interaction changed this frame.
using MenuPresses =
    engine::Query<const engine::ui::Interaction&, const MenuAction&, engine::Changed<engine::ui::Interaction>>;

// The actions of the buttons that became pressed this frame, in query order: holding a button acts once, releasing
// it does nothing.
[[nodiscard]] std::vector<MenuAction> actions(MenuPresses& presses);

// Where Back leads from a menu state (the settings screen goes back where it was opened from); none for the
// states without a Back button (the title screen, the game). Leaving the login screen also closes the connection,
// which its own screen does.
[[nodiscard]] std::optional<AppState> back_target(AppState from, const SettingsReturn& settings_return);

// A list that scrolls inside its box (overflow_y Scroll, with a ScrollPosition and an Interaction, which tells
// whether the pointer is over it or over one of its rows): the wheel moves it while the pointer is there.
struct WheelScrolledList {};

// How far one wheel step moves a menu list, as in the game-info screen's model list.
inline constexpr float kListWheelStep = 36.0F;

// Every frame in every state: the wheel steps of the frame move the list under the pointer.
void wheel_scrolled_list_system(engine::MessageReader<engine::MouseWheel> wheel,
                                engine::Query<const engine::ui::Interaction&, const engine::ui::Node&,
                                              engine::Mut<engine::ui::ScrollPosition>, engine::With<WheelScrolledList>>
                                    lists);

// The menu states, each owning one screen.
inline constexpr AppState kMenuStates[] = {AppState::Intro,      AppState::JoinServer,      AppState::Login,
                                           AppState::Characters, AppState::CreateCharacter, AppState::Settings,
                                           AppState::Info,       AppState::Accounts};

struct ScreensPlugin {
  void build(engine::App& app) const;
};

} // namespace velkrin::client
