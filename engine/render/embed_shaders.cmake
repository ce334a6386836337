# Turns the GLSL files of shaders/ into one C++ source so the renderer needs no files at run time.
# Usage: cmake -DDIR=<shader folder> -DOUT=<generated .cpp> -P embed_shaders.cmake
file(GLOB files ${DIR}/*.glsl ${DIR}/*.vert ${DIR}/*.frag)
list(SORT files)
set(entries "")
foreach(f IN LISTS files)
  get_filename_component(name ${f} NAME)
  file(READ ${f} text)
  string(APPEND entries "    {\"${name}\", R\"engine_glsl(${text})engine_glsl\"},\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from engine/render/shaders by embed_shaders.cmake; edit the shader files instead.
#include \"engine/render/shader_sources.hpp\"

namespace engine::detail {
namespace {
struct Entry {
  std::string_view name;
  std::string_view text;
};
constexpr Entry kEntries[] = {
${entries}};
}  // namespace

std::string_view embedded_shader(std::string_view name) {
  for (const Entry& e : kEntries) {
    if (e.name == name) {
      return e.text;
    }
  }
  return {};
}

}  // namespace engine::detail
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
