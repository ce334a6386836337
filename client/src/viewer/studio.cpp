/*
 * Sets up the lit studio and one entity per subject at startup, then keeps the view's dependent
 * parts in step frame by frame. autoframe waits until ViewerRt reports all subjects wired, merges
 * their mesh boxes into one Bounds and stores the result in Orbit and ViewerRt::framed_radius.
 * follow_fog and follow_shadow derive their ranges from those two through studio_fog and
 * studio_shadow, which touch no engine state. Systems compare before they write, so an unchanged
 * component is not marked as changed.
 */
#include "viewer/studio.hpp"

#include "engine/gltf/instance.hpp"
#include "engine/log/log.hpp"
#include "engine/ui/components.hpp"
#include "viewer/report.hpp"
#include "world/weapon/rig.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <unordered_set>

namespace velkrin::client::viewer {
namespace {

constexpr float kLabelRasterPx = 64.0F; // label glyphs are drawn this many pixels per line of text
// The clear border also gives room to glyphs whose rounded position lands a pixel outside the
// measured layout.
constexpr std::uint32_t kLabelPad = 2;
// Keeps label_placement from dividing by zero or by a negative scale.
constexpr float kMinLabelScale = 0.01F;

// The y rotation outermost: a turn about the vertical, then about the turned x axis.
glm::quat turn_yx(float y, float x) {
  return glm::angleAxis(y, glm::vec3(0, 1, 0)) * glm::angleAxis(x, glm::vec3(1, 0, 0));
}

// The indices run counter-clockwise seen from above, so the faces point to +Y like the normals;
// reversing them would turn the floor's front side down.
engine::Mesh floor_mesh(float half) {
  engine::Mesh m;
  m.positions = {{-half, 0, -half}, {-half, 0, half}, {half, 0, half}, {half, 0, -half}};
  m.normals.assign(4, glm::vec3(0, 1, 0));
  m.uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

} // namespace

void setup_studio(engine::Commands cmd, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                  engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                  engine::ResMut<engine::AmbientLight> ambient) {
  engine::DirectionalLight sun;
  sun.color = engine::Color::srgb(1.0F, 0.87F, 0.7F);
  sun.illuminance = 5500.0F;
  sun.shadows = true;
  // follow_shadow narrows the range to the subjects once they are framed.
  sun.shadow_min_distance = kShadowNear;
  sun.shadow_max_distance = kShadowFar;
  // The pitch of -0.9 radians puts the sun about 52 degrees above the horizon, so a shadow is
  // about 0.8 times as long as its caster is high. studio_shadow's reach depends on that: a lower
  // sun needs a wider reach there.
  cmd.spawn(sun, engine::Transform::from_rotation(turn_yx(-0.6F, -0.9F)), engine::Visibility::Inherited);

  engine::DirectionalLight fill;
  fill.color = engine::Color::srgb(0.55F, 0.63F, 0.8F);
  fill.illuminance = 1300.0F;
  // follow_shadow skips lights without shadows, so the fill light's range is never adjusted.
  fill.shadows = false;
  cmd.spawn(fill, engine::Transform::from_rotation(turn_yx(2.4F, -0.5F)), engine::Visibility::Inherited);

  ambient->color = engine::Color::srgb(0.3F, 0.36F, 0.48F);
  ambient->brightness = 70.0F;

  engine::StandardMaterial floor;
  floor.base_color = engine::Color::srgb(0.055F, 0.06F, 0.065F);
  floor.perceptual_roughness = 0.95F;
  engine::Mesh plane = floor_mesh(kFloorHalfSize);
  // Must be computed before the mesh is moved into the asset store on the next line. The floor's
  // box does not disturb autoframe, which only walks down from entities tagged as subjects.
  const engine::Aabb floor_box = plane.compute_aabb();
  cmd.spawn(engine::Mesh3d{meshes->add(std::move(plane))}, engine::MeshMaterial3d{materials->add(std::move(floor))},
            floor_box, engine::Transform{}, engine::Visibility::Inherited);

  engine::Fog fog;
  fog.color = engine::Color::srgb(0.03F, 0.035F, 0.05F);
  fog.start = kFogStart;
  fog.end = kFogEnd;
  // The target is the eye plus a direction: (3, 3, 3) + (-3, -2, -3) = (0, 1, 0), one unit above
  // the middle of the floor.
  cmd.spawn(engine::Camera{}, fog, ViewerCam{},
            engine::Transform::from_xyz(3.0F, 3.0F, 3.0F).looking_at(glm::vec3(3.0F) + glm::vec3(-3.0F, -2.0F, -3.0F)),
            engine::Visibility::Inherited);

  engine::ui::Style status;
  status.position = engine::ui::PositionType::Absolute;
  status.left = engine::ui::Val::px(10.0F);
  status.bottom = engine::ui::Val::px(10.0F);
  cmd.spawn(status, engine::ui::Text{"", 13.0F, engine::Color::srgb(0.8F, 0.9F, 0.8F), {}}, ViewerStatusText{});
}

// The label is a child of the subject and inherits its scale, so dividing here cancels it. Scale
// 0.5 gives font size 0.7 and height 4.1, which the parent halves to 0.35 and 2.05.
LabelPlacement label_placement(float subject_scale) {
  const float s = std::max(subject_scale, kMinLabelScale);
  return {kLabelFontSize / s, kLabelHeight / s};
}

// Lays the label out at a fixed raster size, copies each glyph's coverage from the font atlas into
// the alpha of a new image, and builds a quad whose size comes from the image's pixels. A larger
// font_size therefore enlarges the quad without adding pixels.
std::optional<TextQuad> text_quad(engine::ui::TextEngine& text, std::string_view label, float font_size) {
  if (!text.has_default_font()) {
    return std::nullopt;
  }
  const engine::ui::TextLayout layout =
      text.layout(label, engine::ui::TextStyle{kLabelRasterPx, {}}, std::nullopt, 1.0F);
  const engine::Image& atlas = text.atlas().image();
  // A layout of 100.2 by 64 pixels gives an image of 105 by 68. The padding keeps both sides at 4
  // or more even for a layout of size zero.
  const auto w = static_cast<std::uint32_t>(std::ceil(layout.size.x)) + 2 * kLabelPad;
  const auto h = static_cast<std::uint32_t>(std::ceil(layout.size.y)) + 2 * kLabelPad;

  TextQuad q;
  q.image.width = w;
  q.image.height = h;
  q.image.format = engine::ImageFormat::Rgba8Srgb;
  q.image.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
  for (std::size_t i = 0; i < q.image.pixels.size(); i += 4) {
    q.image.pixels[i] = q.image.pixels[i + 1] = q.image.pixels[i + 2] = 255; // white; coverage goes into alpha
  }
  for (const engine::ui::GlyphQuad& g : layout.glyphs) {
    // Signed, because a glyph may start left of or above the layout's origin; the bounds test
    // below then drops its outside pixels instead of wrapping to huge indices.
    const auto x0 = static_cast<std::int64_t>(std::lround(g.pos.x)) + kLabelPad;
    const auto y0 = static_cast<std::int64_t>(std::lround(g.pos.y)) + kLabelPad;
    for (std::uint32_t y = 0; y < g.atlas.h; ++y) {
      for (std::uint32_t x = 0; x < g.atlas.w; ++x) {
        const std::int64_t tx = x0 + x;
        const std::int64_t ty = y0 + y;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) {
          continue;
        }
        // The atlas is read as one coverage byte per pixel, in rows of atlas.width bytes.
        const std::uint8_t coverage =
            atlas.pixels[static_cast<std::size_t>(g.atlas.y + y) * atlas.width + g.atlas.x + x];
        std::uint8_t& a = q.image.pixels[(static_cast<std::size_t>(ty) * w + static_cast<std::size_t>(tx)) * 4 + 3];
        // Glyph rectangles can overlap. Taking the larger value keeps the empty corner of one
        // glyph from erasing the edge of its neighbour.
        a = std::max(a, coverage);
      }
    }
  }

  // World units per pixel: a font size of 0.35 gives about 0.0055, so an image 68 pixels high
  // becomes a quad about 0.37 high, padding included.
  const float unit = font_size / kLabelRasterPx;
  const float hw = static_cast<float>(w) * unit * 0.5F;
  const float hh = static_cast<float>(h) * unit * 0.5F;
  q.mesh.positions = {{-hw, -hh, 0}, {hw, -hh, 0}, {hw, hh, 0}, {-hw, hh, 0}};
  q.mesh.normals.assign(4, glm::vec3(0, 0, 1));
  q.mesh.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}}; // image rows run top to bottom
  q.mesh.indices = {0, 1, 2, 0, 2, 3};
  q.aabb = q.mesh.compute_aabb();
  return q;
}

void spawn_subjects(engine::Commands cmd, engine::Res<ViewerRt> rt, engine::Res<engine::AssetServer> assets,
                    engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                    engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                    engine::ResMut<engine::Assets<engine::Image>> images,
                    std::optional<engine::Res<engine::ui::UiSettings>> ui_settings) {
  // The scenes are only requested here. The SubjectWire left on each entity carries the file
  // handles for the wiring, which ends later and is counted in ViewerRt::wired.
  const ViewerCfg& cfg = rt->cfg;
  std::optional<engine::ui::TextEngine> text; // opened for the first label
  for (const Subject& s : cfg.subjects) {
    SubjectWire wire;
    wire.model_file = assets->load<engine::GltfDocument>(s.model);
    auto scene = assets->load<engine::Scene>(engine::gltf_scene_path(s.model, 0));
    if (cfg.anims) {
      wire.anims = assets->load<engine::GltfDocument>(*cfg.anims);
    }
    engine::Transform placement = engine::Transform::from_translation(s.pos);
    placement.scale = glm::vec3(s.scale);
    auto subject =
        cmd.spawn(SubjectTag{}, std::move(wire), engine::Name{"viewer:" + s.model}, engine::SceneRoot{std::move(scene)},
                  placement, engine::Visibility::Inherited, GearAttach{}, PreviewEquipment{s.equip}, WearSet{s.wear});
    // Matches anywhere in the asset path, folder names included. Other subjects get no Look from
    // this function.
    if (s.model.find("body_f") != std::string::npos) {
      CharLook look;
      look.body = "f";
      look.skin = {1.0F, 1.0F, 1.0F};
      look.hair_color = {1.0F, 1.0F, 1.0F};
      subject.insert(Look{std::move(look)});
    }
    if (!s.label || !cfg.labels) {
      continue;
    }
    // One text engine serves the whole loop, so the font is loaded once and a failure is logged
    // once; text_quad then yields nothing for the labels and the subjects appear without them.
    if (!text) {
      text.emplace();
      const auto font = text->load_default_font(ui_settings ? (*ui_settings)->font_path : std::filesystem::path());
      if (!font) {
        engine::log::warn("[viewer] labels have no font: {}", font.error().message);
      }
    }
    const LabelPlacement at = label_placement(s.scale);
    auto quad = text_quad(*text, *s.label, at.font_size);
    if (!quad) {
      continue;
    }
    engine::StandardMaterial m;
    m.base_color = engine::Color::srgb(1.0F, 1.0F, 1.0F);
    m.base_color_texture = images->add(std::move(quad->image));
    // The letters exist only in the texture's alpha, so without blending the label would be a
    // solid white rectangle.
    m.alpha_mode = engine::AlphaMode::Blend;
    m.unlit = true;
    m.cull = engine::CullMode::None;
    const engine::Aabb box = quad->aabb;
    // The callback captures this iteration's locals by reference and moves the mesh and material
    // out of them, so it has to run once and before the iteration ends.
    subject.with_children([&](engine::ChildBuilder& b) {
      // ViewerLabel lets billboard_labels find the quad and keeps its box out of autoframe's
      // bounds.
      b.spawn(ViewerLabel{}, engine::Mesh3d{meshes->add(std::move(quad->mesh))},
              engine::MeshMaterial3d{materials->add(std::move(m))}, box,
              engine::Transform::from_xyz(0.0F, at.height, 0.0F), engine::Visibility::Inherited,
              engine::NotShadowCaster{}, engine::NotShadowReceiver{});
    });
  }
}

// Gives each label the camera's own rotation, which turns the quad's +Z side back towards the
// viewer. The value is written as a local rotation, so this holds only while the subjects
// themselves are unrotated, as spawn_subjects places them.
void billboard_labels(engine::Query<const engine::Transform&, engine::With<ViewerCam>> cams,
                      engine::Query<engine::Mut<engine::Transform>, engine::With<ViewerLabel>> labels) {
  const auto cam = cams.single();
  if (!cam) {
    return;
  }
  const glm::quat rotation = cam->rotation;
  for (auto t : labels) {
    if (t.get().rotation != rotation) {
      t->rotation = rotation;
    }
  }
}

// Transforms all eight corners, since a rotated box's extremes can come from any of them. The bits
// of i choose the signs: i = 5 is +x, -y, +z.
bool Bounds::add_box(const engine::Aabb& local, const glm::mat4& world) {
  const glm::vec3 c = local.center();
  const glm::vec3 h = local.half_extents();
  std::array<glm::vec3, 8> corners;
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 corner =
        c + glm::vec3((i & 1) != 0 ? h.x : -h.x, (i & 2) != 0 ? h.y : -h.y, (i & 4) != 0 ? h.z : -h.z);
    const glm::vec3 p = glm::vec3(world * glm::vec4(corner, 1.0F));
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      return false; // a box at no place would make the framing no number at all
    }
    corners[static_cast<std::size_t>(i)] = p;
  }
  // Merged only after every corner has passed, so a rejected box leaves the bounds untouched.
  for (const glm::vec3& p : corners) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
  return true;
}

// Expects non-empty bounds; autoframe checks that first. The radius is half the box's diagonal: a
// box of 2 by 2 by 1 has diagonal 3, radius 1.5 and distance 3.3.
Framing framing(const Bounds& bounds) {
  Framing f;
  f.center = (bounds.min + bounds.max) * 0.5F;
  f.radius = glm::length(bounds.max - bounds.min) * 0.5F;
  f.dist = std::clamp(f.radius * 2.2F, 0.5F, 300.0F);
  return f;
}

// With distance 88 and radius 22 the reach is 110, so k is 2 and the fog runs from 20 to 110. A
// reach that is not finite falls back to the default range.
StudioFog studio_fog(float orbit_dist, float framed_radius) {
  const float reach = std::max(orbit_dist, 0.0F) + std::max(framed_radius, 0.0F);
  const float k = std::isfinite(reach) ? std::max(1.0F, reach / kFogEnd) : 1.0F;
  return {kFogStart * k, kFogEnd * k};
}

void follow_fog(engine::Res<Orbit> orbit, engine::Res<ViewerRt> rt,
                engine::Query<engine::Mut<engine::Fog>, engine::With<ViewerCam>> cams) {
  const StudioFog want = studio_fog(orbit->dist, rt->framed_radius);
  for (auto fog : cams) {
    if (fog.get().start != want.start || fog.get().end != want.end) {
      fog->start = want.start;
      fog->end = want.end;
    }
  }
}

StudioShadow studio_shadow(float orbit_dist, float framed_radius) {
  const float d = std::max(orbit_dist, 0.0F);
  // Written as a negation so that a NaN radius also takes the default range, as does the 0 held
  // before framing.
  if (!(framed_radius > 0.0F) || !std::isfinite(d + framed_radius)) {
    return {};
  }
  // A subject's point lies within its radius of the centre, its shadow within two more.
  const float reach = 3.0F * framed_radius;
  const float min_distance = std::max(kShadowNear, d - reach);
  // Distance 4 and radius 1 cover 1 to 7. The inner maximum keeps the range at least kShadowNear
  // long: distance 0 and radius 0.01 would otherwise end at 0.03, before its start of 0.1.
  return {min_distance, std::max(min_distance + kShadowNear, d + reach)};
}

void follow_shadow(engine::Res<Orbit> orbit, engine::Res<ViewerRt> rt,
                   engine::Query<engine::Mut<engine::DirectionalLight>> lights) {
  const StudioShadow want = studio_shadow(orbit->dist, rt->framed_radius);
  for (auto light : lights) {
    const engine::DirectionalLight& l = light.get();
    if (l.shadows && (l.shadow_min_distance != want.min_distance || l.shadow_max_distance != want.max_distance)) {
      light->shadow_min_distance = want.min_distance;
      light->shadow_max_distance = want.max_distance;
    }
  }
}

void autoframe(engine::ResMut<ViewerRt> rt, engine::ResMut<Orbit> orbit,
               engine::Query<engine::Entity, engine::With<SubjectTag>> subjects,
               engine::Query<const engine::Children&> children,
               engine::Query<const engine::Aabb&, const engine::GlobalTransform&, engine::Without<ViewerLabel>> boxes,
               engine::Local<FramingNotes> notes) {
  // Both tests read through get(), so waiting frames do not mark ViewerRt as changed.
  if (rt.get().framed || !rt.get().all_wired()) {
    return;
  }
  rt->framed = true;
  Bounds bounds;
  // Walks each subject's tree with an explicit stack; an entity reached twice is visited once, so
  // shared or circular links cannot repeat or hang the walk.
  std::unordered_set<engine::Entity> seen;
  for (const engine::Entity subject : subjects) {
    std::vector<engine::Entity> stack{subject};
    while (!stack.empty()) {
      const engine::Entity e = stack.back();
      stack.pop_back();
      if (!seen.insert(e).second) {
        continue;
      }
      if (const auto b = boxes.get(e)) {
        const auto& [box, global] = *b;
        bounds.add_box(box, global.to_matrix());
      }
      if (const auto c = children.get(e)) {
        stack.insert(stack.end(), c->begin(), c->end());
      }
    }
  }
  if (bounds.empty()) {
    rt->framed = false; // nothing to frame yet: tried again next frame
    if (!notes->nothing_told) {
      notes->nothing_told = true;
      engine::log::warn("[viewer] nothing to frame yet: no subject shows a mesh with finite bounds (the asset lines "
                        "say why a model shows nothing); trying again every frame");
    }
    return;
  }
  const Framing f = framing(bounds);
  engine::log::info("[viewer] autoframe: center={} radius={:.2f}", vec_text(f.center), f.radius);
  // Stored even for a manual view, because the fog and shadow ranges need the radius whoever
  // placed the camera.
  rt->framed_radius = f.radius;
  // A radius of 20 gives distance 44 and reach 64, past the fog's usual end at 55, so the message
  // reports a fog from 12 to 64.
  if (f.dist + f.radius > kFogEnd) {
    const StudioFog fog = studio_fog(f.dist, f.radius);
    engine::log::info("[viewer] the subjects are {:.0f} units across (a character is about 2): the fog now starts at "
                      "{:.0f} and ends at {:.0f} to keep them in sight; a file made in centimetres shows at its size "
                      "with --scale 0.01",
                      f.radius * 2.0F, fog.start, fog.end);
  }
  if (orbit.get().manual) {
    return;
  }
  // Yaw and pitch are left alone, so configured angles survive the automatic framing.
  orbit->center = f.center;
  orbit->dist = f.dist;
}

} // namespace velkrin::client::viewer
