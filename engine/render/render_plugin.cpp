// Extraction of the world into a Frame and drawing it.
#include "engine/render/render_plugin.hpp"

#include "engine/log/log.hpp"
#include "engine/render/skin.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

namespace engine {
namespace {

bool shown(const InheritedVisibility* v) {
  return v == nullptr || v->get();
}

bool same_skin(const SkinnedMesh& a, const SkinnedMesh& b) {
  if (&a == &b) {
    return true;
  }
  if (a.joints != b.joints || a.inverse_bind.size() != b.inverse_bind.size()) {
    return false;
  }
  return a.inverse_bind.data() == b.inverse_bind.data() ||
         std::memcmp(a.inverse_bind.data(), b.inverse_bind.data(), a.inverse_bind.size() * sizeof(glm::mat4)) == 0;
}

std::uint64_t skin_hash(const SkinnedMesh& skin) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ skin.inverse_bind.size();
  for (Entity j : skin.joints) {
    h = (h ^ ((static_cast<std::uint64_t>(j.generation) << 32U) | j.index)) * 0xff51afd7ed558ccdULL;
    h ^= h >> 29U;
  }
  return h;
}

// Computes a new block for the item's skin; `slot` is the free table slot it goes in (shared when whole). The
// joints' storage slots found in the previous run are used again while the skin and the storage layout stay.
std::uint32_t make_block(RenderFrame& rf, RenderFrame::SkinMemo& memo, bool steady, Entity item,
                         std::uint32_t skin_slot, const SkinnedMesh& skin, const GlobalTransform& global,
                         Storage<GlobalTransform>& joints, std::uint64_t hash, std::size_t slot,
                         const TickWindow& window) {
  const std::size_t first = rf.joints.size();
  const std::size_t count = skin.joints.size();
  const bool cached = steady && memo.slots != 0 && memo.slots_epoch == rf.slot_epoch &&
                      memo.slots_run == window.last_run && memo.slots - 1 + count <= rf.joint_slots.size();
  if (!cached) {
    memo.slots = static_cast<std::uint32_t>(rf.joint_slots.size() + 1);
    for (Entity j : skin.joints) {
      const std::uint32_t s = joints.slot(j);
      // A gone joint (despawned with its rig: storages drop them) has no slot.
      rf.joint_slots.push_back(s != StorageBase::kNone && joints.entities()[s] == j ? s : StorageBase::kNone);
    }
    memo.slots_epoch = rf.slot_epoch;
  }
  memo.slots_run = window.this_run;
  const std::uint32_t* slots = rf.joint_slots.data() + (memo.slots - 1);
  const GlobalTransform* globals = joints.values();
  bool whole = true;
  // The joints' globals lie apart in their storage: the ones a few joints ahead are asked for early.
  constexpr std::size_t kAhead = 4;
  for (std::size_t j = 0; j < count && j < kAhead; ++j) {
    if (slots[j] != StorageBase::kNone) {
      __builtin_prefetch(&globals[slots[j]]);
    }
  }
  for (std::size_t j = 0; j < count; ++j) {
    if (j + kAhead < count && slots[j + kAhead] != StorageBase::kNone) {
      __builtin_prefetch(&globals[slots[j + kAhead]]);
      __builtin_prefetch(reinterpret_cast<const char*>(&globals[slots[j + kAhead]]) + sizeof(GlobalTransform) - 1);
    }
    const std::uint32_t s = slots[j];
    whole = whole && s != StorageBase::kNone;
    // A joint that is gone keeps its bind pose rather than folding the mesh.
    const glm::mat4& world = s != StorageBase::kNone ? globals[s].to_matrix() : global.to_matrix();
    rf.joints.push_back(skin_joint_matrix(world, skin.inverse_bind, j));
  }
  rf.skin_blocks.push_back({&skin, first, whole, item, skin_slot});
  const auto block = static_cast<std::uint32_t>(rf.skin_blocks.size());
  if (whole) {
    rf.skin_table[slot] = {hash, block};
  }
  return block;
}

void grow_table(RenderFrame& rf) {
  if (rf.skin_table.size() >= 2 * (rf.skin_blocks.size() + 1)) {
    return;
  }
  // Grows rarely (kept between frames); rehash what this frame has so far.
  std::vector<RenderFrame::SkinSlot> bigger(std::max<std::size_t>(64, rf.skin_table.size() * 2));
  for (const RenderFrame::SkinSlot& s : rf.skin_table) {
    if (s.block != 0) {
      std::size_t i = s.hash & (bigger.size() - 1);
      while (bigger[i].block != 0) {
        i = (i + 1) & (bigger.size() - 1);
      }
      bigger[i] = s;
    }
  }
  rf.skin_table.swap(bigger);
}

// The first joint matrix of the item's block in rf.joints, computing the block when no earlier item of this frame
// had the same skin. An item whose skin matched an earlier item's in the previous run, neither skin changed since,
// takes that item's block without comparing joint lists and bind poses again. `steady`: the item's skin has not
// changed since the previous run.
std::size_t skin_block(RenderFrame& rf, Entity item, std::uint32_t skin_slot, const SkinnedMesh& skin, bool steady,
                       const GlobalTransform& global, Storage<GlobalTransform>& joints, const TickWindow& window) {
  grow_table(rf);
  if (skin_slot >= rf.skin_memo.size()) {
    rf.skin_memo.resize(std::max<std::size_t>(skin_slot + 1, rf.skin_memo.size() * 2));
  }
  RenderFrame::SkinMemo& memo = rf.skin_memo[skin_slot];
  const bool same_item = memo.item == item;
  const bool known = same_item && memo.checked != 0 && memo.checked == window.last_run && steady;
  if (known && memo.leader != item && memo.leader_slot < rf.skin_memo.size()) {
    // The leader made its block earlier in this run; it was steady too, or the match may be gone.
    const RenderFrame::SkinMemo& lead = rf.skin_memo[memo.leader_slot];
    if (lead.item == memo.leader && lead.made == window.this_run && rf.skin_blocks[lead.block - 1].whole &&
        lead.steady == window.this_run) {
      memo.checked = window.this_run;
      return rf.skin_blocks[lead.block - 1].first;
    }
  }

  const std::uint64_t hash = known ? memo.hash : skin_hash(skin);
  const std::size_t mask = rf.skin_table.size() - 1;
  std::size_t i = hash & mask;
  const Tick steady_run = steady ? window.this_run : 0;
  for (; rf.skin_table[i].block != 0; i = (i + 1) & mask) {
    const RenderFrame::SkinSlot& s = rf.skin_table[i];
    const RenderFrame::SkinBlock& b = rf.skin_blocks[s.block - 1];
    if (s.hash == hash && same_skin(*b.skin, skin)) {
      memo.item = item;
      memo.leader = b.owner;
      memo.leader_slot = b.owner_slot;
      memo.hash = hash;
      memo.checked = window.this_run;
      memo.made = 0;
      memo.steady = steady_run;
      memo.block = 0;
      return b.first;
    }
  }
  if (!same_item) {
    memo.slots = 0;
  }
  memo.item = item;
  memo.leader = item;
  memo.leader_slot = skin_slot;
  memo.hash = hash;
  memo.checked = window.this_run;
  memo.made = window.this_run;
  memo.steady = steady_run;
  memo.block = make_block(rf, memo, steady && same_item, item, skin_slot, skin, global, joints, hash, i, window);
  return rf.skin_blocks[memo.block - 1].first;
}

// Items repeat a few meshes and materials: a small table of one run's lookups saves most hash-map finds. Ids are
// handed out in sequence, so their low bits spread them; the empty slots hold id 0, which names no asset.
template <class T> class RecentAssets {
public:
  const T* get(const Assets<T>& store, AssetId id) {
    Slot& s = slots_[id.value & (kSize - 1)];
    if (s.id != id) {
      s = {id, store.get(id)};
    }
    return s.value;
  }

private:
  static constexpr std::size_t kSize = 64;
  struct Slot {
    AssetId id;
    const T* value = nullptr;
  };
  std::array<Slot, kSize> slots_{};
};

} // namespace

void extract_frame(ResMut<RenderFrame> out, std::optional<Res<PrimaryWindow>> window, std::optional<Res<Time>> time,
                   Res<AmbientLight> ambient, Res<ClearColor> clear, ResMut<Gizmos> gizmos,
                   ResMut<ScreenshotRequests> shots, std::optional<Res<Assets<Mesh>>> meshes,
                   std::optional<Res<Assets<StandardMaterial>>> standard,
                   std::optional<Res<Assets<CustomMaterial>>> custom, ExtractCameras cameras,
                   ExtractDirectionalLights directional, ExtractPointLights points, ExtractMeshes items,
                   Query<const GlobalTransform&> joints) {
  RenderFrame& rf = *out;
  Frame& f = rf.frame;
  // Camera labels keep their buffers from frame to frame.
  for (CameraView& v : f.cameras) {
    rf.labels.push_back(std::move(v.label));
  }
  f.clear();
  rf.joints.clear();
  f.window_size = window ? (*window)->physical_size : glm::uvec2(0);
  f.time = time ? (*time)->elapsed_secs() : 0.0F;
  f.ambient = *ambient;
  f.clear_color = clear->color;

  for (auto [e, cam, global, fog, sky, name] : cameras) {
    CameraView& v = f.cameras.emplace_back();
    if (!rf.labels.empty()) {
      v.label = std::move(rf.labels.back());
      rf.labels.pop_back();
    }
    if (name != nullptr) {
      v.label.assign(name->value);
    } else {
      v.label.assign("camera");
      char digits[12];
      const auto end = std::to_chars(digits, digits + sizeof digits, e.index).ptr;
      v.label.append(digits, end);
    }
    v.world_from_view = global.to_matrix();
    v.projection = cam.projection;
    v.order = cam.order;
    v.active = cam.active;
    v.clear = cam.clear;
    v.clear_color = cam.clear_color;
    v.target = cam.target.id();
    v.exposure_ev100 = cam.exposure_ev100;
    if (fog != nullptr) {
      v.fog = *fog;
    }
    if (sky != nullptr && sky->image) {
      v.sky = Sky{sky->image.id(), sky->brightness, sky->rotation};
    }
  }
  for (auto [light, global, vis] : directional) {
    if (shown(vis)) {
      f.directional_lights.push_back({light, global.forward()});
    }
  }
  for (auto [light, global, vis] : points) {
    if (shown(vis)) {
      f.point_lights.push_back({light, global.translation()});
    }
  }

  // Joint matrices are computed once per distinct skin (the same joints with the same bind pose, as every part
  // worn on one skeleton has) and go into one buffer; the spans are set once it stops growing.
  rf.skin_blocks.clear();
  rf.joint_ranges.clear();
  std::fill(rf.skin_table.begin(), rf.skin_table.end(), RenderFrame::SkinSlot{});
  RecentAssets<Mesh> recent_meshes;
  RecentAssets<StandardMaterial> recent_materials;
  Storage<SkinnedMesh>* skins = items.world().storage<SkinnedMesh>();
  // Every item has a GlobalTransform, so the storage exists whenever an item is found.
  Storage<GlobalTransform>* globals = joints.world().storage<GlobalTransform>();
  if (globals != nullptr && (rf.slot_storage != globals || rf.slot_layout != globals->layout_version() ||
                             rf.joint_slots.size() > 4 * rf.joints.capacity() + 4096)) {
    // Slots moved (or blocks of skins that changed piled up): every block finds its joints again.
    rf.slot_storage = globals;
    rf.slot_layout = globals->layout_version();
    rf.joint_slots.clear();
    ++rf.slot_epoch;
  }
  const TickWindow& ticks = items.ticks();
  for (auto [entity, mesh3d, global, vis, std_mat, custom_mat, skin, no_cast, no_receive] : items) {
    if (!shown(vis) || !meshes) {
      continue;
    }
    const Mesh* mesh = recent_meshes.get(**meshes, mesh3d.mesh.id());
    if (mesh == nullptr) {
      continue; // not loaded yet
    }
    MaterialRef material;
    if (std_mat != nullptr && standard) {
      material = {std_mat->material.id(), recent_materials.get(**standard, std_mat->material.id()), nullptr};
    } else if (custom_mat != nullptr && custom) {
      material = {custom_mat->material.id(), nullptr, (*custom)->get(custom_mat->material)};
    }
    if (material.standard == nullptr && material.custom == nullptr) {
      continue;
    }
    DrawItem& d = f.draws.emplace_back();
    d.mesh_id = mesh3d.mesh.id();
    d.mesh = mesh;
    d.material = material;
    d.transform = global.to_matrix();
    d.cast_shadows = no_cast == nullptr;
    d.receive_shadows = no_receive == nullptr;
    if (skin != nullptr && !skin->joints.empty()) {
      // The item's skin came from the storage's value array: its slot, and so its ticks, without a lookup.
      const auto skin_slot = static_cast<std::uint32_t>(skin - skins->values());
      const bool steady = skins->ticks_at(skin_slot).changed <= ticks.last_run;
      rf.joint_ranges.emplace_back(skin_block(rf, entity, skin_slot, *skin, steady, global, *globals, ticks),
                                   skin->joints.size());
    } else {
      rf.joint_ranges.emplace_back(0, 0);
    }
  }
  for (std::size_t i = 0; i < f.draws.size(); ++i) {
    const auto [first, count] = rf.joint_ranges[i];
    if (count > 0) {
      f.draws[i].joints = std::span<const glm::mat4>(rf.joints.data() + first, count);
    }
  }
  f.joint_buffer = rf.joints;

  // Immediate-mode gizmos and screenshot requests move into the frame; the resources start the next frame empty.
  std::swap(f.gizmos, *gizmos);
  gizmos->clear();
  f.screenshots.swap(shots->paths);
  shots->paths.clear();
}

void render_frame(ResMut<RenderFrame> frame, std::optional<ResMut<RenderContext>> context,
                  std::optional<Res<Assets<Image>>> images, MessageReader<AssetFreed> freed,
                  std::optional<Res<RenderDiagnostics>> diagnostics, std::optional<ResMut<DiagnosticsStore>> store,
                  ResMut<ScreenshotRequests> shots, MessageWriter<ScreenshotResult> saved) {
  if (!context || (*context)->renderer == nullptr) {
    return;
  }
  Renderer& renderer = *(*context)->renderer;
  for (const AssetFreed& f : freed.read()) {
    renderer.release(f.id);
  }
  RenderFrame& rf = *frame;
  rf.images.store = images ? &**images : nullptr;
  rf.frame.images = &rf.images;
  renderer.render(rf.frame);
  rf.frame.images = nullptr;
  rf.images.store = nullptr;
  for (ScreenshotResult& done : renderer.take_screenshot_results()) { // failures are logged by the renderer
    saved.write(std::move(done));
  }
  if (std::as_const(shots)->in_flight != renderer.screenshots_in_flight()) {
    shots->in_flight = renderer.screenshots_in_flight();
  }
  if (diagnostics && store) {
    DiagnosticsStore& s = **store;
    for (const TimingSample& t : renderer.timings()) {
      if (s.get(t.path) == nullptr) {
        s.add(Diagnostic(std::string(t.path)).with_suffix("ms"));
      }
      s.add_measurement(t.path, t.milliseconds);
    }
  }
}

void RenderDiagnosticsPlugin::build(App& app) const {
  app.init_resource<DiagnosticsStore>();
  app.insert_resource(RenderDiagnostics{});
}

void RenderPlugin::build(App& app) const {
  init_asset<Mesh>(app);
  init_asset<StandardMaterial>(app);
  init_asset<CustomMaterial>(app);
  init_asset<Image>(app);
  app.add_message<AssetFreed>();
  app.add_message<ScreenshotResult>();
  app.init_resource<RenderFrame>();
  app.init_resource<Gizmos>();
  app.init_resource<ScreenshotRequests>();
  app.init_resource<ClearColor>();
  app.init_resource<AmbientLight>();
  app.add_systems(Render, sys<extract_frame>.in_set(RenderSystems::Extract),
                  sys<render_frame>.in_set(RenderSystems::Draw).after(RenderSystems::Extract));

  auto* native = app.world().get_resource_mut<NativeWindow>();
  if (native == nullptr || native->window == nullptr) {
    return; // headless: frames are extracted but not drawn
  }
  native->window->make_current();
  RendererCreateResult created = Renderer::create(settings);
  if (!created) {
    log::error("render: cannot start the renderer: {}", created.error);
    app.set_runner([](App&) { return 1; });
    return;
  }
  app.insert_resource(RenderContext{native->window, std::move(created.renderer)});
}

} // namespace engine
