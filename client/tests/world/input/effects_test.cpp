// Visual effects: the arc mesh, what each effect message spawns, and the arc's sweep and fade and the numbers'
// rise, fade and screen placement at given moments of frame time.
#include "engine/ui/components.hpp"
#include "input_fixture.hpp"
#include "map/island.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace velkrin::client {
namespace {

using testing::InputApp;
using testing::kFrameSecs;

constexpr float kPi = std::numbers::pi_v<float>;

// Frames of `dt` until a countdown from `start` reaches 0, counted as the effect systems count.
int frames_to_zero(float start, float dt) {
  // Subtracts step by step in float rather than dividing, because rounding can leave a tiny
  // positive rest and cost one frame more than start / dt suggests. A start of 0 or less gives 0
  // frames; dt must be positive or the loop does not end.
  int n = 0;
  float t = start;
  while (t > 0.0F) {
    t -= dt;
    ++n;
  }
  return n;
}

// Unit vector on the ground plane: angle 0 is +x and a quarter turn is +z, the same sense as
// atan2(z, x) in the mesh checks.
glm::vec3 ground_dir(float angle) {
  return {std::cos(angle), 0.0F, std::sin(angle)};
}

TEST(SwingArc, MeshShape) {
  const engine::Mesh m = swing_arc_mesh();
  // Vertices come in inner/outer pairs: 25 pairs make 50 vertices, and the 24 gaps between them,
  // with two triangles of three indices each, make 144 indices. Even indices lie on the inner
  // radius, odd ones on the outer.
  ASSERT_EQ(m.positions.size(), 50U);
  EXPECT_EQ(m.indices.size(), 144U);
  EXPECT_EQ(m.colors, std::vector<glm::vec4>(50, glm::vec4(1.0F)));
  EXPECT_EQ(m.normals, std::vector<glm::vec3>(50, glm::vec3(0.0F, 1.0F, 0.0F)));
  // Inner and outer radii, from -60 to +60 degrees, the middle pair on +x.
  EXPECT_NEAR(glm::length(m.positions[0]), 0.7F, 1e-6F);
  EXPECT_NEAR(glm::length(m.positions[1]), 1.6F, 1e-6F);
  EXPECT_NEAR(std::atan2(m.positions[0].z, m.positions[0].x), -kPi / 3.0F, 1e-6F);
  EXPECT_NEAR(std::atan2(m.positions[49].z, m.positions[49].x), kPi / 3.0F, 1e-6F);
  // Index 25 is the outer vertex of pair 12, the middle one of pairs 0 to 24.
  EXPECT_NEAR(m.positions[25].x, 1.6F, 1e-6F);
  EXPECT_NEAR(m.positions[25].z, 0.0F, 1e-6F);
  for (std::size_t i = 0; i < m.indices.size(); i += 3) {
    const glm::vec3 a = m.positions[m.indices[i]];
    const glm::vec3 b = m.positions[m.indices[i + 1]];
    const glm::vec3 c = m.positions[m.indices[i + 2]];
    // A positive y means the triangle winds counter-clockwise seen from above and has an area. The
    // arc's material culls back faces, so a triangle wound the other way would vanish for a camera
    // overhead.
    EXPECT_GT(glm::cross(b - a, c - a).y, 0.0F) << "triangle " << i / 3;
  }
}

TEST(SwingArc, StepsAndAngles) {
  EXPECT_NEAR(attack_yaw({0.0F, 0.0F}, {0.0F, 5.0F}), kPi / 2.0F, 1e-6F);
  // Attacker and target on the same spot have no direction between them; the yaw is then 0, not
  // NaN.
  EXPECT_EQ(attack_yaw({3.0F, 3.0F}, {3.0F, 3.0F}), 0.0F);
  for (float a : {0.0F, 1.0F, -2.5F, kPi}) {
    // A positive right-handed turn about +y carries +x towards -z, while ground angles grow
    // towards +z, so this check pins the sign of the rotation as well as its size.
    const glm::vec3 d = ground_angle_rotation(a) * glm::vec3(1.0F, 0.0F, 0.0F);
    EXPECT_NEAR(glm::distance(d, ground_dir(a)), 0.0F, 1e-5F) << a;
  }
  struct Case {
    float dt;
    float angle_off_deg; // from the yaw
    float alpha;
    bool done;
  };
  // The angle runs linearly from -60 to +60 degrees over 0.3 s while alpha falls from 0.55 to 0.
  // At 0.075 s a quarter has passed: -60 + 30 = -30 degrees and 0.55 * 0.75 = 0.4125. A step of
  // 0.5 s overshoots the end and must stay clamped at +60 degrees and alpha 0.
  const Case cases[] = {
      {0.0F, -60.0F, 0.55F, false}, {0.15F, 0.0F, 0.275F, false},     {0.3F, 60.0F, 0.0F, true},
      {0.5F, 60.0F, 0.0F, true},    {0.075F, -30.0F, 0.4125F, false},
  };
  for (const Case& c : cases) {
    const SwingFrame f = swing_step(SwordSwing{kSwingSecs, 1.0F}, c.dt);
    EXPECT_NEAR(f.angle, 1.0F + c.angle_off_deg * kPi / 180.0F, 1e-5F) << c.dt;
    EXPECT_NEAR(f.alpha, c.alpha, 1e-6F) << c.dt;
    EXPECT_EQ(f.done, c.done) << c.dt;
  }
}

TEST(FloatingNumbers, LooksAndSteps) {
  const auto damage = number_for(FxEvent{FxEvent::Attack{.damage = 12}});
  ASSERT_TRUE(damage);
  EXPECT_EQ(damage->text, "12");
  EXPECT_EQ(damage->font_size, 20.0F);
  EXPECT_EQ(damage->height, 1.6F);
  EXPECT_EQ(damage->color, engine::Color::srgb(1.0F, 1.0F, 1.0F));
  // Zero or negative damage gives no number at all, unlike a negative heal below.
  EXPECT_FALSE(number_for(FxEvent{FxEvent::Attack{.damage = 0}}));
  EXPECT_FALSE(number_for(FxEvent{FxEvent::Attack{.damage = -3}}));
  const auto heal = number_for(FxEvent{FxEvent::Heal{.amount = 5}});
  EXPECT_EQ(heal->text, "+5");
  EXPECT_EQ(heal->font_size, 18.0F);
  EXPECT_EQ(heal->height, 1.6F);
  EXPECT_EQ(heal->color, engine::Color::srgb(0.2F, 0.9F, 0.2F));
  EXPECT_EQ(number_for(FxEvent{FxEvent::Heal{.amount = -4}})->text, "+-4"); // shown as it comes
  const auto xp = number_for(FxEvent{FxEvent::Xp{.amount = 250}});
  EXPECT_EQ(xp->text, "+250 XP");
  EXPECT_EQ(xp->height, 2.0F);
  EXPECT_EQ(xp->color, engine::Color::srgb(0.8F, 0.3F, 1.0F));

  const FloatingNumber n{{1.0F, 2.0F, 3.0F}, 1.0F};
  // The remaining life doubles as alpha, and the point climbs 1.2 units per second: after 0.5 s it
  // is at 2.0 + 0.6 = 2.6.
  const NumberFrame half = number_step(n, 0.5F);
  EXPECT_NEAR(half.point.y, 2.6F, 1e-6F);
  EXPECT_NEAR(half.alpha, 0.5F, 1e-6F);
  EXPECT_FALSE(half.done);
  const NumberFrame end = number_step(n, 1.0F);
  EXPECT_NEAR(end.point.y, 3.2F, 1e-6F); // 1.2 above the start
  EXPECT_EQ(end.alpha, 0.0F);            // fully transparent
  EXPECT_TRUE(end.done);
}

class Effects : public ::testing::Test {
protected:
  void SetUp() override {
    // The camera has to exist before any effect is stepped, since numbers stand still unless there
    // is exactly one game camera.
    app.spawn_camera(focus);
    app.update();
  }
  // Only queues the message; the effect appears during the next update.
  void fx(FxEvent e) { app.res<engine::Messages<FxEvent>>().write(std::move(e)); }
  // Queries the world afresh on each call, so the size of the result tells how many arcs are alive
  // at that moment.
  std::vector<engine::Entity> arcs() {
    std::vector<engine::Entity> out;
    for (auto e : app.world().query<engine::Entity, engine::With<SwordSwing>>()) {
      out.push_back(e);
    }
    return out;
  }
  std::vector<engine::Entity> numbers() {
    std::vector<engine::Entity> out;
    for (auto e : app.world().query<engine::Entity, engine::With<FloatingNumber>>()) {
      out.push_back(e);
    }
    return out;
  }

  const glm::vec3 focus{150.0F, 0.0F, 490.0F};
  InputApp app;
};

TEST_F(Effects, AnArcSweepsThroughTheTargetAndFades) {
  const Vec2 from{150.0F, 490.0F};
  const Vec2 to{150.0F, 495.0F}; // due +z: yaw a quarter turn
  fx(FxEvent{FxEvent::Attack{TargetType::Mob, "7", TargetType::Player, 0, from, to}});
  app.update();
  ASSERT_EQ(arcs().size(), 1U);
  EXPECT_TRUE(numbers().empty()); // no damage, no number
  const engine::Entity arc = arcs()[0];
  engine::World& w = app.world();
  EXPECT_NE(w.get<GameEntity>(arc), nullptr);
  const auto* tf = w.get<engine::Transform>(arc);
  EXPECT_NEAR(tf->translation.x, 150.0F, 1e-5F);
  // The arc hangs 0.9 above the ground under the attacker, not under the target.
  EXPECT_NEAR(tf->translation.y, ground_height(150.0F, 490.0F) + 0.9F, 1e-5F);
  EXPECT_NEAR(tf->translation.z, 490.0F, 1e-5F);
  const glm::vec3 target_dir = ground_dir(kPi / 2.0F);
  EXPECT_NEAR(glm::distance(tf->rotation * glm::vec3(1, 0, 0), target_dir), 0.0F, 1e-5F); // straight at it at first
  const auto& mats = app.res<engine::Assets<engine::StandardMaterial>>();
  const engine::StandardMaterial* m = mats.get(w.get<engine::MeshMaterial3d>(arc)->material);
  EXPECT_TRUE(m->unlit);
  // The fade works through the base colour's alpha, which shows only with blending.
  EXPECT_EQ(m->alpha_mode, engine::AlphaMode::Blend);
  EXPECT_EQ(m->cull, engine::CullMode::Back);
  EXPECT_EQ(m->base_color, engine::Color::srgb(1.0F, 0.95F, 0.6F, 0.55F));
  // The arc uses the mesh handle kept in SwingMesh.
  EXPECT_EQ(w.get<engine::Mesh3d>(arc)->mesh, app.res<SwingMesh>().mesh);

  // First update one frame after the spawn: 60 degrees before the target's direction.
  app.update();
  const glm::vec3 start = w.get<engine::Transform>(arc)->rotation * glm::vec3(1, 0, 0);
  // The arc is not stepped in the frame that spawns it, so one step of 0.05 s has run here: 90 -
  // 60 + 60 * 0.05 / 0.15 = 50 degrees.
  EXPECT_NEAR(glm::distance(start, ground_dir(kPi / 2.0F - kPi / 3.0F + kPi / 3.0F * kFrameSecs / 0.15F)), 0.0F, 1e-4F);
  // At 0.15 s: pointing exactly at the target, alpha 0.275.
  app.update(2);
  const glm::vec3 mid = w.get<engine::Transform>(arc)->rotation * glm::vec3(1, 0, 0);
  EXPECT_NEAR(glm::distance(mid, target_dir), 0.0F, 1e-4F);
  EXPECT_NEAR(mats.get(w.get<engine::MeshMaterial3d>(arc)->material)->base_color.a, 0.275F, 1e-4F);
  EXPECT_NEAR(w.get<SwordSwing>(arc)->timer, 0.15F, 1e-5F);
  // Gone in the frame its 0.3 s run out.
  const int life = frames_to_zero(kSwingSecs, app.res<engine::Time>().delta_secs());
  // Three steps have run already, so this stops one step short of the end: with a life of 6 frames
  // it runs 2 more, 5 in total, and the next update removes the arc.
  app.update(life - 4);
  EXPECT_TRUE(w.is_alive(arc));
  app.update();
  EXPECT_FALSE(w.is_alive(arc));
}

TEST_F(Effects, NumbersRiseOverTheTargetAndFade) {
  const Vec2 at{151.0F, 489.0F};
  fx(FxEvent{FxEvent::Attack{TargetType::Player, "a:b", TargetType::Mob, 12, {150.0F, 490.0F}, at}});
  fx(FxEvent{FxEvent::Heal{{149.0F, 490.0F}, 30}});
  fx(FxEvent{FxEvent::Xp{{152.0F, 491.0F}, 80}});
  app.update();
  // The attack yields a number and an arc, the heal and the experience a number each.
  ASSERT_EQ(numbers().size(), 3U);
  ASSERT_EQ(arcs().size(), 1U);
  engine::World& w = app.world();
  engine::Entity damage{};
  for (engine::Entity e : numbers()) {
    if (w.get<engine::ui::Text>(e)->text == "12") {
      damage = e;
    }
    EXPECT_NE(w.get<GameEntity>(e), nullptr);
    EXPECT_EQ(w.get<engine::ui::Style>(e)->position, engine::ui::PositionType::Absolute);
  }
  // If no text matched, damage is still the default entity, and the test stops here before reading
  // its components.
  ASSERT_TRUE(w.is_alive(damage));
  const auto* n = w.get<FloatingNumber>(damage);
  // The number starts above the ground at the target's position, not the attacker's.
  EXPECT_EQ(n->pos, glm::vec3(151.0F, ground_height(151.0F, 489.0F) + 1.6F, 489.0F));
  EXPECT_EQ(n->life, 1.0F);
  EXPECT_EQ(w.get<engine::ui::Text>(damage)->font_size, 20.0F);

  // Half a second of updates: half-way up, half faded, placed at its projection in UI pixels.
  app.update(10);
  const glm::vec3 point = n->pos + glm::vec3(0.0F, 0.6F, 0.0F);
  const glm::vec2 screen = app.screen_of(point);
  const auto* style = w.get<engine::ui::Style>(damage);
  // The projection is in logical pixels; dividing by 1.3 turns it into the UI pixels that the
  // style uses.
  EXPECT_NEAR(style->left.value, screen.x / 1.3F, 0.05F);
  EXPECT_NEAR(style->top.value, screen.y / 1.3F, 0.05F);
  EXPECT_NEAR(w.get<engine::ui::Text>(damage)->color.a, 0.5F, 1e-4F);
  // Restores full alpha before comparing, so that only the colour channels count: the fade must
  // leave them alone.
  EXPECT_EQ(w.get<engine::ui::Text>(damage)->color.with_alpha(1.0F), engine::Color::srgb(1.0F, 1.0F, 1.0F));

  // A whole second after the first update: all gone.
  const int life = frames_to_zero(kNumberSecs, app.res<engine::Time>().delta_secs());
  // Ten steps have run, so this ends one step before the last: with a life of 20 frames, 9 more
  // make 19. The three numbers were spawned in one frame and expire together.
  app.update(life - 11);
  EXPECT_EQ(numbers().size(), 3U);
  app.update();
  EXPECT_TRUE(numbers().empty());
}

TEST_F(Effects, BehindTheCameraANumberMovesOffScreenKeepingItsColour) {
  fx(FxEvent{FxEvent::Heal{{150.0F, 490.0F}, 1}});
  app.update(3);
  const engine::Entity e = numbers().at(0);
  engine::World& w = app.world();
  const engine::Color before = w.get<engine::ui::Text>(e)->color;
  const float top = w.get<engine::ui::Style>(e)->top.value;
  // Turn the camera to look away from the island.
  for (auto [tf, global] : w.query<engine::Transform&, engine::GlobalTransform&, engine::With<GameCamera>>()) {
    // Stays at the same place but looks along the offset away from the focus, which puts the
    // number behind the camera.
    tf =
        engine::Transform::from_translation(focus + testing::kCamOffset).looking_at(focus + 2.0F * testing::kCamOffset);
    // Written together with the transform so that both agree before the next frame begins.
    global = engine::GlobalTransform(tf);
  }
  app.update();
  // Only the left edge is moved; the top and the faded colour keep the values of the last visible
  // frame.
  EXPECT_EQ(w.get<engine::ui::Style>(e)->left, engine::ui::Val::px(-10000.0F));
  EXPECT_EQ(w.get<engine::ui::Style>(e)->top.value, top);
  EXPECT_EQ(w.get<engine::ui::Text>(e)->color, before);
  // Two steps left a life of 0.9 before the turn and a third makes it 0.85. The limit of 0.875
  // lies between them, so it fails if the hidden frame did not count.
  EXPECT_LT(w.get<FloatingNumber>(e)->life, 1.0F - 2.5F * kFrameSecs); // it still ages
}

TEST_F(Effects, WithoutASingleGameCameraNumbersWaitButArcsRun) {
  fx(FxEvent{FxEvent::Xp{{150.0F, 490.0F}, 3}});
  fx(FxEvent{FxEvent::Attack{TargetType::Mob, "1", TargetType::Player, 4, {150.0F, 490.0F}, {151.0F, 490.0F}}});
  app.update(2);
  app.spawn_camera(focus, {0.0F, 10.0F, 5.0F}); // a second one
  // Copies the values, as the components themselves may change in the coming frames.
  std::vector<float> lives;
  for (engine::Entity e : numbers()) {
    lives.push_back(app.world().get<FloatingNumber>(e)->life);
  }
  const float arc_timer = app.world().get<SwordSwing>(arcs().at(0))->timer;
  // The arc has about 0.25 s left here, so it survives three more steps and its timer can still be
  // read.
  app.update(3);
  for (std::size_t i = 0; i < lives.size(); ++i) {
    // Exact equality is meant: a waiting number's life is not touched at all. The pairing by index
    // relies on the query giving the same order both times.
    EXPECT_EQ(app.world().get<FloatingNumber>(numbers()[i])->life, lives[i]);
  }
  EXPECT_LT(app.world().get<SwordSwing>(arcs().at(0))->timer, arc_timer);
}

TEST_F(Effects, NothingIsReplayedAfterAMenuVisitAndLeavingClearsThem) {
  app.res<engine::NextState<AppState>>().set(AppState::Characters);
  // Applies the state change first, so the attack below is written while the game scene is not
  // active.
  app.update();
  fx(FxEvent{FxEvent::Attack{TargetType::Mob, "1", TargetType::Player, 9, {150.0F, 490.0F}, {151.0F, 490.0F}}});
  app.update(3);
  app.res<engine::NextState<AppState>>().set(AppState::Game);
  // Runs a second frame after the return, so that a message left over from the menu would have had
  // time to spawn its arc and number.
  app.update(2);
  EXPECT_TRUE(arcs().empty());
  EXPECT_TRUE(numbers().empty());
}

} // namespace
} // namespace velkrin::client
