// The title screen, the screen of Intro: the game's name and the ways on (join a server, game info, settings, quit).
#pragma once

#include "engine/app/app.hpp"
#include "state.hpp"
#include "ui/screens/screens.hpp"

namespace velkrin::client {

inline constexpr std::string_view kGameTitle = "VelkrinGame";

void setup_intro(engine::Commands cmd);

void update_intro(MenuPresses presses, engine::NextState<AppState>& next,
                  engine::MessageWriter<engine::AppExit> app_exit, engine::ResMut<SettingsReturn> settings_return);

} // namespace velkrin::client
