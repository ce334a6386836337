// Renderer set-up and the frame: resolve draw items to GPU resources, plan every camera, then issue the passes
// target by target (image targets first), overlays over their targets, and screenshots of the window.
#include "engine/log/log.hpp"
#include "engine/render/renderer_impl.hpp"
#include "engine/render/skin.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <xmmintrin.h>

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// A skinned draw's model (kDrawIdentityModel), read from here rather than from the draw's second cache line.
const glm::mat4 kIdentity(1.0F);

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

GLuint make_texture_1x1(GLenum internal, const std::uint8_t* rgba) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return t;
}

GLuint make_depth_texture(GLsizei size) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  return t;
}

// Four floats in one register (GCC vector extension); comparisons give lane masks that select lanes.
using F4 = float __attribute__((vector_size(16)));

F4 splat(float v) {
  return F4{v, v, v, v};
}

F4 lanes(const glm::vec4& v) {
  F4 out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

// A skinned vertex is a weighted mean of its joints' images of the bind-pose vertex, so it lies within the joints'
// images of the bind-pose box: around each joint's image of the box centre, the box's half-diagonal times the
// joint's largest scale. `scales`: the joints' largest scales, or null to work them out. False when the box is not
// finite.
bool skinned_bounds(const Aabb& bind_box, std::span<const glm::mat4> joints, const float* scales, Aabb& out) {
  // Four lanes at once (the fourth is ignored), with the sums grouped as the matrix-vector product groups them.
  const glm::vec3 centre = bind_box.center();
  const float radius = glm::length(bind_box.half_extents());
  const F4 cx = splat(centre.x);
  const F4 cy = splat(centre.y);
  const F4 cz = splat(centre.z);
  F4 lo = splat(std::numeric_limits<float>::max());
  F4 hi = splat(std::numeric_limits<float>::lowest());
  for (std::size_t k = 0; k < joints.size(); ++k) {
    const glm::mat4& j = joints[k];
    const F4 p = (lanes(j[0]) * cx + lanes(j[1]) * cy) + (lanes(j[2]) * cz + lanes(j[3]));
    const F4 e = splat(radius * (scales != nullptr ? scales[k] : largest_scale(j)));
    const F4 low = p - e;
    const F4 high = p + e;
    // minps and maxps keep the running value when the new one is not a number.
    lo = _mm_min_ps(low, lo);
    hi = _mm_max_ps(high, hi);
  }
  if (!std::isfinite(lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2])) {
    return false;
  }
  out = {glm::vec3(lo[0], lo[1], lo[2]), glm::vec3(hi[0], hi[1], hi[2])};
  return true;
}

// As skinned_bounds, with the boxes of the vertices that lean on each joint instead of the whole box with every
// joint: a vertex blends its own joints' images, so it lies within those joints' images of their boxes. A joint
// index beyond the item's joints reads its last one, as the shader does.
bool joint_box_bounds(std::span<const detail::JointBox> boxes, std::span<const glm::mat4> joints, const float* scales,
                      const glm::mat4& model, Aabb& out) {
  const std::size_t last = joints.size() - 1;
  F4 lo = splat(std::numeric_limits<float>::max());
  F4 hi = splat(std::numeric_limits<float>::lowest());
  for (const detail::JointBox& b : boxes) {
    const bool rest = b.joint == detail::kRestJoint;
    const std::size_t k = std::min<std::size_t>(b.joint, last);
    const glm::mat4& j = rest ? model : joints[k];
    const float scale = rest ? largest_scale(model) : (scales != nullptr ? scales[k] : largest_scale(j));
    const F4 p = (lanes(j[0]) * splat(b.centre.x) + lanes(j[1]) * splat(b.centre.y)) +
                 (lanes(j[2]) * splat(b.centre.z) + lanes(j[3]));
    const F4 e = splat(b.radius * scale);
    lo = _mm_min_ps(p - e, lo);
    hi = _mm_max_ps(p + e, hi);
  }
  if (!std::isfinite(lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2])) {
    return false;
  }
  out = {glm::vec3(lo[0], lo[1], lo[2]), glm::vec3(hi[0], hi[1], hi[2])};
  return true;
}

// The world box of a skinned item's mesh (`joints` is not empty); `model`: the draw's instance model, which the
// shader applies to vertices without weight.
bool skinned_mesh_bounds(const detail::GpuMesh& mesh, std::span<const glm::mat4> joints, const float* scales,
                         const glm::mat4& model, Aabb& out) {
  return mesh.joint_boxes.empty() ? skinned_bounds(mesh.bounds, joints, scales, out)
                                  : joint_box_bounds(mesh.joint_boxes, joints, scales, model, out);
}

// Where the item's joints start in the frame's joint buffer, or -1 when they lie elsewhere.
std::int64_t joint_offset_in(const Frame& frame, std::span<const glm::mat4> joints) {
  const glm::mat4* shared = frame.joint_buffer.data();
  if (shared != nullptr && joints.data() >= shared &&
      joints.data() + joints.size() <= shared + frame.joint_buffer.size()) {
    return joints.data() - shared;
  }
  return -1;
}

} // namespace

bool Renderer::Impl::refresh_resolved(const Frame& frame) {
  if (frame.items_serial == 0 || frame.items_serial != kept_serial || frame.draws.size() != kept_draw_count ||
      frame.joint_buffer.size() != kept_joint_count) {
    return false;
  }
  // The items hold the meshes and materials they held: those must be found in the slots they had, ready or not
  // ready as they were (an item left out waits for a texture, or its mesh is malformed). One written since (a new
  // version) is uploaded again, and the draws using it take its new state. A failed program stays failed.
  // A kept asset whose slot still holds it at the same version is what a lookup would find: only one that differs
  // takes the full path through the memo and the caches.
  bool rewritten = false;
  for (KeptMesh& k : kept_meshes) {
    const std::uint64_t version = k.mesh->version;
    if (version == k.version && k.slot < meshes.size()) {
      const detail::GpuMesh& g = meshes[k.slot];
      if (g.id == k.id && g.version == version && g.vao != 0 && g.valid) {
        continue;
      }
    }
    if (mesh_memo.get(k.id.value, k.mesh, version, [&] { return resolve_mesh(k.id, *k.mesh); }) != k.slot) {
      return false;
    }
    if (version != k.version) {
      k.version = version;
      if (k.slot != detail::kNoSlot) {
        changed_meshes.resize(meshes.size());
        changed_meshes[k.slot] = 1;
        rewritten = true;
      }
    }
  }
  for (KeptMaterial& k : kept_materials) {
    const void* value = k.ref.custom != nullptr ? static_cast<const void*>(k.ref.custom) : k.ref.standard;
    const std::uint64_t version = k.ref.custom != nullptr ? k.ref.custom->version : k.ref.standard->version;
    if (version == k.version && k.slot < materials.size()) {
      detail::GpuMaterial& m = materials[k.slot];
      if (m.id == k.ref.id && m.version == version && m.custom == (k.ref.custom != nullptr)) {
        if (!material_ready(m, frame.images)) {
          return false;
        }
        continue;
      }
    }
    if (material_memo.get(k.ref.id.value, value, version, [&] { return resolve_material(k.ref, frame.images); }) !=
        k.slot) {
      return false;
    }
    if (version != k.version) {
      k.version = version;
      if (k.slot != detail::kNoSlot) {
        changed_materials.resize(materials.size());
        changed_materials[k.slot] = 1;
        rewritten = true;
      }
    }
  }
  // Draws of a rewritten asset take its new state, in the one pass over the draws. The states keep their name while
  // every such draw's state is what it was (a material whose colours change each frame), so the passes keep their
  // order; kept bounds stay while the draw's mesh was not rewritten and it did not move.
  if (rewritten) {
    changed_meshes.resize(meshes.size());
    changed_materials.resize(materials.size());
  }
  const std::uint8_t* const mesh_marks = changed_meshes.data();
  const std::uint8_t* const material_marks = changed_materials.data();
  bool states_changed = false;
  const float* scales = joint_scales_in_use.data();
  cull.resize(resolved.size());
  extras.resize(resolved.size());
  bool same = true;
  for (std::size_t r = 0; r < resolved.size(); ++r) {
    detail::ResolvedDraw& d = resolved[r];
    const DrawItem& item = frame.draws[resolved_source[r]];
    bool mesh_changed = false;
    if (rewritten && (mesh_marks[d.mesh] | material_marks[d.material]) != 0) {
      mesh_changed = mesh_marks[d.mesh] != 0;
      const detail::ResolvedDraw before = d;
      if (!draw_state(item, d.mesh, d.material, d)) {
        same = false;
        break;
      }
      // Only a new mesh changes the bounds or whether they hold.
      if (!mesh_changed) {
        d.flags |= static_cast<std::uint16_t>(before.flags & detail::kDrawBounded);
      }
      states_changed = states_changed || mesh_changed || d.program != before.program ||
                       d.depth_program != before.depth_program ||
                       ((d.flags ^ before.flags) & ~detail::kDrawBounded) != 0 || d.joint_count != before.joint_count;
    }
    if ((d.flags & detail::kDrawSkinned) != 0) {
      // The frame's joint buffer holds the item's joints, at the place and count they had, or the frame is resolved
      // afresh.
      const std::span<const glm::mat4> joints = item.joints;
      const std::int64_t offset = joint_offset_in(frame, joints);
      if (offset < 0 || joints.size() != d.joint_count) {
        same = false;
        break;
      }
      d.joint_offset = static_cast<std::uint32_t>(offset);
      d.flags &= static_cast<std::uint16_t>(~detail::kDrawBounded);
      if (skinned_mesh_bounds(meshes[d.mesh], joints, scales + offset, kIdentity, d.bounds)) {
        d.flags |= detail::kDrawBounded;
      }
    } else if (mesh_changed ||
               // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the bits are the key, a NaN as well
               std::memcmp(&d.model, &item.transform, sizeof d.model) != 0) {
      // Kept bounds hold while the placement and the mesh (rewritten: a new version) are the ones they came from.
      d.model = item.transform;
      d.bounds = transform_aabb(meshes[d.mesh].bounds, item.transform);
      d.flags |= detail::kDrawBounded;
    }
    cull[r] = {d.bounds, d.flags, 0};
    extras[r] = detail::instance_extra(d);
  }
  if (rewritten) {
    std::fill(changed_meshes.begin(), changed_meshes.end(), 0);
    std::fill(changed_materials.begin(), changed_materials.end(), 0);
    if (states_changed) {
      ++resolved_states;
    }
  }
  return same;
}

bool Renderer::Impl::draw_state(const DrawItem& item, std::uint32_t mesh_slot, std::uint32_t material_slot,
                                detail::ResolvedDraw& d) {
  detail::GpuMaterial& m = materials[material_slot];
  const detail::GpuMesh& mesh = meshes[mesh_slot];
  const bool skinned = mesh.skinned && !item.joints.empty();
  const std::uint32_t weight_slots = skinned ? mesh.weight_slots : 0U;
  const std::uint32_t program = material_program(m, item.material, weight_slots, false, item.receive_shadows);
  if (programs[program].failed) {
    return false;
  }
  d.program = program;
  d.depth_program = 0;
  d.material = material_slot;
  d.mesh = mesh_slot;
  d.flags = 0;
  if (m.alpha == AlphaMode::Blend) {
    d.flags |= detail::kDrawBlend;
  } else if (m.alpha == AlphaMode::Mask) {
    d.flags |= detail::kDrawMask;
  }
  if (item.receive_shadows) {
    d.flags |= detail::kDrawReceiveShadow;
  }
  if (item.cast_shadows && m.alpha != AlphaMode::Blend) {
    d.depth_program = material_program(m, item.material, weight_slots, true);
    if (!programs[d.depth_program].failed) {
      d.flags |= detail::kDrawCastShadow;
    }
  }
  d.joint_count = 0;
  if (skinned) {
    // The shader gives vertices without weight the instance's model: the identity, as joints hold the placement.
    d.model = glm::mat4(1.0F);
    d.flags |= detail::kDrawSkinned | detail::kDrawIdentityModel;
    d.joint_count = static_cast<std::uint32_t>(item.joints.size());
  }
  return true;
}

void Renderer::Impl::keep_resolved(const Frame& frame) {
  kept_serial = joint_data.empty() ? frame.items_serial : 0;
  kept_draw_count = frame.draws.size();
  kept_joint_count = frame.joint_buffer.size();
  kept_meshes.clear();
  kept_materials.clear();
  if (kept_serial == 0) {
    return;
  }
  mesh_memo.for_each_current([&](std::uint64_t id, const void* value, std::uint64_t version, std::uint32_t slot) {
    kept_meshes.push_back({AssetId{id}, static_cast<const Mesh*>(value), version, slot});
  });
  bool typed = true;
  material_memo.for_each_current([&](std::uint64_t id, const void* value, std::uint64_t version, std::uint32_t slot) {
    MaterialRef ref{AssetId{id}, nullptr, nullptr};
    // A material that is not ready (kNoSlot) still has its slot, which knows its kind.
    const auto found = material_slots.find(ref.id);
    if (found == material_slots.end()) {
      typed = false;
      return;
    }
    if (materials[found->second].custom) {
      ref.custom = static_cast<const CustomMaterial*>(value);
    } else {
      ref.standard = static_cast<const StandardMaterial*>(value);
    }
    kept_materials.push_back({ref, version, slot});
  });
  if (!typed) {
    kept_serial = 0;
  }
}

void Renderer::Impl::resolve_all(const Frame& frame) {
  Impl& s = *this;
  // Items that are not ready are left out of this frame.
  ++s.resolved_states;
  s.resolved.clear();
  s.cull.clear();
  s.extras.clear();
  // Marks left by a refresh that gave up: this resolve takes every asset's state afresh.
  std::fill(s.changed_meshes.begin(), s.changed_meshes.end(), 0);
  std::fill(s.changed_materials.begin(), s.changed_materials.end(), 0);
  s.resolved_source.clear();
  s.joint_data.clear();
  for (std::size_t i = 0; i < frame.draws.size(); ++i) {
    const DrawItem& item = frame.draws[i];
    const MaterialRef& ref = item.material;
    if (!item.visible || item.mesh == nullptr || !item.mesh_id.valid() || !ref.id.valid() ||
        (ref.standard == nullptr) == (ref.custom == nullptr)) {
      continue;
    }
    const std::uint32_t mesh_slot = s.mesh_memo.get(item.mesh_id.value, item.mesh, item.mesh->version,
                                                    [&] { return s.resolve_mesh(item.mesh_id, *item.mesh); });
    if (mesh_slot == detail::kNoSlot) {
      continue;
    }
    const void* material = ref.custom != nullptr ? static_cast<const void*>(ref.custom) : ref.standard;
    const std::uint64_t material_version = ref.custom != nullptr ? ref.custom->version : ref.standard->version;
    const std::uint32_t material_slot = s.material_memo.get(ref.id.value, material, material_version,
                                                            [&] { return s.resolve_material(ref, frame.images); });
    if (material_slot == detail::kNoSlot) {
      continue;
    }
    // Filled field by field and appended whole: a default-made element would be cleared first.
    detail::ResolvedDraw d{.bounds = {},
                           .flags = 0,
                           .program = 0,
                           .depth_program = 0,
                           .material = 0,
                           .mesh = 0,
                           .joint_offset = 0,
                           .joint_count = 0,
                           .model = glm::mat4(1.0F)};
    if (!s.draw_state(item, mesh_slot, material_slot, d)) {
      continue;
    }
    const detail::GpuMesh& mesh = s.meshes[mesh_slot];
    if ((d.flags & detail::kDrawSkinned) != 0) {
      const std::int64_t offset = joint_offset_in(frame, item.joints);
      if (offset >= 0) {
        d.joint_offset = static_cast<std::uint32_t>(offset);
      } else {
        // Matrices from elsewhere go after the frame's own buffer.
        d.joint_offset = static_cast<std::uint32_t>(frame.joint_buffer.size() + s.joint_data.size());
        s.joint_data.insert(s.joint_data.end(), item.joints.begin(), item.joints.end());
      }
      const float* scales = offset >= 0 ? s.joint_scales_in_use.data() + offset : nullptr;
      if (skinned_mesh_bounds(mesh, item.joints, scales, kIdentity, d.bounds)) {
        d.flags |= detail::kDrawBounded;
      }
    } else {
      d.model = item.transform;
      d.bounds = transform_aabb(mesh.bounds, item.transform);
      d.flags |= detail::kDrawBounded;
    }
    s.resolved.push_back(d);
    s.cull.push_back({d.bounds, d.flags, 0});
    s.extras.push_back(detail::instance_extra(d));
    s.resolved_source.push_back(static_cast<std::uint32_t>(i));
  }
  s.keep_resolved(frame);
}

bool Renderer::Impl::init(std::string& error) {
  if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
    error = "OpenGL 3.3 core is required (context reports " + std::to_string(epoxy_gl_version()) + ")";
    return false;
  }
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &ubo_align);
  ubo_align = std::max(ubo_align, 16);
  settings.shadow_map_size = std::clamp(settings.shadow_map_size, 256U, 8192U);

  sky_program = build_builtin("sky.vert", "sky.frag", true);
  gizmo_program = build_builtin("gizmo.vert", "gizmo.frag", true);
  overlay_program = build_builtin("overlay.vert", "overlay.frag", false);
  if (sky_program == 0 || gizmo_program == 0 || overlay_program == 0) {
    error = "the renderer's own shaders failed to compile (see the log)";
    return false;
  }
  overlay_size_loc = glGetUniformLocation(overlay_program, "u_logical_size");
  overlay_flip_loc = glGetUniformLocation(overlay_program, "u_flip_y");
  overlay_decodes_loc = glGetUniformLocation(overlay_program, "u_texture_decodes");

  const std::uint8_t white[4] = {255, 255, 255, 255};
  white_texture = make_texture_1x1(GL_SRGB8_ALPHA8, white);
  white_linear_texture = make_texture_1x1(GL_RGBA8, white);
  dummy_shadow = make_depth_texture(1);
  glBindTexture(GL_TEXTURE_2D, dummy_shadow);
  const float far = 1.0F;
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &far);
  glGenTextures(1, &dummy_cube);
  glBindTexture(GL_TEXTURE_CUBE_MAP, dummy_cube);
  for (GLenum i = 0; i < 6; ++i) {
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, GL_SRGB8_ALPHA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  }

  shadow_texture = make_depth_texture(static_cast<GLsizei>(settings.shadow_map_size));
  glGenFramebuffers(1, &shadow_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_texture, 0);
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    error = "shadow map framebuffer incomplete";
    return false;
  }

  glGenBuffers(1, &instance_vbo);
  glGenBuffers(1, &joint_buffer);
  glGenTextures(1, &joint_texture);
  glGenBuffers(1, &view_ubo);
  glGenVertexArrays(1, &empty_vao);

  glGenVertexArrays(1, &gizmo_vao);
  glGenBuffers(1, &gizmo_vbo);
  glBindVertexArray(gizmo_vao);
  glBindBuffer(GL_ARRAY_BUFFER, gizmo_vbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(GizmoVertex),
                        detail::gl_offset(offsetof(GizmoVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(GizmoVertex), detail::gl_offset(offsetof(GizmoVertex, color)));

  glGenVertexArrays(1, &overlay_vao);
  glGenBuffers(1, &overlay_vbo);
  glGenBuffers(1, &overlay_ebo);
  glBindVertexArray(overlay_vao);
  glBindBuffer(GL_ARRAY_BUFFER, overlay_vbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, overlay_ebo);
  glEnableVertexAttribArray(0);
  using OverlayBatchVertex = detail::OverlayBatchVertex;
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayBatchVertex),
                        detail::gl_offset(offsetof(OverlayBatchVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayBatchVertex),
                        detail::gl_offset(offsetof(OverlayBatchVertex, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(OverlayBatchVertex),
                        detail::gl_offset(offsetof(OverlayBatchVertex, color)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(OverlayBatchVertex),
                        detail::gl_offset(offsetof(OverlayBatchVertex, plain)));
  glBindVertexArray(0);

  gpu_timer.init();
  return true;
}

Renderer::Impl::~Impl() {
  for (auto& job : screenshot_jobs) {
    job.wait();
  }
  for (auto& m : meshes) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ebo);
    glDeleteVertexArrays(1, &m.depth_vao);
    glDeleteBuffers(1, &m.depth_ebo);
  }
  for (auto& m : materials) {
    glDeleteBuffers(1, &m.block_ubo);
    glDeleteBuffers(1, &m.params_ubo);
  }
  for (auto& [id, t] : targets) {
    glDeleteFramebuffers(1, &t.fbo);
    glDeleteTextures(1, &t.color);
    glDeleteRenderbuffers(1, &t.depth);
    textures.erase(id);
  }
  for (auto& [id, t] : textures) {
    glDeleteTextures(1, &t.texture);
  }
  for (auto& [s, id] : samplers) {
    glDeleteSamplers(1, &id);
  }
  for (auto& p : programs) {
    glDeleteProgram(p.id);
  }
  for (GLuint p : {sky_program, gizmo_program, overlay_program}) {
    glDeleteProgram(p);
  }
  for (GLuint t : {white_texture, white_linear_texture, dummy_shadow, dummy_cube, shadow_texture, joint_texture}) {
    glDeleteTextures(1, &t);
  }
  for (GLuint b : {instance_vbo, joint_buffer, view_ubo, gizmo_vbo, overlay_vbo, overlay_ebo}) {
    glDeleteBuffers(1, &b);
  }
  for (GLuint v : {empty_vao, gizmo_vao, overlay_vao}) {
    glDeleteVertexArrays(1, &v);
  }
  glDeleteFramebuffers(1, &shadow_fbo);
  glDeleteFramebuffers(1, &kept_shadow_fbo);
  glDeleteTextures(1, &kept_shadow_texture);
  gpu_timer.destroy();
}

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

base::Result<std::unique_ptr<Renderer>> Renderer::create(const RendererSettings& settings) {
  std::unique_ptr<Renderer> r(new Renderer());
  r->impl_->settings = settings;
  std::string error;
  if (!r->impl_->init(error)) {
    return base::Error{std::move(error)};
  }
  return r;
}

void Renderer::render(const Frame& frame) {
  Impl& s = *impl_;
  const auto start = Clock::now();
  ++s.frame_number;
  s.stats = RenderStats{};
  s.stats.draw_items = static_cast<std::uint32_t>(frame.draws.size());
  s.samples.clear();
  s.gpu_results.clear();
  s.gpu_timer.begin_frame(s.gpu_results);
  for (const auto& [slot, ms] : s.gpu_results) {
    s.samples.push_back({s.timing_paths[2 * slot + 1], ms});
  }

  s.instances.clear();
  // Items on one skeleton share their joints: each joint's largest scale is worked out once (by the extraction
  // when it hands them in).
  s.joint_scales_in_use = frame.joint_scales;
  if (frame.joint_scales.size() != frame.joint_buffer.size()) {
    s.joint_scales.resize(frame.joint_buffer.size());
    for (std::size_t i = 0; i < frame.joint_buffer.size(); ++i) {
      s.joint_scales[i] = largest_scale(frame.joint_buffer[i]);
    }
    s.joint_scales_in_use = s.joint_scales;
  }

  s.mesh_memo.begin_frame();
  s.material_memo.begin_frame();
  if (!s.refresh_resolved(frame)) {
    s.resolve_all(frame);
  }
  s.stats.resolved = static_cast<std::uint32_t>(s.resolved.size());

  const std::optional<detail::OverlayCover> cover = frame.window_size.x > 0 && frame.window_size.y > 0
                                                        ? detail::find_overlay_cover(frame.overlays, frame.window_size)
                                                        : std::nullopt;
  s.plan_cameras(frame, cover.has_value());
  s.stats.cameras = static_cast<std::uint32_t>(s.plan_count);
  s.stats.prepare_ms = ms_since(start);
  s.record_cpu(s.timing_slot("render/prepare"), s.stats.prepare_ms);

  const auto submit_start = Clock::now();
  s.upload_frame_buffers(frame);
  // The same attribute defaults for every mesh that lacks an attribute.
  glVertexAttrib3f(1, 0.0F, 1.0F, 0.0F);
  glVertexAttrib2f(2, 0.0F, 0.0F);
  glVertexAttrib4f(3, 1.0F, 1.0F, 1.0F, 1.0F);
  glVertexAttribI4ui(4, 0, 0, 0, 0);
  glVertexAttrib4f(5, 0.0F, 0.0F, 0.0F, 0.0F);
  glEnable(GL_DEPTH_TEST);

  bool window_drawn = false;
  auto overlays_for = [&](AssetId target, glm::uvec2 size, bool flip) {
    for (std::size_t l = 0; l < frame.overlays.size(); ++l) {
      const OverlayList& o = frame.overlays[l];
      if (o.target == target) {
        std::size_t first_command = 0;
        std::uint32_t first_index = 0;
        if (!target.valid() && cover) {
          if (l < cover->list) {
            continue;
          }
          if (l == cover->list) {
            first_command = cover->command;
            first_index = cover->next;
          }
        }
        const auto t0 = Clock::now();
        const std::uint32_t slot = s.timing_slot(target.valid() ? "render/overlay/image" : "render/overlay/window");
        s.gpu_timer.begin(slot);
        s.draw_overlay(o, size, flip, frame.images, first_command, first_index);
        s.gpu_timer.end();
        s.record_cpu(slot, ms_since(t0));
      }
    }
  };
  for (std::size_t k = 0; k < s.plan_count; ++k) {
    detail::CameraPlan& p = s.plans[k];
    s.draw_camera(frame, p);
    const bool last_of_target = k + 1 == s.plan_count || s.plans[k + 1].target != p.target;
    if (last_of_target) {
      if (!p.target.valid()) {
        window_drawn = true;
      } else {
        overlays_for(p.target, p.size, true);
      }
    }
  }
  // Overlays on images no camera drew into this frame still show the image's last content under them.
  for (const OverlayList& o : frame.overlays) {
    if (!o.target.valid() || o.commands.empty()) {
      continue;
    }
    const bool drawn = std::any_of(s.plans.begin(), s.plans.begin() + static_cast<std::ptrdiff_t>(s.plan_count),
                                   [&](const detail::CameraPlan& p) { return p.target == o.target; });
    if (!drawn) {
      if (const detail::GpuTarget* t = s.resolve_target(o.target, frame.images)) {
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        s.draw_overlay(o, t->size, true, frame.images);
      }
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (frame.window_size.x > 0 && frame.window_size.y > 0) {
    if (!window_drawn) {
      glViewport(0, 0, static_cast<GLsizei>(frame.window_size.x), static_cast<GLsizei>(frame.window_size.y));
      if (cover) {
        glClearColor(cover->color.r, cover->color.g, cover->color.b, cover->color.a);
      } else {
        const Color c = frame.clear_color.to_srgb();
        glClearColor(c.r, c.g, c.b, c.a);
      }
      // Colour only: no overlay tests depth, and every camera clears depth before it draws. Clearing depth alone
      // on a depth-and-stencil window buffer is a read-modify-write of every pixel on a software rasterizer.
      glClear(GL_COLOR_BUFFER_BIT);
    }
    overlays_for(AssetId{}, frame.window_size, false);
  }
  s.stats.submit_ms = ms_since(submit_start);

  for (const std::string& path : frame.screenshots) {
    Image shot = capture_window(frame.window_size);
    s.screenshot_jobs.push_back(std::async(std::launch::async, [shot = std::move(shot), path]() {
      ScreenshotResult r{path, false, {}};
      r.ok = write_png(shot, path, &r.error);
      return r;
    }));
  }
}

void Renderer::release(AssetId id) {
  impl_->release(id);
}

std::span<const TimingSample> Renderer::timings() const {
  return impl_->samples;
}

const RenderStats& Renderer::stats() const {
  return impl_->stats;
}

std::size_t Renderer::screenshots_in_flight() const {
  return impl_->screenshot_jobs.size();
}

std::vector<ScreenshotResult> Renderer::take_screenshot_results() {
  std::vector<ScreenshotResult> done;
  auto& jobs = impl_->screenshot_jobs;
  for (auto it = jobs.begin(); it != jobs.end();) {
    if (it->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      done.push_back(it->get());
      if (!done.back().ok) {
        log::warn("render: screenshot {} failed: {}", done.back().path, done.back().error);
      }
      it = jobs.erase(it);
    } else {
      ++it;
    }
  }
  return done;
}

} // namespace engine
