// The menu screens' palette: sRGB components as written in the design, turned into engine colours where a node
// needs one. The HUD's menu-style widgets use the same values.
#pragma once

#include "engine/gfx/color.hpp"

namespace velkrin::client::theme {

struct Srgb {
  float r = 0.0F;
  float g = 0.0F;
  float b = 0.0F;
  float a = 1.0F;

  [[nodiscard]] constexpr Srgb alpha(float value) const { return {r, g, b, value}; }
  [[nodiscard]] engine::Color color() const { return engine::Color::srgb(r, g, b, a); }
};

inline constexpr Srgb kButton{0.25F, 0.28F, 0.30F};
inline constexpr Srgb kButtonHovered{0.35F, 0.40F, 0.42F};
// Pressed buttons, and the chosen or selected entry of a list.
inline constexpr Srgb kButtonPressed{0.2F, 0.6F, 0.7F};
inline constexpr Srgb kFrameBorder{0.35F, 0.38F, 0.42F};
// Frames, text fields and the clear colour of the menu previews.
inline constexpr Srgb kFrameBackground{0.15F, 0.15F, 0.18F};
inline constexpr Srgb kScreenBackground{0.1F, 0.1F, 0.15F};
inline constexpr Srgb kText{0.95F, 0.95F, 0.95F};
inline constexpr Srgb kNotice{0.9F, 0.3F, 0.3F};
inline constexpr Srgb kFocusBorder{0.3F, 0.5F, 0.7F};
inline constexpr Srgb kTransparent{0.0F, 0.0F, 0.0F, 0.0F};

} // namespace velkrin::client::theme
