// Input as the window delivers it: hand-made SDL events through the window's translator into the engine's input, so
// a test sees what a player at a real keyboard (or an input method, or a password manager) produces.
#pragma once

#include "engine/input/input.hpp"
#include "engine/window/sdl_events.hpp"

#include <SDL.h>
#include <algorithm>
#include <string_view>
#include <vector>

namespace velkrin::client::testing {

inline SDL_Event sdl_key(bool down, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

inline SDL_Event sdl_text(std::string_view text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  const std::size_t n = std::min(text.size(), sizeof(e.text.text) - 1);
  std::copy_n(text.data(), n, e.text.text);
  return e;
}

// A letter key (a to z) pressed and released as SDL reports it: the press, the text it typed (none while a shortcut
// modifier is held, as the platforms send none then), the release.
inline std::vector<SDL_Event> sdl_letter(char letter, Uint16 mod = KMOD_NONE, std::string_view typed = {}) {
  const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letter - 'a'));
  const auto sym = static_cast<SDL_Keycode>(static_cast<unsigned char>(letter));
  std::vector<SDL_Event> out{sdl_key(true, scancode, sym, mod)};
  const bool shortcut = (mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0 && (mod & KMOD_MODE) == 0;
  if (!shortcut) {
    out.push_back(sdl_text(typed.empty() ? std::string_view(&letter, 1) : typed));
  }
  out.push_back(sdl_key(false, scancode, sym, mod));
  return out;
}

// Every letter of `text` (a to z only) typed plainly.
inline std::vector<SDL_Event> sdl_letters(std::string_view text) {
  std::vector<SDL_Event> out;
  for (const char c : text) {
    for (const SDL_Event& e : sdl_letter(c)) {
      out.push_back(e);
    }
  }
  return out;
}

// One pump of the window: the events translated and written for the next frame.
inline void write_sdl(engine::World& world, const std::vector<SDL_Event>& events) {
  engine::detail::EventTranslator translator;
  std::vector<engine::InputEvent> out;
  translator.begin_pump(out);
  for (const SDL_Event& e : events) {
    translator.translate(e, out);
  }
  for (const engine::InputEvent& e : out) {
    engine::write_input_event(world, e);
  }
}

} // namespace velkrin::client::testing
