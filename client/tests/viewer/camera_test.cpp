// The viewer's controls: orbit maths, drags, wheel and keys through the input resources, the camera placed from
// the orbit, and the clip keys with the status line.
#include "engine/window/window_plugin.hpp"
#include "viewer/camera.hpp"
#include "viewer_fixture.hpp"
#include "world/input.hpp"

#include <gtest/gtest.h>

namespace velkrin::client::viewer {
namespace {

using engine::KeyCode;
using engine::MouseButton;
using testing::subject;
using testing::ViewerApp;

TEST(ViewerOrbitMaths, WheelTurnAndPan) {
  const struct {
    std::vector<float> notches;
    float dist;
  } zooms[] = {{{1.0F}, 3.52F},
               {{-1.0F}, 4.5454545F},
               {{1.0F, -1.0F}, 4.0F},
               {std::vector<float>(200, 1.0F), 0.02F},
               {std::vector<float>(200, -1.0F), 1000.0F}};
  for (const auto& z : zooms) {
    Orbit o;
    for (const float n : z.notches) {
      orbit_zoom(o, n);
    }
    EXPECT_NEAR(o.dist, z.dist, 1e-4F);
    EXPECT_TRUE(o.manual) << "a zoom takes the framing over";
  }

  Orbit o;
  // A pixel turns 0.008 rad, so 100 pixels give 0.8 of yaw. The 1000 pixels of pitch would give 8
  // rad and stop at 1.55, just under a quarter turn (1.5708), which keeps the camera short of
  // standing straight above the centre.
  orbit_turn(o, 100.0F, 1000.0F);
  EXPECT_NEAR(o.yaw, kDefaultYaw + 0.8F, 1e-6F);
  EXPECT_FLOAT_EQ(o.pitch, 1.55F);
  orbit_turn(o, -10000.0F, -10000.0F);
  EXPECT_FLOAT_EQ(o.pitch, -1.55F);
  // After -10000 pixels the yaw has moved by -80. Floats of that size lie about 8e-6 apart, so the
  // tolerance is wider than for the small angles.
  EXPECT_NEAR(o.yaw, kDefaultYaw + 0.8F - 80.0F, 1e-4F) << "yaw has no bound";

  Orbit p;
  p.yaw = 0.0F;
  p.pitch = 0.0F;
  p.dist = 10.0F;
  // With yaw 0 the camera looks along -z, so a sideways drag shows up in x alone. At distance 10 a
  // pixel moves the centre by 0.015, hence 1.5 for 100 pixels.
  orbit_pan(p, 100.0F, 0.0F);
  EXPECT_NEAR(p.center.x, 1.5F, 1e-5F);
  EXPECT_NEAR(p.center.z, 0.0F, 1e-5F);
  orbit_pan(p, 0.0F, 100.0F);
  EXPECT_NEAR(p.center.z, -1.5F, 1e-5F) << "dragging down moves the centre away from the camera";
  EXPECT_NEAR(p.center.y, kDefaultCenter.y, 1e-6F) << "level view: no height change";

  Orbit eye;
  eye.center = {0, 1, 0};
  eye.yaw = 0.0F;
  eye.pitch = 0.0F;
  eye.dist = 2.0F;
  // At yaw 0 and pitch 0 the eye sits on the +z side of the centre: (0, 1, 0) plus 2 along z.
  EXPECT_NEAR(glm::distance(orbit_eye(eye), glm::vec3(0, 1, 2)), 0.0F, 1e-6F);
}

class ViewerInput : public ::testing::Test {
protected:
  // The window has to be in the world before an update, because the controls do nothing without
  // it. A scale factor of 2 makes physical and logical pixels differ, so a mix-up of the two would
  // double or halve the expected turns.
  ViewerInput() : viewer_(ViewerCfg{}) {
    engine::PrimaryWindow window;
    window.scale_factor = 2.0F;
    window.physical_size = {2800, 1800};
    viewer_.world().insert_resource(window);
    viewer_.update();
  }
  // Takes logical pixels and stores physical ones, as the resource holds them. An empty value
  // stands for a cursor outside the window.
  void cursor(std::optional<glm::vec2> logical) {
    auto& c = viewer_.res<engine::CursorPosition>().position;
    c = logical ? std::optional(*logical * 2.0F) : std::nullopt;
  }
  engine::ButtonInput<MouseButton>& buttons() { return viewer_.res<engine::ButtonInput<MouseButton>>(); }
  Orbit& orbit() { return viewer_.res<Orbit>(); }
  // Returns a copy, so a value read before an update does not follow the camera. There must be
  // exactly one camera entity.
  engine::Transform camera() {
    return *viewer_.world().query<const engine::Transform&, engine::With<ViewerCam>>().single();
  }
  ViewerApp viewer_;
};

TEST_F(ViewerInput, DragsFollowTheCursorFromTheirSecondFrame) {
  const float yaw = orbit().yaw;
  const float pitch = orbit().pitch;
  cursor(glm::vec2(100, 100));
  buttons().press(MouseButton::Left);
  viewer_.update();
  EXPECT_FLOAT_EQ(orbit().yaw, yaw) << "the first frame of a drag has nothing to compare with";
  cursor(glm::vec2(110, 95));
  viewer_.update();
  EXPECT_NEAR(orbit().yaw, yaw + 10 * 0.008F, 1e-6F) << "logical pixels: physical divided by the scale factor";
  EXPECT_NEAR(orbit().pitch, pitch - 5 * 0.008F, 1e-6F);

  cursor(std::nullopt);
  viewer_.update();
  // This counts as a first frame again. Comparing with the last position seen, x = 110, would turn
  // the view by 190 * 0.008 = 1.52 rad in one jump.
  cursor(glm::vec2(300, 300));
  viewer_.update();
  EXPECT_NEAR(orbit().yaw, yaw + 10 * 0.008F, 1e-6F) << "leaving the window ends the drag until it comes back";
  cursor(glm::vec2(301, 300));
  viewer_.update();
  EXPECT_NEAR(orbit().yaw, yaw + 11 * 0.008F, 1e-6F);

  // Left and right together: the left button wins.
  buttons().press(MouseButton::Right);
  const glm::vec3 centre = orbit().center;
  cursor(glm::vec2(311, 300));
  viewer_.update();
  EXPECT_EQ(orbit().center, centre);
  // The right button has been down all along, so the pan acts in the very update that sees the
  // left one released.
  buttons().release(MouseButton::Left);
  cursor(glm::vec2(321, 300));
  viewer_.update();
  EXPECT_NE(orbit().center, centre) << "then the right button pans";
  buttons().release(MouseButton::Right);

  // The camera sits on the orbit, looking at the centre.
  const engine::Transform cam = camera();
  // The camera was placed in the same update that last moved the orbit, so it does not lag a frame
  // behind.
  EXPECT_NEAR(glm::distance(cam.translation, orbit_eye(orbit())), 0.0F, 1e-4F);
  EXPECT_NEAR(glm::dot(cam.forward(), glm::normalize(orbit().center - cam.translation)), 1.0F, 1e-5F);
}

TEST_F(ViewerInput, WheelAndKeys) {
  // Two events within one frame both count: 4 * 0.88 * 0.88 = 3.0976.
  engine::write_input_event(viewer_.world(), engine::MouseWheel{{0.0F, 1.0F}});
  engine::write_input_event(viewer_.world(), engine::MouseWheel{{0.0F, 1.0F}});
  viewer_.update();
  EXPECT_NEAR(orbit().dist, 4.0F * 0.88F * 0.88F, 1e-5F);
  EXPECT_TRUE(orbit().manual);

  // Yaw 0 lines W up with -z and D with +x, so each key shows in one coordinate. The speed grows
  // with the distance: 0.8 * 5 units a second, times the length of a frame.
  orbit().yaw = 0.0F;
  orbit().dist = 5.0F;
  const glm::vec3 start = orbit().center;
  viewer_.press(KeyCode::KeyW);
  viewer_.update();
  viewer_.release(KeyCode::KeyW);
  const float step = 5.0F * 0.8F * std::chrono::duration<float>(testing::kFrameStep).count();
  EXPECT_NEAR(orbit().center.z, start.z - step, 1e-5F) << "W moves toward where the camera looks";
  viewer_.press(KeyCode::KeyD);
  viewer_.update();
  viewer_.release(KeyCode::KeyD);
  EXPECT_NEAR(orbit().center.x, start.x + step, 1e-5F);

  // Held keys keep acting; E stops at -50 while Q has no bound. The keyboard capture does not stop them.
  viewer_.res<KeyboardCaptured>().value = true;
  // The large distance makes each frame's move big enough for ten frames to reach the lower bound.
  // Q then starts from -50 and has to pass 50, which rules out a mirrored upper bound.
  orbit().dist = 1000.0F;
  viewer_.press(KeyCode::KeyE);
  viewer_.update(10);
  viewer_.release(KeyCode::KeyE);
  EXPECT_FLOAT_EQ(orbit().center.y, -50.0F);
  viewer_.press(KeyCode::KeyQ);
  viewer_.update(10);
  viewer_.release(KeyCode::KeyQ);
  EXPECT_GT(orbit().center.y, 50.0F);
}

// This app has no PrimaryWindow resource, and without one both a held key and a wheel event are
// ignored.
TEST(ViewerInputWithoutWindow, NothingMoves) {
  ViewerApp viewer(ViewerCfg{});
  viewer.update();
  viewer.press(KeyCode::KeyW);
  engine::write_input_event(viewer.world(), engine::MouseWheel{{0.0F, 1.0F}});
  viewer.update();
  EXPECT_EQ(viewer.res<Orbit>().center, kDefaultCenter);
  EXPECT_FLOAT_EQ(viewer.res<Orbit>().dist, kDefaultDist);
}

// Subjects with hand-made clip lists on a player each.
struct ClipRig {
  engine::Entity subject;
  engine::Entity player;
};
ClipRig clip_rig(engine::World& w, std::vector<std::string> names, std::size_t cur) {
  SubjectAnim anim;
  anim.player = w.spawn(engine::AnimationPlayer{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Nodes are numbered from 1 while cur counts from 0, so the clip at position 2 plays as node
    // 3.
    anim.clips.push_back(ClipEntry{names[i], {}, static_cast<engine::AnimationNodeIndex>(i + 1)});
  }
  anim.cur = cur;
  // The entity is copied out first because anim is moved into the world on the next line.
  const engine::Entity player = anim.player;
  return {w.spawn(std::move(anim)), player};
}

std::string status(ViewerApp& viewer) {
  return viewer.world().query<const engine::ui::Text&, engine::With<ViewerStatusText>>().single()->text;
}

TEST(ViewerClipKeys, StepWrapsAndRestartsEverySubject) {
  ViewerApp viewer(ViewerCfg{});
  viewer.update();
  engine::World& w = viewer.world();
  const ClipRig a = clip_rig(w, {"idle", "walk", "run"}, 2);
  const ClipRig b = clip_rig(w, {"x", "y"}, 0);
  w.get_mut<engine::AnimationPlayer>(a.player)->start(3).repeat(); // "run", as wiring left it
  viewer.update();
  // The text follows the first subject and counts from 1, so cur 2 of three clips reads 3/3.
  EXPECT_EQ(status(viewer), std::string(kStatusHelp) + "   \xE2\x80\x94 clip 3/3: run");

  // Each subject wraps by its own number of clips: the first goes from 2 to 0 of three, the second
  // from 0 to 1 of two.
  viewer.tap(KeyCode::KeyN);
  EXPECT_EQ(w.get<SubjectAnim>(a.subject)->cur, 0U);
  EXPECT_EQ(w.get<SubjectAnim>(b.subject)->cur, 1U);
  EXPECT_EQ(status(viewer), std::string(kStatusHelp) + "   \xE2\x80\x94 clip 1/3: idle");
  const auto* pa = w.get<engine::AnimationPlayer>(a.player);
  ASSERT_TRUE(pa->is_playing(1));
  EXPECT_EQ(pa->animation(1)->repeat_mode(), engine::RepeatAnimation::forever());
  EXPECT_FALSE(pa->is_playing(3)) << "the clip stepped away from stops, so the two are not blended";
  EXPECT_EQ(pa->animations().size(), 1U);

  viewer.tap(KeyCode::ArrowLeft);
  EXPECT_EQ(w.get<SubjectAnim>(a.subject)->cur, 2U) << "from the first, back to the last";
  viewer.tap(KeyCode::KeyM);
  EXPECT_EQ(w.get<SubjectAnim>(a.subject)->cur, 1U);
  viewer.tap(KeyCode::ArrowRight);
  EXPECT_EQ(w.get<SubjectAnim>(a.subject)->cur, 2U);

  // Both groups at once step back.
  viewer.press(KeyCode::KeyN);
  viewer.press(KeyCode::KeyM);
  viewer.update();
  viewer.release(KeyCode::KeyN);
  viewer.release(KeyCode::KeyM);
  // From 2, back gives 1. A step forward would have wrapped to 0, and doing both would have stayed
  // at 2.
  EXPECT_EQ(w.get<SubjectAnim>(a.subject)->cur, 1U);

  // Holding a key does not repeat; a captured keyboard neither steps nor refreshes the status line.
  viewer.press(KeyCode::KeyN);
  viewer.update(3);
  viewer.release(KeyCode::KeyN);
  EXPECT_EQ(w.get<SubjectAnim>(a.subject)->cur, 2U);
  viewer.res<KeyboardCaptured>().value = true;
  const std::string before = status(viewer);
  viewer.tap(KeyCode::KeyN);
  EXPECT_EQ(w.get<SubjectAnim>(a.subject)->cur, 2U);
  // Changed behind the keys' back: a refreshed status line would now read clip 1/3, so an
  // unchanged text proves that it was left alone.
  w.get_mut<SubjectAnim>(a.subject)->cur = 0;
  viewer.update();
  EXPECT_EQ(status(viewer), before);
}

TEST(ViewerClipKeys, StatusShowsLoadingUntilEverySubjectEnded) {
  ViewerCfg cfg;
  cfg.subjects = {subject("models/missing.glb")};
  ViewerApp viewer(std::move(cfg));
  viewer.update(2);
  EXPECT_EQ(status(viewer), std::string(kStatusHelp) + "   \xE2\x80\x94 loading\xE2\x80\xA6");
  // A model that cannot be loaded still counts as ended. With no clips to name, the line then
  // falls back to the help text alone.
  ASSERT_TRUE(viewer.wait_wired());
  viewer.update();
  EXPECT_EQ(status(viewer), kStatusHelp);
}

} // namespace
} // namespace velkrin::client::viewer
