// What game code puts on entities and in resources for the renderer; the render plugin extracts it every frame.
// Lights use the settings structs of frame.hpp directly as components (DirectionalLight shines along its
// entity's -Z; PointLight sits at its entity's position); Fog on a camera entity fogs that camera's view.
#pragma once

#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render/frame.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

namespace engine {

struct Camera {
  int order = 0; // lower draws first on the same target
  bool active = true;
  ClearMode clear = ClearMode::Default;
  Color clear_color = Color::linear(0.0F, 0.0F, 0.0F); // with ClearMode::Custom
  Handle<Image> target;                                // empty: the window; else a render-target image
  PerspectiveProjection projection;
  float exposure_ev100 = kDefaultEv100;
};

// A cube-map sky behind everything a camera draws (six square layers, +X, -X, +Y, -Y, +Z, -Z).
struct Skybox {
  Handle<Image> image;
  float brightness = 1000.0F;
  glm::quat rotation{1.0F, 0.0F, 0.0F, 0.0F};
};

struct Mesh3d {
  Handle<Mesh> mesh;
};

struct MeshMaterial3d {
  Handle<StandardMaterial> material;
};

struct CustomMaterial3d {
  Handle<CustomMaterial> material;
};

struct NotShadowCaster {};
struct NotShadowReceiver {};

// A skinned mesh's joints: entity i moves the vertices bound to joint i; inverse_bind[i] takes mesh space to
// that joint's space in the bind pose. The entity's own transform is not applied to a skinned mesh.
struct SkinnedMesh {
  std::vector<Entity> joints;
  std::vector<glm::mat4> inverse_bind;
};

// The colour cameras with ClearMode::Default clear to.
struct ClearColor {
  Color color = Color::srgb(0.17F, 0.17F, 0.17F);
};

// Screenshots of the window for the next frame; each PNG is written on a worker once the frame is drawn, and its
// outcome is sent as a ScreenshotResult message (engine/render/renderer.hpp).
struct ScreenshotRequests {
  std::vector<std::string> paths;
  std::size_t in_flight = 0; // captured by the renderer, file not written yet
  void save_primary_window_to(std::string path) { paths.push_back(std::move(path)); }
  // Something asked for is not on disk yet (or has not failed yet).
  [[nodiscard]] bool pending() const { return !paths.empty() || in_flight > 0; }
};

} // namespace engine
