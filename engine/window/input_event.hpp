// Plain input events, as the window's event pump produces them once per frame and the engine's input
// resources consume them. No SDL type appears here, so input code and tests need no window.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <variant>

namespace engine {

// Physical key positions (the key's place on a US layout, whatever the active layout prints on it).
// clang-format off
enum class KeyCode : std::uint16_t {
  Unidentified,
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Escape, Enter, Tab, Backspace, Space, Insert, Delete, Home, End, PageUp, PageDown,
  ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
  ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, SuperLeft, SuperRight, CapsLock,
  Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Backquote, Comma, Period, Slash,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal, NumpadEnter,
  PrintScreen, ScrollLock, Pause, NumLock, ContextMenu,
  Count
};
// clang-format on

// Logical keys that print nothing; everything that prints is `Character`.
// clang-format off
enum class NamedKey : std::uint8_t {
  Unidentified,
  Character,
  Enter, Tab, Space, Backspace, Escape, Delete, Insert, Home, End, PageUp, PageDown,
  ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
  Shift, Control, Alt, Super, CapsLock, NumLock, ScrollLock, PrintScreen, Pause, ContextMenu,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12
};
// clang-format on

// The key as the active layout names it.
struct LogicalKey {
  NamedKey named = NamedKey::Unidentified;
  std::string character; // UTF-8, only when named == Character

  bool operator==(const LogicalKey&) const = default;
};

enum class ButtonState : std::uint8_t { Pressed, Released };

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

// The modifier keys held when a key event happened.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool super = false;
  // AltGr, the key that types a layout's third characters; some platforms report it as Ctrl and Alt together, and
  // then all three are set. Where it is the right Alt (X11, Wayland), alt is set too, and altgr only on a key press
  // that typed a character other than the key's own.
  bool altgr = false;

  // A key held with Ctrl, Alt or Super is a shortcut, not typing; AltGr types.
  [[nodiscard]] bool shortcut() const { return super || ((ctrl || alt) && !altgr); }
  bool operator==(const Modifiers&) const = default;
};

struct KeyboardInput {
  KeyCode key_code = KeyCode::Unidentified;
  LogicalKey logical_key;
  ButtonState state = ButtonState::Pressed;
  bool repeat = false; // an auto-repeat of a held key
  // What the key typed (UTF-8), empty when it typed nothing. The platform is the judge of what a key types: text
  // that an input method, a compose sequence or a dead key produces arrives later as a TextInput of its own.
  std::string text;
  // Arrival order among key, text and mouse button events (see InputSequence); 0 when written without it.
  std::uint64_t seq = 0;
  Modifiers modifiers;
};

// Text that arrived without a key press of its own: input-method commits, compose and dead-key results, characters
// on keys the platform does not know.
struct TextInput {
  std::string text;
  std::uint64_t seq = 0; // arrival order, as for KeyboardInput
};

struct MouseButtonInput {
  MouseButton button = MouseButton::Left;
  std::uint8_t other = 0; // the platform's button number when button == Other
  ButtonState state = ButtonState::Pressed;
  std::uint64_t seq = 0; // arrival order among key, text and mouse button events, as for KeyboardInput
  // Where the pointer was, in physical pixels from the window's top-left corner; none when it was outside. Several
  // clicks of one frame each keep their own place.
  std::optional<glm::vec2> position;
};

// Raw pointer movement, in the platform's units (pixels without acceleration removal).
struct MouseMotion {
  glm::vec2 delta{0.0F};
};

// Wheel movement in lines (one notch is 1); +y scrolls forward (away from the user), +x to the right.
struct MouseWheel {
  glm::vec2 lines{0.0F};
};

// Cursor position in physical pixels from the window's top-left corner.
struct CursorMoved {
  glm::vec2 position{0.0F};
};

struct CursorLeft {};

struct WindowResized {
  glm::uvec2 physical_size{0};
};

struct WindowFocused {
  bool focused = true;
};

struct CloseRequested {};

using InputEvent = std::variant<KeyboardInput, TextInput, MouseButtonInput, MouseMotion, MouseWheel, CursorMoved,
                                CursorLeft, WindowResized, WindowFocused, CloseRequested>;

} // namespace engine
