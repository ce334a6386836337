// Colours: game code speaks sRGB; lighting works in linear space.
#pragma once

#include <cmath>

namespace engine {

// Linear-space RGBA.
struct Color {
  float r = 1.0F;
  float g = 1.0F;
  float b = 1.0F;
  float a = 1.0F;

  static float srgb_to_linear(float c) { return c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F); }
  static float linear_to_srgb(float c) {
    return c <= 0.0031308F ? c * 12.92F : 1.055F * std::pow(c, 1.0F / 2.4F) - 0.055F;
  }
  static Color srgb(float r, float g, float b, float a = 1.0F) {
    return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a};
  }
  static Color linear(float r, float g, float b, float a = 1.0F) { return {r, g, b, a}; }

  // The colour as sRGB components (alpha unchanged).
  [[nodiscard]] Color to_srgb() const { return {linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b), a}; }
  [[nodiscard]] Color with_alpha(float alpha) const { return {r, g, b, alpha}; }

  bool operator==(const Color&) const = default;
};

} // namespace engine
