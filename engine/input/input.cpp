#include "engine/input/input.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

namespace {

// What is held once the frame's messages written so far are applied: presses still waiting as messages count. A
// message the input systems already applied changes nothing when applied again here.
template <class Button, class Event, class Of>
std::vector<Button> held_after(const ButtonInput<Button>& state, const Messages<Event>& events, Of button_of) {
  std::vector<Button> held(state.get_pressed().begin(), state.get_pressed().end());
  for (const auto& entry : events.newer()) {
    const std::optional<Button> b = button_of(entry.value);
    if (!b) {
      continue;
    }
    const auto it = std::find(held.begin(), held.end(), *b);
    if (entry.value.state == ButtonState::Pressed && it == held.end()) {
      held.push_back(*b);
    } else if (entry.value.state == ButtonState::Released && it != held.end()) {
      held.erase(it);
    }
  }
  return held;
}

// Losing focus releases every held key and button (their releases would go to another window), after the presses
// that came before it: as release messages where the messages are kept, so they follow those presses.
void release_on_focus_loss(World& world) {
  auto* keys = world.get_resource_mut<ButtonInput<KeyCode>>();
  if (const auto* events = world.get_resource<Messages<KeyboardInput>>(); keys != nullptr && events != nullptr) {
    const auto held = held_after(*keys, *events, [](const KeyboardInput& e) {
      return e.key_code == KeyCode::Unidentified ? std::nullopt : std::optional(e.key_code);
    });
    for (const KeyCode k : held) {
      write_input_event(world, KeyboardInput{.key_code = k, .state = ButtonState::Released});
    }
  } else if (keys != nullptr) {
    keys->release_all();
  }
  auto* buttons = world.get_resource_mut<ButtonInput<MouseButton>>();
  if (const auto* events = world.get_resource<Messages<MouseButtonInput>>(); buttons != nullptr && events != nullptr) {
    const auto held = held_after(*buttons, *events, [](const MouseButtonInput& e) { return std::optional(e.button); });
    for (const MouseButton b : held) {
      write_input_event(world, MouseButtonInput{.button = b, .state = ButtonState::Released});
    }
  } else if (buttons != nullptr) {
    buttons->release_all();
  }
}

} // namespace

bool write_input_event(World& world, const InputEvent& event) {
  return std::visit(
      [&](const auto& e) -> bool {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, WindowFocused>) {
          if (!e.focused) {
            release_on_focus_loss(world);
          }
          return true;
        } else if constexpr (std::is_same_v<E, WindowResized> || std::is_same_v<E, CloseRequested>) {
          return false;
        } else {
          // The cursor is kept in event order here; as messages a move and a leave of one frame lose theirs.
          if constexpr (std::is_same_v<E, CursorMoved>) {
            if (auto* c = world.get_resource_mut<CursorPosition>())
              c->position = e.position;
          } else if constexpr (std::is_same_v<E, CursorLeft>) {
            if (auto* c = world.get_resource_mut<CursorPosition>())
              c->position.reset();
          }
          if constexpr (std::is_same_v<E, MouseButtonInput>) {
            // A button event that knows where it happened moves the cursor there (it may have come without a move).
            if (auto* c = world.get_resource_mut<CursorPosition>(); c != nullptr && e.position)
              c->position = e.position;
          }
          if (auto* m = world.get_resource_mut<Messages<E>>()) {
            if constexpr (std::is_same_v<E, KeyboardInput> || std::is_same_v<E, TextInput> ||
                          std::is_same_v<E, MouseButtonInput>) {
              E stamped = e;
              if (auto* sequence = world.get_resource_mut<InputSequence>())
                stamped.seq = sequence->next++;
              if constexpr (std::is_same_v<E, MouseButtonInput>) {
                if (const auto* c = world.get_resource<CursorPosition>(); c != nullptr && !stamped.position)
                  stamped.position = c->position;
              }
              m->write(std::move(stamped));
            } else {
              m->write(e);
            }
          }
          return true;
        }
      },
      event);
}

void keyboard_input_system(MessageReader<KeyboardInput> events, ResMut<ButtonInput<KeyCode>> keys) {
  for (const KeyboardInput& e : events.read()) {
    if (e.key_code == KeyCode::Unidentified)
      continue;
    if (e.state == ButtonState::Pressed) {
      keys->press(e.key_code);
    } else {
      keys->release(e.key_code);
    }
  }
}

void mouse_button_input_system(MessageReader<MouseButtonInput> events, ResMut<ButtonInput<MouseButton>> buttons) {
  for (const MouseButtonInput& e : events.read()) {
    if (e.state == ButtonState::Pressed) {
      buttons->press(e.button);
    } else {
      buttons->release(e.button);
    }
  }
}

void clear_input_system(ResMut<ButtonInput<KeyCode>> keys, ResMut<ButtonInput<MouseButton>> buttons) {
  keys->clear();
  buttons->clear();
}

void InputPlugin::build(App& app) const {
  app.init_resource<ButtonInput<KeyCode>>();
  app.init_resource<ButtonInput<MouseButton>>();
  app.init_resource<CursorPosition>();
  app.init_resource<InputSequence>();
  app.add_message<KeyboardInput>();
  app.add_message<TextInput>();
  app.add_message<MouseButtonInput>();
  app.add_message<MouseMotion>();
  app.add_message<MouseWheel>();
  app.add_message<CursorMoved>();
  app.add_message<CursorLeft>();
  app.add_systems(First,
                  systems(sys<keyboard_input_system>, sys<mouse_button_input_system>).in_set(InputSystems::Read));
  app.add_systems(Last, sys<clear_input_system>.in_set(InputSystems::Clear));
}

} // namespace engine
