// The world's input state shared with the HUD: whether a text field has the keyboard, and this frame's pick.
#pragma once

#include "world/entities.hpp"

#include <array>
#include <optional>

namespace velkrin::client {

// True while a text field or the chat bar owns the keyboard; gameplay keys are ignored then.
struct KeyboardCaptured {
  bool value = false;
};

// The object picked by this frame's world click, with its ground position (x, z); cleared every frame.
struct PickResult {
  std::optional<EntityId> target;
  std::array<float, 2> position{}; // written only together with a target
};

} // namespace velkrin::client
