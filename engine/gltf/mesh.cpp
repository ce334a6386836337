// glTF mesh primitives into engine meshes with CPU vertex data.
#include "engine/gltf/convert_internal.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace engine::gltf_detail {
namespace {

template <class V> std::vector<V> pack(const std::vector<float>& flat) {
  constexpr auto kLength = static_cast<std::size_t>(V::length());
  std::vector<V> out(flat.size() / kLength);
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (std::size_t c = 0; c < kLength; ++c) {
      out[i][static_cast<typename V::length_type>(c)] = flat[i * kLength + c];
    }
  }
  return out;
}

int attribute(const tinygltf::Primitive& p, const char* name) {
  auto it = p.attributes.find(name);
  return it == p.attributes.end() ? -1 : it->second;
}

// Strips and fans become lists; loops and strips of lines become line lists.
std::vector<std::uint32_t> to_list(int mode, const std::vector<std::uint32_t>& in) {
  std::vector<std::uint32_t> out;
  const std::size_t n = in.size();
  switch (mode) {
  case TINYGLTF_MODE_TRIANGLE_STRIP:
    for (std::size_t i = 2; i < n; ++i) {
      if (i % 2 == 0) {
        out.insert(out.end(), {in[i - 2], in[i - 1], in[i]});
      } else {
        out.insert(out.end(), {in[i - 1], in[i - 2], in[i]});
      }
    }
    break;
  case TINYGLTF_MODE_TRIANGLE_FAN:
    for (std::size_t i = 2; i < n; ++i) {
      out.insert(out.end(), {in[0], in[i - 1], in[i]});
    }
    break;
  case TINYGLTF_MODE_LINE_STRIP:
  case TINYGLTF_MODE_LINE_LOOP:
    for (std::size_t i = 1; i < n; ++i) {
      out.insert(out.end(), {in[i - 1], in[i]});
    }
    if (mode == TINYGLTF_MODE_LINE_LOOP && n > 2) {
      out.insert(out.end(), {in[n - 1], in[0]});
    }
    break;
  default:
    out = in;
    break;
  }
  return out;
}

// Reads one optional vertex attribute; a bad one is dropped with a warning, keeping the rest of the primitive.
template <class V>
std::vector<V> optional_attribute(Context& ctx, const tinygltf::Primitive& p, const char* name, int components,
                                  std::size_t vertices, const std::string& where) {
  const int acc = attribute(p, name);
  if (acc < 0) {
    return {};
  }
  auto data = read_floats(ctx.model, acc, components, ctx.zero_fill);
  if (!data.ok()) {
    ctx.sink.warn(fmt::format("{}: {} dropped: {}", where, name, data.error().message));
    return {};
  }
  auto out = pack<V>(data.value());
  if (out.size() != vertices) {
    ctx.sink.warn(fmt::format("{}: {} dropped: {} values for {} vertices", where, name, out.size(), vertices));
    return {};
  }
  return out;
}

std::vector<glm::vec4> read_colors(Context& ctx, const tinygltf::Primitive& p, std::size_t vertices,
                                   const std::string& where) {
  const int acc = attribute(p, "COLOR_0");
  if (acc < 0 || static_cast<std::size_t>(acc) >= ctx.model.accessors.size()) {
    return {};
  }
  if (ctx.model.accessors[static_cast<std::size_t>(acc)].type == TINYGLTF_TYPE_VEC3) {
    auto rgb = optional_attribute<glm::vec3>(ctx, p, "COLOR_0", 3, vertices, where);
    std::vector<glm::vec4> out;
    out.reserve(rgb.size());
    for (const auto& c : rgb) {
      out.emplace_back(c, 1.0F);
    }
    return out;
  }
  return optional_attribute<glm::vec4>(ctx, p, "COLOR_0", 4, vertices, where);
}

// A primitive without normals is drawn with flat ones, as glTF asks: each triangle gets its own three vertices
// facing the way it winds.
void flat_normals(Mesh& mesh) {
  const std::size_t count = mesh.indices.empty() ? mesh.positions.size() : mesh.indices.size();
  const auto at = [&](std::size_t k) { return mesh.indices.empty() ? k : static_cast<std::size_t>(mesh.indices[k]); };
  Mesh flat;
  flat.topology = mesh.topology;
  const std::size_t corners = count / 3 * 3;
  flat.positions.reserve(corners);
  flat.normals.reserve(corners);
  for (std::size_t k = 0; k < corners; ++k) {
    const std::size_t v = at(k);
    flat.positions.push_back(mesh.positions[v]);
    if (!mesh.uvs.empty()) {
      flat.uvs.push_back(mesh.uvs[v]);
    }
    if (!mesh.colors.empty()) {
      flat.colors.push_back(mesh.colors[v]);
    }
    if (!mesh.joints.empty()) {
      flat.joints.push_back(mesh.joints[v]);
      flat.weights.push_back(mesh.weights[v]);
    }
  }
  for (std::size_t k = 0; k < corners; k += 3) {
    const glm::vec3 n =
        glm::cross(flat.positions[k + 1] - flat.positions[k], flat.positions[k + 2] - flat.positions[k]);
    const float len = glm::length(n);
    const glm::vec3 unit = len > 0.0F && std::isfinite(len) ? n / len : glm::vec3(0.0F, 1.0F, 0.0F);
    flat.normals.insert(flat.normals.end(), {unit, unit, unit});
  }
  mesh = std::move(flat);
}

base::Result<Mesh> convert_primitive(Context& ctx, const tinygltf::Primitive& p, const std::string& where) {
  const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
  if (mode == TINYGLTF_MODE_POINTS || mode > TINYGLTF_MODE_TRIANGLE_FAN) {
    return base::Error{"point and unknown primitive modes are not drawn"};
  }
  const int pos = attribute(p, "POSITION");
  if (pos < 0) {
    return base::Error{"no POSITION attribute"};
  }
  auto positions = read_floats(ctx.model, pos, 3, ctx.zero_fill);
  if (!positions.ok()) {
    return base::Error{"POSITION: " + positions.error().message};
  }
  const auto& flat = positions.value();
  if (const auto bad = std::count_if(flat.begin(), flat.end(), [](float v) { return !std::isfinite(v); }); bad > 0) {
    // Nothing could be drawn or framed at such a place.
    return base::Error{fmt::format("POSITION holds {} values that are not finite numbers", bad)};
  }
  Mesh mesh;
  mesh.topology = mode <= TINYGLTF_MODE_LINE_STRIP ? Topology::Lines : Topology::Triangles;
  mesh.positions = pack<glm::vec3>(flat);
  const std::size_t n = mesh.positions.size();
  mesh.normals = optional_attribute<glm::vec3>(ctx, p, "NORMAL", 3, n, where);
  mesh.uvs = optional_attribute<glm::vec2>(ctx, p, "TEXCOORD_0", 2, n, where);
  mesh.colors = read_colors(ctx, p, n, where);
  mesh.weights = optional_attribute<glm::vec4>(ctx, p, "WEIGHTS_0", 4, n, where);

  if (const int acc = attribute(p, "JOINTS_0"); acc >= 0) {
    auto joints = read_uints(ctx.model, acc, 4, ctx.zero_fill);
    if (!joints.ok() || joints.value().size() != n * 4) {
      ctx.sink.warn(
          fmt::format("{}: JOINTS_0 dropped: {}", where, joints.ok() ? "wrong count" : joints.error().message));
    } else {
      mesh.joints.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 4; ++c) {
          const std::uint32_t j = joints.value()[i * 4 + static_cast<std::size_t>(c)];
          mesh.joints[i][c] = static_cast<std::uint16_t>(std::min<std::uint32_t>(j, 0xFFFFU));
        }
      }
    }
  }
  if (mesh.joints.empty() != mesh.weights.empty()) {
    mesh.joints.clear();
    mesh.weights.clear();
  }

  std::vector<std::uint32_t> indices;
  bool indexed = p.indices >= 0;
  if (indexed) {
    auto read = read_uints(ctx.model, p.indices, 1, ctx.zero_fill);
    if (!read.ok()) {
      return base::Error{"indices: " + read.error().message};
    }
    indices = std::move(read.value());
    for (std::uint32_t i : indices) {
      if (i >= n) {
        return base::Error{fmt::format("index {} beyond {} vertices", i, n)};
      }
    }
  }
  const bool list = mode == TINYGLTF_MODE_TRIANGLES || mode == TINYGLTF_MODE_LINE;
  if (!list) {
    if (!indexed) {
      indices.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        indices[i] = static_cast<std::uint32_t>(i);
      }
      indexed = true;
    }
    indices = to_list(mode, indices);
  }
  if (indexed) {
    mesh.indices = std::move(indices);
  }
  if (mesh.topology == Topology::Triangles && mesh.normals.empty()) {
    flat_normals(mesh);
  }
  return mesh;
}

} // namespace

void convert_meshes(Context& ctx) {
  const auto& model = ctx.model;
  ctx.doc.meshes.resize(model.meshes.size());
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    const tinygltf::Mesh& src = model.meshes[m];
    GltfMesh& out = ctx.doc.meshes[m];
    out.name = src.name;
    for (std::size_t p = 0; p < src.primitives.size(); ++p) {
      const std::string where = fmt::format("mesh {} primitive {}", m, p);
      if (!src.primitives[p].targets.empty()) {
        ctx.unsupported.note("morph targets are not applied", where);
      }
      auto mesh = convert_primitive(ctx, src.primitives[p], where);
      if (!mesh.ok()) {
        ctx.sink.warn(fmt::format("{} skipped: {}", where, mesh.error().message));
        continue;
      }
      GltfPrimitive prim;
      prim.aabb = mesh.value().compute_aabb();
      const int material = src.primitives[p].material;
      prim.material = material >= 0 && static_cast<std::size_t>(material) < ctx.doc.materials.size() ? material : -1;
      prim.mesh = ctx.sink.add_labelled(gltf_label::mesh_primitive(m, p), std::move(mesh.value()));
      out.primitives.push_back(std::move(prim));
    }
  }
}

} // namespace engine::gltf_detail
