#include "engine/input/input.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace engine {

bool write_input_event(World& world, const InputEvent& event) {
  return std::visit(
      [&](const auto& e) -> bool {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, WindowFocused>) {
          if (!e.focused) {
            if (auto* keys = world.get_resource_mut<ButtonInput<KeyCode>>())
              keys->release_all();
            if (auto* buttons = world.get_resource_mut<ButtonInput<MouseButton>>())
              buttons->release_all();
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
