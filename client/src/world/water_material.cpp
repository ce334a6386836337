#include "world/water_material.hpp"

#include "client_shaders.hpp"

#include <string>

namespace velkrin::client {

engine::CustomMaterial WaterMaterial::to_custom() const {
  engine::CustomMaterial m;
  m.label = "WaterMaterial";
  // Both stages come from the one embedded source; the renderer defines which stage it compiles.
  const std::string source(client_shader("water.glsl"));
  m.vertex_source = source;
  m.fragment_source = source;
  m.params = {params.value};
  m.textures = {texture};
  m.alpha_mode = engine::AlphaMode::Blend;
  return m;
}

} // namespace velkrin::client
