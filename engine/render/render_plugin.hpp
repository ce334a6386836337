// The renderer in the app: in the Render phase, extract_frame turns the world (cameras, lights, meshes with
// their global transforms and visibility, gizmos, screenshot requests) into a Frame, then render_frame draws it
// with the GPU when there is one. Other modules add to the frame between the two (the UI's overlay goes into
// RenderFrame::frame.overlays in RenderSystems::Extract, after extract_frame).
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/diag/diagnostics.hpp"
#include "engine/render/components.hpp"
#include "engine/render/renderer.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "engine/window/window_plugin.hpp"

#include <memory>
#include <string>

namespace engine {

enum class RenderSystems { Extract, Draw };

// Reads images from the app's image store while a frame is drawn.
class StoreImages final : public ImageSource {
public:
  const Assets<Image>* store = nullptr;
  [[nodiscard]] const Image* find(AssetId id) const override { return store != nullptr ? store->get(id) : nullptr; }
};

// The frame being built this turn. Its joint spans point into the extraction's own storage, valid until the next
// extraction.
struct RenderFrame {
  Frame frame;
  // An overlay list (index + 1; 0: none) the next extraction keeps as it is instead of emptying it, asked for by
  // the module that wrote it, which then writes it again only when its own list changed. Asked for anew each frame;
  // `kept_overlay` names the list kept in this frame.
  std::size_t hold_overlay = 0;
  std::size_t kept_overlay = 0;
};

namespace detail {
struct ExtractState; // what the extraction keeps between frames (extract_internal.hpp)
} // namespace detail

// Present when a GPU context exists (a window was opened); headless apps extract but draw nothing. The window
// is held so its GL context outlives the renderer (members go in reverse order: the renderer first).
struct RenderContext {
  std::shared_ptr<Window> window;
  std::unique_ptr<Renderer> renderer;
};

// Adds the render diagnostics: every pass timing goes into the DiagnosticsStore under its path.
struct RenderDiagnosticsPlugin {
  void build(App& app) const;
};
struct RenderDiagnostics {};

struct RenderPlugin {
  RendererSettings settings;
  void build(App& app) const;
};

using ExtractCameras = Query<Entity, const Camera&, const GlobalTransform&, const Fog*, const Skybox*, const Name*>;
using ExtractDirectionalLights = Query<const DirectionalLight&, const GlobalTransform&, const InheritedVisibility*>;
using ExtractPointLights = Query<const PointLight&, const GlobalTransform&, const InheritedVisibility*>;
using ExtractMeshes =
    Query<Entity, const Mesh3d&, const GlobalTransform&, const InheritedVisibility*, const MeshMaterial3d*,
          const CustomMaterial3d*, const SkinnedMesh*, const NotShadowCaster*, const NotShadowReceiver*>;

// Reads the cameras, lights and items (meshes with their placement, visibility, materials and skins, and the
// joints' globals) into the frame; takes the gizmos and screenshot requests.
void extract_frame(ResMut<RenderFrame> out, ResMut<detail::ExtractState> state,
                   std::optional<Res<PrimaryWindow>> window, std::optional<Res<Time>> time, Res<AmbientLight> ambient,
                   Res<ClearColor> clear, ResMut<Gizmos> gizmos, ResMut<ScreenshotRequests> shots,
                   std::optional<Res<Assets<Mesh>>> meshes, std::optional<Res<Assets<StandardMaterial>>> standard,
                   std::optional<Res<Assets<CustomMaterial>>> custom, ExtractCameras cameras,
                   ExtractDirectionalLights directional, ExtractPointLights points, ExtractMeshes items,
                   Query<const GlobalTransform&> joints);

// Draws the extracted frame and reports each screenshot written since the last frame as a ScreenshotResult message.
void render_frame(ResMut<RenderFrame> frame, std::optional<ResMut<RenderContext>> context,
                  std::optional<Res<Assets<Image>>> images, MessageReader<AssetFreed> freed,
                  std::optional<Res<RenderDiagnostics>> diagnostics, std::optional<ResMut<DiagnosticsStore>> store,
                  ResMut<ScreenshotRequests> shots, MessageWriter<ScreenshotResult> saved, Local<StoreImages> source);

} // namespace engine
