// The HUD's input in Game: the hot keys Q, I, E, 1 and Escape, the two circle buttons, the world clicks that open
// vendors, corpses, house chests and the trade chest, the pointer-over-HUD flag, the keyboard capture while the
// player types, the character view's T-pose button, and the content hash the trade chest window rebuilds on.
#pragma once

#include "engine/app/app.hpp"
#include "engine/input/button_input.hpp"
#include "engine/ui/components.hpp"
#include "net.hpp"
#include "proto/client_message.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/window_state.hpp"
#include "ui/widgets.hpp"
#include "world/camera.hpp"
#include "world/entities.hpp"
#include "world/input.hpp"
#include "world/placement.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velkrin::client {

struct ChatBar;

// A round button of the bottom-right row: 0 toggles the Inventory window, 1 the Player window.
struct CircleButton {
  std::uint8_t value = 0;
};
// The T-pose button of the character view, its row (shown only in the character view) and its text.
struct CharViewTpose {};
struct CharViewTposeWrap {};
struct CharViewTposeText {};

inline constexpr float kVendorReach = 10.0F;
inline constexpr float kCorpseReach = 6.0F;
inline constexpr float kHouseChestReach = 8.0F;
inline constexpr float kTradeChestReach = 6.0F;

// A ground position (x, z).
using GroundPos = std::array<float, 2>;

// How often each hot key went down this frame: at a low frame rate a player may press one several times in a frame,
// and every press acts.
struct HotKeys {
  std::size_t q = 0;
  std::size_t i = 0;
  std::size_t e = 0;
  std::size_t one = 0;
  std::size_t escape = 0;
};
[[nodiscard]] HotKeys hot_keys_from(const engine::ButtonInput<engine::KeyCode>& keys);

// Toggles the window of a circle button; other values do nothing.
void circle_button_pressed(std::uint8_t value, HudFlags& flags);

// Acts on a world click on `picked` (at `picked_at` on the ground) for a player standing at `local` (none: nothing
// happens). Returns the message to send, if any.
std::optional<ClientMessage> world_click(const EntityId& picked, GroundPos picked_at, std::optional<GroundPos> local,
                                         const Session& session, const WorldSnapshot& snapshot, HudFlags& flags,
                                         VendorUi& vendor_ui);

// The hot keys of one frame, in the order Q, I, E, 1, Escape, each as often as it was pressed; Escape is ignored while
// house placement is active. Returns the messages to send, in order.
std::vector<ClientMessage> hot_keys_pressed(const HotKeys& keys, bool placing, HudFlags& flags, CurrentTarget& target,
                                            CharView& charview);

// Content hash of the shared chest (SipHash-1-3, keys zero); only equality between two values matters.
[[nodiscard]] std::uint64_t chest_signature(const std::optional<ChestSnapshot>& chest);
// SipHash-1-3 with both keys zero.
[[nodiscard]] std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

// The ground position of the own character's RenderTarget, when its entity exists.
using WorldTargets = engine::Query<const EntityId&, const RenderTarget&>;
[[nodiscard]] std::optional<GroundPos> local_pos(const Session& session, WorldTargets& entities);

// ---- systems

// Circle buttons, the world click of this frame's pick, then the hot keys (unless the keyboard is captured).
void hud_input_system(
    engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
    engine::Query<const engine::ui::Interaction&, const CircleButton&, engine::Changed<engine::ui::Interaction>>
        circles,
    engine::Res<PickResult> pick, engine::Res<Session> session, engine::Res<WorldState> world, WorldTargets entities,
    engine::Res<KeyboardCaptured> captured, std::optional<engine::Res<PlacingDeed>> placing,
    engine::ResMut<HudFlags> flags, engine::ResMut<CurrentTarget> target, engine::ResMut<VendorUi> vendor_ui,
    engine::ResMut<CharView> charview, engine::ResMut<NetClient> net);

// UiHovered: whether any BlocksClicks node is hovered or pressed.
void ui_hover_system(engine::Query<const engine::ui::Interaction&, engine::With<BlocksClicks>> blockers,
                     engine::ResMut<UiHovered> hovered);

// KeyboardCaptured from the focus: another text field captures; the chat bar captures only while the chat is open.
void game_field_capture(engine::Res<TextFocus> focus, engine::Query<engine::Entity, engine::With<TextField>> fields,
                        engine::Query<engine::Entity, engine::With<ChatBar>> chat_bars, engine::Res<HudFlags> flags,
                        engine::ResMut<KeyboardCaptured> captured);

void charview_tpose_click(
    engine::Query<const engine::ui::Interaction&, engine::With<CharViewTpose>, engine::Changed<engine::ui::Interaction>>
        buttons,
    engine::ResMut<CharView> charview);

void charview_tpose_visibility(engine::ResMut<CharView> charview,
                               engine::Query<engine::Mut<engine::ui::Style>, engine::With<CharViewTposeWrap>> wraps,
                               engine::Query<engine::Mut<engine::ui::Text>, engine::With<CharViewTposeText>> texts);

// On the character list, Escape closes the password dialog opened there, as it does in the game; typing into the
// dialog's fields does not keep it open, since they are the only fields on that screen. Like Cancel, it leaves no
// field focused.
void pw_change_escape(engine::Res<engine::ButtonInput<engine::KeyCode>> keys, engine::ResMut<HudFlags> flags,
                      engine::ResMut<TextFocus> focus);

} // namespace velkrin::client
