// The widget state every screen and the HUD share: which text field has the keyboard.
#pragma once

#include "engine/ecs/entity.hpp"

#include <optional>

namespace velkrin::client {

// The text field entity that receives typing, or none.
struct TextFocus {
  std::optional<engine::Entity> entity;
};

} // namespace velkrin::client
