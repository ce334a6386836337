// The settings screen, the screen of Settings: fullscreen and vertical sync, applied to the window at once, and the
// frame limit in steps of 10. Every change is saved to the options file immediately; Back returns to the state
// that opened the screen (title screen or game).
#pragma once

#include "engine/app/app.hpp"
#include "engine/window/window_plugin.hpp"
#include "options.hpp"
#include "state.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"

#include <cstdint>
#include <string>

namespace velkrin::client {

// On the "Frame Limit: {}" text.
struct SettingsValuesText {};

inline constexpr std::uint32_t kFrameLimitStep = 10;
inline constexpr std::uint32_t kFrameLimitLowest = 30;   // when lowering
inline constexpr std::uint32_t kFrameLimitHighest = 360; // when raising

// One step down: 10 less (0 below 10), then at least 30; no upper clamp, so a stored 1000 gives 990.
[[nodiscard]] std::uint32_t frame_limit_down(std::uint32_t limit);
// One step up: 10 more without wrapping, then at most 360.
[[nodiscard]] std::uint32_t frame_limit_up(std::uint32_t limit);

[[nodiscard]] std::string fullscreen_label(bool on);
[[nodiscard]] std::string vsync_label(bool on);
[[nodiscard]] std::string frame_limit_label(std::uint32_t limit);

// Puts the options' window mode and vertical sync on the window.
void apply_window_options(const Options& options, engine::PrimaryWindow& window);

void setup_settings(engine::Commands cmd, engine::Res<Options> options);

void update_settings(MenuPresses presses, engine::ResMut<Options> options, engine::NextState<AppState>& next,
                     engine::Res<SettingsReturn> settings_return,
                     std::optional<engine::ResMut<engine::PrimaryWindow>> primary_window);

// Rewrites the labels in frames in which the options changed.
void update_settings_labels(
    engine::Res<Options> options,
    engine::Query<const MenuAction&, const engine::Children&, engine::With<MenuButton>> menu_buttons,
    engine::Query<engine::Mut<engine::ui::Text>, engine::Without<SettingsValuesText>> texts,
    engine::Query<engine::Mut<engine::ui::Text>, engine::With<SettingsValuesText>> values_texts);

} // namespace velkrin::client
