// The client's colours: the menu screens' palette and the HUD's, as sRGB values, so every screen and window draws
// from one place.
#pragma once

#include "engine/gfx/color.hpp"

namespace velkrin::client::theme {

// Menu screens.
inline const engine::Color kButton = engine::Color::srgb(0.25F, 0.28F, 0.30F);
inline const engine::Color kButtonHovered = engine::Color::srgb(0.35F, 0.40F, 0.42F);
inline const engine::Color kButtonPressed = engine::Color::srgb(0.2F, 0.6F, 0.7F); // also chosen and selected
inline const engine::Color kFrameBorder = engine::Color::srgb(0.35F, 0.38F, 0.42F);
inline const engine::Color kFrameBackground = engine::Color::srgb(0.15F, 0.15F, 0.18F); // also previews' clear colour
inline const engine::Color kText = engine::Color::srgb(0.95F, 0.95F, 0.95F);
inline const engine::Color kNotice = engine::Color::srgb(0.9F, 0.3F, 0.3F);
inline const engine::Color kScreenBackground = engine::Color::srgb(0.1F, 0.1F, 0.15F);
inline const engine::Color kFocusBorder = engine::Color::srgb(0.3F, 0.5F, 0.7F); // the text field with the keyboard
inline const engine::Color kTransparent = engine::Color::srgb(0.0F, 0.0F, 0.0F, 0.0F);

// The in-game HUD.
inline const engine::Color kHudPanel = engine::Color::srgb(0.12F, 0.12F, 0.16F, 0.92F);
inline const engine::Color kHudButton = engine::Color::srgb(0.25F, 0.28F, 0.30F, 1.0F);
inline const engine::Color kHudSelected = engine::Color::srgb(0.2F, 0.6F, 0.7F, 1.0F);
inline const engine::Color kHudBorder = engine::Color::srgb(0.35F, 0.38F, 0.42F, 1.0F);
inline const engine::Color kHudSlot = engine::Color::srgb(0.08F, 0.08F, 0.10F, 1.0F);

// Light HUD text, by use.
inline engine::Color hud_text(float alpha) {
  return engine::Color::srgb(0.95F, 0.95F, 0.95F, alpha);
}
inline constexpr float kTextValue = 1.0F;
inline constexpr float kTextLabel = 0.8F;
inline constexpr float kTextNote = 0.65F;
inline constexpr float kTextHint = 0.5F;
inline constexpr float kTextEmptySlot = 0.18F;

inline constexpr float kHudCornerRadius = 4.0F;
inline constexpr float kModalCornerRadius = 6.0F;

} // namespace velkrin::client::theme
