// Translation of SDL events into the engine's input events. Internal to the window module; tests include it
// to feed hand-made SDL events without a display.
#pragma once

#include "engine/window/input_event.hpp"

#include <glm/glm.hpp>
#include <optional>
#include <vector>

union SDL_Event;

namespace engine::detail {

KeyCode key_code_from_scancode(int sdl_scancode);
LogicalKey logical_key_from_keycode(int sdl_keycode, int sdl_scancode);
// UTF-8 encoding of one code point; empty for values that are no scalar value.
std::string utf8_encode(char32_t code_point);

// Keeps what must survive between events of one window: cursor, close request, the key that text belongs to.
class EventTranslator {
public:
  // Window coordinates times this give physical pixels.
  float window_to_physical = 1.0F;

  // Starts one pump over `out`: text only joins a key press that this pump appended.
  void begin_pump(const std::vector<InputEvent>& out) {
    close_emitted_ = false;
    pump_start_ = out.size();
  }
  void translate(const SDL_Event& event, std::vector<InputEvent>& out);

  [[nodiscard]] const std::optional<glm::vec2>& cursor() const { return cursor_; }
  [[nodiscard]] bool close_requested() const { return close_requested_; }
  void clear_close_request() { close_requested_ = false; }

private:
  std::optional<glm::vec2> cursor_;
  bool close_requested_ = false;
  bool close_emitted_ = false;
  std::size_t pump_start_ = 0;
  bool right_alt_alone_ = false; // the last key event's modifiers: the right Alt without Ctrl, Super or left Alt
};

} // namespace engine::detail
