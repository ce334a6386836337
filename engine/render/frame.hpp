// What one frame shows, as plain data: cameras, lights, draw items, gizmo lines and 2D overlays. The ECS
// extract step fills a `Frame` each frame (reusing its vectors) and hands it to the `Renderer`. Pointers in it
// must stay valid until `Renderer::render` returns.
#pragma once

#include "engine/asset/handle.hpp"
#include "engine/gfx/color.hpp"
#include "engine/gfx/image.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/render/custom_material.hpp"
#include "engine/render/gizmos.hpp"
#include "engine/render/overlay.hpp"
#include "engine/render/tonemap.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct PerspectiveProjection {
  float fov_y = std::numbers::pi_v<float> / 4.0F; // radians
  float near = 0.1F;
  float far = 1000.0F;
};

enum class ClearMode : std::uint8_t {
  Default, // the frame's clear colour
  Custom,  // the camera's clear colour
  None,    // keep what earlier cameras drew (depth is still cleared)
};

// Linear distance fog: none before `start`, full `color` from `end` on.
struct Fog {
  Color color = Color::linear(0.0F, 0.0F, 0.0F);
  float start = 0.0F;
  float end = 100.0F;
};

// A cube-map sky: an image of six equal square layers in the order +X, -X, +Y, -Y, +Z, -Z.
struct Sky {
  AssetId image;
  float brightness = 1000.0F; // cd/m2 for a texel of value 1
  glm::quat rotation{1.0F, 0.0F, 0.0F, 0.0F};
};

struct CameraView {
  std::string label;               // names the camera's timing paths; empty: "camera<index>"
  glm::mat4 world_from_view{1.0F}; // global transform; the camera looks along its -Z
  PerspectiveProjection projection;
  int order = 0; // lower draws first on the same target
  bool active = true;
  ClearMode clear = ClearMode::Default;
  Color clear_color = Color::linear(0.0F, 0.0F, 0.0F);
  AssetId target; // invalid: the window; else a render-target image
  std::optional<Fog> fog;
  std::optional<Sky> sky;
  float exposure_ev100 = kDefaultEv100;
};

// A directional light's settings (also the ECS component); it shines along its transform's -Z.
struct DirectionalLight {
  Color color = Color::linear(1.0F, 1.0F, 1.0F);
  float illuminance = 10000.0F;     // lux
  bool shadows = false;             // only the first shadowed light gets a shadow map
  float shadow_depth_bias = 0.02F;  // world units along the light
  float shadow_normal_bias = 1.8F;  // shadow-map texels along the surface normal
  float shadow_min_distance = 0.1F; // the camera-distance range the shadow map covers
  float shadow_max_distance = 100.0F;
};

// A point light's settings (also the ECS component); it sits at its transform's translation.
struct PointLight {
  Color color = Color::linear(1.0F, 1.0F, 1.0F);
  float intensity = 800000.0F; // lumens
  float range = 20.0F;         // light fades smoothly to zero here
  float radius = 0.0F;         // widens the highlight
};

struct ExtractedDirectionalLight {
  DirectionalLight light;
  glm::vec3 direction{0.0F, -1.0F, 0.0F}; // where the light travels
};

struct ExtractedPointLight {
  PointLight light;
  glm::vec3 position{0.0F};
};

struct AmbientLight {
  Color color = Color::linear(1.0F, 1.0F, 1.0F);
  float brightness = 80.0F; // cd/m2
};

struct MaterialRef {
  AssetId id;
  const StandardMaterial* standard = nullptr; // exactly one of the two is set
  const CustomMaterial* custom = nullptr;
};

struct DrawItem {
  AssetId mesh_id;
  const Mesh* mesh = nullptr; // re-uploaded when its version differs from the uploaded one
  MaterialRef material;
  glm::mat4 transform{1.0F}; // global transform
  bool visible = true;
  // World-from-bind-pose matrices of a skinned mesh; with them `transform` is not applied (glTF skinning). Affine:
  // the shader takes their bottom row as (0, 0, 0, 1).
  // Items skinned to the same joints may share them; spans into the frame's joint_buffer are not copied again.
  std::span<const glm::mat4> joints;
  bool cast_shadows = true;
  bool receive_shadows = true;
};

// Looks up images by id: material textures, skies, overlay textures and render targets.
class ImageSource {
public:
  virtual ~ImageSource() = default;
  [[nodiscard]] virtual const Image* find(AssetId id) const = 0;
};

struct Frame {
  std::vector<CameraView> cameras;
  std::vector<DrawItem> draws;
  std::vector<ExtractedDirectionalLight> directional_lights;
  std::vector<ExtractedPointLight> point_lights;
  AmbientLight ambient;
  Color clear_color = Color::srgb(0.17F, 0.17F, 0.17F);
  Gizmos gizmos;
  std::vector<OverlayList> overlays;
  std::vector<std::string> screenshots; // PNG paths; each receives the finished window image
  glm::uvec2 window_size{0};            // physical pixels
  float time = 0.0F;                    // seconds, handed to shaders
  const ImageSource* images = nullptr;
  // Optional: one buffer holding the joint matrices of the draws (they point into it); the renderer reads each of
  // its matrices once instead of gathering each item's.
  std::span<const glm::mat4> joint_buffer;
  // Optional, per matrix of joint_buffer: the largest length of its first three columns (its largest axis scale).
  std::span<const float> joint_scales;
  // Names the set of items: frames with the same serial (not 0) hold the same draws in the same order, with the same
  // meshes, materials, visibility, shadow options and joint spans; only transforms and joint matrices differ. A
  // renderer then keeps what it found for each item. 0: nothing is promised.
  std::uint64_t items_serial = 0;

  // Empties every list but keeps the storage, so a steady frame allocates nothing.
  void clear() {
    cameras.clear();
    draws.clear();
    directional_lights.clear();
    point_lights.clear();
    gizmos.clear();
    for (auto& o : overlays) {
      o.clear();
    }
    screenshots.clear();
    joint_buffer = {};
    joint_scales = {};
    items_serial = 0;
  }
};

} // namespace engine
