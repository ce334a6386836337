// The administrator's window: three tabs that nudge the default grips of held weapons, shields and daggers, and a
// Cheat tab that grants coins and sets the server's move speeds; grips and speeds can be copied as text.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ui/components.hpp"
#include "net.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/tuning/widgets.hpp"
#include "ui/hud/window_state.hpp"
#include "world/weapon/grips.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkrin::client {

struct AdminOpenButton;
struct GameWindow;

// ---- button and label components (target 0 WeaponGrip, 1 ShieldGrip, 2 DaggerGrip; field 0..6 t, r, s)

struct AdminTabButton {
  std::uint8_t tab = 0; // 0 Weapon, 1 Shield, 2 Dagger, 3 Cheat
};
struct GripNudge {
  float delta = 0.0F;
  std::uint8_t field = 0;
  std::uint8_t target = 0;
};
struct GripValueLabel {
  std::uint8_t target = 0;
  std::uint8_t field = 0;
};
struct GripReadout {
  std::uint8_t target = 0;
};
struct GripReset {
  std::uint8_t target = 0;
};
struct GripCopy {
  std::uint8_t target = 0;
};
struct CheatCoins {
  std::int64_t amount = 0; // copper
};
struct SpeedNudge {
  float delta = 0.0F;
  std::uint8_t index = 0; // 0 run, 1 walk
};
struct SpeedLabel {
  std::uint8_t index = 0;
};
struct SpeedCopy {};

inline constexpr std::uint8_t kAdminCheatTab = 3;

// The built-in value a Reset puts back.
[[nodiscard]] const Grip& default_grip_of(std::uint8_t target);

// The clipboard texts.
[[nodiscard]] std::string grip_copy_text(const Grip& grip);
[[nodiscard]] std::string speed_copy_text(float run, float walk);

// A speed step: (value + delta) rounded to hundredths, halves away from zero.
[[nodiscard]] float stepped_speed(float value, float delta);

// ---- widgets

engine::EntityCommands tab_button(engine::ChildBuilder& parent, std::uint8_t tab, std::string_view label,
                                  bool selected);
engine::EntityCommands cheat_button(engine::ChildBuilder& parent, std::int64_t amount, std::string_view label);
engine::EntityCommands nudge_button(engine::ChildBuilder& parent, std::uint8_t field, float delta, std::uint8_t target,
                                    char label);
// A grip tab's caption, seven rows, readout and Reset / Copy, appended to the content node.
void build_grip_tab(engine::Commands& cmd, engine::Entity content, std::uint8_t target, const Grip& grip,
                    std::string_view caption);
// One speed row (not yet parented).
engine::Entity speed_row(engine::Commands& cmd, std::string_view label, std::uint8_t index);

// ---- systems

// The HUD's Admin button is laid out only for administrators.
void admin_visibility_system(engine::Res<Session> session,
                             engine::Query<engine::Mut<engine::ui::Style>, engine::With<AdminOpenButton>> buttons);

// Opens and closes the window with the admin flag and rebuilds it when the chosen tab differs from the built one.
void admin_window_system(engine::Commands cmd, engine::Res<HudFlags> flags, engine::Res<WeaponGrip> weapon,
                         engine::Res<ShieldGrip> shield, engine::Res<DaggerGrip> dagger,
                         engine::Query<engine::Entity, const GameWindow&> frames,
                         engine::Res<WindowPositions> positions, engine::ResMut<AdminState> state);

void admin_button_system(HudPresses<AdminOpenButton> open, HudPresses<AdminTabButton> tabs,
                         HudPresses<GripNudge> nudges, HudPresses<GripReset> resets, HudPresses<CheatCoins> coins,
                         HudPresses<GripCopy> copies, HudPresses<SpeedNudge> speed_nudges,
                         HudPresses<SpeedCopy> speed_copies, engine::Res<WorldState> world,
                         engine::ResMut<HudFlags> flags, engine::ResMut<AdminState> state,
                         engine::ResMut<WeaponGrip> weapon, engine::ResMut<ShieldGrip> shield,
                         engine::ResMut<DaggerGrip> dagger, engine::ResMut<SpeedTune> speeds,
                         engine::ResMut<NetClient> net, ClipboardAccess clipboard);

void grip_labels_system(
    engine::Res<WeaponGrip> weapon, engine::Res<ShieldGrip> shield, engine::Res<DaggerGrip> dagger,
    engine::Query<const GripValueLabel&, engine::Mut<engine::ui::Text>> values,
    engine::Query<const GripReadout&, engine::Mut<engine::ui::Text>, engine::Without<GripValueLabel>> readouts);

void speed_labels_system(engine::Res<WorldState> world, engine::ResMut<SpeedTune> speeds,
                         engine::Query<const SpeedLabel&, engine::Mut<engine::ui::Text>> labels);

// Registers the admin window's systems for the Game state.
void add_admin(engine::App& app);

} // namespace velkrin::client
