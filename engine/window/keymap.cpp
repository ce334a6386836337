// SDL scancodes and keycodes to the engine's physical and logical keys.
#include "engine/window/sdl_events.hpp"

#include <SDL.h>

namespace engine::detail {

// Maps runs of consecutive scancodes by their offset from the first key of the run, and the
// remaining keys one by one. The arithmetic relies on KeyCode listing letters, digits, function
// keys and keypad digits in the same unbroken order as SDL, so inserting or reordering entries
// inside such a run would shift the results. A scancode with no counterpart gives Unidentified.
KeyCode key_code_from_scancode(int sdl_scancode) {
  const auto sc = static_cast<SDL_Scancode>(sdl_scancode);
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (sc - SDL_SCANCODE_A));
  }
  // SDL numbers its digit row 1 to 9 and then 0, while KeyCode starts at Digit0. The run therefore
  // begins at 1, and zero has its own case in the switch: SDL_SCANCODE_3 is 2 past the start and
  // gives Digit1 + 2, Digit3.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit1) + (sc - SDL_SCANCODE_1));
  }
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
  }
  // The keypad has the same order, with KP_0 after KP_9, so its zero is a separate case too.
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Numpad1) + (sc - SDL_SCANCODE_KP_1));
  }
  switch (sc) {
  case SDL_SCANCODE_0:
    return KeyCode::Digit0;
  case SDL_SCANCODE_KP_0:
    return KeyCode::Numpad0;
  case SDL_SCANCODE_ESCAPE:
    return KeyCode::Escape;
  case SDL_SCANCODE_RETURN:
    return KeyCode::Enter;
  case SDL_SCANCODE_TAB:
    return KeyCode::Tab;
  case SDL_SCANCODE_BACKSPACE:
    return KeyCode::Backspace;
  case SDL_SCANCODE_SPACE:
    return KeyCode::Space;
  case SDL_SCANCODE_INSERT:
    return KeyCode::Insert;
  case SDL_SCANCODE_DELETE:
    return KeyCode::Delete;
  case SDL_SCANCODE_HOME:
    return KeyCode::Home;
  case SDL_SCANCODE_END:
    return KeyCode::End;
  case SDL_SCANCODE_PAGEUP:
    return KeyCode::PageUp;
  case SDL_SCANCODE_PAGEDOWN:
    return KeyCode::PageDown;
  case SDL_SCANCODE_LEFT:
    return KeyCode::ArrowLeft;
  case SDL_SCANCODE_RIGHT:
    return KeyCode::ArrowRight;
  case SDL_SCANCODE_UP:
    return KeyCode::ArrowUp;
  case SDL_SCANCODE_DOWN:
    return KeyCode::ArrowDown;
  case SDL_SCANCODE_LSHIFT:
    return KeyCode::ShiftLeft;
  case SDL_SCANCODE_RSHIFT:
    return KeyCode::ShiftRight;
  case SDL_SCANCODE_LCTRL:
    return KeyCode::ControlLeft;
  case SDL_SCANCODE_RCTRL:
    return KeyCode::ControlRight;
  case SDL_SCANCODE_LALT:
    return KeyCode::AltLeft;
  case SDL_SCANCODE_RALT:
    return KeyCode::AltRight;
  // SDL's GUI keys are the Windows or Command keys.
  case SDL_SCANCODE_LGUI:
    return KeyCode::SuperLeft;
  case SDL_SCANCODE_RGUI:
    return KeyCode::SuperRight;
  case SDL_SCANCODE_CAPSLOCK:
    return KeyCode::CapsLock;
  case SDL_SCANCODE_MINUS:
    return KeyCode::Minus;
  case SDL_SCANCODE_EQUALS:
    return KeyCode::Equal;
  case SDL_SCANCODE_LEFTBRACKET:
    return KeyCode::BracketLeft;
  case SDL_SCANCODE_RIGHTBRACKET:
    return KeyCode::BracketRight;
  case SDL_SCANCODE_BACKSLASH:
    return KeyCode::Backslash;
  case SDL_SCANCODE_SEMICOLON:
    return KeyCode::Semicolon;
  case SDL_SCANCODE_APOSTROPHE:
    return KeyCode::Quote;
  case SDL_SCANCODE_GRAVE:
    return KeyCode::Backquote;
  case SDL_SCANCODE_COMMA:
    return KeyCode::Comma;
  case SDL_SCANCODE_PERIOD:
    return KeyCode::Period;
  case SDL_SCANCODE_SLASH:
    return KeyCode::Slash;
  case SDL_SCANCODE_KP_PLUS:
    return KeyCode::NumpadAdd;
  case SDL_SCANCODE_KP_MINUS:
    return KeyCode::NumpadSubtract;
  case SDL_SCANCODE_KP_MULTIPLY:
    return KeyCode::NumpadMultiply;
  case SDL_SCANCODE_KP_DIVIDE:
    return KeyCode::NumpadDivide;
  case SDL_SCANCODE_KP_PERIOD:
    return KeyCode::NumpadDecimal;
  case SDL_SCANCODE_KP_ENTER:
    return KeyCode::NumpadEnter;
  case SDL_SCANCODE_PRINTSCREEN:
    return KeyCode::PrintScreen;
  case SDL_SCANCODE_SCROLLLOCK:
    return KeyCode::ScrollLock;
  case SDL_SCANCODE_PAUSE:
    return KeyCode::Pause;
  case SDL_SCANCODE_NUMLOCKCLEAR:
    return KeyCode::NumLock;
  case SDL_SCANCODE_APPLICATION:
    return KeyCode::ContextMenu;
  default:
    return KeyCode::Unidentified;
  }
}

// Encodes one code point in one to four bytes, the length chosen by its magnitude. An empty result
// means the value cannot be encoded: a surrogate, or anything from 0x110000 up. Zero is not such a
// case; it gives a string holding one NUL byte.
std::string utf8_encode(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // The lead byte takes the bits above the low six: U+00E9 gives 0xC0 | 0x03 and 0x80 | 0x29,
    // the bytes C3 A9.
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Surrogates lie within the three-byte range but are not valid in UTF-8, so they have to be
    // caught before any byte is written.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      return {};
    }
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x110000) {
    // U+1F600 has no bits above the low 18, so it encodes as F0 9F 98 80.
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

// Tries the keycode first, so printing keys follow the active layout, and falls back to the
// physical position for keys whose keycode carries no character.
LogicalKey logical_key_from_keycode(int sdl_keycode, int sdl_scancode) {
  // These keys must be matched before the printable test. Delete has keycode 127, which would
  // otherwise pass as a character, and keypad Enter carries the scancode mask and has no case in
  // the later switch.
  switch (sdl_keycode) {
  case SDLK_RETURN:
  case SDLK_KP_ENTER:
    return {NamedKey::Enter, {}};
  case SDLK_TAB:
    return {NamedKey::Tab, {}};
  case SDLK_SPACE:
    return {NamedKey::Space, {}};
  case SDLK_BACKSPACE:
    return {NamedKey::Backspace, {}};
  case SDLK_ESCAPE:
    return {NamedKey::Escape, {}};
  case SDLK_DELETE:
    return {NamedKey::Delete, {}};
  default:
    break;
  }
  // Printable keys carry their code point; the rest carry the scancode mask and are named by position.
  if (sdl_keycode > 32 && (sdl_keycode & SDLK_SCANCODE_MASK) == 0) {
    std::string text = utf8_encode(static_cast<char32_t>(sdl_keycode));
    // An empty encoding means the keycode is no valid code point; the key is then left
    // unidentified, without trying its position.
    if (!text.empty()) {
      return {NamedKey::Character, std::move(text)};
    }
    return {};
  }
  // From here on the keycode plays no part; the result depends on the scancode alone.
  const KeyCode code = key_code_from_scancode(sdl_scancode);
  // Both enums list F1 to F12 without gaps, so the offset carries over: F5 is 4 past KeyCode::F1
  // and becomes NamedKey::F1 + 4.
  if (code >= KeyCode::F1 && code <= KeyCode::F12) {
    return {static_cast<NamedKey>(static_cast<int>(NamedKey::F1) +
                                  (static_cast<int>(code) - static_cast<int>(KeyCode::F1))),
            {}};
  }
  switch (code) {
  case KeyCode::Insert:
    return {NamedKey::Insert, {}};
  case KeyCode::Home:
    return {NamedKey::Home, {}};
  case KeyCode::End:
    return {NamedKey::End, {}};
  case KeyCode::PageUp:
    return {NamedKey::PageUp, {}};
  case KeyCode::PageDown:
    return {NamedKey::PageDown, {}};
  case KeyCode::ArrowLeft:
    return {NamedKey::ArrowLeft, {}};
  case KeyCode::ArrowRight:
    return {NamedKey::ArrowRight, {}};
  case KeyCode::ArrowUp:
    return {NamedKey::ArrowUp, {}};
  case KeyCode::ArrowDown:
    return {NamedKey::ArrowDown, {}};
  // Left and right modifiers share one logical name; only the physical KeyCode tells the sides
  // apart.
  case KeyCode::ShiftLeft:
  case KeyCode::ShiftRight:
    return {NamedKey::Shift, {}};
  case KeyCode::ControlLeft:
  case KeyCode::ControlRight:
    return {NamedKey::Control, {}};
  case KeyCode::AltLeft:
  case KeyCode::AltRight:
    return {NamedKey::Alt, {}};
  case KeyCode::SuperLeft:
  case KeyCode::SuperRight:
    return {NamedKey::Super, {}};
  case KeyCode::CapsLock:
    return {NamedKey::CapsLock, {}};
  case KeyCode::NumLock:
    return {NamedKey::NumLock, {}};
  case KeyCode::ScrollLock:
    return {NamedKey::ScrollLock, {}};
  case KeyCode::PrintScreen:
    return {NamedKey::PrintScreen, {}};
  case KeyCode::Pause:
    return {NamedKey::Pause, {}};
  case KeyCode::ContextMenu:
    return {NamedKey::ContextMenu, {}};
  default:
    return {};
  }
}

} // namespace engine::detail
