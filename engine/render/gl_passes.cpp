// Planning the cameras of a frame (culling, sorting, shadow fit, uniform packing) and issuing their passes.
#include "engine/log/log.hpp"
#include "engine/render/renderer_impl.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Rounds `v` up to the next multiple of `a`, which must not be zero but need not be a power of
// two: 300 with 256 gives 555 / 256 = 2, so 512.
std::size_t align_up(std::size_t v, std::size_t a) {
  return (v + a - 1) / a * a;
}

// Orphans a streaming buffer at a capacity of at least `bytes` (doubling) and writes `bytes` of `data` into it.
void stream(GLenum target, GLuint buffer, std::size_t& capacity, const void* data, std::size_t bytes) {
  glBindBuffer(target, buffer);
  // Growth is at least twofold, so a slowly rising size does not change the capacity each frame:
  // from 1000, a need of 1100 gives 2000 and a need of 5000 gives 5000.
  if (bytes > capacity) {
    capacity = std::max(bytes, capacity * 2);
  }
  // Passing no data gives the buffer new storage, so the driver need not wait for draws still
  // reading the old contents. The floor of 16 bytes keeps the storage non-empty when there is
  // nothing to write.
  glBufferData(target, static_cast<GLsizeiptr>(std::max<std::size_t>(capacity, 16)), nullptr, GL_STREAM_DRAW);
  if (bytes > 0) {
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
  }
}

// Marks the draws in view that a selected point light reaches (its sphere of range meets their box); an unbounded
// draw is reached by any light. With no light selected nothing is marked.
void mark_point_lit(std::span<const ExtractedPointLight> lights, std::span<const int> selected,
                    std::span<const detail::CullItem> items, std::span<const std::uint8_t> in_view,
                    std::vector<std::uint8_t>& out) {
  // The marks stay parallel to `items`: index i means the same draw in `items`, `in_view` and
  // `out`. Draws out of view keep 0.
  out.assign(items.size(), 0);
  if (selected.empty()) {
    return;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (in_view[i] == 0) {
      continue;
    }
    const detail::CullItem& d = items[i];
    // An unbounded draw starts as lit, which also ends the light loop before its first step, so
    // its meaningless box is never read.
    bool lit = (d.flags & detail::kDrawBounded) == 0;
    for (std::size_t k = 0; k < selected.size() && !lit; ++k) {
      const ExtractedPointLight& l = lights[static_cast<std::size_t>(selected[k])];
      // Clamping the light's position to the box gives the box's closest point; for a light inside
      // the box that is the light itself, at distance zero. With a range of 5 and an offset of (3,
      // 4, 0), 25 >= 25 holds and the draw stays unlit.
      const glm::vec3 nearest = glm::clamp(l.position, d.bounds.min, d.bounds.max);
      const glm::vec3 off = nearest - l.position;
      // The shader's window is zero from the range on: a box no nearer than that gets nothing from the light.
      lit = !(glm::dot(off, off) >= l.light.range * l.light.range);
    }
    out[i] = lit ? 1 : 0;
  }
}

// Back and Front set both the switch and the face, so the result does not depend on what an
// earlier material left behind.
void set_cull(CullMode mode) {
  switch (mode) {
  case CullMode::None:
    glDisable(GL_CULL_FACE);
    break;
  case CullMode::Back:
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    break;
  case CullMode::Front:
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    break;
  }
}

} // namespace

// Sorts by the squared diagonal of each mesh's own bounds; the scale of the instances plays no
// part. The sort is stable, so batches of equally large meshes keep the order the builder gave
// them.
void Renderer::Impl::draw_occluders_first(std::vector<detail::Batch>& opaque) const {
  // Small meshes first, the ground's large ones last: what stands on the ground is drawn before it, so the ground's
  // fragments behind it fail the depth test before they are shaded instead of being shaded and then covered. Only
  // pixels where two surfaces meet at the same depth can come out otherwise, as the order of the batches' slots
  // already decides those.
  auto size = [&](const detail::Batch& b) {
    const Aabb& box = meshes[b.mesh].bounds;
    const glm::vec3 d = box.max - box.min;
    return glm::dot(d, d);
  };
  std::stable_sort(opaque.begin(), opaque.end(),
                   [&](const detail::Batch& a, const detail::Batch& b) { return size(a) < size(b); });
}

// Chooses and orders the cameras to draw, then fills each one's batch lists, uniform blocks,
// shader variant and timing slot. It makes no draw calls: `upload_frame_buffers` must send the
// instances and view bytes gathered here before `draw_camera` uses the plans.
void Renderer::Impl::plan_cameras(const Frame& frame, bool window_hidden) {
  plan_count = 0;
  for (std::uint32_t i = 0; i < frame.cameras.size(); ++i) {
    const CameraView& cam = frame.cameras[i];
    // A hidden window drops just the cameras that draw to it; those with an image target are still
    // planned.
    if (!cam.active || (window_hidden && !cam.target.valid())) {
      continue;
    }
    glm::uvec2 size = frame.window_size;
    if (cam.target.valid()) {
      const detail::GpuTarget* t = resolve_target(cam.target, frame.images);
      if (t == nullptr) {
        continue;
      }
      size = t->size;
    }
    // A zero height would divide by zero in the aspect ratio below, and an empty target has
    // nothing to show.
    if (size.x == 0 || size.y == 0) {
      continue;
    }
    // Plans are reused from frame to frame to keep the memory of their lists. An entry can
    // therefore hold last frame's values, and a field that is set only under a condition needs a
    // reset first.
    if (plan_count == plans.size()) {
      plans.emplace_back();
    }
    detail::CameraPlan& p = plans[plan_count++];
    p.camera = i;
    p.target = cam.target;
    p.size = size;
    p.flip = cam.target.valid();
  }
  // Image targets first (the UI shows them on the window), then by order, then as handed in.
  std::sort(plans.begin(), plans.begin() + static_cast<std::ptrdiff_t>(plan_count),
            [&](const detail::CameraPlan& a, const detail::CameraPlan& b) {
              const CameraView& ca = frame.cameras[a.camera];
              const CameraView& cb = frame.cameras[b.camera];
              const bool wa = !a.target.valid();
              const bool wb = !b.target.valid();
              if (wa != wb) {
                return !wa;
              }
              // Cameras sharing an image stay together, and `order` counts only among them: a
              // camera of order 5 on a lower target id still comes before one of order 0 on a
              // higher id.
              if (a.target != b.target) {
                return a.target < b.target;
              }
              return ca.order != cb.order ? ca.order < cb.order : a.camera < b.camera;
            });

  // The first directional light that asks for shadows is the one that gets a map, for all cameras
  // of the frame; -1 means there is none.
  int shadow_light = -1;
  for (std::size_t i = 0; i < frame.directional_lights.size(); ++i) {
    if (frame.directional_lights[i].light.shadows) {
      shadow_light = static_cast<int>(i);
      break;
    }
  }
  // Done once, ahead of the camera loop, because `settled` and `one_sided` describe the casters
  // and are handed to the shadow builder for each camera.
  if (shadow_light >= 0) {
    mark_settled_casters();
    mark_one_sided_casters(frame);
  }
  bool keep_taken = false; // only the first camera with a shadow map keeps one
  // An offset given to `glBindBufferRange` must be a multiple of the driver's uniform alignment,
  // so blocks are spaced by the rounded size. Each camera owns two neighbours, main then shadow:
  // with a spacing of 512, the second camera's lie at 1024 and 1536.
  const std::size_t block = align_up(sizeof(detail::ViewBlock), static_cast<std::size_t>(ubo_align));
  view_bytes.resize(block * plan_count * 2);
  for (std::size_t k = 0; k < plan_count; ++k) {
    detail::CameraPlan& p = plans[k];
    const CameraView& cam = frame.cameras[p.camera];
    const float aspect = static_cast<float>(p.size.x) / static_cast<float>(p.size.y);
    glm::mat4 proj = perspective_matrix(cam.projection, aspect);
    // Negating clip-space Y turns the picture upside down for image targets. It also reverses the
    // winding of triangles, which `draw_camera` answers by making clockwise the front.
    if (p.flip) {
      proj = glm::scale(glm::mat4(1.0F), glm::vec3(1.0F, -1.0F, 1.0F)) * proj;
    }
    const glm::mat4 view = glm::inverse(cam.world_from_view);
    // The Y flip merely swaps the top and bottom planes, so culling sees the same volume either
    // way.
    const Frustum frustum = Frustum::from_matrix(proj * view);

    detail::ViewInputs in;
    in.world_from_view = cam.world_from_view;
    in.clip_from_view = proj;
    in.viewport = glm::vec2(p.size);
    in.time = frame.time;
    in.exposure = exposure_from_ev100(cam.exposure_ev100);
    in.fog = cam.fog;
    in.sky = cam.sky;
    // Cleared first, because a reused plan could otherwise keep drawing the sky of an earlier
    // frame.
    p.sky_texture = 0;
    if (cam.sky) {
      const detail::GpuTexture* t = resolve_texture(cam.sky->image, frame.images);
      // Only a valid cube map is accepted. An image that does not resolve is passed over silently,
      // while one that resolves to something unsuitable goes to the log through `log_once`.
      if (t != nullptr && t->valid && t->target == GL_TEXTURE_CUBE_MAP) {
        p.sky_texture = t->texture;
        in.sky_ready = true;
      } else if (t != nullptr && log_once(cam.sky->image.value ^ 0x5c1e5c1e5c1eULL)) {
        log::warn("render: sky image {} is no cube (six square layers); the sky is not drawn", cam.sky->image.value);
      }
    }

    // The map only needs to cover the heights of the receivers this camera sees, found in the same pass.
    detail::ReceiverHeights receivers;
    // This has to come before the shadow, point-light and main lists are built, since all three
    // read `view_marks`. Receiver heights are gathered only when a light casts shadows.
    detail::DrawListBuilder::mark_in_view(cull, frustum, view_marks, shadow_light >= 0 ? &receivers : nullptr);
    p.shadow = false;
    p.shadow_batches.clear();
    p.settled_batches.clear();
    p.shadow_plan = detail::ShadowPlan::Direct;
    if (shadow_light >= 0) {
      const ExtractedDirectionalLight& e = frame.directional_lights[static_cast<std::size_t>(shadow_light)];
      const DirectionalLight& l = e.light;
      std::optional<glm::vec2> heights;
      const bool unbounded = receivers.unbounded;
      // A receiver without bounds has no known height, so the fit then gets no height range rather
      // than one that could leave that receiver out.
      if (receivers.any && !unbounded) {
        heights = receivers.range;
      }
      const ShadowFit fit =
          fit_directional_shadow(cam.world_from_view, cam.projection, aspect, e.direction, l.shadow_min_distance,
                                 l.shadow_max_distance, settings.shadow_map_size, heights);
      bool kept_casters = false; // the kept map this camera reuses holds casters
      // With no receiver in view there is neither a range nor an unbounded draw, so the camera
      // goes without a shadow map: nothing it sees could show the shadow.
      if (fit.size > 0 && (heights || unbounded)) {
        // The key joins the light's matrix, the used size and the sum and count of the settled
        // casters, so a change in any of these makes the kept map's key differ.
        p.shadow_key = {fit.clip_from_world, fit.size, settled_sum, settled_count};
        if (!keep_taken) {
          keep_taken = true;
          p.shadow_plan = plan_shadow_keep(p.shadow_key);
          kept_casters = p.shadow_plan == detail::ShadowPlan::Reuse && kept_shadow_casters;
        }
        // Keep and Reuse separate the settled casters from the moving ones; Direct passes an empty
        // span. Keep collects the settled ones to draw them into the kept map, while Reuse passes
        // no list for them, as that map already holds them.
        const bool split = p.shadow_plan != detail::ShadowPlan::Direct;
        const detail::BuildStats s =
            builder.build_shadow(resolved, Frustum::from_matrix(fit.clip_from_world), instances, p.shadow_batches,
                                 &frustum, e.direction, view_marks, resolved_states, {cull, extras},
                                 split ? std::span<const std::uint8_t>(settled) : std::span<const std::uint8_t>(),
                                 p.shadow_plan == detail::ShadowPlan::Keep ? &p.settled_batches : nullptr,
                                 heights ? std::optional<float>(heights->x) : std::nullopt, one_sided);
        stats.shadow_casters += s.visible;
        stats.shadow_kept += p.shadow_plan == detail::ShadowPlan::Reuse ? s.settled : 0U;
      }
      // Under Reuse both lists can be empty while the kept map still holds casters, hence the
      // third test. If there is no caster at all, `p.shadow` stays false and the camera uses a
      // shader variant without shadows.
      if (!p.shadow_batches.empty() || !p.settled_batches.empty() || kept_casters) {
        p.shadow = true;
        p.shadow_size = fit.size;
        in.shadow = fit;
        in.shadow_light = shadow_light;
        // The texel size refers to the whole map and the used part is a fraction of it: a fit of
        // 1024 in a map of 2048 gives 1/2048 and 0.5.
        in.shadow_inv_size = 1.0F / static_cast<float>(settings.shadow_map_size);
        in.shadow_used = static_cast<float>(fit.size) / static_cast<float>(settings.shadow_map_size);
      }
    }
    // The fourth column of `world_from_view` is the camera's position. The selection feeds the
    // marks on the next line, which let the main batches tell lit draws from unlit ones.
    detail::select_point_lights(frame.point_lights, frustum, glm::vec3(cam.world_from_view[3]), point_selected);
    mark_point_lit(frame.point_lights, point_selected, cull, view_marks, point_marks);
    const detail::BuildStats s = builder.build_main(resolved, frustum, view, instances, p.opaque, p.blended, view_marks,
                                                    resolved_states, {cull, extras}, point_marks);
    stats.visible += s.visible;
    stats.culled += s.culled;
    draw_occluders_first(p.opaque);
    // Zero unless a reused map has moving casters to be drawn over it. `kept_first` counts batches
    // from the front of `p.opaque`, so this follows the size sort; reordering the list afterwards
    // would make the count point at the wrong batches.
    p.kept_first = 0;
    if (p.shadow && p.shadow_plan == detail::ShadowPlan::Reuse && !p.shadow_batches.empty() && in.shadow) {
      const ExtractedDirectionalLight& e = frame.directional_lights[static_cast<std::size_t>(shadow_light)];
      p.kept_first = draw_clear_of_moving_first(p.opaque, *in.shadow, e.light, e.direction);
      stats.kept_map_batches += p.kept_first;
    }

    // The shadow light is named only if this camera really has a map; otherwise -1 is passed, as
    // when no light casts shadows.
    detail::select_directional_lights(frame.directional_lights, p.shadow ? shadow_light : -1, dir_selected);
    p.view_offset = static_cast<std::uint32_t>(block * 2 * k);
    p.shadow_view_offset = static_cast<std::uint32_t>(block * (2 * k + 1));
    // The pointer stays good because `view_bytes` got its full size before the loop; growing it in
    // here could move the blocks.
    auto* main_block = reinterpret_cast<detail::ViewBlock*>(view_bytes.data() + p.view_offset);
    detail::pack_view(*main_block, in, frame.ambient, frame.directional_lights, dir_selected, frame.point_lights,
                      point_selected);
    // The depth pass gets a block of its own in which the light's matrix takes the place of the
    // camera's. The other fields stay at their defaults.
    auto* shadow_block = reinterpret_cast<detail::ViewBlock*>(view_bytes.data() + p.shadow_view_offset);
    *shadow_block = detail::ViewBlock{};
    if (p.shadow) {
      shadow_block->view_proj = in.shadow->clip_from_world;
    }

    // The variant packs fog, shadows and the number of directional lights, capped at what the
    // shaders hold. Point lights are left out here, because `draw_batches` adds their count batch
    // by batch.
    p.variant = (cam.fog ? detail::kVarFog : 0U) | (p.shadow ? detail::kVarShadows : 0U) |
                static_cast<std::uint32_t>(
                    std::min<std::size_t>(dir_selected.size(), std::size_t{detail::kMaxDirectionalLights}))
                    << detail::kVarDirectionalShift;
    p.point_count =
        static_cast<std::uint32_t>(std::min<std::size_t>(point_selected.size(), std::size_t{detail::kMaxPointLights}));
    // ClearMode::None keeps the colours already in the target, so a later camera can draw over an
    // earlier one; `draw_camera` clears the depth regardless. Custom uses the camera's own colour
    // and the other modes the frame's.
    p.clear_color = cam.clear != ClearMode::None;
    p.clear = cam.clear == ClearMode::Custom ? cam.clear_color : frame.clear_color;
    // An unlabelled camera is named by its index in the frame, not by its place in the plan: index
    // 2 gives "render/camera2" wherever sorting puts it.
    timing_prefix.assign("render/");
    if (cam.label.empty()) {
      timing_prefix.append("camera");
      timing_prefix.append(std::to_string(p.camera));
    } else {
      timing_prefix.append(cam.label);
    }
    p.timing_slot = timing_slot(timing_prefix);
  }
}

// Creates the kept map at its first use and returns true at once afterwards. On failure both
// handles go back to zero, so the next call tries again. A first call leaves its framebuffer
// bound, and the caller has to bind the one it wants.
bool Renderer::Impl::make_kept_shadow_map() {
  if (kept_shadow_fbo != 0) {
    return true;
  }
  // As the shadow map: the copy between the two is a plain one.
  glGenTextures(1, &kept_shadow_texture);
  glBindTexture(GL_TEXTURE_2D, kept_shadow_texture);
  // The full map size is allocated, not the part in use, so the texture serves a fit of any size
  // up to the setting.
  const auto size = static_cast<GLsizei>(settings.shadow_map_size);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  // Compare mode makes a lookup return the result of a depth test instead of the depth, and linear
  // filtering blends neighbouring results. The main pass can sample this texture directly, so it
  // needs these settings and not just the copy.
  for (const auto& [name, value] :
       {std::pair{GL_TEXTURE_MIN_FILTER, GL_LINEAR}, std::pair{GL_TEXTURE_MAG_FILTER, GL_LINEAR},
        std::pair{GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}, std::pair{GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
        std::pair{GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE}, std::pair{GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL}}) {
    glTexParameteri(GL_TEXTURE_2D, name, value);
  }
  glGenFramebuffers(1, &kept_shadow_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, kept_shadow_fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, kept_shadow_texture, 0);
  // The framebuffer has depth alone; turning off the colour buffers keeps it from being judged
  // incomplete for lack of a colour attachment.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glDeleteFramebuffers(1, &kept_shadow_fbo);
    glDeleteTextures(1, &kept_shadow_texture);
    kept_shadow_fbo = 0;
    kept_shadow_texture = 0;
    return false;
  }
  return true;
}

// Runs after `plan_cameras`, which fills `instances` and `view_bytes`. Each buffer is sent once
// and shared by all cameras of the frame, which then pick their part by offset.
void Renderer::Impl::upload_frame_buffers(const Frame& frame) {
  stream(GL_ARRAY_BUFFER, instance_vbo, instance_capacity, instances.data(),
         instances.size() * sizeof(detail::Instance));
  // A joint goes up as the top three rows of its matrix: the bottom row of an affine transform is known, and every
  // skinned vertex of both passes fetches four joints, so a texel less per joint is a quarter less fetching.
  joint_rows.clear();
  joint_rows.reserve(3 * (frame.joint_buffer.size() + joint_data.size()));
  auto put_rows = [this](std::span<const glm::mat4> joints) {
    for (const glm::mat4& m : joints) {
      // glm stores columns, so the columns of the transposed matrix are the rows wanted. Joint j
      // takes texels 3j to 3j + 2; joint 5, for example, takes 15 to 17.
      const glm::mat4 rows = glm::transpose(m);
      joint_rows.insert(joint_rows.end(), {rows[0], rows[1], rows[2]});
    }
  };
  // The order matters: joints from `joint_data` are numbered after those of the frame, starting at
  // `frame.joint_buffer.size()`.
  put_rows(frame.joint_buffer);
  put_rows(joint_data);
  stream(GL_TEXTURE_BUFFER, joint_buffer, joint_capacity, joint_rows.data(), joint_rows.size() * sizeof(glm::vec4));
  glBindTexture(GL_TEXTURE_BUFFER, joint_texture);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, joint_buffer);
  stream(GL_UNIFORM_BUFFER, view_ubo, view_capacity, view_bytes.data(), view_bytes.size());
  if (!frame.gizmos.empty()) {
    stream(GL_ARRAY_BUFFER, gizmo_vbo, gizmo_capacity, frame.gizmos.vertices().data(),
           frame.gizmos.vertices().size() * sizeof(GizmoVertex));
  }
}

void Renderer::Impl::bind_material(const detail::GpuMaterial& m, bool shadow) {
  if (m.block_ubo != 0) {
    glBindBufferBase(GL_UNIFORM_BUFFER, detail::kBindMaterial, m.block_ubo);
  }
  glActiveTexture(GL_TEXTURE0 + detail::kUnitBaseColor);
  glBindTexture(GL_TEXTURE_2D, m.bound_base);
  // A sampler object bound to a unit overrides the texture's own filter and wrap settings, so it
  // is set together with the texture.
  glBindSampler(detail::kUnitBaseColor, m.bound_base_sampler);
  // A depth pass needs at most the base colour, for cut-outs, so the parameters and custom
  // textures are skipped.
  if (shadow) {
    return;
  }
  if (m.params_ubo != 0) {
    glBindBufferBase(GL_UNIFORM_BUFFER, detail::kBindParams, m.params_ubo);
  }
  // This leaves the last custom unit active. Code that binds a texture after drawing must first
  // select its unit again.
  for (std::uint32_t i = 0; i < m.texture_count; ++i) {
    const auto unit = static_cast<GLuint>(detail::kUnitCustom0) + i;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, m.bound_textures[i]);
    glBindSampler(unit, m.bound_samplers[i]);
  }
}

// Issues the batches in the order given, one instanced draw each, and changes program or material
// only when it differs from the batch before. Blended lists depend on that order being kept.
void Renderer::Impl::draw_batches(std::span<const detail::Batch> batches, bool blended, bool shadow,
                                  std::uint32_t variant, std::uint32_t point_count) {
  (void)blended;
  GLuint current_program = 0;
  std::uint32_t current_material = detail::kNoSlot;
  bool shadow_culling = false; // shadow passes start with both faces drawn
  glBindBuffer(GL_ARRAY_BUFFER, instance_vbo);
  for (const detail::Batch& b : batches) {
    // Depth passes use the batch's program as it is. In the main pass only batches marked
    // `point_lit` get the point-light count in their variant, so with four lights selected an
    // unlit batch still runs a program for none.
    const std::uint32_t slot =
        shadow ? b.program
               : program_variant(b.program, variant | (b.point_lit ? point_count << detail::kVarPointShift : 0U));
    const detail::Program& prog = programs[slot];
    if (prog.failed) {
      continue;
    }
    if (prog.id != current_program) {
      glUseProgram(prog.id);
      current_program = prog.id;
    }
    if (b.material != current_material && b.material < materials.size()) {
      const detail::GpuMaterial& m = materials[b.material];
      bind_material(m, shadow);
      // The material's cull mode applies to the main passes alone; in a shadow pass `one_sided`
      // decides instead.
      if (!shadow) {
        set_cull(m.cull);
      }
      current_material = b.material;
    }
    if (shadow && b.one_sided != shadow_culling) {
      shadow_culling = b.one_sided;
      if (shadow_culling) {
        glEnable(GL_CULL_FACE);
      } else {
        glDisable(GL_CULL_FACE);
      }
    }
    const detail::GpuMesh& mesh = meshes[b.mesh];
    // A cut-out's depth program reads its texture coordinates too, which merged corners would not keep.
    const bool merged = shadow && mesh.depth_indexed && (prog.defines & detail::kDefMask) == 0U;
    glBindVertexArray(merged ? mesh.depth_vao : mesh.vao);
    const std::size_t base = static_cast<std::size_t>(b.first_instance) * sizeof(detail::Instance);
    // The start of the instance range is set by moving the attribute pointers: five vec4 at
    // locations 6 to 10, each 16 bytes after the last. The pointers refer to the buffer bound to
    // GL_ARRAY_BUFFER, which is why `instance_vbo` is bound before the loop.
    for (GLuint k = 0; k < 5; ++k) {
      glVertexAttribPointer(6 + k, 4, GL_FLOAT, GL_FALSE, sizeof(detail::Instance),
                            detail::gl_offset(base + k * sizeof(glm::vec4)));
    }
    if (mesh.indexed || merged) {
      glDrawElementsInstanced(mesh.mode, mesh.count, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(b.instance_count));
    } else {
      glDrawArraysInstanced(mesh.mode, 0, mesh.count, static_cast<GLsizei>(b.instance_count));
    }
    ++stats.batches;
    stats.shadow_batches += shadow ? 1U : 0U;
    // A software driver starts drawing only what was flushed: handing the work over in parts lets its threads
    // rasterize while the rest of the pass is still being issued. On a GPU a flush is only a submission.
    unflushed_vertices += static_cast<std::size_t>(mesh.count) * b.instance_count;
    if (unflushed_vertices >= kFlushVertices) {
      glFlush();
      unflushed_vertices = 0;
    }
  }
  glBindVertexArray(0);
}

// Issues one planned camera: shadow map, opaque, sky, transparent, then gizmos. Opaque comes first
// because the later passes test against its depth. The plans are drawn in their sorted order, so
// images are finished before the window shows them.
void Renderer::Impl::draw_camera(const Frame& frame, detail::CameraPlan& p) {
  const std::size_t block = sizeof(detail::ViewBlock);
  const std::uint32_t slot = p.timing_slot;
  auto pass = [&](std::string_view name, auto&& body) {
    const std::string& path = timing_paths[2 * std::size_t{slot}];
    // The camera's path loses its "/elapsed_cpu" ending and gains the pass name:
    // "render/camera0/elapsed_cpu" becomes "render/camera0/shadow". The CPU time covers issuing
    // the commands, while the GPU timer brackets the same work.
    timing_prefix.assign(path, 0, path.size() - std::string_view("/elapsed_cpu").size());
    timing_prefix.push_back('/');
    timing_prefix.append(name);
    const std::uint32_t pass_slot = timing_slot(timing_prefix);
    const auto start = Clock::now();
    gpu_timer.begin(pass_slot);
    body();
    gpu_timer.end();
    record_cpu(pass_slot, ms_since(start));
  };

  glActiveTexture(GL_TEXTURE0 + detail::kUnitJoints);
  glBindTexture(GL_TEXTURE_BUFFER, joint_texture);

  // The map the main pass samples: the kept one itself when no moving caster is drawn over it.
  GLuint shadow_map = shadow_texture;
  if (p.shadow) {
    pass("shadow", [&] {
      const auto size = static_cast<GLsizei>(p.shadow_size);
      // One texel beyond the used part too: the filter's taps at its edge reach into it.
      const GLsizei cleared = std::min(size + 1, static_cast<GLsizei>(settings.shadow_map_size));
      // `glClear` ignores the viewport, so the scissor is what limits it to the used part. It does
      // obey the depth mask, which must be on or the old depths would stay.
      auto clear_used = [&](GLuint fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, size, size);
        glDepthMask(GL_TRUE);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, cleared, cleared);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
      };
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LESS);
      glDisable(GL_BLEND);
      // Both faces cast (thin and open geometry, planes and foliage cards, must still darken what lies behind), but
      // of a closed surface the faces toward the light are enough: a ray into it meets one of those first.
      glDisable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      // Casters in front of the light's near plane are flattened onto it instead of being clipped
      // away, so they still throw their shadow.
      glEnable(GL_DEPTH_CLAMP);
      glFrontFace(GL_CCW);
      // The shadow block takes the same binding point as the camera's, which is bound again before
      // the opaque pass.
      glBindBufferRange(GL_UNIFORM_BUFFER, detail::kBindView, view_ubo, p.shadow_view_offset,
                        static_cast<GLsizeiptr>(block));
      if (p.shadow_plan == detail::ShadowPlan::Keep && make_kept_shadow_map()) {
        clear_used(kept_shadow_fbo);
        draw_batches(p.settled_batches, false, true);
        // The key is stored along with the finished map, so a later frame can compare its own key
        // with what the map really contains.
        kept_shadow_ready = true;
        kept_shadow_key = p.shadow_key;
        kept_shadow_casters = !p.settled_batches.empty();
      } else if (p.shadow_plan == detail::ShadowPlan::Keep) {
        draw_batches(p.settled_batches, false, true); // no kept map: drawn with the rest
      }
      const bool kept = p.shadow_plan != detail::ShadowPlan::Direct && kept_shadow_ready;
      // With no moving caster, the main pass samples the kept map directly and neither a copy nor
      // another draw is needed.
      if (kept && p.shadow_batches.empty()) {
        shadow_map = kept_shadow_texture;
      } else if (kept) {
        // A copy of the used part costs no more than the clear it stands in for.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, kept_shadow_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shadow_fbo);
        // A depth blit requires nearest filtering and matching formats. The copied square includes
        // the extra border texel, just as the clear would.
        glBlitFramebuffer(0, 0, cleared, cleared, 0, 0, cleared, cleared, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
        glViewport(0, 0, size, size);
      } else {
        clear_used(shadow_fbo);
      }
      if (!(kept && p.shadow_batches.empty())) {
        draw_batches(p.shadow_batches, false, true);
      }
      // Turned off again so that the main passes clip against the camera's planes as usual.
      glDisable(GL_DEPTH_CLAMP);
    });
  }

  const detail::GpuTarget* target = p.target.valid() ? &targets[p.target] : nullptr;
  glBindFramebuffer(GL_FRAMEBUFFER, target != nullptr ? target->fbo : 0);
  glViewport(0, 0, static_cast<GLsizei>(p.size.x), static_cast<GLsizei>(p.size.y));
  glBindBufferRange(GL_UNIFORM_BUFFER, detail::kBindView, view_ubo, p.view_offset, static_cast<GLsizeiptr>(block));
  glActiveTexture(GL_TEXTURE0 + detail::kUnitShadow);
  glBindTexture(GL_TEXTURE_2D, p.shadow ? shadow_map : dummy_shadow);
  glFrontFace(p.flip ? GL_CW : GL_CCW);

  pass("opaque", [&] {
    // Depth and stencil clears obey their write masks, and the sky pass of the camera before may
    // have left depth writes off.
    glDepthMask(GL_TRUE);
    // Nothing uses the stencil; clearing it with the depth lets a packed depth-stencil buffer be cleared outright
    // instead of rewriting every pixel around its stencil bits (a full-screen cost on a software driver).
    glStencilMask(0xFF);
    GLbitfield clear = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    if (p.clear_color) {
      // `glClear` bypasses the shaders, so the colour is converted to sRGB here.
      const Color c = p.clear.to_srgb();
      glClearColor(c.r, c.g, c.b, c.a);
      clear |= GL_COLOR_BUFFER_BIT;
    }
    glClear(clear);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    const std::span<const detail::Batch> opaque(p.opaque);
    // The leading batches are those no moving caster reaches, so they sample the kept map; the
    // rest need the map with the moving casters added. The unit is selected again afterwards
    // because `bind_material` changes the active one.
    if (p.kept_first > 0) {
      glActiveTexture(GL_TEXTURE0 + detail::kUnitShadow);
      glBindTexture(GL_TEXTURE_2D, kept_shadow_texture);
      draw_batches(opaque.first(p.kept_first), false, false, p.variant, p.point_count);
      glActiveTexture(GL_TEXTURE0 + detail::kUnitShadow);
      glBindTexture(GL_TEXTURE_2D, shadow_map);
    }
    draw_batches(opaque.subspan(p.kept_first), false, false, p.variant, p.point_count);
  });

  if (p.sky_texture != 0 && sky_program != 0) {
    pass("sky", [&] {
      glUseProgram(sky_program);
      // The depth buffer was cleared to 1.0; less-or-equal lets a sky fragment at exactly that
      // depth pass where nothing was drawn, while GL_LESS would reject it.
      glDepthFunc(GL_LEQUAL);
      glDepthMask(GL_FALSE);
      glDisable(GL_CULL_FACE);
      glActiveTexture(GL_TEXTURE0 + detail::kUnitSky);
      glBindTexture(GL_TEXTURE_CUBE_MAP, p.sky_texture);
      glBindSampler(detail::kUnitSky, 0);
      // The three vertices come from no buffer, but a core profile still wants a vertex array
      // bound to draw.
      glBindVertexArray(empty_vao);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      glDepthFunc(GL_LESS);
    });
  }

  if (!p.blended.empty()) {
    pass("transparent", [&] {
      glEnable(GL_BLEND);
      // Colour is mixed by the source alpha, while alpha uses a factor of one so that coverage
      // adds up: 0.5 over 0.5 gives 0.75.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      // Blended surfaces are still hidden by opaque ones, but do not write depth, so one drawn
      // early cannot reject another that should blend with it.
      glDepthMask(GL_FALSE);
      draw_batches(p.blended, true, false, p.variant, p.point_count);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
    });
  }

  if (!frame.gizmos.empty() && gizmo_program != 0) {
    pass("gizmos", [&] {
      glUseProgram(gizmo_program);
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      glDepthMask(GL_FALSE);
      glBindVertexArray(gizmo_vao);
      glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(frame.gizmos.vertices().size()));
      glBindVertexArray(0);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
    });
  }
  // Back to the usual winding and no culling, since an image camera leaves clockwise as the front
  // and materials leave their own cull mode.
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
}

// Looks for an opaque quad over the whole window, behind which nothing needs drawing. The result
// names the list, the command and the index just after the quad, where drawing can resume, and the
// colour to put in its place.
std::optional<detail::OverlayCover> detail::find_overlay_cover(const std::vector<OverlayList>& overlays,
                                                               glm::uvec2 window_size) {
  std::optional<OverlayCover> found;
  for (std::size_t l = 0; l < overlays.size(); ++l) {
    const OverlayList& o = overlays[l];
    if (o.target.valid()) {
      continue;
    }
    const float scale = o.scale_factor > 0.0F ? o.scale_factor : 1.0F;
    // Overlay vertices are in logical units: a window 1920 pixels wide at scale 2 is covered from
    // x = 960 on.
    const glm::vec2 logical = glm::vec2(window_size) / scale;
    for (std::size_t c = 0; c < o.commands.size(); ++c) {
      const OverlayCommand& cmd = o.commands[c];
      // A texture may have see-through texels and a scissor may cut the quad short, so neither
      // kind of command counts as a cover.
      if (cmd.texture.valid() || cmd.scissor) {
        continue;
      }
      const std::size_t end = static_cast<std::size_t>(cmd.first_index) + cmd.index_count;
      if (end > o.indices.size()) {
        continue;
      }
      for (std::size_t q = cmd.first_index; q + 6 <= end; q += 6) {
        glm::vec2 lo(std::numeric_limits<float>::max());
        glm::vec2 hi(std::numeric_limits<float>::lowest());
        bool ok = true;
        const glm::vec4 colour =
            q < end && o.indices[q] < o.vertices.size() ? o.vertices[o.indices[q]].color : glm::vec4(0.0F);
        // All six corners must exist and have exactly the same colour; a gradient could not be
        // replaced by one flat colour. The box of their positions grows along the way.
        for (std::size_t k = q; k < q + 6 && ok; ++k) {
          const std::uint32_t v = o.indices[k];
          ok = v < o.vertices.size() && o.vertices[v].color == colour;
          if (ok) {
            lo = glm::min(lo, o.vertices[v].position);
            hi = glm::max(hi, o.vertices[v].position);
          }
        }
        // Two triangles over one rectangle: the quads the UI emits.
        if (ok && colour.a >= 1.0F && lo.x <= 0.0F && lo.y <= 0.0F && hi.x >= logical.x && hi.y >= logical.y &&
            o.indices[q] == o.indices[q + 3] && o.indices[q + 2] == o.indices[q + 4]) {
          // A later match replaces an earlier one, so the last cover in list order wins and the
          // most is left out. The index test accepts a pattern such as 0, 1, 2, 0, 2, 3, whose
          // triangles share a diagonal.
          found = OverlayCover{l, c, static_cast<std::uint32_t>(q + 6), colour};
        }
      }
    }
  }
  return found;
}

// Draws one overlay list into the bound framebuffer, beginning at `first_command` and
// `first_index` so that anything under a full cover can be skipped. The coordinates are logical;
// `size` is in pixels.
void Renderer::Impl::draw_overlay(const OverlayList& overlay, glm::uvec2 size, bool flip, const ImageSource* images,
                                  std::size_t first_command, std::uint32_t first_index) {
  if (overlay.commands.empty() || overlay.vertices.empty() || overlay_program == 0) {
    return;
  }
  // A list batched as last time keeps its batch, and the buffers keep it too while no other list was drawn since.
  detail::batch_overlay(
      overlay, first_command, first_index,
      [&](AssetId id) {
        detail::OverlayLook l;
        const detail::GpuTexture* t = resolve_texture(id, images);
        if (t == nullptr) {
          l.kind = detail::OverlayLook::Kind::Skip; // not loaded yet
        } else if (t->valid && t->target == GL_TEXTURE_2D) {
          l.kind = detail::OverlayLook::Kind::Textured;
          l.texture = t->texture;
          l.sampler = t->sampler;
          l.decodes = t->decodes_srgb ? 1 : 0;
        }
        return l;
      },
      overlay_batch);
  if (overlay_batch.runs.empty()) {
    return;
  }
  const float scale = overlay.scale_factor > 0.0F ? overlay.scale_factor : 1.0F;
  const glm::vec2 logical = glm::vec2(size) / scale;
  glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(overlay_program);
  glUniform2f(overlay_size_loc, logical.x, logical.y);
  glUniform1f(overlay_flip_loc, flip ? -1.0F : 1.0F);
  // Bound before the upload because the element buffer binding belongs to the vertex array:
  // `stream` binds `overlay_ebo` into whichever array is current.
  glBindVertexArray(overlay_vao);
  if (!overlay_batch.uploaded) {
    stream(GL_ARRAY_BUFFER, overlay_vbo, overlay_vcap, overlay_batch.vertices.data(),
           overlay_batch.vertices.size() * sizeof(detail::OverlayBatchVertex));
    stream(GL_ELEMENT_ARRAY_BUFFER, overlay_ebo, overlay_icap, overlay_batch.indices.data(),
           overlay_batch.indices.size() * sizeof(std::uint32_t));
    overlay_batch.uploaded = true;
  }
  glActiveTexture(GL_TEXTURE0 + detail::kUnitOverlay);
  // These start at values no real binding has, so the first run sets its texture, sampler and
  // decode flag whatever was bound before.
  GLuint bound_texture = UINT32_MAX;
  GLuint bound_sampler = UINT32_MAX;
  int bound_decodes = -1;
  // The outer optional is empty until a scissor state has been set; the inner one is empty for a
  // run without a scissor. Plain nesting thus tells "unknown" from "off".
  std::optional<std::optional<OverlayRect>> bound_scissor;
  for (const detail::OverlayRun& run : overlay_batch.runs) {
    const bool textured = run.look.kind == detail::OverlayLook::Kind::Textured;
    // Untextured runs sample a white texture, so one program serves both kinds and the vertex
    // colour comes through unchanged.
    const GLuint texture = textured ? run.look.texture : white_linear_texture;
    const GLuint sampler = textured ? run.look.sampler : 0;
    const int decodes = textured ? run.look.decodes : 0;
    if (!bound_scissor || *bound_scissor != run.scissor) {
      if (run.scissor) {
        // The box is rounded outward to whole pixels and cut to the target: at scale 1.5, edges
        // 10.5 and 20.5 become 15.75 and 30.75, then 15 and 31.
        const glm::vec2 lo = glm::max(glm::floor(run.scissor->min * scale), glm::vec2(0.0F));
        const glm::vec2 hi = glm::min(glm::ceil(run.scissor->max * scale), glm::vec2(size));
        // An empty box skips the run without touching `bound_scissor`, which therefore still
        // matches the state GL is in.
        if (!(hi.x > lo.x && hi.y > lo.y)) {
          continue;
        }
        // GL counts scissor rows from the bottom: in a window 600 high, a box from 100 to 150
        // starts at 600 - 150 = 450. A flipped target already has its top at row 0, so `lo.y` is
        // used directly.
        const auto y = static_cast<GLint>(flip ? lo.y : static_cast<float>(size.y) - hi.y);
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(lo.x), y, static_cast<GLsizei>(hi.x - lo.x), static_cast<GLsizei>(hi.y - lo.y));
      } else {
        glDisable(GL_SCISSOR_TEST);
      }
      bound_scissor = run.scissor;
    }
    if (texture != bound_texture) {
      glBindTexture(GL_TEXTURE_2D, texture);
      bound_texture = texture;
    }
    if (sampler != bound_sampler) {
      glBindSampler(detail::kUnitOverlay, sampler);
      bound_sampler = sampler;
    }
    if (decodes != bound_decodes) {
      glUniform1i(overlay_decodes_loc, decodes);
      bound_decodes = decodes;
    }
    // The offset into the element buffer is in bytes: first index 12 gives 48.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(run.index_count), GL_UNSIGNED_INT,
                   detail::gl_offset(static_cast<std::size_t>(run.first_index) * sizeof(std::uint32_t)));
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  // A sampler left on the unit would override the settings of the next texture bound there.
  glBindSampler(detail::kUnitOverlay, 0);
  glBindVertexArray(0);
  glEnable(GL_DEPTH_TEST);
}

} // namespace engine
