// One SDL event in, zero or more engine input events out.
#include "engine/window/sdl_events.hpp"

#include <SDL.h>
#include <algorithm>
#include <cmath>

namespace engine::detail {
namespace {

MouseButtonInput mouse_button(const SDL_MouseButtonEvent& e) {
  MouseButtonInput in;
  in.state = e.state == SDL_PRESSED ? ButtonState::Pressed : ButtonState::Released;
  switch (e.button) {
  case SDL_BUTTON_LEFT:
    in.button = MouseButton::Left;
    break;
  case SDL_BUTTON_RIGHT:
    in.button = MouseButton::Right;
    break;
  case SDL_BUTTON_MIDDLE:
    in.button = MouseButton::Middle;
    break;
  case SDL_BUTTON_X1:
    in.button = MouseButton::Back;
    break;
  case SDL_BUTTON_X2:
    in.button = MouseButton::Forward;
    break;
  default:
    in.button = MouseButton::Other;
    in.other = e.button;
    break;
  }
  return in;
}

Modifiers modifiers(Uint16 mod) {
  Modifiers m;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.super = (mod & KMOD_GUI) != 0;
  // X11 reports AltGr as the mode switch; Windows as the left Ctrl together with the right Alt.
  m.altgr = (mod & KMOD_MODE) != 0 || ((mod & KMOD_RALT) != 0 && (mod & KMOD_LCTRL) != 0);
  return m;
}

// X11 and Wayland report AltGr as the right Alt, which is also a plain Alt on layouts without AltGr: only what the
// key typed tells them apart. A third character differs from the key's own (Alt+V typing "v" is a shortcut).
bool types_third_character(const KeyboardInput& key, const std::string& text) {
  const LogicalKey& own = key.logical_key;
  if (own.named != NamedKey::Character) {
    return false;
  }
  if (own.character.size() != text.size()) {
    return true;
  }
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return !std::equal(text.begin(), text.end(), own.character.begin(),
                     [&](char a, char b) { return fold(a) == fold(b); });
}

// Keys whose press the text it typed follows: printable keys, keys without a name of their own and the space bar.
// Text after any other key (a modifier, Enter) came from elsewhere, an input method, and stands alone.
bool types_text(const KeyboardInput& key) {
  switch (key.logical_key.named) {
  case NamedKey::Character:
  case NamedKey::Unidentified:
  case NamedKey::Space:
    return true;
  default:
    return false;
  }
}

} // namespace

void EventTranslator::translate(const SDL_Event& event, std::vector<InputEvent>& out) {
  switch (event.type) {
  case SDL_QUIT:
    close_requested_ = true;
    if (!close_emitted_) {
      out.emplace_back(CloseRequested{});
      close_emitted_ = true;
    }
    break;
  case SDL_WINDOWEVENT:
    switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      close_requested_ = true;
      if (!close_emitted_) {
        out.emplace_back(CloseRequested{});
        close_emitted_ = true;
      }
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      const auto w = static_cast<float>(event.window.data1) * window_to_physical;
      const auto h = static_cast<float>(event.window.data2) * window_to_physical;
      out.emplace_back(
          WindowResized{glm::uvec2(static_cast<unsigned>(std::lround(w)), static_cast<unsigned>(std::lround(h)))});
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      out.emplace_back(WindowFocused{true});
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      out.emplace_back(WindowFocused{false});
      break;
    case SDL_WINDOWEVENT_LEAVE:
      cursor_.reset();
      out.emplace_back(CursorLeft{});
      break;
    default:
      break;
    }
    break;
  case SDL_KEYDOWN:
  case SDL_KEYUP: {
    KeyboardInput in;
    in.key_code = key_code_from_scancode(event.key.keysym.scancode);
    in.logical_key = logical_key_from_keycode(event.key.keysym.sym, event.key.keysym.scancode);
    in.state = event.type == SDL_KEYDOWN ? ButtonState::Pressed : ButtonState::Released;
    in.repeat = event.key.repeat != 0;
    in.modifiers = modifiers(event.key.keysym.mod);
    const Uint16 mod = event.key.keysym.mod;
    right_alt_alone_ = (mod & KMOD_RALT) != 0 && (mod & (KMOD_LALT | KMOD_CTRL | KMOD_GUI)) == 0;
    out.emplace_back(std::move(in));
    break;
  }
  case SDL_TEXTINPUT: {
    std::string text(event.text.text);
    if (text.empty()) {
      break;
    }
    // SDL sends the text right after the key press that typed it; join the two so a reader sees one event.
    if (out.size() > pump_start_) {
      if (auto* key = std::get_if<KeyboardInput>(&out.back());
          key != nullptr && key->state == ButtonState::Pressed && key->text.empty() && types_text(*key)) {
        if (right_alt_alone_ && types_third_character(*key, text)) {
          key->modifiers.altgr = true;
        }
        if (key->logical_key.named == NamedKey::Character || key->logical_key.named == NamedKey::Unidentified) {
          key->logical_key = {NamedKey::Character, text};
        }
        key->text = std::move(text);
        break;
      }
    }
    out.emplace_back(TextInput{std::move(text)});
    break;
  }
  case SDL_MOUSEMOTION: {
    const glm::vec2 pos =
        glm::vec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)) * window_to_physical;
    out.emplace_back(
        MouseMotion{glm::vec2(static_cast<float>(event.motion.xrel), static_cast<float>(event.motion.yrel))});
    if (!cursor_ || *cursor_ != pos) {
      cursor_ = pos;
      out.emplace_back(CursorMoved{pos});
    }
    break;
  }
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    MouseButtonInput in = mouse_button(event.button);
    const glm::vec2 pos =
        glm::vec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y)) * window_to_physical;
    // The click's own place: a frame may hold several clicks at several places.
    cursor_ = pos;
    in.position = pos;
    out.emplace_back(in);
    break;
  }
  case SDL_MOUSEWHEEL: {
    glm::vec2 lines(event.wheel.preciseX, event.wheel.preciseY);
    if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
      lines = -lines;
    }
    out.emplace_back(MouseWheel{lines});
    break;
  }
  default:
    break;
  }
}

} // namespace engine::detail
