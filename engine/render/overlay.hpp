// The 2D entry point for the UI: textured, coloured triangles in logical pixels drawn over a target after its
// 3D cameras, with optional scissor clipping. Colours are display (sRGB) values with straight alpha.
#pragma once

#include "engine/asset/handle.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <vector>

namespace engine {

struct OverlayVertex {
  glm::vec2 position{0.0F}; // logical pixels from the target's top-left corner
  glm::vec2 uv{0.0F};       // (0, 0) is the image's top-left texel
  glm::vec4 color{1.0F};    // sRGB RGBA, multiplied with the texture
};

struct OverlayRect {
  glm::vec2 min{0.0F}; // logical pixels
  glm::vec2 max{0.0F};

  bool operator==(const OverlayRect&) const = default;
};

// One draw: a run of indices with one texture and one clip rectangle.
struct OverlayCommand {
  AssetId texture; // invalid: plain colour. An image, or the image a camera renders into.
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  std::optional<OverlayRect> scissor;
};

// Draw order is the order of `commands`. R8 images draw as white with the value as alpha (glyph masks).
struct OverlayList {
  AssetId target;            // invalid: the window; else the render-target image to draw on
  float scale_factor = 1.0F; // physical pixels per logical pixel
  std::vector<OverlayVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<OverlayCommand> commands;

  void clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
  }
  // Appends an axis-aligned quad, joining the previous command when texture and scissor match.
  void quad(const OverlayRect& rect, const OverlayRect& uv, const glm::vec4& color, AssetId texture = {},
            const std::optional<OverlayRect>& scissor = std::nullopt);
};

} // namespace engine
