// A material that brings its own GLSL (water, flames, toon shading). Plain data: the asset store keeps it,
// the renderer compiles its shaders once per distinct source and re-uploads its values when `version` changes.
#pragma once

#include "engine/asset/handle.hpp"
#include "engine/gfx/image.hpp"
#include "engine/gfx/material.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <vector>

namespace engine {

inline constexpr std::size_t kMaxCustomParams = 16;
inline constexpr std::size_t kMaxCustomTextures = 4;

// The sources are GLSL 3.30 bodies: the renderer puts its prelude (version line, the View block, the standard
// varyings v_world_pos, v_normal, v_uv, v_color, v_receive_shadow, `u_params[16]`, `u_texture0..3`, the lighting
// and output helpers, and `ENGINE_VERTEX` or `ENGINE_FRAGMENT`) in front, so one file may serve both stages.
// A fragment stage writes `o_color` through `engine_finish` (lit) or `engine_finish_unlit`. The helpers come in the
// variants a draw's view needs (see shaders/prelude_fragment.glsl): `engine_shadow` looks the map up only for items
// that receive shadows, and `engine_lighting` adds point lights only for items a point light reaches.
struct CustomMaterial {
  std::string label;                   // names the material in log lines
  std::string vertex_source;           // empty: the standard vertex stage
  std::string fragment_source;         // must not be empty
  std::vector<glm::vec4> params;       // u_params[i]; at most kMaxCustomParams are used
  std::vector<Handle<Image>> textures; // u_texture0.. with each image's own sampler; at most kMaxCustomTextures
  // When set, the material extends the standard one: its block (m_*) and `u_base_color_texture` are bound, and
  // a fragment stage can call `engine_standard_color()` to get what the standard material would have drawn.
  std::optional<StandardMaterial> base;
  AlphaMode alpha_mode = AlphaMode::Opaque;
  CullMode cull = CullMode::Back;
  std::uint64_t version = 0; // bumped on every write so the renderer re-uploads
};

} // namespace engine
