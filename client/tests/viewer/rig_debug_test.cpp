// The rig diagnostics: start values from the environment, the keys and the hint, pose freezing and its one resume,
// the repeated attack, shaft geometry, the drawn lines and their colours, the report texts and how often reports
// are written; and their registration by the world plugin for the game and the character list only.
#include "client_fixture.hpp"
#include "engine/render/render_plugin.hpp"
#include "viewer_fixture.hpp"
#include "world/anim.hpp"
#include "world/input.hpp"
#include "world/rig_debug.hpp"
#include "world/weapon/rig.hpp"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using engine::KeyCode;
using testing::LogCapture;
using testing::ViewerApp;

// The wanted values are pose time, enabled and frozen, in that order. The pose time is read only
// when VELKRIN_RIGDBG is set, so the second row stays at the defaults. Freezing looks for the
// lower-case text anywhere in the value, which is why "unfreeze" freezes too and "Freeze" does
// not. A value that is not valid UTF-8 counts as unset, and a time with a leading blank or other
// text becomes 0.
TEST(RigDebugFromEnv, SwitchesAndPoseTime) {
  const struct {
    MapEnv env;
    RigDebug want;
  } cases[] = {
      {{}, {}},
      {{{"VELKRIN_POSE_T", "2"}}, {}},
      {{{"VELKRIN_RIGDBG", "1"}}, {0.0F, true, false}},
      {{{"VELKRIN_RIGDBG", ""}}, {0.0F, true, false}},
      {{{"VELKRIN_RIGDBG", "freeze"}}, {0.0F, true, true}},
      {{{"VELKRIN_RIGDBG", "unfreeze"}}, {0.0F, true, true}},
      {{{"VELKRIN_RIGDBG", "Freeze"}}, {0.0F, true, false}},
      {{{"VELKRIN_RIGDBG", "\xFF"}}, {}},
      {{{"VELKRIN_RIGDBG", "1"}, {"VELKRIN_POSE_T", "7.5"}}, {7.5F, true, false}},
      {{{"VELKRIN_RIGDBG", "1"}, {"VELKRIN_POSE_T", "-1.25"}}, {-1.25F, true, false}},
      {{{"VELKRIN_RIGDBG", "1"}, {"VELKRIN_POSE_T", " 1"}}, {0.0F, true, false}},
      {{{"VELKRIN_RIGDBG", "1"}, {"VELKRIN_POSE_T", "soon"}}, {0.0F, true, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rig_debug_from_env(c.env), c.want);
  }
}

// A viewer app with a two-handed character whose bones stand where the test puts them.
class RigDebugApp : public ::testing::Test {
protected:
  // Must run before the other helpers, which use the app without checking for null. A further call
  // replaces the app and its world, so entities made earlier must not be used afterwards.
  void start(MapEnv env = {}) { viewer_ = std::make_unique<ViewerApp>(viewer::ViewerCfg{}, std::move(env)); }
  engine::World& w() { return viewer_->world(); }
  RigDebug& dbg() { return viewer_->res<RigDebug>(); }
  std::string hint_text() { return w().query<const engine::ui::Text&, engine::With<RigDebugHint>>().single()->text; }
  // Counts rather than reading the one hint, so it also works while there is none; hint_text needs
  // exactly one.
  std::size_t hints() { return w().query<engine::Entity, engine::With<RigDebugHint>>().count(); }
  engine::Entity character(bool two_handed = true) {
    const engine::Entity c = w().spawn(AnimCtl{}, engine::Transform{}, engine::Visibility::Inherited);
    // The TwoHanded mark decides who receives the attack of the F10 key; a character without it
    // serves as the counter-example.
    if (two_handed) {
      w().insert(c, TwoHanded{});
    }
    return c;
  }
  // Only the local position is set. The place in the world follows from the parents in the next
  // update, so a test has to update before it reads one.
  engine::Entity bone(engine::Entity parent, const std::string& name, glm::vec3 local) {
    const engine::Entity b = testing::node(w(), parent, name);
    w().get_mut<engine::Transform>(b)->translation = local;
    return b;
  }
  bool pending(engine::Entity c) { return w().get<AnimCtl>(c)->pending_attack; }
  std::unique_ptr<ViewerApp> viewer_;
};

TEST_F(RigDebugApp, KeysSwitchFreezeAndStep) {
  start();
  viewer_->update();
  EXPECT_EQ(hints(), 0U);
  viewer_->tap(KeyCode::F8);
  EXPECT_TRUE(dbg().enabled);
  viewer_->update();
  ASSERT_EQ(hints(), 1U);
  const auto hint = w().query<const engine::ui::Text&, const engine::ui::Style&, engine::With<RigDebugHint>>().single();
  EXPECT_EQ(std::get<0>(*hint).text, "RIG DBG  t=0.000s   [F8] bones  [F9] freeze  [,/.] step  [F10] attack");
  EXPECT_EQ(std::get<1>(*hint).left, engine::ui::Val::percent(38.0F));
  EXPECT_EQ(std::get<1>(*hint).top, engine::ui::Val::px(10.0F));

  viewer_->tap(KeyCode::Period);
  EXPECT_FLOAT_EQ(dbg().pose_t, 0.0F) << "steps only while frozen";
  viewer_->tap(KeyCode::F9);
  EXPECT_TRUE(dbg().frozen);
  // A hundred steps of 1/24 s would reach 4.17 s, so the time must stop at 4. The loop rotates
  // through the three keys that step forward.
  for (int i = 0; i < 100; ++i) {
    viewer_->tap(i % 3 == 0 ? KeyCode::Period : (i % 3 == 1 ? KeyCode::Equal : KeyCode::NumpadAdd));
  }
  EXPECT_FLOAT_EQ(dbg().pose_t, 4.0F);
  dbg().pose_t = 0.5F;
  // Twenty-five steps back are 1.04 s, more than the 0.5 s available, so the time stops at 0.
  for (int i = 0; i < 25; ++i) {
    viewer_->tap(i % 2 == 0 ? KeyCode::Comma : KeyCode::Minus);
  }
  EXPECT_FLOAT_EQ(dbg().pose_t, 0.0F);
  viewer_->tap(KeyCode::Period);
  viewer_->update();
  EXPECT_NEAR(dbg().pose_t, 1.0F / 24.0F, 1e-7F);
  // One step is 0.041667 s, which the hint rounds to three decimals.
  EXPECT_EQ(hint_text(), "RIG DBG  t=0.042s  (FROZEN)   [F8] bones  [F9] freeze  [,/.] step  [F10] attack");

  // Back and forward in one frame: back first.
  viewer_->press(KeyCode::Comma);
  viewer_->press(KeyCode::Period);
  viewer_->update();
  viewer_->release(KeyCode::Comma);
  viewer_->release(KeyCode::Period);
  EXPECT_NEAR(dbg().pose_t, 1.0F / 24.0F, 1e-7F);

  // A captured keyboard: nothing at all, the hint is neither removed nor spawned.
  viewer_->res<KeyboardCaptured>().value = true;
  viewer_->tap(KeyCode::F8);
  EXPECT_TRUE(dbg().enabled);
  EXPECT_EQ(hints(), 1U);
  viewer_->res<KeyboardCaptured>().value = false;

  viewer_->tap(KeyCode::F8);
  EXPECT_FALSE(dbg().enabled);
  EXPECT_FALSE(dbg().frozen) << "turning off ends the freeze";
  viewer_->update();
  EXPECT_EQ(hints(), 0U);
}

// The start value may lie outside the range of the keys. A step back only checks the lower end, so
// 7.5 becomes 7.458. A step forward checks the upper end and pulls 7.54 down to 4.
TEST_F(RigDebugApp, PoseTimeFromTheEnvironmentIsNotClamped) {
  start({{"VELKRIN_RIGDBG", "freeze"}, {"VELKRIN_POSE_T", "7.5"}});
  viewer_->update();
  EXPECT_FLOAT_EQ(dbg().pose_t, 7.5F);
  viewer_->tap(KeyCode::Comma);
  EXPECT_NEAR(dbg().pose_t, 7.5F - 1.0F / 24.0F, 1e-6F);
  dbg().pose_t = 7.5F;
  viewer_->tap(KeyCode::Period);
  EXPECT_FLOAT_EQ(dbg().pose_t, 4.0F);
}

TEST_F(RigDebugApp, AttackKeyAndItsRepeat) {
  start({{"VELKRIN_RIGDBG", "1"}, {"VELKRIN_POSE_T", "1.5"}});
  const engine::Entity two = character();
  const engine::Entity one = character(false);
  viewer_->update();
  // Without a freeze, F10 requests a single attack from two-handed characters and changes neither
  // the attack setting nor the pose time.
  viewer_->tap(KeyCode::F10);
  EXPECT_TRUE(pending(two)) << "not frozen: one attack";
  EXPECT_FALSE(pending(one));
  EXPECT_FALSE(dbg().attack);
  EXPECT_FLOAT_EQ(dbg().pose_t, 1.5F);
  // Cleared by hand so that the next time it is set can only come from a new request.
  w().get_mut<AnimCtl>(two)->pending_attack = false;

  viewer_->tap(KeyCode::F9);
  // While frozen, the same key switches the repeat on and starts the pose over at 0.
  viewer_->tap(KeyCode::F10);
  EXPECT_TRUE(dbg().attack);
  EXPECT_FLOAT_EQ(dbg().pose_t, 0.0F);
  // While frozen with the attack on: again every 0.3 s.
  int sets = 0;
  for (int i = 0; i < 60; ++i) {
    // Clearing before each update lets the loop count single requests. Sixty frames are one
    // second, so 0.3 s apart gives three, or four when one falls right at the start.
    w().get_mut<AnimCtl>(two)->pending_attack = false;
    viewer_->update();
    sets += pending(two) ? 1 : 0;
  }
  EXPECT_GE(sets, 3);
  EXPECT_LE(sets, 4) << "one second of frames";

  viewer_->tap(KeyCode::F8); // off: the attack setting stays
  EXPECT_TRUE(dbg().attack);
  viewer_->tap(KeyCode::F8);
  viewer_->tap(KeyCode::F9); // frozen again: the repeat comes back without F10
  w().get_mut<AnimCtl>(two)->pending_attack = false;
  // Twenty frames last about 0.33 s, just longer than the interval, so one request must have come
  // by then.
  viewer_->update(20);
  EXPECT_TRUE(pending(two));
  viewer_->tap(KeyCode::F9); // ending the freeze clears it
  EXPECT_FALSE(dbg().attack);
  w().get_mut<AnimCtl>(two)->pending_attack = false;
  // Half a second is longer than the interval, so a repeat that was still running would show.
  viewer_->update(30);
  EXPECT_FALSE(pending(two));
}

// The switch only prepares the repeat. Thirty frames without a freeze bring no attack, although
// they last longer than the interval.
TEST_F(RigDebugApp, AttackSwitchRepeatsOnlyWhileFrozen) {
  start({{"VELKRIN_RIGDBG", "1"}, {"VELKRIN_ATTACK", "1"}});
  const engine::Entity two = character();
  viewer_->update(30);
  EXPECT_FALSE(pending(two));
  dbg().frozen = true;
  viewer_->update();
  EXPECT_TRUE(pending(two)) << "the first at once";
}

TEST_F(RigDebugApp, FreezeHoldsEveryPlayerAndResumesThemOnce) {
  start();
  const engine::Entity p = w().spawn(engine::AnimationPlayer{});
  w().get_mut<engine::AnimationPlayer>(p)->start(3).repeat();
  // Looks the animation up again on every call, so no reference is kept across an update.
  const auto active = [&]() -> engine::ActiveAnimation& {
    return *w().get_mut<engine::AnimationPlayer>(p)->animation(3);
  };
  viewer_->update(5);
  active().pause();
  viewer_->update(5);
  EXPECT_TRUE(active().is_paused()) << "never enabled: no player is touched";
  active().resume();

  dbg().enabled = true;
  dbg().frozen = true;
  dbg().pose_t = 0.75F;
  viewer_->update();
  EXPECT_TRUE(active().is_paused());
  EXPECT_FLOAT_EQ(active().seek_time(), 0.75F);
  EXPECT_TRUE(dbg().paused);
  // Plays the part of another system that restarts the animation. The freeze must pause it again
  // and put it back at the pose time, or the held pose would drift.
  active().resume().seek_to(2.0F);
  viewer_->update();
  EXPECT_TRUE(active().is_paused()) << "held again every frame";
  EXPECT_FLOAT_EQ(active().seek_time(), 0.75F);

  // The paused flag remembers that the players were held. It makes the first update after the
  // freeze resume them and is then cleared, so the pause set below is left alone.
  dbg().frozen = false;
  viewer_->update();
  EXPECT_FALSE(active().is_paused());
  EXPECT_FALSE(dbg().paused);
  active().pause();
  viewer_->update();
  EXPECT_TRUE(active().is_paused()) << "resumed once, not every frame";
}

TEST(RigShaft, WorldEnds) {
  // The shaft runs along local y from -0.8 to 0.7, so it is 1.5 long and its middle lies at -0.05.
  const Shaft plain = shaft_world(glm::mat4(1.0F));
  EXPECT_NEAR(glm::distance(plain.lower, glm::vec3(0, -0.8F, 0)), 0.0F, 1e-6F);
  EXPECT_NEAR(glm::distance(plain.upper, glm::vec3(0, 0.7F, 0)), 0.0F, 1e-6F);
  // Scale moves the middle but does not stretch the shaft: -0.05 * 2 = -0.1, while the length
  // stays 1.5.
  const Shaft big = shaft_world(engine::Transform::from_scale(glm::vec3(2.0F)).to_matrix());
  EXPECT_NEAR(glm::distance((big.lower + big.upper) * 0.5F, glm::vec3(0, -0.1F, 0)), 0.0F, 1e-6F);
  EXPECT_NEAR(glm::distance(big.lower, big.upper), 1.5F, 1e-6F);
  // A quarter turn about z takes +y to -x. Subtracting the ends removes the translation, so just
  // the direction and the length are tested.
  const Shaft turned = shaft_world(
      engine::Transform{{1, 2, 3}, glm::angleAxis(glm::radians(90.0F), glm::vec3(0, 0, 1)), glm::vec3(1)}.to_matrix());
  EXPECT_NEAR(glm::distance(turned.upper - turned.lower, glm::vec3(-1.5F, 0, 0)), 0.0F, 1e-5F);
  // The point lies above the upper end at 0.7, so the result is held to that end instead of
  // running on along the line.
  EXPECT_NEAR(glm::distance(nearest_on_segment({5, 3, 0}, plain), plain.upper), 0.0F, 1e-6F);
  // Height does not count for a line along y: the distance is the root of 0.3 squared plus 0.4
  // squared, 0.5.
  EXPECT_NEAR(line_distance({0.3F, 5.0F, 0.4F}, plain), 0.5F, 1e-6F) << "the infinite line, not the segment";
}

TEST(RigReportLines, BindingPositionsAndShaft) {
  engine::AnimationClip idle{"idle_2h"};
  const auto id = [](std::string_view n) {
    return engine::AnimationTargetId::from_names(std::vector<std::string>{std::string(n)});
  };
  engine::Curve curve;
  curve.times = {0.0F};
  curve.values = {glm::vec4(0.0F)};
  // The clip drives a, b and c while the rig has a, b and zz: two channels are bound and c is the
  // orphan. The extra target zz is no orphan, since only the clip's side is counted.
  for (const char* n : {"a", "b", "c"}) {
    idle.add_curve(id(n), curve);
  }
  RigWalk rig;
  rig.targets = {id("a"), id("b"), id("zz")};
  rig.target_names = {"hips", "", "x\"y"};
  const auto bone = [](const char* name, glm::vec3 p) { return KeyBone{name, engine::Entity{}, p, std::nullopt}; };
  // The last entry repeats hand_l far away. The report has to use the first one, or the distances
  // below would be wrong.
  rig.bones = {bone("hand_l", {0.05F, 1.0F, 0.0F}),    bone("hand_r", {0.3F, 1.2F, 0.0F}),
               bone("hips", {0.0F, 0.9F, 0.2F}),       bone("spine_pivot", {0.0F, 1.2F, 0.2F}),
               bone("shoulder_l", {0.2F, 1.5F, 0.2F}), bone("shoulder_r", {-0.2F, 1.5F, 0.2F}),
               bone("neck", {0.0F, 1.6F, 0.1F}),       bone("hand_l", {9.0F, 9.0F, 9.0F})};
  const Shaft far = shaft_world(engine::Transform::from_xyz(5, 0, 0).to_matrix());
  const Shaft near = shaft_world(engine::Transform::from_xyz(0, 1, 0).to_matrix());
  // The shaft near the left hand comes second, so taking the first in the list would fail.
  const std::vector<Shaft> shafts = {far, near};
  bool hands = false;
  // The last argument is an output that tells whether the hands were found. The reporting system
  // needs it to decide if the pose time counts as reported.
  const auto lines = rig_report_lines(rig, true, &idle, 0.25F, shafts, hands);
  EXPECT_TRUE(hands);
  // The near shaft stands at y = 1, so its middle is at 1 - 0.05 = 0.95. The left hand is 0.05
  // from its axis and the right hand 0.3. The arm figures come from sampled points: the exact
  // closest point of the right arm would be at 0.14 / 0.29 = 0.483 with a distance of 0.111, not
  // 0.47 and 0.112.
  const std::vector<std::string> want = {
      "[rigdbg] BIND idle_2h: 3 channels, 2 bound, 1 orphan",
      "[rigdbg]   orphan target " + id("c").to_string(),
      R"([rigdbg]   rig targets: ["hips", "", "x\"y"])",
      "[rigdbg] t=0.250 hand_l=(0.050,1.000,0.000) hand_r=(0.300,1.200,0.000)",
      "[rigdbg]   hips=(0.000,0.900,0.200)",
      "[rigdbg]   spine_pivot=(0.000,1.200,0.200)",
      "[rigdbg]   shoulder_l=(0.200,1.500,0.200)",
      "[rigdbg]   shoulder_r=(-0.200,1.500,0.200)",
      "[rigdbg]   neck=(0.000,1.600,0.100)",
      "[rigdbg]   shaft c=(0.000,0.950,0.000) dir=(0.000,1.000,0.000)",
      "[rigdbg]   hand_l->shaft=0.050  hand_r->shaft=0.300",
      "[rigdbg]   seg arm_l: min=0.050 at t=1.00",
      "[rigdbg]   seg arm_r: min=0.112 at t=0.47",
      "[rigdbg]   seg torso: min=0.100 at t=1.00",
  };
  EXPECT_EQ(lines, want);

  // No idle clip: no binding lines; not loaded yet: the one line; no hands: nothing after the binding.
  EXPECT_EQ(rig_report_lines(rig, false, nullptr, 0.25F, shafts, hands).front(), want[3]);
  RigWalk handless;
  handless.bones = {bone("hips", {0, 1, 0})};
  EXPECT_EQ(rig_report_lines(handless, true, nullptr, 0.0F, shafts, hands),
            std::vector<std::string>{"[rigdbg] BIND idle_2h: clip asset NOT loaded"});
  EXPECT_FALSE(hands);
  // No shaft within reach of the left hand: positions only.
  EXPECT_EQ(rig_report_lines(rig, false, nullptr, 0.25F, std::vector<Shaft>{far}, hands).size(), 6U);
}

// A handle whose clip never arrives.
engine::Handle<engine::AnimationClip> unloaded_clip() {
  // The id is new and no clip is stored under it, so looking the handle up finds nothing however
  // long a test runs.
  return engine::Handle<engine::AnimationClip>::adopt(
      std::make_shared<engine::detail::HandleCore>(engine::detail::HandleCore{engine::AssetId::next()}));
}

// Gizmo lines of one colour in the last drawn frame.
std::size_t lines_of(ViewerApp& v, const engine::Color& c) {
  const auto vertices = v.res<engine::RenderFrame>().frame.gizmos.vertices();
  std::size_t n = 0;
  // Two vertices in a row form one line and share its colour, so checking the first is enough.
  // Writing i + 1 < size also copes with an empty list, where size - 1 would wrap around.
  for (std::size_t i = 0; i + 1 < vertices.size(); i += 2) {
    const glm::vec4 want(c.r, c.g, c.b, c.a);
    if (glm::distance(vertices[i].color, want) < 1e-4F) {
      ++n;
    }
  }
  return n;
}

TEST_F(RigDebugApp, DrawingOfBonesHandAndShaft) {
  const engine::Color blue = engine::Color::srgb(0.35F, 0.85F, 1.0F);
  const engine::Color orange = engine::Color::srgb(1.0F, 0.55F, 0.25F);
  const engine::Color grey = engine::Color::srgb(0.85F, 0.85F, 0.85F);
  const engine::Color green = engine::Color::srgb(0.3F, 1.0F, 0.4F);
  const engine::Color red = engine::Color::srgb(1.0F, 0.15F, 0.15F);
  const engine::Color magenta = engine::Color::srgb(1.0F, 0.2F, 0.8F);
  // The offset is the distance between the left hand and the shaft. At 0.05 the connecting line is
  // green and at 0.07 red, so the limit lies between them; at 1.6 the shaft is out of reach and no
  // line is drawn.
  const struct {
    float hand_x;
    std::size_t green, red;
  } cases[] = {{0.05F, 1, 0}, {0.07F, 0, 1}, {1.6F, 0, 0}};
  for (const auto& c : cases) {
    // A new app for each case, so bones and weapons of the case before do not add to the line
    // counts.
    start({{"VELKRIN_RIGDBG", "1"}});
    const engine::Entity ch = character();
    const engine::Entity hips = bone(ch, "hips", {0, 1, 0});
    const engine::Entity spine = bone(hips, "spine_pivot", {0, 0.2F, 0});
    const engine::Entity shoulder_l = bone(spine, "shoulder_l", {0.2F, 0.3F, 0});
    const engine::Entity hand_l = bone(shoulder_l, "hand_l", {0, -0.5F, 0});
    const engine::Entity shoulder_r = bone(spine, "shoulder_r", {-0.2F, 0.3F, 0});
    const engine::Entity fore_r = bone(shoulder_r, "fore_r", {0, -0.2F, 0});
    bone(fore_r, "hand_r", {0, -0.3F, 0}); // its parent is no key bone: no line
    // The equipment systems hold a weapon at its grip, so the shaft is read back and the hand placed beside it.
    const engine::Entity holder = testing::node(w(), engine::Entity::null(), "holder");
    w().get_mut<engine::Transform>(holder)->translation = {0, 1, 0.3F};
    const engine::Entity weapon = testing::node(w(), holder);
    w().insert(weapon, WeaponModel{"Staff_01"});
    // Lets the weapon settle at its grip and the world positions follow, since the shaft is read
    // back on the next line.
    viewer_->update(2);
    const Shaft s = shaft_world(w().get<engine::GlobalTransform>(weapon)->to_matrix());
    const glm::vec3 dir = glm::normalize(s.upper - s.lower);
    // The helper axis must not be close to parallel with the shaft, because their cross product
    // would shrink to zero and could not be normalized. Hence the change to the x axis for a
    // nearly upright shaft.
    const glm::vec3 side =
        glm::normalize(glm::cross(dir, std::abs(dir.y) < 0.9F ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0)));
    const glm::vec3 want = (s.lower + s.upper) * 0.5F + side * c.hand_x;
    const glm::vec3 shoulder = w().get<engine::GlobalTransform>(shoulder_l)->translation();
    // The bones above the hand are only moved, not turned or scaled, so the difference of two
    // world positions can serve as a local one.
    w().get_mut<engine::Transform>(hand_l)->translation = want - shoulder;
    viewer_->update(2);
    EXPECT_EQ(lines_of(*viewer_, green), c.green) << c.hand_x;
    EXPECT_EQ(lines_of(*viewer_, red), c.red) << c.hand_x;
    EXPECT_EQ(lines_of(*viewer_, blue), 2U) << "hand_l and shoulder_l to their parents";
    EXPECT_EQ(lines_of(*viewer_, orange), 1U) << "shoulder_r only";
    // Six bones have a cross: both hands, both shoulders, hips and spine_pivot. The fore_r bone
    // gets none, which makes 1 + 12 = 13 lines.
    EXPECT_EQ(lines_of(*viewer_, grey), 1U + 6U * 2U) << "spine_pivot to hips, and two per cross";
    // The sphere is drawn as three circles of 32 lines, which together with the shaft makes 97.
    EXPECT_EQ(lines_of(*viewer_, magenta), 1U + 3U * 32U) << "the shaft and its end sphere";
  }
  dbg().enabled = false;
  viewer_->update();
  EXPECT_TRUE(viewer_->res<engine::RenderFrame>().frame.gizmos.empty());
}

TEST_F(RigDebugApp, ReportsAtOnceOnAStepElseEvery30Frames) {
  start({{"VELKRIN_RIGDBG", "1"}});
  const engine::Entity ch = character();
  bone(ch, "hand_l", {0.1F, 1, 0});
  bone(ch, "hand_r", {-0.1F, 1, 0});
  const engine::Entity handless = character();
  w().insert(handless, AnimClips{});
  // With a clip that does not load, this character adds one BIND line to each report, so the last
  // check can count reports on a character without hands.
  w().get_mut<AnimClips>(handless)->idle_2h = unloaded_clip();
  LogCapture log;
  viewer_->update(5);
  EXPECT_TRUE(log.starting("[rigdbg]").empty()) << "on but not frozen: drawing only";
  dbg().frozen = true;
  // The first frozen frame reports at once because no pose time has been reported yet.
  viewer_->update();
  EXPECT_EQ(log.starting("[rigdbg] t=").size(), 1U);
  viewer_->update(29);
  EXPECT_EQ(log.starting("[rigdbg] t=").size(), 1U);
  viewer_->update();
  EXPECT_EQ(log.starting("[rigdbg] t=").size(), 2U) << "the 30th frame";
  // The step comes long before the next thirty frames are over, so the third report can only come
  // from the changed pose time.
  viewer_->tap(KeyCode::Period);
  EXPECT_EQ(log.starting("[rigdbg] t=").size(), 3U) << "a new pose time: at once";
  EXPECT_EQ(log.starting("[rigdbg] t=").back(),
            "[rigdbg] t=0.042 hand_l=(0.100,1.000,0.000) hand_r=(-0.100,1.000,0.000)");
  EXPECT_EQ(log.starting("[rigdbg] BIND").size(), 3U) << "the handless character's clip, with every report";
}

// A pose time counts as reported only after a character with hands was written out. Here there is
// none, so each frame looks like a new pose time and five updates write five lines instead of one.
TEST_F(RigDebugApp, WithoutHandsThePoseTimeIsNeverRemembered) {
  start({{"VELKRIN_RIGDBG", "freeze"}});
  const engine::Entity handless = character();
  w().insert(handless, AnimClips{});
  w().get_mut<AnimClips>(handless)->idle_2h = unloaded_clip();
  LogCapture log;
  viewer_->update(5);
  EXPECT_EQ(log.starting("[rigdbg] BIND idle_2h: clip asset NOT loaded").size(), 5U) << "every frame";
}

TEST(RigDebugInTheClient, GameAndCharacterListOnly) {
  testing::ClientApp client;
  client.update();
  EXPECT_FALSE(client.res<RigDebug>().enabled) << "from the (unset) process environment";
  client.enter(AppState::CreateCharacter);
  // Pressed for exactly one update and then released, so the key cannot still be down when the
  // next state is entered.
  client.res<engine::ButtonInput<KeyCode>>().press(KeyCode::F8);
  client.update();
  client.res<engine::ButtonInput<KeyCode>>().release(KeyCode::F8);
  EXPECT_FALSE(client.res<RigDebug>().enabled) << "not registered for character creation";
  client.enter(AppState::Characters);
  client.res<engine::ButtonInput<KeyCode>>().press(KeyCode::F8);
  client.update();
  client.res<engine::ButtonInput<KeyCode>>().release(KeyCode::F8);
  EXPECT_TRUE(client.res<RigDebug>().enabled);
  // The hint is counted one update after F8 took effect, as in the viewer test of the keys.
  client.update();
  std::size_t hint_nodes = client.world().query<engine::Entity, engine::With<RigDebugHint>>().count();
  EXPECT_EQ(hint_nodes, 1U);
}

} // namespace
} // namespace velkrin::client
