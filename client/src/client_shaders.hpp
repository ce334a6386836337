// The client's own GLSL (client/shaders), compiled into the program so no asset folder has to carry it.
#pragma once

#include <string_view>

namespace velkrin::client {

// The text of client/shaders/<name>; empty when there is no such file.
std::string_view client_shader(std::string_view name);

} // namespace velkrin::client
