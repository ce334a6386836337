// The translucent material of the sea and the lakes: four parameters and a repeating texture, drawn by the
// project's own GLSL (the renderer cannot run the asset folder's shader language).
#pragma once

#include "engine/asset/handle.hpp"
#include "engine/gfx/image.hpp"
#include "engine/render/custom_material.hpp"

#include <glm/glm.hpp>

namespace velkrin::client {

// Handed to the shaders as one four-component value: the water's tint (r, g, b) and its opacity.
struct WaterParams {
  glm::vec4 value{0.55F, 0.8F, 1.0F, 0.42F};
};

struct WaterMaterial {
  WaterParams params;
  engine::Handle<engine::Image> texture;

  // The renderer's form: both stages from the water shader, alpha blended.
  [[nodiscard]] engine::CustomMaterial to_custom() const;
};

} // namespace velkrin::client
