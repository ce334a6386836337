// The viewer's scene: the fixed studio (sun, fill and ambient light, a dark floor, the camera with fog, the status
// line), one entity per subject with its scene, equipment and optional floating label, labels turned to face the
// camera, and the one-time framing of the camera on the subjects' bounds.
#pragma once

#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/gfx/image.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/render/components.hpp"
#include "engine/transform/transform.hpp"
#include "engine/ui/plugin.hpp"
#include "viewer/viewer.hpp"

#include <glm/glm.hpp>
#include <limits>
#include <optional>
#include <string_view>

namespace velkrin::client::viewer {

inline constexpr float kFloorHalfSize = 200.0F;
inline constexpr float kLabelFontSize = 0.35F; // world units, whatever the subject's scale
inline constexpr float kLabelHeight = 2.05F;   // above the subject's origin, world units

// Sun, fill light, ambient light, floor, camera with fog and the status text, in this order.
void setup_studio(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                  engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                  engine::ResMut<engine::AmbientLight> ambient);

// One entity per configured subject, in list order; labels when asked for.
void spawn_subjects(engine::Commands cmd, engine::Res<ViewerRt> rt, engine::Res<engine::AssetServer> assets,
                    engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                    engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                    engine::ResMut<engine::Assets<engine::Image>> images,
                    std::optional<engine::Res<engine::ui::UiSettings>> ui_settings);

// A label's placement relative to its subject: font size and height divided by the scale (at least 0.01), so the
// text is 0.35 units high and 2.05 units above the subject in the world.
struct LabelPlacement {
  float font_size = 0.0F;
  float height = 0.0F;
};
LabelPlacement label_placement(float subject_scale);

// The text drawn into a white-on-clear image shown on a quad in the XY plane facing +Z, `font_size` units high per
// line, centred on the origin. None when no font could be loaded.
struct TextQuad {
  engine::Mesh mesh;
  engine::Image image;
  engine::Aabb aabb;
};
std::optional<TextQuad> text_quad(engine::ui::TextEngine& text, std::string_view label, float font_size);

void billboard_labels(engine::Query<const engine::Transform&, engine::With<ViewerCam>> cams,
                      engine::Query<engine::Mut<engine::Transform>, engine::With<ViewerLabel>> labels);

// Grows while boxes are added; empty until the first.
struct Bounds {
  glm::vec3 min{std::numeric_limits<float>::max()};
  glm::vec3 max{-std::numeric_limits<float>::max()};
  // A box whose corners do not all land at finite places is left out (false).
  bool add_box(const engine::Aabb& local, const glm::mat4& world);
  [[nodiscard]] bool empty() const { return min.x > max.x; }
};

struct Framing {
  glm::vec3 center{0.0F};
  float radius = 0.0F;
  float dist = 0.0F; // radius x 2.2, kept within 0.5 .. 300
};
Framing framing(const Bounds& bounds);

// Said once per run: that autoframe has found nothing to frame yet.
struct FramingNotes {
  bool nothing_told = false;
};

void autoframe(engine::ResMut<ViewerRt> rt, engine::ResMut<Orbit> orbit,
               engine::Query<engine::Entity, engine::With<SubjectTag>> subjects,
               engine::Query<const engine::Children&> children,
               engine::Query<const engine::Aabb&, const engine::GlobalTransform&, engine::Without<ViewerLabel>> boxes,
               engine::Local<FramingNotes> notes);

// The studio's distance fog, linear from 10 to 55 units, while the far side of the framed subjects (camera distance
// plus their radius) stays within 55; beyond, both ends move out with that reach, so a big model never sinks into
// the full fog however far the camera has to stand from it.
inline constexpr float kFogStart = 10.0F;
inline constexpr float kFogEnd = 55.0F;
struct StudioFog {
  float start = kFogStart;
  float end = kFogEnd;
};
StudioFog studio_fog(float orbit_dist, float framed_radius);

// Keeps the camera's fog at studio_fog of the orbit distance and the framed radius, every frame.
void follow_fog(engine::Res<Orbit> orbit, engine::Res<ViewerRt> rt,
                engine::Query<engine::Mut<engine::Fog>, engine::With<ViewerCam>> cams);

// The camera distances the sun's shadow map covers: before framing the studio's 0.1 to 90; once framed, only the
// subjects and the floor their shadows can reach (the sun is high enough that a shadow ends within the subjects'
// diameter of them), so the map's texels shrink with the subjects. Over 0.1 to 90 a texel was about 7 cm, and a
// model a few tenths of a unit across shaded itself in stripes.
inline constexpr float kShadowNear = 0.1F;
inline constexpr float kShadowFar = 90.0F;
struct StudioShadow {
  float min_distance = kShadowNear;
  float max_distance = kShadowFar;
};
StudioShadow studio_shadow(float orbit_dist, float framed_radius);

// Keeps the shadow-casting lights' range at studio_shadow of the orbit distance and the framed radius.
void follow_shadow(engine::Res<Orbit> orbit, engine::Res<ViewerRt> rt,
                   engine::Query<engine::Mut<engine::DirectionalLight>> lights);

} // namespace velkrin::client::viewer
