// The renderer's own GLSL, embedded at build time from engine/render/shaders.
#pragma once

#include <string_view>

namespace engine::detail {

// The text of one file of engine/render/shaders by its file name; empty when there is none.
std::string_view embedded_shader(std::string_view name);

} // namespace engine::detail
