// Extraction of the world into a Frame and drawing it.
#include "engine/render/render_plugin.hpp"

#include "engine/log/log.hpp"

#include <string>
#include <utility>

namespace engine {
namespace {

bool shown(const InheritedVisibility* v) {
  return v == nullptr || v->get();
}

} // namespace

void extract_frame(ResMut<RenderFrame> out, std::optional<Res<PrimaryWindow>> window, std::optional<Res<Time>> time,
                   Res<AmbientLight> ambient, Res<ClearColor> clear, ResMut<Gizmos> gizmos,
                   ResMut<ScreenshotRequests> shots, std::optional<Res<Assets<Mesh>>> meshes,
                   std::optional<Res<Assets<StandardMaterial>>> standard,
                   std::optional<Res<Assets<CustomMaterial>>> custom,
                   Query<Entity, const Camera&, const GlobalTransform&, const Fog*, const Skybox*, const Name*> cameras,
                   Query<const DirectionalLight&, const GlobalTransform&, const InheritedVisibility*> directional,
                   Query<const PointLight&, const GlobalTransform&, const InheritedVisibility*> points,
                   Query<Entity, const Mesh3d&, const GlobalTransform&, const InheritedVisibility*,
                         const MeshMaterial3d*, const CustomMaterial3d*, const SkinnedMesh*>
                       items,
                   Query<const NotShadowCaster&> no_cast, Query<const NotShadowReceiver&> no_receive,
                   Query<const GlobalTransform&> joints) {
  RenderFrame& rf = *out;
  Frame& f = rf.frame;
  f.clear();
  rf.joints.clear();
  f.window_size = window ? (*window)->physical_size : glm::uvec2(0);
  f.time = time ? (*time)->elapsed_secs() : 0.0F;
  f.ambient = *ambient;
  f.clear_color = clear->color;

  for (auto [e, cam, global, fog, sky, name] : cameras) {
    CameraView v;
    if (name != nullptr) {
      v.label = name->value;
    } else {
      v.label = "camera";
      v.label += std::to_string(e.index);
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
    f.cameras.push_back(std::move(v));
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

  // Joint matrices go into one buffer first; the spans are set once it stops growing.
  std::vector<RenderFrame::JointRange>& ranges = rf.joint_ranges;
  ranges.clear();
  for (auto [e, mesh3d, global, vis, std_mat, custom_mat, skin] : items) {
    if (!shown(vis) || !meshes) {
      continue;
    }
    const Mesh* mesh = (*meshes)->get(mesh3d.mesh);
    if (mesh == nullptr) {
      continue; // not loaded yet
    }
    MaterialRef material;
    if (std_mat != nullptr && standard) {
      material = {std_mat->material.id(), (*standard)->get(std_mat->material), nullptr};
    } else if (custom_mat != nullptr && custom) {
      material = {custom_mat->material.id(), nullptr, (*custom)->get(custom_mat->material)};
    }
    if (material.standard == nullptr && material.custom == nullptr) {
      continue;
    }
    DrawItem d;
    d.mesh_id = mesh3d.mesh.id();
    d.mesh = mesh;
    d.material = material;
    d.transform = global.to_matrix();
    d.cast_shadows = !no_cast.contains(e);
    d.receive_shadows = !no_receive.contains(e);
    if (skin != nullptr && !skin->joints.empty()) {
      const std::size_t first = rf.joints.size();
      for (std::size_t i = 0; i < skin->joints.size(); ++i) {
        const auto joint = joints.get(skin->joints[i]);
        // A joint that is gone (despawned with its rig) keeps its bind pose rather than folding the mesh.
        const glm::mat4 world = joint ? joint->to_matrix() : global.to_matrix();
        const glm::mat4 inverse_bind = i < skin->inverse_bind.size() ? skin->inverse_bind[i] : glm::mat4(1.0F);
        rf.joints.push_back(world * inverse_bind);
      }
      ranges.push_back({f.draws.size(), first, skin->joints.size()});
    }
    f.draws.push_back(d);
  }
  for (const RenderFrame::JointRange& r : ranges) {
    f.draws[r.item].joints = std::span<const glm::mat4>(rf.joints.data() + r.first, r.count);
  }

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
