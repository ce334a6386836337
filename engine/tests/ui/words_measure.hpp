// A stand-in for text in layout tests: words of 10 x 10 px that wrap whole.
#pragma once

#include "engine/ui/tree.hpp"

#include <algorithm>

namespace engine::test {

// `count` words, as many on a line as the room given allows (one at the least).
inline ui::MeasureFn words(int count) {
  return [count](const ui::MeasureInput& in) {
    float room = 1e9F;
    if (in.width) {
      room = *in.width;
    } else if (in.available_width.is_definite()) {
      room = in.available_width.value;
    } else if (in.available_width.kind == ui::AvailableKind::MinContent) {
      room = 10.0F;
    }
    const int per_line = std::max(1, static_cast<int>(room / 10.0F));
    const int lines = (count + per_line - 1) / per_line;
    return glm::vec2(static_cast<float>(std::min(count, per_line) * 10), static_cast<float>(lines * 10));
  };
}

} // namespace engine::test
