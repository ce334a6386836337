// The viewer's studio and subjects: the fixed studio, subject entities with their equipment, look and labels,
// labels turned with the camera, and the framing maths and its one-time run.
#include "engine/gltf/instance.hpp"
#include "engine/render/components.hpp"
#include "engine/ui/components.hpp"
#include "viewer/camera.hpp"
#include "viewer/studio.hpp"
#include "viewer_fixture.hpp"
#include "world/weapon/rig.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <limits>

namespace velkrin::client::viewer {
namespace {

using testing::LogCapture;
using testing::subject;
using testing::ViewerApp;

// A label is a child of its subject and inherits its scale, so font size and height are divided by
// that scale: 0.35 / 2 = 0.175 and 2.05 / 2 = 1.025. Zero and negative scales count as 0.01, which
// avoids a division by zero and a mirrored label: 0.35 / 0.01 = 35.
TEST(ViewerLabelPlacement, WorldSizeStaysWhateverTheScale) {
  const struct {
    float scale, font, height;
  } cases[] = {{1.0F, 0.35F, 2.05F}, {2.0F, 0.175F, 1.025F}, {0.0F, 35.0F, 205.0F}, {-3.0F, 35.0F, 205.0F}};
  for (const auto& c : cases) {
    const LabelPlacement p = label_placement(c.scale);
    EXPECT_FLOAT_EQ(p.font_size, c.font) << c.scale;
    EXPECT_FLOAT_EQ(p.height, c.height) << c.scale;
  }
}

// The radius is half the box's diagonal and the distance is 2.2 radii, held between 0.5 and 300.
// The 2-unit cube has a radius of 1.73 and a distance of 3.81. The tiny box would give 0.019 and
// is raised to 0.5; the 200-unit cube would give 381 and is cut to 300.
TEST(ViewerFraming, BoundsGiveCentreRadiusAndDistance) {
  const struct {
    glm::vec3 min, max, center;
    float radius, dist;
  } cases[] = {
      {{-1, 0, -1}, {1, 2, 1}, {0, 1, 0}, std::sqrt(12.0F) / 2.0F, std::sqrt(12.0F) / 2.0F * 2.2F},
      {{0, 0, 0}, {0.01F, 0.01F, 0.01F}, {0.005F, 0.005F, 0.005F}, std::sqrt(3e-4F) / 2.0F, 0.5F},
      {{-100, -100, -100}, {100, 100, 100}, {0, 0, 0}, std::sqrt(3.0F) * 100.0F, 300.0F},
  };
  for (const auto& c : cases) {
    Bounds b;
    EXPECT_TRUE(b.empty());
    b.add_box(engine::Aabb{c.min, c.max}, glm::mat4(1.0F));
    EXPECT_FALSE(b.empty());
    const Framing f = framing(b);
    EXPECT_NEAR(glm::distance(f.center, c.center), 0.0F, 1e-5F);
    EXPECT_NEAR(f.radius, c.radius, 1e-3F);
    EXPECT_NEAR(f.dist, c.dist, 1e-3F);
  }
  // Boxes are grown in world space: a unit box turned a quarter about y and moved.
  Bounds b;
  // The scale is applied first and stretches local z to 0..2. The quarter turn then maps local z
  // onto x and local x onto -z, and the move adds 5 to x. That gives x from 5 to 7 and z from -1
  // to 0.
  const glm::mat4 m =
      engine::Transform{{5, 0, 0}, glm::angleAxis(glm::radians(90.0F), glm::vec3(0, 1, 0)), {1, 1, 2}}.to_matrix();
  b.add_box(engine::Aabb{{0, 0, 0}, {1, 1, 1}}, m);
  EXPECT_NEAR(b.min.x, 5.0F, 1e-5F);
  EXPECT_NEAR(b.max.x, 7.0F, 1e-5F);
  EXPECT_NEAR(b.min.z, -1.0F, 1e-5F);
  EXPECT_NEAR(b.max.z, 0.0F, 1e-5F);
}

// Runs one frame with no subjects, so whatever the queries find belongs to the studio itself.
TEST(ViewerStudio, LightsFloorCameraAndStatusLine) {
  ViewerApp viewer(ViewerCfg{});
  viewer.update();
  engine::World& w = viewer.world();
  std::vector<float> lux;
  for (auto [light, t] : w.query<const engine::DirectionalLight&, const engine::Transform&>()) {
    lux.push_back(light.illuminance);
    // The shadow flag tells the sun from the other light; only the sun has its colour and
    // direction checked.
    if (light.shadows) {
      EXPECT_EQ(light.color, engine::Color::srgb(1.0F, 0.87F, 0.7F));
      // In a quaternion product the right-hand turn acts first: the light is tilted about x, then
      // swung about y.
      const glm::quat want = glm::angleAxis(-0.6F, glm::vec3(0, 1, 0)) * glm::angleAxis(-0.9F, glm::vec3(1, 0, 0));
      EXPECT_NEAR(glm::dot(t.rotation, want), 1.0F, 1e-5F);
    }
  }
  // Sorted because the order in which a query visits the lights is not part of what is tested.
  std::sort(lux.begin(), lux.end());
  EXPECT_EQ(lux, (std::vector<float>{1300.0F, 5500.0F}));
  const auto& ambient = w.resource<engine::AmbientLight>();
  EXPECT_EQ(ambient.color, engine::Color::srgb(0.3F, 0.36F, 0.48F));
  EXPECT_FLOAT_EQ(ambient.brightness, 70.0F);

  auto cams = w.query<const engine::Fog&, const engine::Transform&, engine::With<ViewerCam>>();
  ASSERT_EQ(cams.count(), 1U);
  const auto [fog, cam] = *cams.single();
  EXPECT_FLOAT_EQ(fog.start, 10.0F);
  EXPECT_FLOAT_EQ(fog.end, 55.0F);
  EXPECT_EQ(fog.color, engine::Color::srgb(0.03F, 0.035F, 0.05F));
  EXPECT_EQ(cam.translation, glm::vec3(3.0F)) << "without a window the orbit does not place the camera";

  std::size_t floors = 0;
  // With no subjects loaded the floor is the one mesh entity expected, so the loop can check every
  // match as the floor and count them at the end.
  for (auto [mesh, material] : w.query<const engine::Mesh3d&, const engine::MeshMaterial3d&>()) {
    const auto* m = w.resource<engine::Assets<engine::StandardMaterial>>().get(material.material);
    const auto* geometry = w.resource<engine::Assets<engine::Mesh>>().get(mesh.mesh);
    ASSERT_TRUE(m && geometry);
    EXPECT_EQ(m->base_color, engine::Color::srgb(0.055F, 0.06F, 0.065F));
    EXPECT_FLOAT_EQ(m->perceptual_roughness, 0.95F);
    // The floor is 400 units square and flat at height 0, the level on which subjects stand by
    // default.
    EXPECT_EQ(geometry->compute_aabb().min, glm::vec3(-200, 0, -200));
    EXPECT_EQ(geometry->compute_aabb().max, glm::vec3(200, 0, 200));
    ++floors;
  }
  EXPECT_EQ(floors, 1U);

  auto status = w.query<const engine::ui::Text&, const engine::ui::Style&, engine::With<ViewerStatusText>>();
  ASSERT_EQ(status.count(), 1U);
  const auto [text, style] = *status.single();
  EXPECT_EQ(style.left, engine::ui::Val::px(10.0F));
  EXPECT_EQ(style.bottom, engine::ui::Val::px(10.0F));
  EXPECT_FLOAT_EQ(text.font_size, 13.0F);
  EXPECT_EQ(text.text, kStatusHelp) << "all (no) subjects wired: the help alone";
}

// Three subjects cover the separate paths: equipment, outfit and label on the first, a body that
// gets a Look on the second, and a near miss of that name on the third. One update is enough for
// the entities and their components; the models need not have loaded.
TEST(ViewerSubjects, EntitiesCarryTheirModelEquipmentLookAndLabel) {
  ViewerCfg cfg;
  Subject warrior = subject("models/body_warrior.glb", {1, 0, 2});
  warrior.equip = {{"MainHand", "Sword_04"}};
  warrior.wear = {"armor/leather_chest_m"};
  warrior.label = "Warrior";
  // Zero is the edge case for the label, which has to undo its subject's scale.
  warrior.scale = 0.0F;
  Subject female = subject("models/body_f_rogue.glb");
  Subject not_female = subject("models/Body_F_rogue.glb");
  // Despite its wording this is an ordinary label text, so the subject does get a label.
  not_female.label = "unlabelled";
  cfg.subjects = {warrior, female, not_female};
  cfg.labels = true;
  ViewerApp viewer(std::move(cfg));
  viewer.update();
  engine::World& w = viewer.world();

  // Entities are found by name, which is "viewer:" and the model path. The three paths differ, so
  // no entry overwrites another.
  std::map<std::string, engine::Entity> by_name;
  for (auto [e, name] : w.query<engine::Entity, const engine::Name&, engine::With<SubjectTag>>()) {
    by_name[name.value] = e;
  }
  ASSERT_EQ(by_name.size(), 3U);
  const engine::Entity first = by_name.at("viewer:models/body_warrior.glb");
  EXPECT_EQ(w.get<engine::Transform>(first)->translation, glm::vec3(1, 0, 2));
  // The subject keeps the zero scale it was given; the lower limit of 0.01 applies to the label's
  // placement alone.
  EXPECT_EQ(w.get<engine::Transform>(first)->scale, glm::vec3(0.0F));
  EXPECT_TRUE(w.has<engine::SceneRoot>(first) && w.has<GearAttach>(first) && w.has<SubjectWire>(first));
  EXPECT_EQ(w.get<PreviewEquipment>(first)->equipment, (EquipmentMap{{"MainHand", "Sword_04"}}));
  EXPECT_FALSE(w.has<Look>(first));

  const auto* look = w.get<Look>(by_name.at("viewer:models/body_f_rogue.glb"));
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->look.body, "f");
  // The Look carries the body alone. Hair, brows and beard stay empty because the configuration
  // names none.
  EXPECT_TRUE(look->look.hair.empty() && look->look.brows.empty() && look->look.beard.empty());
  EXPECT_FALSE(w.has<Look>(by_name.at("viewer:models/Body_F_rogue.glb"))) << "the body test is case-sensitive";

  const engine::Entity other = by_name.at("viewer:models/Body_F_rogue.glb");
  // Keyed by the parent, so a label can be looked up from its subject.
  std::map<engine::Entity, engine::Entity> label_of;
  for (auto [e, parent] : w.query<engine::Entity, const engine::Parent&, engine::With<ViewerLabel>>()) {
    label_of[parent.get()] = e;
  }
  ASSERT_EQ(label_of.size(), 2U) << "the two subjects with a label text";
  ASSERT_TRUE(label_of.contains(first) && label_of.contains(other));
  // Scale 0 counts as 0.01: the label is drawn 100 times larger and higher in the subject's own space.
  const engine::Entity label = label_of.at(first);
  // 2.05 / 0.01 = 205, in the subject's own space.
  EXPECT_EQ(w.get<engine::Transform>(label)->translation, glm::vec3(0.0F, 205.0F, 0.0F));
  const auto* box = w.get<engine::Aabb>(label);
  ASSERT_NE(box, nullptr);
  // The box is measured from the laid-out text, so its height is checked as a range around the
  // font size of 35: above 36.75 and below 52.5.
  const float line = box->max.y - box->min.y;
  EXPECT_GT(line, 35.0F * 1.05F) << "one line of text a little taller than the font size";
  EXPECT_LT(line, 35.0F * 1.5F);
  EXPECT_GT(box->max.x - box->min.x, line) << "\"Warrior\" is wider than high";
  EXPECT_NEAR(box->min.x + box->max.x, 0.0F, 1e-4F) << "centred";

  // The warrior's outfit part was queued for the equipment systems.
  bool part = false;
  // How far the equipment systems get in one frame is left open. The stem may still sit in the
  // subject's WearSet or already be on a descendant as a SkinnedPart or a WornOutfit, and finding
  // it in any of these places passes.
  if (const auto* wear = w.get<WearSet>(first)) {
    part = wear->stems == std::vector<std::string>{"armor/leather_chest_m"};
  }
  for (const engine::Entity e : collect_descendants(w, first)) {
    if (const auto* p = w.get<SkinnedPart>(e); p != nullptr && p->stem == "armor/leather_chest_m") {
      part = true;
    }
    if (const auto* p = w.get<WornOutfit>(e); p != nullptr && p->stem == "armor/leather_chest_m") {
      part = true;
    }
  }
  EXPECT_TRUE(part);
}

std::size_t label_count(engine::World& w) {
  return w.query<engine::Entity, engine::With<ViewerLabel>>().count();
}

// The same configuration is copied into two viewers that differ only in the switch. With it on,
// the count is 1, not 2, because the second subject has no label text.
TEST(ViewerSubjects, LabelsNeedBothTheTextAndTheSwitch) {
  ViewerCfg cfg;
  Subject named = subject("models/player.glb");
  named.label = "P";
  cfg.subjects = {named, subject("models/ybot.glb")};
  cfg.labels = false;
  ViewerApp off(cfg);
  off.update();
  EXPECT_EQ(label_count(off.world()), 0U);
  cfg.labels = true;
  ViewerApp on(cfg);
  on.update();
  EXPECT_EQ(label_count(on.world()), 1U);
}

// Turns the orbit and checks that the label ends up with the camera's rotation, then that it keeps
// that rotation once there is no single camera to follow.
TEST(ViewerLabels, TurnWithTheCamera) {
  ViewerCfg cfg;
  Subject s = subject("models/player.glb");
  s.label = "P";
  cfg.subjects = {s};
  cfg.labels = true;
  ViewerApp viewer(std::move(cfg));
  // The orbit places the camera only when there is a window, so a headless viewer needs this
  // resource before the camera can turn.
  viewer.world().insert_resource(engine::PrimaryWindow{});
  viewer.update(2);
  const glm::quat first = viewer.world().query<const engine::Transform&, engine::With<ViewerCam>>().single()->rotation;
  viewer.res<Orbit>().yaw = 2.0F;
  viewer.update();
  const glm::quat cam = viewer.world().query<const engine::Transform&, engine::With<ViewerCam>>().single()->rotation;
  EXPECT_LT(std::abs(glm::dot(first, cam)), 0.999F) << "the camera turned";
  // A further frame lets the label take over the rotation the camera got in the frame before.
  viewer.update();
  const auto label = viewer.world().query<const engine::Transform&, engine::With<ViewerLabel>>().single();
  ASSERT_TRUE(label);
  // A quaternion and its negative are the same rotation, so the sign of the dot product is
  // dropped.
  EXPECT_NEAR(std::abs(glm::dot(label->rotation, cam)), 1.0F, 1e-6F);

  // A second camera leaves the labels as they are.
  viewer.world().spawn(ViewerCam{}, engine::Transform{});
  // The orbit is turned again, yet the label is still compared with the old camera rotation in
  // `cam`: with two cameras it must not have moved.
  viewer.res<Orbit>().yaw = -1.0F;
  viewer.update();
  EXPECT_NEAR(std::abs(glm::dot(
                  viewer.world().query<const engine::Transform&, engine::With<ViewerLabel>>().single()->rotation, cam)),
              1.0F, 1e-6F);
}

// The subjects stand at x = -1 and x = 1, so the centre must come out near 0. Framing waits until
// both are wired; starting earlier would measure only the models that had arrived, and as it runs
// once the view would stay wrong.
TEST(ViewerAutoframe, FramesTheSubjectsOnceAllAreWired) {
  ViewerCfg cfg;
  cfg.subjects = {subject("models/player.glb", {-1, 0, 0}), subject("models/skeleton.glb", {1, 0, 0})};
  LogCapture log;
  ViewerApp viewer(std::move(cfg));
  ASSERT_TRUE(viewer.update_until([&] { return viewer.res<ViewerRt>().framed; }));
  EXPECT_TRUE(viewer.res<ViewerRt>().all_wired());
  const auto lines = log.starting("[viewer] autoframe");
  ASSERT_EQ(lines.size(), 1U);
  const Orbit& o = viewer.res<Orbit>();
  EXPECT_FALSE(o.manual);
  // The tolerance allows for models that are not quite symmetrical.
  EXPECT_NEAR(o.center.x, 0.0F, 0.15F) << "between the two subjects";
  EXPECT_GT(o.center.y, 0.5F);
  EXPECT_GT(o.dist, 3.0F) << "both rigs, 2 units apart, fit";
  EXPECT_NEAR(o.yaw, kDefaultYaw, 1e-7F) << "angles stay";
  viewer.update(5);
  EXPECT_EQ(log.starting("[viewer] autoframe").size(), 1U) << "once per run";
  const auto fog = viewer.world().query<const engine::Fog&, engine::With<ViewerCam>>().single();
  ASSERT_TRUE(fog);
  EXPECT_FLOAT_EQ(fog->start, 10.0F) << "models of a normal size keep the studio's fog";
  EXPECT_FLOAT_EQ(fog->end, 55.0F);
  EXPECT_TRUE(log.starting("[viewer] the subjects are").empty());
}

// Setting a distance makes the orbit manual. The framing still runs, logs its line and sets
// `framed`, so code that waits for that flag is not held up, but the given distance and the
// default centre are kept.
TEST(ViewerAutoframe, ManualFramingOnlyLogs) {
  ViewerCfg cfg;
  cfg.subjects = {subject("models/player.glb")};
  cfg.dist = 9.0F;
  LogCapture log;
  ViewerApp viewer(std::move(cfg));
  ASSERT_TRUE(viewer.update_until([&] { return viewer.res<ViewerRt>().framed; }));
  EXPECT_EQ(log.starting("[viewer] autoframe").size(), 1U);
  const Orbit& o = viewer.res<Orbit>();
  EXPECT_TRUE(o.manual);
  EXPECT_FLOAT_EQ(o.dist, 9.0F);
  EXPECT_EQ(o.center, kDefaultCenter);
}

// A subject whose model cannot be found still counts as wired, so waiting for it ends. It has no
// box to measure, so `framed` stays false, the orbit keeps its default distance and the attempt is
// repeated in later frames.
TEST(ViewerAutoframe, NothingToFrameIsTriedAgain) {
  ViewerCfg cfg;
  cfg.subjects = {subject("models/missing.glb")};
  LogCapture log;
  ViewerApp viewer(std::move(cfg));
  ASSERT_TRUE(viewer.wait_wired());
  viewer.update(3);
  EXPECT_FALSE(viewer.res<ViewerRt>().framed);
  EXPECT_TRUE(log.starting("[viewer] autoframe").empty());
  EXPECT_EQ(log.starting("[viewer] nothing to frame yet").size(), 1U) << "said once, not every frame it tries";
  EXPECT_EQ(viewer.res<Orbit>().dist, kDefaultDist);
}

// An infinite scale gives corners that are infinite or NaN (0 times infinity). One such box would
// spoil the bounds for good, so add_box turns it down, returns false and leaves the bounds as they
// were. The unit box added next must come out exact.
TEST(ViewerFraming, BoxesAtNoPlaceAreLeftOut) {
  const float inf = std::numeric_limits<float>::infinity();
  Bounds b;
  EXPECT_FALSE(b.add_box(engine::Aabb{{0, 0, 0}, {1, 1, 1}}, glm::scale(glm::mat4(1.0F), glm::vec3(inf))));
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(b.add_box(engine::Aabb{{0, 0, 0}, {1, 1, 1}}, glm::mat4(1.0F)));
  EXPECT_EQ(b.max, glm::vec3(1.0F));
}

// The far side of the subjects lies at dist + radius. The fog's end is that value or 55, whichever
// is greater, and its start keeps the ratio of 10 to 55. For 300 + 136 the end is 436 and the
// start 436 / 5.5 = 79.3; for 50 + 5 nothing changes yet.
TEST(ViewerFog, KeepsTheStudiosFogUntilTheSubjectsReachItsEnd) {
  const struct {
    float dist, radius, start, end;
  } cases[] = {
      {4.0F, 0.0F, 10.0F, 55.0F},    // before framing
      {3.8F, 1.7F, 10.0F, 55.0F},    // a character
      {50.0F, 5.0F, 10.0F, 55.0F},   // its far side just at the fog's end
      {110.0F, 0.0F, 20.0F, 110.0F}, // zoomed far out
      {300.0F, 136.0F, 436.0F / 5.5F, 436.0F},
  };
  for (const auto& c : cases) {
    const StudioFog fog = studio_fog(c.dist, c.radius);
    EXPECT_NEAR(fog.start, c.start, 1e-3F) << c.dist << " + " << c.radius;
    EXPECT_NEAR(fog.end, c.end, 1e-3F) << c.dist << " + " << c.radius;
    EXPECT_GE(fog.end, c.dist + c.radius) << "no part of the framed subjects lies in full fog";
  }
}

// Follows the fog rule through a running viewer: the framing sets distance and radius, and the
// camera's fog must move out with them. The hint on scale is logged once.
TEST(ViewerFog, ABigModelIsFramedOutsideTheFogWithAHintOnScale) {
  ViewerCfg cfg;
  Subject big = subject("models/player.glb");
  big.scale = 100.0F; // a file made in centimetres
  cfg.subjects = {big};
  LogCapture log;
  ViewerApp viewer(std::move(cfg));
  ASSERT_TRUE(viewer.update_until([&] { return viewer.res<ViewerRt>().framed; }));
  // The predicate may turn true before the fog has been adjusted in that frame, so one more frame
  // is run.
  viewer.update();
  const Orbit& o = viewer.res<Orbit>();
  const auto fog = viewer.world().query<const engine::Fog&, engine::With<ViewerCam>>().single();
  ASSERT_TRUE(fog);
  EXPECT_GT(o.dist, kFogEnd) << "autoframe stands the camera beyond the studio's fog";
  EXPECT_GE(fog->end, o.dist + viewer.res<ViewerRt>().framed_radius - 1e-3F);
  EXPECT_EQ(log.starting("[viewer] the subjects are").size(), 1U);
  EXPECT_NE(log.starting("[viewer] the subjects are").front().find("--scale 0.01"), std::string::npos);
}

// The shadow range reaches three radii to either side of the orbit distance: 0.5 - 0.33 = 0.17 and
// 0.5 + 0.33 = 0.83. The near end never drops below 0.1, as with 3.8 - 5.1. A zero radius, a NaN
// or an infinity falls back to the studio's 0.1 to 90, which keeps the range finite and in order.
TEST(ViewerShadow, TheSunsMapCoversTheSubjectsAndTheirShadowsOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float dist, radius, min, max;
  } cases[] = {
      {4.0F, 0.0F, 0.1F, 90.0F},      // before framing: the whole studio
      {0.5F, 0.11F, 0.17F, 0.83F},    // a model a fifth of a unit across
      {3.8F, 1.7F, 0.1F, 8.9F},       // a character: the near end stays at the camera's
      {300.0F, 136.0F, 0.1F, 708.0F}, // a model made in centimetres: beyond the studio's range
      {4.0F, nan, 0.1F, 90.0F},       {inf, 1.0F, 0.1F, 90.0F},
  };
  for (const auto& c : cases) {
    const StudioShadow s = studio_shadow(c.dist, c.radius);
    EXPECT_NEAR(s.min_distance, c.min, 1e-3F) << c.dist << " + " << c.radius;
    EXPECT_NEAR(s.max_distance, c.max, 1e-3F) << c.dist << " + " << c.radius;
    EXPECT_LT(s.min_distance, s.max_distance);
  }
}

// Checks the range on the light entity itself, first after framing and then after a change of
// distance, so it must be renewed while the viewer runs and not just once at framing.
TEST(ViewerShadow, TheSunFollowsTheFramingAndTheZoom) {
  ViewerCfg cfg;
  Subject small = subject("models/player.glb");
  small.scale = 0.1F;
  cfg.subjects = {small};
  ViewerApp viewer(std::move(cfg));
  ASSERT_TRUE(viewer.update_until([&] { return viewer.res<ViewerRt>().framed; }));
  viewer.update();
  const auto sun_range = [&] {
    for (auto [l, t] : viewer.world().query<const engine::DirectionalLight&, const engine::Transform&>()) {
      if (l.shadows) {
        return glm::vec2(l.shadow_min_distance, l.shadow_max_distance);
      }
    }
    // Reached when no light casts shadows; the zero far end then fails the checks against dist +
    // r.
    return glm::vec2(0.0F);
  };
  // The framed radius belongs to the subjects and not to the zoom, so the same value serves for
  // both distances.
  const float r = viewer.res<ViewerRt>().framed_radius;
  const glm::vec2 framed = sun_range();
  EXPECT_LE(framed.x, viewer.res<Orbit>().dist - r);
  EXPECT_GE(framed.y, viewer.res<Orbit>().dist + r);
  EXPECT_LT(framed.y, 2.0F) << "a small model gets a map of its own size, not the studio's 90 units";
  // Marks the view as set by hand before the distance is changed, as a user's zoom would be.
  viewer.res<Orbit>().manual = true;
  viewer.res<Orbit>().dist = 20.0F;
  viewer.update();
  EXPECT_GE(sun_range().y, 20.0F + r) << "zoomed out, the map still reaches the subjects";
}

// The configuration holds degrees and the orbit radians: the default pitch of 0.4363323 is 25
// degrees and the default yaw of 0.010472 is 0.6 degrees. A given centre makes the orbit manual,
// because autoframe would replace it; angles do not, because autoframe leaves them alone.
TEST(ViewerOrbit, StartsFromTheConfiguration) {
  const Orbit plain = Orbit::from_cfg(ViewerCfg{});
  EXPECT_EQ(plain.center, glm::vec3(0.0F, 0.8F, 0.0F));
  EXPECT_FLOAT_EQ(plain.yaw, 0.010472F);
  EXPECT_FLOAT_EQ(plain.pitch, 0.4363323F);
  EXPECT_FLOAT_EQ(plain.dist, 4.0F);
  EXPECT_FALSE(plain.manual);
  ViewerCfg cfg;
  cfg.yaw = 90.0F;
  cfg.pitch = -45.0F;
  EXPECT_NEAR(Orbit::from_cfg(cfg).yaw, 1.5707964F, 1e-6F);
  EXPECT_NEAR(Orbit::from_cfg(cfg).pitch, -0.7853982F, 1e-6F);
  EXPECT_FALSE(Orbit::from_cfg(cfg).manual) << "angles alone leave the framing to autoframe";
  cfg.center = glm::vec3(1, 2, 3);
  EXPECT_TRUE(Orbit::from_cfg(cfg).manual);
  EXPECT_EQ(Orbit::from_cfg(cfg).center, glm::vec3(1, 2, 3));
}

} // namespace
} // namespace velkrin::client::viewer
