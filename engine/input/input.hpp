// Input for systems. The window module (or a test) hands each platform event to write_input_event(), which
// writes it as a message (and keeps CursorPosition); the input systems in First fold key and button messages
// into the ButtonInput resources. Tests may also press() on those directly. Systems that need the events themselves
// (typed text, repeats, wheel steps, motion) read the messages: KeyboardInput, TextInput, MouseButtonInput,
// MouseMotion, MouseWheel.
#pragma once

#include "engine/app/app.hpp"
#include "engine/input/button_input.hpp"
#include "engine/window/input_event.hpp"

#include <glm/glm.hpp>
#include <optional>

namespace engine {

// Cursor over the window in physical pixels from its top-left corner; none while outside.
struct CursorPosition {
  std::optional<glm::vec2> position;
};

// Numbers key, text and mouse button events as they arrive. They travel as separate messages, so without it a
// system could not tell whether a key of a frame came before or after that frame's click.
struct InputSequence {
  std::uint64_t next = 1;
};

enum class InputSystems { Read, Clear };

// Writes the event as its message (when the message type is registered); a key, text or mouse button event gets the
// next `seq` of InputSequence when that resource exists, and a mouse button event without a position the cursor's.
// Losing focus releases every held key and button (their releases would go to another window), those pressed by
// the messages written before it too: where the messages are kept, as release messages after them. Window-only events
// (resize, close) are left to the window module: returns false.
bool write_input_event(World& world, const InputEvent& event);

void keyboard_input_system(MessageReader<KeyboardInput> events, ResMut<ButtonInput<KeyCode>> keys);
void mouse_button_input_system(MessageReader<MouseButtonInput> events, ResMut<ButtonInput<MouseButton>> buttons);
void clear_input_system(ResMut<ButtonInput<KeyCode>> keys, ResMut<ButtonInput<MouseButton>> buttons);

struct InputPlugin {
  void build(App& app) const;
};

} // namespace engine
