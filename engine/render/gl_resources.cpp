// GPU copies of meshes, images, render targets and materials, cached by asset id and refreshed when the CPU
// version changes. Malformed data (outside input) is reported once per version and skipped, never drawn.
#include "engine/log/log.hpp"
#include "engine/render/renderer_impl.hpp"
#include "engine/render/shader_sources.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace engine {
namespace {

using detail::GpuMaterial;
using detail::GpuMesh;
using detail::GpuTarget;
using detail::GpuTexture;

// Brings CPU assets onto the GPU the first time they are asked for and again when their version
// changes. Meshes and materials sit in slot lists with free lists, so a slot stays put until its
// asset is released; textures and targets are kept in maps by id. A material pulls in its
// textures, and a texture whose image is a render target borrows that target's colour buffer.
// Refused assets are reported through a key made of id, version and kind of problem. Programs are
// picked last, from the material's state, and release() undoes the rest for one id.
std::uint64_t problem_key(AssetId id, std::uint64_t version, std::uint64_t kind) {
  return (id.value * 0x9e3779b97f4a7c15ULL) ^ (version * 0xc2b2ae3d27d4eb4fULL) ^ kind;
}

// Used to check that an image's pixel data has just the size its dimensions call for, before GL
// reads from it. Rgba16F has four channels of two bytes, so 8.
std::size_t bytes_per_texel(ImageFormat f) {
  switch (f) {
  case ImageFormat::Rgba8:
  case ImageFormat::Rgba8Srgb:
    return 4;
  case ImageFormat::R8:
    return 1;
  case ImageFormat::Rgba16F:
    return 8;
  case ImageFormat::Depth32F:
    return 4;
  }
  return 4;
}

GLint gl_address(AddressMode m) {
  switch (m) {
  case AddressMode::Repeat:
    return GL_REPEAT;
  case AddressMode::MirrorRepeat:
    return GL_MIRRORED_REPEAT;
  case AddressMode::ClampToEdge:
    return GL_CLAMP_TO_EDGE;
  }
  // Reached only by a value outside the enum; clamping is the fallback.
  return GL_CLAMP_TO_EDGE;
}

// Attribute block of the mesh buffer: enabled when the list matches the positions, else left at its default.
template <class T> bool attribute_ok(const std::vector<T>& list, std::size_t n) {
  // A list of the wrong length counts as missing: with 4 positions, 3 normals are ignored and the
  // mesh is still drawn.
  return !list.empty() && list.size() == n;
}

// Per joint some vertex leans on, the box of those vertices in the bind pose; vertices whose weights add up to
// (nearly) nothing are drawn unskinned, at the instance's model, and get a box of their own. Empty when a weight is
// negative or not finite (the blend may then leave the joints' hull) or a box is not finite.
void joint_boxes_of(const Mesh& mesh, std::vector<detail::JointBox>& out) {
  out.clear();
  // Indexed by joint number and grown as joints turn up: if the first joint seen is 5, six entries
  // are made and `used` tells that 0 to 4 hold no vertex yet.
  std::vector<Aabb> boxes;
  std::vector<std::uint8_t> used;
  Aabb rest;
  bool any_rest = false;
  // The first point becomes both corners, so the default value of an Aabb never leaks into the
  // result.
  auto grow = [](Aabb& box, bool& seen, const glm::vec3& p) {
    box = seen ? Aabb{glm::min(box.min, p), glm::max(box.max, p)} : Aabb{p, p};
    seen = true;
  };
  for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
    // Weights and joints are read by vertex number, so both lists must be as long as the
    // positions; resolve_mesh calls this only for meshes where that holds.
    const glm::vec4& w = mesh.weights[v];
    // Summed as the shader sums them.
    const float total = w.x + w.y + w.z + w.w;
    // Written as a negated comparison so that a NaN sum is taken here too.
    if (!(total > 1e-4F)) {
      grow(rest, any_rest, mesh.positions[v]);
      continue;
    }
    for (int c = 0; c < 4; ++c) {
      // Weights of 1.5 and -0.5 add up to 1 but put the vertex beyond the first joint's position,
      // outside the space between the two, so boxes per joint would no longer bound it.
      if (!std::isfinite(w[c]) || w[c] < 0.0F) {
        out.clear();
        return;
      }
      if (w[c] > 0.0F) {
        const std::size_t joint = mesh.joints[v][c];
        if (joint >= boxes.size()) {
          boxes.resize(joint + 1);
          used.resize(joint + 1);
        }
        bool seen = used[joint] != 0;
        grow(boxes[joint], seen, mesh.positions[v]);
        used[joint] = 1;
      }
    }
  }
  auto put = [&](const Aabb& box, std::uint32_t joint) {
    const glm::vec3 centre = box.center();
    // Half the box's diagonal, the radius of the sphere around it: half extents of 2, 3 and 6 give
    // 7.
    const float radius = glm::length(box.half_extents());
    // One test covers four numbers, since a NaN or an infinity in any of them leaves the sum not
    // finite.
    if (!std::isfinite(centre.x + centre.y + centre.z + radius)) {
      return false;
    }
    out.push_back({centre, radius, joint});
    return true;
  };
  for (std::size_t j = 0; j < boxes.size(); ++j) {
    if (used[j] != 0 && !put(boxes[j], static_cast<std::uint32_t>(j))) {
      out.clear();
      return;
    }
  }
  // The unskinned vertices go in last, under a marker in place of a joint number, as they follow
  // the instance's model and no joint.
  if (any_rest && !put(rest, detail::kRestJoint)) {
    out.clear();
  }
}

// Vertices taken as one where they agree on position and, for a skinned mesh, on joints and weights: what a
// pass that reads only where a vertex goes sees of it.
struct Place {
  glm::vec3 p;
  glm::u16vec4 j;
  glm::vec4 w;
  // Floats are compared by value, so a NaN weight equals nothing, not even itself, and such a
  // vertex gets a place of its own.
  bool operator==(const Place&) const = default;
};
struct PlaceHash {
  std::size_t operator()(const Place& v) const {
    // Position fills words 0 to 2, the four 16-bit joints words 3 and 4, the weights words 5 to 8.
    // The remaining words stay zero and are alike for all keys.
    std::uint32_t bits[15] = {};
    std::memcpy(bits, &v.p, sizeof v.p);
    std::memcpy(bits + 3, &v.j, sizeof v.j);
    std::memcpy(bits + 5, &v.w, sizeof v.w);
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (const std::uint32_t b : bits) {
      h = (h ^ b) * 0x100000001b3ULL;
    }
    // Folds high bits into the low ones, which a hash table is likely to use for picking its
    // bucket.
    return static_cast<std::size_t>(h ^ (h >> 29U));
  }
};
struct Places {
  std::vector<std::uint32_t> place_of; // by vertex, numbered in vertex order
  std::vector<std::uint32_t> first;    // by place, its first vertex
};
// None when a position is not finite.
std::optional<Places> places_of(const Mesh& mesh, bool skinned) {
  const std::size_t n = mesh.positions.size();
  std::unordered_map<Place, std::uint32_t, PlaceHash> places;
  Places out;
  out.place_of.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    // An unskinned mesh may have no joints or weights at all, so they are not read; zeros in their
    // stead make position alone decide.
    Place key{mesh.positions[v], skinned ? mesh.joints[v] : glm::u16vec4(0), skinned ? mesh.weights[v] : glm::vec4(0)};
    if (!std::isfinite(key.p.x + key.p.y + key.p.z)) {
      return std::nullopt;
    }
    // The size is read before the insertion, so places are numbered 0, 1, 2 as they first appear.
    // Positions A, B, A, C give place_of 0, 1, 0, 2 and first 0, 1, 3.
    const auto [it, added] = places.emplace(key, static_cast<std::uint32_t>(places.size()));
    if (added) {
      out.first.push_back(static_cast<std::uint32_t>(v));
    }
    out.place_of[v] = it->second;
  }
  return out;
}

// The weight slots a skinned mesh's vertices use: one past the last slot any vertex gives weight in (a weight that
// is not a number counts as given), at least one.
std::uint32_t weight_slots_of(const Mesh& mesh) {
  std::uint32_t slots = 1;
  for (const glm::vec4& w : mesh.weights) {
    // Only slots beyond the highest found so far are looked at. After weights (0.5, 0.5, 0, 0) the
    // answer is 2, and later vertices are tested in slots 3 and 2 only. As it starts at 1, the
    // unsigned counter can't wrap below zero.
    for (std::uint32_t c = 3; c >= slots; --c) {
      if (w[static_cast<glm::length_t>(c)] != 0.0F) {
        slots = c + 1;
        break;
      }
    }
    // Four is the most there can be, so the remaining vertices can't change the answer.
    if (slots == 4) {
      break;
    }
  }
  return slots;
}

// Whether the triangles close a surface with one orientation: with vertices at one place taken as one (and, for a
// skinned mesh, only those the same joints and weights move alike), every edge borders exactly one triangle each
// way round. Degenerate triangles cover nothing and are passed over. Any light ray into such a surface crosses a
// triangle facing the light first.
bool closed_surface(const Mesh& mesh, const std::optional<Places>& places) {
  if (mesh.topology != Topology::Triangles) {
    return false;
  }
  const std::size_t n = mesh.positions.size();
  // Without indices each vertex is a corner in turn. With them, every index must already be known
  // to lie within the positions; resolve_mesh checks that before calling.
  const std::size_t corners = mesh.indices.empty() ? n : mesh.indices.size();
  if (corners < 3 || corners % 3 != 0) {
    return false;
  }
  auto at = [&](std::size_t c) -> const glm::vec3& {
    return mesh.positions[mesh.indices.empty() ? c : mesh.indices[c]];
  };
  // First a cheap test that turns away most open meshes (the ground's chunks): over a closed surface the
  // triangles' area vectors add up to nothing.
  glm::dvec3 sum(0.0);
  double area = 0.0;
  for (std::size_t t = 0; t < corners; t += 3) {
    const glm::dvec3 a(at(t));
    // The cross product is twice the triangle's area vector; the factor is in both sums and drops
    // out of the comparison. Doubles keep rounding small over many triangles.
    const glm::dvec3 k = glm::cross(glm::dvec3(at(t + 1)) - a, glm::dvec3(at(t + 2)) - a);
    sum += k;
    area += glm::length(k);
  }
  // The limit scales with total area, so the size of the model doesn't matter. A lone triangle has
  // a sum as long as its area and is turned away; the negated form turns away NaN as well.
  if (!(glm::length(sum) <= 1e-6 * area)) {
    return false;
  }
  if (!places) {
    return false;
  }
  const std::vector<std::uint32_t>& place_of = places->place_of;
  std::unordered_map<std::uint64_t, std::uint32_t> edges; // directed edge -> triangles along it
  // Three directed edges per triangle at most, so the number of corners is an upper bound.
  edges.reserve(corners);
  auto corner = [&](std::size_t c) { return place_of[mesh.indices.empty() ? c : mesh.indices[c]]; };
  for (std::size_t t = 0; t < corners; t += 3) {
    const std::uint32_t a = corner(t);
    const std::uint32_t b = corner(t + 1);
    const std::uint32_t c = corner(t + 2);
    // Compared by place, not by index, so a triangle between distinct vertices at the same spot is
    // passed over too.
    if (a == b || b == c || c == a) {
      continue;
    }
    for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
      // A second triangle running along the edge in the same direction means flipped winding or
      // more than two triangles meeting there.
      if (++edges[std::uint64_t{from} << 32U | to] > 1) {
        return false;
      }
    }
  }
  for (const auto& [edge, count] : edges) {
    // Swaps the two halves of the key: the edge from 1 to 2, stored as 1 in the high half and 2 in
    // the low, is looked up as 2 and 1. Two triangles back to back pass, as each edge of one is
    // the reverse of an edge of the other.
    const std::uint64_t back = (edge << 32U) | (edge >> 32U);
    if (edges.find(back) == edges.end()) {
      return false;
    }
  }
  // If all triangles were degenerate no edge was recorded, and there is no surface to call closed.
  return !edges.empty();
}

// The mesh's corners as the depth passes draw them: each through the first vertex at its place. Those passes read
// where a vertex goes and nothing else, and the driver shades an index once among the nearby corners that repeat
// it, so a flat-shaded box's 24 vertices are shaded there as its 8 corners. Empty when no two vertices share a place.
std::vector<std::uint32_t> depth_corners(const Mesh& mesh, const std::optional<Places>& places) {
  std::vector<std::uint32_t> out;
  // As many places as vertices means nothing is shared, and the depth passes can use the ordinary
  // corners.
  if (!places || places->first.size() == mesh.positions.size()) {
    return out;
  }
  const std::size_t corners = mesh.indices.empty() ? mesh.positions.size() : mesh.indices.size();
  out.reserve(corners);
  for (std::size_t c = 0; c < corners; ++c) {
    // From corner to vertex, to place, to that place's first vertex. With positions A, B, A, C,
    // indices 2, 3, 1 become 0, 3, 1; number and order of corners stay, so the triangles are the
    // same.
    out.push_back(places->first[places->place_of[mesh.indices.empty() ? c : mesh.indices[c]]]);
  }
  return out;
}

} // namespace

// True only the first time a key is seen. As keys include a version where one is given, a changed
// asset that is still bad is reported again.
bool Renderer::Impl::log_once(std::uint64_t key) {
  return logged.insert(key).second;
}

// Gives the mesh's slot, or kNoSlot when its data can't be drawn. All checks run before any data
// goes to GL, and the verdict is kept with the version, so an unchanged mesh costs one lookup.
std::uint32_t Renderer::Impl::resolve_mesh(AssetId id, const Mesh& mesh) {
  std::uint32_t slot = 0;
  if (auto it = mesh_slots.find(id); it != mesh_slots.end()) {
    slot = it->second;
    GpuMesh& g = meshes[slot];
    if (g.version == mesh.version && g.vao != 0) {
      return g.valid ? slot : detail::kNoSlot;
    }
  } else {
    if (!free_mesh_slots.empty()) {
      slot = free_mesh_slots.back();
      free_mesh_slots.pop_back();
    } else {
      slot = static_cast<std::uint32_t>(meshes.size());
      meshes.emplace_back();
    }
    mesh_slots.emplace(id, slot);
    // A slot from the free list starts from a clean state, with zero names, so that new GL objects
    // are made below.
    meshes[slot] = GpuMesh{};
    meshes[slot].id = id;
  }
  // Taken only now, because adding to the list above may have moved its elements.
  GpuMesh& g = meshes[slot];
  g.version = mesh.version;
  // Stays false until the very end; an early return thus leaves a remembered refusal that the
  // version check answers next time.
  g.valid = false;
  if (g.vao == 0) {
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ebo);
  }
  const std::size_t n = mesh.positions.size();
  const char* problem = nullptr;
  if (n == 0) {
    problem = "no positions";
  } else if (n > 0x7FFFFFFFU || mesh.indices.size() > 0x7FFFFFFFU) {
    // Counts are passed to GL as signed 32-bit numbers, so anything above 0x7FFFFFFF would turn
    // negative.
    problem = "too many vertices";
  } else if (std::any_of(mesh.indices.begin(), mesh.indices.end(), [n](std::uint32_t i) { return i >= n; })) {
    problem = "an index beyond the vertices";
  }
  if (problem != nullptr) {
    if (log_once(problem_key(id, mesh.version, 1))) {
      log::warn("render: mesh {} not drawn: {}", id.value, problem);
    }
    return detail::kNoSlot;
  }

  const bool normals = attribute_ok(mesh.normals, n);
  const bool uvs = attribute_ok(mesh.uvs, n);
  const bool colors = attribute_ok(mesh.colors, n);
  const bool skinned = attribute_ok(mesh.joints, n) && attribute_ok(mesh.weights, n);
  // One buffer holds the attributes as blocks one after another, and a missing attribute takes no
  // room. For 100 vertices with normals and uvs only, normals start at 1200, uvs at 2400, and the
  // size is 3200 bytes.
  std::size_t size = n * sizeof(glm::vec3);
  const std::size_t off_normal = size;
  size += normals ? n * sizeof(glm::vec3) : 0;
  const std::size_t off_uv = size;
  size += uvs ? n * sizeof(glm::vec2) : 0;
  const std::size_t off_color = size;
  size += colors ? n * sizeof(glm::vec4) : 0;
  const std::size_t off_joints = size;
  size += skinned ? n * sizeof(glm::u16vec4) : 0;
  const std::size_t off_weights = size;
  size += skinned ? n * sizeof(glm::vec4) : 0;

  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  // Null data only reserves the room; the blocks are then written one by one at their offsets.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), nullptr, GL_STATIC_DRAW);
  auto put = [](std::size_t offset, const auto& list) {
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset),
                    static_cast<GLsizeiptr>(list.size() * sizeof(list[0])), list.data());
  };
  auto pointer = [](GLuint loc, GLint comps, std::size_t offset) {
    glEnableVertexAttribArray(loc);
    // Stride 0 means tightly packed. The call records the buffer bound to GL_ARRAY_BUFFER at that
    // moment, so the vertex buffer has to be bound first.
    glVertexAttribPointer(loc, comps, GL_FLOAT, GL_FALSE, 0, detail::gl_offset(offset));
  };
  put(0, mesh.positions);
  pointer(0, 3, 0);
  // On a refresh the vertex array still has what the last version enabled; an attribute that has
  // since gone would otherwise be read from a stale offset.
  for (GLuint loc = 1; loc <= 5; ++loc) {
    glDisableVertexAttribArray(loc);
  }
  if (normals) {
    put(off_normal, mesh.normals);
    pointer(1, 3, off_normal);
  }
  if (uvs) {
    put(off_uv, mesh.uvs);
    pointer(2, 2, off_uv);
  }
  if (colors) {
    put(off_color, mesh.colors);
    pointer(3, 4, off_color);
  }
  // Both vertex arrays describe the skin alike.
  auto skin_pointers = [&] {
    glEnableVertexAttribArray(4);
    // The integer form hands joint numbers to the shader as integers; the plain call would turn
    // them into floats.
    glVertexAttribIPointer(4, 4, GL_UNSIGNED_SHORT, 0, detail::gl_offset(off_joints));
    pointer(5, 4, off_weights);
  };
  if (skinned) {
    put(off_joints, mesh.joints);
    put(off_weights, mesh.weights);
    skin_pointers();
  }
  // Instance attributes: their buffer and offsets are set per batch.
  auto instance_attributes = [] {
    for (GLuint loc = 6; loc <= 10; ++loc) {
      glEnableVertexAttribArray(loc);
      glVertexAttribDivisor(loc, 1);
    }
  };
  instance_attributes();
  g.indexed = !mesh.indices.empty();
  // The element buffer binding is part of the vertex array's state, so it is made while the array
  // is bound, and the array is unbound before others are touched.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
  if (g.indexed) {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
                 mesh.indices.data(), GL_STATIC_DRAW);
  }
  glBindVertexArray(0);
  g.count = static_cast<GLsizei>(g.indexed ? mesh.indices.size() : n);
  g.mode = mesh.topology == Topology::Lines ? GL_LINES : GL_TRIANGLES;
  g.skinned = skinned;
  g.weight_slots = skinned ? weight_slots_of(mesh) : 4U;
  g.bounds = mesh.compute_aabb();
  if (skinned) {
    joint_boxes_of(mesh, g.joint_boxes);
  } else {
    // A refreshed mesh may have been skinned before, so old boxes must not stay.
    g.joint_boxes.clear();
  }
  // Worked out once and shared by the closed-surface test and the depth corners.
  const std::optional<Places> places =
      mesh.topology == Topology::Triangles ? places_of(mesh, skinned) : std::optional<Places>{};
  g.closed = closed_surface(mesh, places);

  // The depth passes' own corners, over the same vertex buffer with only what those passes read.
  const std::vector<std::uint32_t> corners = depth_corners(mesh, places);
  // When this is false, depth objects from an earlier version are kept for reuse; release()
  // deletes them.
  g.depth_indexed = !corners.empty();
  if (g.depth_indexed) {
    if (g.depth_vao == 0) {
      glGenVertexArrays(1, &g.depth_vao);
      glGenBuffers(1, &g.depth_ebo);
    }
    glBindVertexArray(g.depth_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    pointer(0, 3, 0);
    for (GLuint loc = 1; loc <= 5; ++loc) {
      glDisableVertexAttribArray(loc);
    }
    if (skinned) {
      skin_pointers();
    }
    instance_attributes();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.depth_ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(std::uint32_t)),
                 corners.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
  }
  g.valid = true;
  return slot;
}

// Samplers are shared by equal settings and kept in a short list that is searched in order. A
// sampler bound to a unit overrides the texture's own filter and wrap settings, so one texture can
// be read in different ways.
GLuint Renderer::Impl::sampler_for(const Sampler& s) {
  for (const auto& [key, id] : samplers) {
    if (key == s) {
      return id;
    }
  }
  GLuint id = 0;
  glGenSamplers(1, &id);
  glSamplerParameteri(id, GL_TEXTURE_WRAP_S, gl_address(s.address_u));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_T, gl_address(s.address_v));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, s.mag == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  GLint min = s.min == FilterMode::Linear ? GL_LINEAR : GL_NEAREST;
  if (s.mipmaps) {
    // Only the minifying filter has forms that read mipmaps; magnifying always uses the top level.
    min = s.min == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  }
  glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, min);
  samplers.emplace_back(s, id);
  return id;
}

// Returns the target for an image, made or resized as needed, or null when there is none. The
// pixels are never taken from the image; only its size and its render-target flag matter.
GpuTarget* Renderer::Impl::resolve_target(AssetId id, const ImageSource* images) {
  const Image* image = images != nullptr ? images->find(id) : nullptr;
  auto it = targets.find(id);
  if (image == nullptr || !image->render_target || image->width == 0 || image->height == 0 || image->width > 16384 ||
      image->height > 16384) {
    if (it == targets.end() && log_once(problem_key(id, 0, 2))) {
      log::warn("render: image {} is no usable render target; cameras and overlays aimed at it are skipped", id.value);
    }
    // A target that already exists outlives its image: if the image is gone or no longer usable,
    // the old one is handed out unchanged and without a warning.
    return it != targets.end() ? &it->second : nullptr;
  }
  const glm::uvec2 size(image->width, image->height);
  if (it != targets.end() && it->second.size == size) {
    return &it->second;
  }
  GpuTarget& t = targets[id];
  // A resize keeps the GL names and replaces only the storage behind them, so the old contents are
  // lost and the clear below applies again.
  if (t.fbo == 0) {
    glGenFramebuffers(1, &t.fbo);
    glGenTextures(1, &t.color);
    glGenRenderbuffers(1, &t.depth);
  }
  t.size = size;
  glBindTexture(GL_TEXTURE_2D, t.color);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  // Only level 0 exists. GL's default minifying filter expects mipmaps, and without this the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(size.x),
                        static_cast<GLsizei>(size.y));
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
  // A new target starts fully transparent, as its image did.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Leaves the default framebuffer bound and the clear colour changed, so a pass has to set both
  // for itself.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return &t;
}

// Two kinds of failure: null means the image isn't there yet and may come later, while an entry
// with valid unset means it is there but can't be used. material_ready waits for the first and
// draws white for the second.
GpuTexture* Renderer::Impl::resolve_texture(AssetId id, const ImageSource* images) {
  if (!id.valid() || images == nullptr) {
    return nullptr;
  }
  const Image* image = images->find(id);
  if (image == nullptr) {
    return nullptr; // not loaded (yet)
  }
  GpuTexture& g = textures[id];
  if (image->render_target) {
    GpuTarget* t = resolve_target(id, images);
    if (t == nullptr) {
      return nullptr;
    }
    // The name is borrowed from the target, which owns it. It is copied at each call, along with
    // the size, so a resized target is picked up at once.
    g.texture = t->color;
    g.target = GL_TEXTURE_2D;
    g.decodes_srgb = false;
    // The target has a single level, so a sampler that reads mipmaps would not work here.
    g.sampler = sampler_for(Sampler{.mipmaps = false});
    g.valid = true;
    g.size = t->size;
    return &g;
  }
  // A refused image that never had a texture doesn't stop here; it is checked again at each call,
  // and log_once keeps it to one warning.
  if (g.texture != 0 && g.version == image->version) {
    return &g;
  }
  g.version = image->version;
  g.valid = false;
  const std::size_t texel = bytes_per_texel(image->format);
  const std::size_t layers = image->layers;
  const bool cube = layers == 6;
  const bool size_ok = image->width > 0 && image->height > 0 && image->width <= 16384 && image->height <= 16384 &&
                       (layers == 1 || (cube && image->width == image->height));
  // Widened before multiplying, so large images don't overflow 32 bits. A 256 by 256 Rgba8 cube
  // needs 256 * 256 * 4 * 6 = 1572864 bytes, or 262144 a face.
  const std::size_t expected = size_ok ? static_cast<std::size_t>(image->width) * image->height * texel * layers : 0;
  if (!size_ok || image->pixels.size() != expected || image->format == ImageFormat::Depth32F) {
    if (log_once(problem_key(id, image->version, 3))) {
      log::warn("render: image {} ({}x{}, {} layers, {} bytes) cannot be uploaded; drawn without it", id.value,
                image->width, image->height, image->layers, image->pixels.size());
    }
    return &g; // invalid: users fall back to white
  }
  GLint internal = GL_SRGB8_ALPHA8;
  GLenum format = GL_RGBA;
  GLenum type = GL_UNSIGNED_BYTE;
  switch (image->format) {
  case ImageFormat::Rgba8:
    internal = GL_RGBA8;
    break;
  case ImageFormat::Rgba8Srgb:
    internal = GL_SRGB8_ALPHA8;
    break;
  case ImageFormat::R8:
    internal = GL_R8;
    format = GL_RED;
    break;
  case ImageFormat::Rgba16F:
    internal = GL_RGBA16F;
    type = GL_HALF_FLOAT;
    break;
  case ImageFormat::Depth32F:
    break;
  }
  // A texture name is tied for good to the kind it was first bound as, so a change between flat
  // and cube needs a new name.
  if (g.texture == 0 || g.target != (cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D)) {
    if (g.texture != 0) {
      glDeleteTextures(1, &g.texture);
    }
    glGenTextures(1, &g.texture);
  }
  g.target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  glBindTexture(g.target, g.texture);
  // GL pads rows to 4 bytes by default; an R8 image 5 pixels wide would then be read as 8 bytes a
  // row, skewed and past the end of the data.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const auto w = static_cast<GLsizei>(image->width);
  const auto h = static_cast<GLsizei>(image->height);
  if (cube) {
    const std::size_t face = expected / 6;
    for (GLenum i = 0; i < 6; ++i) {
      // The six face constants follow each other as +X, -X, +Y, -Y, +Z, -Z, and the layers must be
      // stored in that order.
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, internal, w, h, 0, format, type,
                   image->pixels.data() + face * i);
    }
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, image->pixels.data());
  }
  if (image->format == ImageFormat::R8) {
    // A one-channel image is a coverage mask: white, with the value as alpha.
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(g.target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  // The same flag picks the sampler's filter, so mipmaps are read only where they were made.
  if (image->sampler.mipmaps) {
    glGenerateMipmap(g.target);
  }
  Sampler s = image->sampler;
  if (cube) {
    s.address_u = AddressMode::ClampToEdge;
    s.address_v = AddressMode::ClampToEdge;
  }
  g.sampler = sampler_for(s);
  g.decodes_srgb = image->format == ImageFormat::Rgba8Srgb;
  g.size = {image->width, image->height};
  g.valid = true;
  return &g;
}

// Returns the material's slot, or kNoSlot while one of its textures isn't loaded. A reference
// without a custom material must have a standard one, as it is then read unchecked.
std::uint32_t Renderer::Impl::resolve_material(const MaterialRef& ref, const ImageSource* images) {
  const bool custom = ref.custom != nullptr;
  const std::uint64_t version = custom ? ref.custom->version : ref.standard->version;
  std::uint32_t slot = 0;
  if (auto it = material_slots.find(ref.id); it != material_slots.end()) {
    slot = it->second;
  } else {
    if (!free_material_slots.empty()) {
      slot = free_material_slots.back();
      free_material_slots.pop_back();
    } else {
      slot = static_cast<std::uint32_t>(materials.size());
      materials.emplace_back();
    }
    material_slots.emplace(ref.id, slot);
    materials[slot] = GpuMaterial{};
    materials[slot].id = ref.id;
    materials[slot].version = version + 1; // forces the first upload
  }
  GpuMaterial& m = materials[slot];
  // The kind is compared too, since an id may change between custom and standard while the version
  // number happens to match.
  if (m.version != version || m.custom != custom) {
    // What the programs are built from besides the sources: a change rebuilds them.
    const auto shape = [](const GpuMaterial& g) {
      return std::tuple(g.custom, g.extends_standard, g.alpha, g.unlit, g.base_texture.valid());
    };
    // Taken before the fields are overwritten below, so old and new can be compared.
    const auto shape_before = shape(m);
    m.version = version;
    m.custom = custom;
    // Null only for a custom material without a base; the standard block is then left out. Alpha
    // mode and culling come from the custom material even if its base says otherwise.
    const StandardMaterial* standard = custom ? (ref.custom->base ? &*ref.custom->base : nullptr) : ref.standard;
    m.extends_standard = custom && standard != nullptr;
    m.alpha = custom ? ref.custom->alpha_mode : standard->alpha_mode;
    m.cull = custom ? ref.custom->cull : standard->cull;
    m.unlit = !custom && standard->unlit;
    m.base_texture = standard != nullptr ? standard->base_color_texture.id() : AssetId{};
    if (standard != nullptr) {
      if (m.block_ubo == 0) {
        glGenBuffers(1, &m.block_ubo);
      }
      const detail::MaterialBlock block = detail::pack_standard_material(*standard, m.base_texture.valid());
      glBindBuffer(GL_UNIFORM_BUFFER, m.block_ubo);
      glBufferData(GL_UNIFORM_BUFFER, sizeof(block), &block, GL_DYNAMIC_DRAW);
    }
    m.texture_count = 0;
    if (custom) {
      if (m.params_ubo == 0) {
        glGenBuffers(1, &m.params_ubo);
      }
      const detail::ParamsBlock block = detail::pack_custom_params(ref.custom->params);
      glBindBuffer(GL_UNIFORM_BUFFER, m.params_ubo);
      glBufferData(GL_UNIFORM_BUFFER, sizeof(block), &block, GL_DYNAMIC_DRAW);
      // Textures beyond kMaxCustomTextures are ignored, as the slot's arrays are filled only up to
      // that number.
      m.texture_count = static_cast<std::uint32_t>(std::min(ref.custom->textures.size(), kMaxCustomTextures));
      for (std::uint32_t i = 0; i < m.texture_count; ++i) {
        m.textures[i] = ref.custom->textures[i].id();
      }
      const std::uint64_t hash = std::hash<std::string>{}(ref.custom->vertex_source) * 31U +
                                 std::hash<std::string>{}(ref.custom->fragment_source);
      // A new version that changes only parameters keeps its programs, so animating a parameter
      // causes no program lookups.
      if (hash != m.source_hash || shape(m) != shape_before) {
        m.program.fill(detail::kUnresolved);
      }
      m.source_hash = hash;
    } else {
      // Cheap for a standard material: program() finds the earlier build by its key and returns
      // the same slot without compiling.
      m.program.fill(detail::kUnresolved);
    }
    m.depth_program.fill(detail::kUnresolved);
    // Makes material_ready look the textures up again even if it already did so in this frame, as
    // the list may have changed.
    m.frame = 0;
  }
  return material_ready(m, images) ? slot : detail::kNoSlot;
}

bool Renderer::Impl::material_ready(GpuMaterial& m, const ImageSource* images) {
  if (m.frame != frame_number) {
    // Textures are looked up once per frame per material; one that is not loaded yet holds the material back.
    m.frame = frame_number;
    m.ready = true;
    // White is put in first, so a texture that is refused or is a cube map leaves something valid
    // to bind.
    m.bound_base = white_texture;
    m.bound_base_sampler = sampler_for(Sampler{});
    if (m.base_texture.valid()) {
      const GpuTexture* t = resolve_texture(m.base_texture, images);
      if (t == nullptr) {
        m.ready = false;
      } else if (t->valid && t->target == GL_TEXTURE_2D) {
        m.bound_base = t->texture;
        m.bound_base_sampler = t->sampler;
      }
    }
    for (std::uint32_t i = 0; i < m.texture_count; ++i) {
      m.bound_textures[i] = white_texture;
      m.bound_samplers[i] = sampler_for(Sampler{});
      const GpuTexture* t = resolve_texture(m.textures[i], images);
      if (t == nullptr) {
        // The loop goes on after a missing texture, so the others are still uploaded in this
        // frame.
        m.ready = false;
      } else if (t->valid && t->target == GL_TEXTURE_2D) {
        m.bound_textures[i] = t->texture;
        m.bound_samplers[i] = t->sampler;
      }
    }
  }
  return m.ready;
}

// Picks the program for a material by skin weights, pass and shadow reception, building it on
// first use. For depth the `receives` flag has no effect.
std::uint32_t Renderer::Impl::material_program(detail::GpuMaterial& m, const MaterialRef& ref,
                                               std::uint32_t weight_slots, bool depth, bool receives) {
  const std::uint32_t slots = std::min<std::uint32_t>(weight_slots, 4);
  // Colour programs lie in two runs, those without received shadows first and those with them
  // kSkinSlotKinds further on. It is a reference, so the assignments below fill the cache.
  std::uint32_t& cached = depth ? m.depth_program[slots] : m.program[slots + (receives ? detail::kSkinSlotKinds : 0U)];
  if (cached != detail::kUnresolved) {
    return cached;
  }
  constexpr std::array<std::uint32_t, 5> kSlotDefines = {0U, detail::kDefSkinOneWeight, detail::kDefSkinTwoWeights,
                                                         detail::kDefSkinThreeWeights, 0U};
  // Two weights give the skinned bit plus the two-weight bit; four give the skinned bit alone;
  // none gives neither.
  std::uint32_t defines = slots > 0 ? detail::kDefSkinned | kSlotDefines[slots] : 0U;
  // Known with the material's version: a standard block without a texture never samples one.
  const std::uint32_t texture = m.base_texture.valid() ? detail::kDefBaseTexture : 0U;
  if (depth) {
    // Only a masked standard material needs its own alpha test in depth. The others ask with the
    // same sources and skin bits, so program() gives them one shared program.
    if (!m.custom && m.alpha == AlphaMode::Mask) {
      defines |= detail::kDefStandard | detail::kDefMask | texture;
    }
    cached = program(defines, detail::embedded_shader("depth.vert"), detail::embedded_shader("depth.frag"), "depth");
    return cached;
  }
  if (m.alpha == AlphaMode::Mask) {
    defines |= detail::kDefMask;
  } else if (m.alpha == AlphaMode::Blend) {
    defines |= detail::kDefBlend;
  }
  if (receives) {
    defines |= detail::kDefReceiveShadows;
  }
  if (m.custom) {
    defines |= detail::kDefCustom | (m.extends_standard ? detail::kDefStandard | texture : 0U);
    const CustomMaterial& c = *ref.custom;
    // A custom material may bring only a fragment stage and borrow the standard vertex stage.
    const std::string_view vertex =
        c.vertex_source.empty() ? detail::embedded_shader("standard.vert") : std::string_view(c.vertex_source);
    const std::string label = c.label.empty() ? "custom material " + std::to_string(ref.id.value) : c.label;
    cached = program(defines, vertex, c.fragment_source, label);
  } else {
    defines |= detail::kDefStandard | texture | (m.unlit ? detail::kDefUnlit : 0U);
    cached = program(defines, detail::embedded_shader("standard.vert"), detail::embedded_shader("standard.frag"),
                     "standard");
  }
  return cached;
}

// Frees what any of the tables holds for the id, which may be a mesh, a material, a target or a
// texture. Samplers and programs are shared between assets and stay.
void Renderer::Impl::release(AssetId id) {
  if (auto it = mesh_slots.find(id); it != mesh_slots.end()) {
    GpuMesh& g = meshes[it->second];
    glDeleteVertexArrays(1, &g.vao);
    glDeleteBuffers(1, &g.vbo);
    glDeleteBuffers(1, &g.ebo);
    // GL ignores the name 0, so a mesh that never had depth objects needs no test.
    glDeleteVertexArrays(1, &g.depth_vao);
    glDeleteBuffers(1, &g.depth_ebo);
    g = GpuMesh{};
    // The emptied slot is handed to a later mesh, and the list never shrinks, so the other slots
    // keep their numbers.
    free_mesh_slots.push_back(it->second);
    mesh_slots.erase(it);
  }
  if (auto it = material_slots.find(id); it != material_slots.end()) {
    GpuMaterial& m = materials[it->second];
    glDeleteBuffers(1, &m.block_ubo);
    glDeleteBuffers(1, &m.params_ubo);
    m = GpuMaterial{};
    free_material_slots.push_back(it->second);
    material_slots.erase(it);
  }
  if (auto it = targets.find(id); it != targets.end()) {
    glDeleteFramebuffers(1, &it->second.fbo);
    glDeleteTextures(1, &it->second.color);
    glDeleteRenderbuffers(1, &it->second.depth);
    targets.erase(it);
    // Targets come before textures for this reason: if the entry stayed, the block below would
    // delete the same name a second time.
    textures.erase(id); // its texture was the target's colour buffer
  }
  if (auto it = textures.find(id); it != textures.end()) {
    glDeleteTextures(1, &it->second.texture);
    textures.erase(it);
  }
}

} // namespace engine
