// Pieces the tuning and admin windows share: their buttons (steps, Reset, Copy with its glyph), value rows, the
// number formats of their labels, the grip field arithmetic and the clipboard hand-over with its log lines.
#pragma once

#include "engine/app/app.hpp"
#include "engine/gfx/color.hpp"
#include "engine/ui/components.hpp"
#include "engine/window/window_plugin.hpp"
#include "world/weapon/grips.hpp"

#include <cstdint>
#include <glm/vec2.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velkrin::client {

// A button press: the interaction state changed this frame and is now pressed.
template <class C>
using HudPresses = engine::Query<const engine::ui::Interaction&, const C&, engine::Changed<engine::ui::Interaction>>;

using ClipboardAccess = std::optional<engine::ResMut<engine::Clipboard>>;

// A nudge never takes a grip's scale below this.
inline constexpr float kGripScaleFloor = 0.05F;

// Field 0..2 t.x..t.z, 3..5 r.x..r.z, 6 s; other fields read 0.
[[nodiscard]] float grip_field(const Grip& grip, std::uint8_t field);
// Adds `delta` to one field, the scale kept at or above kGripScaleFloor; other fields change nothing.
void nudge_grip(Grip& grip, std::uint8_t field, float delta);

// "{:+.2}" and "{:+.3}": sign always shown.
[[nodiscard]] std::string signed_2(float value);
[[nodiscard]] std::string signed_3(float value);
// The three-line grip readout: "T=(+0.18,-0.01,+0.48)\nR=(...)\nS=1.25".
[[nodiscard]] std::string readout_text(const Grip& grip);

// Puts `text` on the clipboard; once the platform has taken it, logs "{what} copied to clipboard", else warns
// "clipboard copy failed: {}" with the reason (at once when there is no clipboard to hand it to).
void copy_to_clipboard(ClipboardAccess& clipboard, std::string text, std::string_view what);

// ---- widgets (every button carries BlocksClicks and an interaction state; callers insert the action)

// A text node.
engine::EntityCommands spawn_tune_text(engine::ChildBuilder& parent, std::string text, float size, engine::Color color);
// A fixed-size button with its label centred both ways: the HUD's button colour, corner radius 4.
engine::EntityCommands spawn_step_button(engine::ChildBuilder& parent, glm::vec2 size, std::string label,
                                         float font_size);
// "-" below zero, "+" otherwise, in a 26 x 24 step button.
engine::EntityCommands spawn_sign_button(engine::ChildBuilder& parent, float delta);
// A button sized by its label: padding 12 / 5, corner radius 4, label size 13.
engine::EntityCommands spawn_text_button(engine::ChildBuilder& parent, std::string label);
// The Copy button: a glyph of two outlined squares, then "Copy".
engine::EntityCommands spawn_copy_button(engine::ChildBuilder& parent);

// A full-width row of a value: children centred across, 6 apart.
[[nodiscard]] engine::ui::Style value_row_style();
// The Reset / Copy row: kept at its natural width at the start of the column, 6 apart.
[[nodiscard]] engine::ui::Style button_row_style();

} // namespace velkrin::client
