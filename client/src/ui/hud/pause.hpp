// The pause menu (resume, back to the character list, settings, log out, quit) and the change-password dialog that
// the character list opens; both are overlays that follow their HudFlags field.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ui/components.hpp"
#include "net.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"
#include "ui/widgets.hpp"

#include <cstdint>

namespace velkrin::client {

struct PauseRoot {};
// What a pause menu button does.
enum class PauseAction : std::uint8_t { Resume = 0, Characters = 1, LogOut = 2, Settings = 3, QuitGame = 4 };

struct PwChangeRoot {};
struct PwOldField {};
struct PwNewField {};
enum class PwAction : std::uint8_t { Submit = 0, Cancel = 1 };

inline constexpr std::size_t kPasswordFieldMax = 32;

void ensure_pause_menu(engine::Commands cmd, engine::Res<HudFlags> flags,
                       engine::Query<engine::Entity, engine::With<PauseRoot>> roots);

void pause_menu_system(
    engine::Query<const engine::ui::Interaction&, const PauseAction&, engine::Changed<engine::ui::Interaction>> buttons,
    engine::ResMut<HudFlags> flags, engine::ResMut<NetClient> net, engine::NextState<AppState>& next,
    engine::ResMut<SettingsReturn> settings_return, engine::MessageWriter<engine::AppExit> app_exit);

// Registered for Game by the HUD and for the character list by the screens.
void ensure_pw_change(engine::Commands cmd, engine::Res<HudFlags> flags,
                      engine::Query<engine::Entity, engine::With<PwChangeRoot>> roots);

void pw_change_system(
    engine::Query<const engine::ui::Interaction&, const PwAction&, engine::Changed<engine::ui::Interaction>> buttons,
    engine::Query<const TextField&, engine::With<PwOldField>> old_fields,
    engine::Query<const TextField&, engine::With<PwNewField>> new_fields, engine::ResMut<HudFlags> flags,
    engine::ResMut<TextFocus> focus, engine::ResMut<NetClient> net);

} // namespace velkrin::client
