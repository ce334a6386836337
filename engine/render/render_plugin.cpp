// The render plugin's wiring: the extraction's steps in order (extract_*.cpp), the drawing, the resources.
#include "engine/render/render_plugin.hpp"

#include "engine/log/log.hpp"
#include "engine/render/extract_internal.hpp"

#include <string>
#include <utility>

namespace engine {

// Two systems share the RenderFrame resource each turn: the extraction fills it from the world,
// then the drawing lends it the image store and passes it to the renderer, if there is one. The
// plugin's build registers the stores, messages and resources both need, and orders the two by
// their sets. What the renderer reports back, finished screenshots and pass timings, leaves as
// messages and diagnostics.
void extract_frame(ResMut<RenderFrame> out, ResMut<detail::ExtractState> state,
                   std::optional<Res<PrimaryWindow>> window, std::optional<Res<Time>> time, Res<AmbientLight> ambient,
                   Res<ClearColor> clear, ResMut<Gizmos> gizmos, ResMut<ScreenshotRequests> shots,
                   std::optional<Res<Assets<Mesh>>> meshes, std::optional<Res<Assets<StandardMaterial>>> standard,
                   std::optional<Res<Assets<CustomMaterial>>> custom, ExtractCameras cameras,
                   ExtractDirectionalLights directional, ExtractPointLights points, ExtractMeshes items,
                   Query<const GlobalTransform&> joints) {
  RenderFrame& rf = *out;
  detail::ExtractState& st = *state;
  Frame& f = rf.frame;
  // Camera labels keep their buffers from frame to frame.
  for (CameraView& v : f.cameras) {
    st.labels.push_back(std::move(v.label));
  }
  // Draw items are kept: a steady frame writes over them in place (extract_items.cpp). So is an overlay list its
  // writer asked to hold.
  std::vector<DrawItem> kept_draws;
  std::vector<OverlayList> overlays;
  // Both lists sit in locals while f.clear() empties the frame, then go back by swap, so no
  // element is copied.
  kept_draws.swap(f.draws);
  overlays.swap(f.overlays);
  f.clear();
  kept_draws.swap(f.draws);
  overlays.swap(f.overlays);
  // The request is an index plus one: with three lists, 2 keeps f.overlays[1] and empties the
  // others, while 5 is out of range and becomes 0, which matches no list, so all are emptied.
  rf.kept_overlay = rf.hold_overlay <= f.overlays.size() ? rf.hold_overlay : 0;
  rf.hold_overlay = 0;
  for (std::size_t i = 0; i < f.overlays.size(); ++i) {
    if (i + 1 != rf.kept_overlay) {
      f.overlays[i].clear();
    }
  }
  // A zero size makes the renderer skip the window's clear and overlays.
  f.window_size = window ? (*window)->physical_size : glm::uvec2(0);
  f.time = time ? (*time)->elapsed_secs() : 0.0F;
  f.ambient = *ambient;
  f.clear_color = clear->color;

  detail::extract_views(f, st.labels, cameras, directional, points);
  detail::ItemRows rows{items,
                        items.column<Mesh3d>(),
                        items.column<GlobalTransform>(),
                        items.column<InheritedVisibility>(),
                        items.column<MeshMaterial3d>(),
                        items.column<CustomMaterial3d>(),
                        items.column<SkinnedMesh>(),
                        items.column<NotShadowCaster>(),
                        items.column<NotShadowReceiver>(),
                        joints.column<GlobalTransform>(),
                        joints,
                        meshes ? &**meshes : nullptr,
                        standard ? &**standard : nullptr,
                        custom ? &**custom : nullptr,
                        items.ticks()};
  detail::extract_draws(st, f, rows);
  // The frame only views the joint storage in st, so the views are taken once extract_draws has
  // finished with it.
  f.joint_buffer = st.joints;
  f.joint_scales = st.joint_scales;
  // An unchanged, nonzero serial lets the renderer refresh its resolved draws instead of resolving
  // every item again, provided the draw and joint counts match too.
  f.items_serial = st.items_serial;

  // Immediate-mode gizmos and screenshot requests move into the frame; the resources start the next frame empty.
  std::swap(f.gizmos, *gizmos);
  // The swap handed the frame's old list to the resource; clearing it keeps old shapes from being
  // drawn again.
  gizmos->clear();
  f.screenshots.swap(shots->paths);
  shots->paths.clear();
}

void render_frame(ResMut<RenderFrame> frame, std::optional<ResMut<RenderContext>> context,
                  std::optional<Res<Assets<Image>>> images, MessageReader<AssetFreed> freed,
                  std::optional<Res<RenderDiagnostics>> diagnostics, std::optional<ResMut<DiagnosticsStore>> store,
                  ResMut<ScreenshotRequests> shots, MessageWriter<ScreenshotResult> saved, Local<StoreImages> source) {
  if (!context || (*context)->renderer == nullptr) {
    return;
  }
  Renderer& renderer = *(*context)->renderer;
  // Releases go before the draw, which looks its assets up by id.
  for (const AssetFreed& f : freed.read()) {
    renderer.release(f.id);
  }
  RenderFrame& rf = *frame;
  source->store = images ? &**images : nullptr;
  rf.frame.images = &*source;
  renderer.render(rf.frame);
  // The frame outlives this system but the borrowed store may not, so both pointers are set for
  // the render call alone.
  rf.frame.images = nullptr;
  source->store = nullptr;
  // Files are written on other threads and polled without waiting, so a result can arrive frames
  // after its request.
  for (ScreenshotResult& done : renderer.take_screenshot_results()) { // failures are logged by the renderer
    saved.write(std::move(done));
  }
  // Counted after the finished jobs were taken: of three jobs with two done, two messages go out
  // and 1 remains. The const read and the comparison avoid touching the resource mutably when
  // nothing changed.
  if (std::as_const(shots)->in_flight != renderer.screenshots_in_flight()) {
    shots->in_flight = renderer.screenshots_in_flight();
  }
  if (diagnostics && store) {
    DiagnosticsStore& s = **store;
    for (const TimingSample& t : renderer.timings()) {
      // Paths are registered when first seen, as passes that did not run give no sample.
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
  app.init_resource<detail::ExtractState>();
  app.init_resource<Gizmos>();
  app.init_resource<ScreenshotRequests>();
  app.init_resource<ClearColor>();
  app.init_resource<AmbientLight>();
  // The drawing waits for the whole Extract set, so systems other modules put there can still add
  // to the frame.
  app.add_systems(Render, sys<extract_frame>.in_set(RenderSystems::Extract),
                  sys<render_frame>.in_set(RenderSystems::Draw).after(RenderSystems::Extract));

  // Looked up once, here: a window made after this build gets no renderer.
  auto* native = app.world().get_resource_mut<NativeWindow>();
  if (native == nullptr || native->window == nullptr) {
    return; // headless: frames are extracted but not drawn
  }
  // Creating the renderer queries the GL version and makes GL objects, which needs a current
  // context.
  native->window->make_current();
  base::Result<std::unique_ptr<Renderer>> created = Renderer::create(settings);
  if (!created) {
    log::error("render: cannot start the renderer: {}", created.error().message);
    // build returns nothing, so the failure goes out through a runner that ends the app with
    // status 1 without running a frame.
    app.set_runner([](App&) { return 1; });
    return;
  }
  app.insert_resource(RenderContext{native->window, std::move(created).value()});
}

} // namespace engine
