// Shader programs: the prelude is put in front of every body, programs are cached by their full source, and a
// program that fails to compile is logged once and remembered as failed so its draws are skipped.
#include "engine/log/log.hpp"
#include "engine/render/renderer_impl.hpp"
#include "engine/render/shader_sources.hpp"

#include <array>
#include <functional>
#include <string>

namespace engine {
namespace {

// Turns GLSL bodies into linked programs by stacking string pieces in front of them: version,
// feature defines, light counts, stage marker, preludes, then the body. Material programs go
// through a hash lookup and live in a growing list, where callers hold slot numbers rather than GL
// names. A material's first program acts as a family, from which variants for fog, shadows and
// light counts are derived on demand and remembered. Built-in programs take a shorter path that
// returns the GL name directly and keeps no cache entry. Both paths compile the vertex stage
// first, then the fragment stage, link, and fix the bindings once.
constexpr std::string_view kVersion = "#version 330 core\n";

// Ties one bit of a program's define mask to the source line it switches on. The text carries its
// own newline, because pieces are joined with nothing between them.
struct DefineName {
  std::uint32_t bit;
  std::string_view text;
};
// Texts are added in table order to both stages. Callers set at most one of the three skin-weight
// bits, since two would define ENGINE_SKIN_WEIGHTS twice with different values; four weights have
// no entry, so a fully weighted skin sets only ENGINE_SKINNED.
constexpr std::array<DefineName, 14> kDefines{{
    {detail::kDefSkinned, "#define ENGINE_SKINNED\n"},
    {detail::kDefUnlit, "#define ENGINE_UNLIT\n"},
    {detail::kDefMask, "#define ENGINE_MASK\n"},
    {detail::kDefBlend, "#define ENGINE_BLEND\n"},
    {detail::kDefStandard, "#define ENGINE_STANDARD_MATERIAL\n"},
    {detail::kDefCustom, "#define ENGINE_CUSTOM_MATERIAL\n"},
    {detail::kDefBaseTexture, "#define ENGINE_BASE_TEXTURE\n"},
    {detail::kDefReceiveShadows, "#define ENGINE_RECEIVE_SHADOWS\n"},
    {detail::kDefFog, "#define ENGINE_FOG\n"},
    {detail::kDefShadows, "#define ENGINE_SHADOWS\n"},
    {detail::kDefPointLights, "#define ENGINE_POINT_LIGHTS\n"},
    {detail::kDefSkinOneWeight, "#define ENGINE_SKIN_WEIGHTS 1\n"},
    {detail::kDefSkinTwoWeights, "#define ENGINE_SKIN_WEIGHTS 2\n"},
    {detail::kDefSkinThreeWeights, "#define ENGINE_SKIN_WEIGHTS 3\n"},
}};

// Shader and program objects have separate queries in GL, hence the flag. The reported length
// counts the closing zero and is 0 when there is no log.
std::string info_log(GLuint object, bool program) {
  GLint length = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  // At least one character is reserved, so an object without a log still gives a valid buffer and
  // ends up as an empty string after the trimming.
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  if (program) {
    glGetProgramInfoLog(object, length, nullptr, log.data());
  } else {
    glGetShaderInfoLog(object, length, nullptr, log.data());
  }
  // Strips the closing zero and then the driver's line breaks: a log of "bad", newline and zero
  // has length 5 and comes back as the three letters.
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) {
    log.pop_back();
  }
  return log;
}

// Compiles one stage from pieces; returns 0 and fills `error` on failure.
GLuint compile(GLenum stage, const std::vector<std::string_view>& pieces, std::string& error) {
  std::vector<const GLchar*> strings;
  std::vector<GLint> lengths;
  for (std::string_view p : pieces) {
    strings.push_back(p.data());
    // A string_view need not end in a zero, so the lengths must go along with the pointers;
    // without them GL would read on past the end of a piece.
    lengths.push_back(static_cast<GLint>(p.size()));
  }
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, static_cast<GLsizei>(strings.size()), strings.data(), lengths.data());
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    error = (stage == GL_VERTEX_SHADER ? "vertex stage: " : "fragment stage: ") + info_log(shader, false);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Takes over both shaders: they are deleted whether or not linking succeeds, so a caller must not
// use or delete them afterwards. Returns 0 and fills the error on failure.
GLuint link(GLuint vs, GLuint fs, std::string& error) {
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // Detaching comes before deleting because a shader that is still attached is only marked for
  // deletion and would live on as long as the program.
  glDetachShader(program, vs);
  glDetachShader(program, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    error = "link: " + info_log(program, true);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// Block bindings and sampler units are fixed for every program (GLSL 3.30 cannot say them in the source).
void bind_interface(GLuint program) {
  const std::pair<const char*, GLuint> blocks[] = {
      {"View", detail::kBindView}, {"Material", detail::kBindMaterial}, {"Params", detail::kBindParams}};
  for (const auto& [name, binding] : blocks) {
    const GLuint index = glGetUniformBlockIndex(program, name);
    // A block the program doesn't declare, or that the linker dropped as unused, has no index and
    // is passed over, so one table serves all programs.
    if (index != GL_INVALID_INDEX) {
      glUniformBlockBinding(program, index, binding);
    }
  }
  // glUniform1i writes to the program in use, so this one has to be current while the units are
  // set. The values stay with the program, so draws need not set them again.
  glUseProgram(program);
  const std::pair<const char*, GLint> samplers[] = {{"u_base_color_texture", detail::kUnitBaseColor},
                                                    {"u_shadow_map", detail::kUnitShadow},
                                                    {"u_joint_matrices", detail::kUnitJoints},
                                                    {"u_texture0", detail::kUnitCustom0},
                                                    {"u_texture1", detail::kUnitCustom0 + 1},
                                                    {"u_texture2", detail::kUnitCustom0 + 2},
                                                    {"u_texture3", detail::kUnitCustom0 + 3},
                                                    {"u_sky_cube", detail::kUnitSky},
                                                    {"u_texture", detail::kUnitOverlay}};
  for (const auto& [name, unit] : samplers) {
    const GLint loc = glGetUniformLocation(program, name);
    if (loc >= 0) {
      glUniform1i(loc, unit);
    }
  }
  // Leaves no program in use. Code that had one bound before building another must bind it again.
  glUseProgram(0);
}

// Mixes the seed's shifted bits into the sum so that order counts: the same two texts given as
// vertex and fragment, or the other way round, lead to different keys.
std::uint64_t hash_combine(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6U) + (seed >> 2U));
}

} // namespace

// Returns a slot in the program list, also when the build failed, so a caller has to look at the
// entry's failed flag before drawing. The label is not part of the key: requests that differ only
// in label share one entry, which keeps the first label.
std::uint32_t Renderer::Impl::program(std::uint32_t defines, std::string_view vertex_body,
                                      std::string_view fragment_body, std::string_view label, std::string_view counts) {
  std::uint64_t key = hash_combine(defines, std::hash<std::string_view>{}(vertex_body));
  key = hash_combine(key, std::hash<std::string_view>{}(fragment_body));
  key = hash_combine(key, std::hash<std::string_view>{}(counts));
  if (auto it = program_by_key.find(key); it != program_by_key.end()) {
    return it->second;
  }
  // GLSL wants the version line ahead of everything but comments and white space, so it is the
  // first piece of each stage.
  std::vector<std::string_view> vs{kVersion};
  std::vector<std::string_view> fs{kVersion};
  for (const auto& d : kDefines) {
    if ((defines & d.bit) != 0) {
      vs.push_back(d.text);
      fs.push_back(d.text);
    }
  }
  if (!counts.empty()) {
    vs.push_back(counts);
    fs.push_back(counts);
  }
  vs.emplace_back("#define ENGINE_VERTEX\n");
  fs.emplace_back("#define ENGINE_FRAGMENT\n");
  vs.push_back(detail::embedded_shader("prelude_common.glsl"));
  fs.push_back(detail::embedded_shader("prelude_common.glsl"));
  vs.push_back(detail::embedded_shader("prelude_vertex.glsl"));
  fs.push_back(detail::embedded_shader("prelude_output.glsl"));
  fs.push_back(detail::embedded_shader("prelude_fragment.glsl"));
  // Line numbers in compile errors then count from the start of the material's own source.
  vs.emplace_back("\n#line 1\n");
  // The leading newline closes the prelude's last line, since a directive has to start on a line
  // of its own.
  fs.emplace_back("\n#line 1\n");
  vs.push_back(vertex_body);
  fs.push_back(fragment_body);

  std::string error;
  GLuint id = 0;
  const GLuint v = compile(GL_VERTEX_SHADER, vs, error);
  if (v != 0) {
    const GLuint f = compile(GL_FRAGMENT_SHADER, fs, error);
    if (f != 0) {
      id = link(v, f, error);
    } else {
      // link() would have deleted the vertex shader; when the fragment stage fails it is never
      // reached, so the shader is deleted here.
      glDeleteShader(v);
    }
  }
  // The new slot equals the current size, so the size itself must still fit: with 10 bits the last
  // slot allowed would be 1023.
  assert(programs.size() < (1U << detail::kProgramBits) && "more programs than the sort key can hold");
  const auto slot = static_cast<std::uint32_t>(programs.size());
  detail::Program& made = programs.emplace_back();
  made.id = id;
  made.failed = id == 0;
  made.defines = defines;
  // The bodies are kept without defines or prelude, so that program_variant can build the same
  // material again with other defines.
  made.vertex = vertex_body;
  made.fragment = fragment_body;
  made.label = label;
  program_by_key.emplace(key, slot);
  if (id == 0) {
    log::error("render: shader '{}' failed to compile; its draws are skipped: {}", label, error);
  } else {
    bind_interface(id);
  }
  return slot;
}

// Finds or builds the member of a family for one packed word of fog, shadows and light counts.
// Bits that can't change the result are cleared first, so words differing only in those bits share
// one entry.
std::uint32_t Renderer::Impl::program_variant(std::uint32_t family, std::uint32_t variant) {
  const detail::Program& f = programs[family];
  if ((f.defines & detail::kDefReceiveShadows) == 0) {
    variant &= ~static_cast<std::uint32_t>(detail::kVarShadows);
  }
  if ((f.defines & detail::kDefUnlit) != 0) {
    variant &= detail::kVarFog; // no lighting: the lights do not matter
  }
  for (const auto& [word, slot] : f.variants) {
    if (word == variant) {
      return slot;
    }
  }
  std::uint32_t defines = f.defines;
  defines |= (variant & detail::kVarFog) != 0 ? detail::kDefFog : 0U;
  defines |= (variant & detail::kVarShadows) != 0 ? detail::kDefShadows : 0U;
  // Three bits hold the directional count, so 0 to 7. A count of 2 gives the line "#define
  // ENGINE_DIRECTIONAL_LIGHTS 2"; it is written for 0 as well, unlike the point light count.
  const std::uint32_t directional = (variant >> detail::kVarDirectionalShift) & 0x7U;
  const std::uint32_t points = (variant >> detail::kVarPointShift) & detail::kVarCountMask;
  std::string counts = "#define ENGINE_DIRECTIONAL_LIGHTS " + std::to_string(directional) + "\n";
  if (points > 0) {
    defines |= detail::kDefPointLights;
    counts += "#define ENGINE_POINT_LIGHT_COUNT " + std::to_string(points) + "\n";
  }
  // The family's pieces are copied: building the variant may move the program list.
  const std::string vertex = f.vertex;
  const std::string fragment = f.fragment;
  const std::string label = f.label;
  const std::uint32_t slot = program(defines, vertex, fragment, label, counts);
  // Indexed afresh, because the reference taken at the top may dangle once program() has added an
  // entry.
  programs[family].variants.emplace_back(variant, slot);
  return slot;
}

// Gives the GL name, or 0 after logging which file failed. Each call compiles anew, so the caller
// has to keep the result and owns it.
GLuint Renderer::Impl::build_builtin(std::string_view vertex_file, std::string_view fragment_file, bool with_view) {
  std::vector<std::string_view> vs{kVersion};
  std::vector<std::string_view> fs{kVersion};
  // Shaders that don't ask for the view get no common prelude; the output prelude goes into the
  // fragment stage either way.
  if (with_view) {
    vs.push_back(detail::embedded_shader("prelude_common.glsl"));
    fs.push_back(detail::embedded_shader("prelude_common.glsl"));
  }
  fs.push_back(detail::embedded_shader("prelude_output.glsl"));
  vs.push_back(detail::embedded_shader(vertex_file));
  fs.push_back(detail::embedded_shader(fragment_file));
  std::string error;
  const GLuint v = compile(GL_VERTEX_SHADER, vs, error);
  if (v == 0) {
    log::error("render: built-in shader {} failed: {}", vertex_file, error);
    return 0;
  }
  const GLuint f = compile(GL_FRAGMENT_SHADER, fs, error);
  if (f == 0) {
    glDeleteShader(v);
    log::error("render: built-in shader {} failed: {}", fragment_file, error);
    return 0;
  }
  const GLuint p = link(v, f, error);
  if (p == 0) {
    log::error("render: built-in program {} + {} failed: {}", vertex_file, fragment_file, error);
    return 0;
  }
  bind_interface(p);
  return p;
}

} // namespace engine
