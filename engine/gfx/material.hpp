// The renderer's standard material as plain data; custom materials bring their own shaders.
#pragma once

#include "engine/asset/handle.hpp"
#include "engine/gfx/color.hpp"
#include "engine/gfx/image.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <string>

namespace engine {

enum class AlphaMode : std::uint8_t { Opaque, Mask, Blend };
enum class CullMode : std::uint8_t { Back, Front, None };

struct StandardMaterial {
  std::string name; // kept from the source document; look tints find materials by it
  Color base_color = Color::linear(1.0F, 1.0F, 1.0F, 1.0F);
  Handle<Image> base_color_texture;
  float perceptual_roughness = 0.5F;
  float metallic = 0.0F;
  glm::vec3 emissive{0.0F}; // linear, same units as the sky
  AlphaMode alpha_mode = AlphaMode::Opaque;
  float alpha_cutoff = 0.5F; // with AlphaMode::Mask
  bool unlit = false;
  CullMode cull = CullMode::Back;
  bool fog = true;
  std::uint64_t version = 0; // bumped on every write so the renderer re-uploads
};

} // namespace engine
