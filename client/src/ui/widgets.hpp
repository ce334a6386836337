// The widgets every menu screen and the HUD share: the screen root, title, menu button, single-line text field with
// the one keyboard focus, and the notice line that mirrors the session's status. Their systems run every frame in
// every state (the screens' plugin registers them).
#pragma once

#include "engine/app/app.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/input/input.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/plugin.hpp"
#include "state.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {

struct Session;
struct HudFlags;

// On the root entity of a menu screen; leaving a menu state despawns it with everything under it.
struct MenuRoot {};
// On menu buttons: `button_hover_system` colours exactly these.
struct MenuButton {};
// On the text child that shows a TextField.
struct TextFieldLabel {};
// On the notice line's text, which shows the session's status.
struct NoticeText {};

enum class TextFieldKind : std::uint8_t {
  Plain = 0,    // every character typed, shown as typed
  Host = 1,     // only ASCII letters, digits, "-", "." and ":"; no space
  Password = 2, // every character typed, shown as one "*" per character
};

struct TextField {
  std::string text; // UTF-8
  std::string placeholder;
  std::size_t max_len = 0; // bytes; a character goes in only when it fits whole
  TextFieldKind kind = TextFieldKind::Plain;
  // A line input (the chat bar) takes its Enter and Escape in the order they were typed among the other keys, so a
  // key typed after the Enter that ends a line never joins that line: Enter hands the line over in `ended`, an Enter
  // on an empty line or Escape ends the typing (`closed`) and drops the keys after it. A click elsewhere leaves it
  // the focus. Its owner takes `ended` and `closed` each frame.
  bool line_input = false;
  std::vector<std::string> ended;
  bool closed = false;
};

// ---- editing rules (pure, shared by the system and its tests)

// Whether a field of this kind takes the character at all (length aside).
[[nodiscard]] bool accepts_char(TextFieldKind kind, char32_t c);
// Appends every character of `typed` (UTF-8) that the kind accepts and that fits whole within max_len; malformed
// bytes are dropped. Returns whether the text changed.
bool type_into(TextField& field, std::string_view typed);
// Removes the last character (a whole UTF-8 sequence). Returns whether anything was removed.
bool erase_last_char(std::string& text);
// Removes the last word with the blanks after it (Ctrl+Backspace); in a password field the whole text, so the mask
// never tells where its blanks are. Returns whether anything was removed.
bool erase_last_word(TextField& field);
// The longest start of `text` made of whole characters that fits in `max_len` bytes.
[[nodiscard]] std::string fit_to_limit(std::string_view text, std::size_t max_len);
// Characters (code points) in UTF-8 text.
[[nodiscard]] std::size_t char_count(std::string_view text);
// What the field's label shows: the text (or one "*" per character) followed by "_" when focused; the placeholder
// when empty.
[[nodiscard]] std::string label_text(const TextField& field, bool focused);

// ---- builders: each spawns under `parent` and returns the new entity's commands

// The full-screen column every screen hangs its widgets from, top to bottom.
engine::Entity spawn_screen_root(engine::Commands& cmd);
engine::EntityCommands spawn_title(engine::ChildBuilder& parent, std::string_view text, float size);
// A 240 x 64 button with a centred label; the caller inserts MenuButton and its action.
engine::EntityCommands spawn_menu_button(engine::ChildBuilder& parent, std::string_view label);
engine::EntityCommands spawn_text_field(engine::ChildBuilder& parent, std::string_view placeholder, std::size_t max_len,
                                        TextFieldKind kind);
// Makes a field box keep its shown value inside: what is wider than the field is cut off at its padding box, and the
// end of the value (where typing happens, with the cursor) stays in view. The value itself is never shortened.
void keep_value_inside(engine::ui::Style& field);
// The text child showing a field's value or placeholder: one line, at least as wide as the field's content box.
engine::EntityCommands spawn_field_text(engine::ChildBuilder& field, std::string_view text, float size,
                                        engine::Color color);
// The red status line, spawned as the last child of a screen root.
engine::EntityCommands spawn_notice(engine::ChildBuilder& parent);
// A plain text node.
engine::EntityCommands spawn_text(engine::ChildBuilder& parent, std::string_view text, float size, engine::Color color);

// ---- systems

using FieldQuery =
    engine::Query<engine::Entity, const engine::ui::Interaction*, engine::Mut<TextField>, const engine::Children*>;
using FieldLabelQuery = engine::Query<engine::Mut<engine::ui::Text>, engine::With<TextFieldLabel>>;
using FieldBorderQuery = engine::Query<engine::Mut<engine::ui::BorderColor>, engine::With<TextField>>;

// Focus by click and by Tab, typing into the focused field, and every field's label and focus border. The frame's
// keys, texts and clicks are taken in the order they arrived: each click moves the focus at its place in that order
// (where it landed by the last layout, when the UI's context is there; else where the interaction states say), Tab
// (Shift+Tab) moves it to the next (previous) shown field of the same screen, and every key and text goes to the
// field that had the focus when it arrived. Keys held with Ctrl, Alt or Super type nothing.
void text_field_system(FieldQuery fields, FieldLabelQuery labels, FieldBorderQuery borders,
                       engine::ResMut<TextFocus> focus, engine::MessageReader<engine::KeyboardInput> keyboard,
                       engine::MessageReader<engine::TextInput> text_events,
                       engine::MessageReader<engine::MouseButtonInput> mouse_events,
                       std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> mouse,
                       std::optional<engine::Res<engine::ui::UiContext>> ui_context,
                       std::optional<engine::Res<engine::ui::UiViewport>> viewport);

// Enter on the main block or on the keypad, pressed down this frame.
[[nodiscard]] bool enter_just_pressed(const engine::ButtonInput<engine::KeyCode>& keys);

// Colours each menu button whose interaction changed (or was added) this frame: pressed, hovered or at rest.
void button_hover_system(engine::Query<const engine::ui::Interaction&, engine::Mut<engine::ui::BackgroundColor>,
                                       engine::With<MenuButton>, engine::Changed<engine::ui::Interaction>>
                             buttons);

// Copies the session's status into every notice line that shows something else.
void update_notice(engine::Res<Session> session,
                   engine::Query<engine::Mut<engine::ui::Text>, engine::With<NoticeText>> notice_texts);

// Leaving a menu state: every screen root goes, with its descendants.
void despawn_menu(engine::Commands cmd, engine::Query<engine::Entity, engine::With<MenuRoot>> roots);

// Leaving the character list: the HUD's password dialog opened from it closes with it.
void close_pw_overlay(engine::ResMut<HudFlags> hud_flags);

} // namespace velkrin::client
