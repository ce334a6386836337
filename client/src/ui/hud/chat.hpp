// The chat of the game: the log the chat box shows, the lines only this client has, and the chat box itself (its
// log view, the input bar opened with Enter, wheel scrolling and the scrollbar).
#pragma once

#include "engine/app/app.hpp"
#include "engine/ui/components.hpp"
#include "engine/window/input_event.hpp"
#include "net.hpp"
#include "proto/world.hpp"
#include "ui/hud/hud.hpp"
#include "ui/widgets.hpp"
#include "world/input.hpp"

#include <span>
#include <string>
#include <vector>

namespace velkrin::client {

inline constexpr std::size_t kChatBarMax = 120;
inline constexpr std::string_view kChatPlaceholder = "Say something...";
inline constexpr float kChatWheelStep = 48.0F; // UI pixels per wheel line

// The log view follows the newest line.
struct ChatPinned {
  bool value = true;
};

// The chat panel (hover = the pointer is over it), its scrollable log, one line of it, the scrollbar, the input bar
// (a text field) and the text the bar shows.
struct ChatBox {};
struct ChatLogText {};
struct ChatLine {};
struct ChatScrollTrack {};
struct ChatScrollThumb {};
struct ChatBar {};
struct ChatInputText {};

// "{sender}: {text}".
[[nodiscard]] std::string chat_line_text(const ChatEntry& entry);
// The entries the box shows: the last 100, oldest first.
[[nodiscard]] std::span<const ChatEntry> shown_chat(const std::vector<ChatEntry>& log);
// What the bar shows: the text followed by "_", or the placeholder when empty.
[[nodiscard]] std::string chat_input_text(const TextField& bar);

// The scroll offset after the frame's wheel steps (each `lines` moves 48 px up for positive values), clamped to
// 0 .. max_offset, and whether the view is pinned to the newest line afterwards.
struct ChatScroll {
  float offset = 0.0F;
  bool pinned = true;
};
[[nodiscard]] ChatScroll chat_wheel(float offset, float max_offset, std::span<const float> wheel_lines);

// The thumb of a track `track` UI pixels high for a view of `visible` over `content` scrolled to `offset`.
struct ThumbGeometry {
  float top = 0.0F;
  float height = 0.0F;
};
[[nodiscard]] ThumbGeometry chat_thumb(float track, float visible, float content, float offset);

// ---- systems

using ChatLogViews = engine::Query<engine::Entity, engine::With<ChatLogText>>;

// Rebuilds the lines when the log changed, or when the view is new: a game entered again after the settings shows
// the lines kept from before.
void update_chat_log(engine::Commands cmd, engine::Res<ChatLog> log, ChatLogViews views,
                     engine::Query<engine::Entity, engine::Added<ChatLogText>> new_views,
                     engine::Query<engine::Entity, engine::With<ChatLine>> lines);

void chat_input_system(
    engine::MessageReader<engine::KeyboardInput> keyboard, engine::ResMut<HudFlags> flags,
    engine::ResMut<TextFocus> focus, engine::ResMut<KeyboardCaptured> captured,
    engine::Query<engine::Entity, engine::Mut<TextField>, engine::Mut<engine::ui::Style>, engine::With<ChatBar>> bars,
    engine::Query<engine::Mut<engine::ui::Text>, engine::With<ChatInputText>> input_texts,
    engine::ResMut<NetClient> net);

void chat_scroll_system(
    engine::MessageReader<engine::MouseWheel> wheel, engine::Res<HudFlags> flags, engine::ResMut<ChatPinned> pinned,
    engine::Query<const engine::ui::Interaction&, engine::With<ChatBox>> boxes,
    engine::Query<const engine::ui::Node&, engine::Mut<engine::ui::ScrollPosition>, engine::With<ChatLogText>> views);

void chat_scrollbar_system(
    engine::Res<HudFlags> flags, engine::Query<const engine::ui::Interaction&, engine::With<ChatBox>> boxes,
    engine::Query<const engine::ui::Node&, const engine::ui::ScrollPosition&, engine::With<ChatLogText>> views,
    engine::Query<const engine::ui::Node&, engine::Mut<engine::ui::Style>, engine::With<ChatScrollTrack>> tracks,
    engine::Query<engine::Mut<engine::ui::Style>, engine::With<ChatScrollThumb>, engine::Without<ChatScrollTrack>>
        thumbs);

} // namespace velkrin::client
