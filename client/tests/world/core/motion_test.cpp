// Interpolation toward the snapshot targets and the corpse poses: the speed rules as tables, the systems on a bare
// app with hand-made entities.
#include "engine/transform/propagate.hpp"
#include "world/anim.hpp"
#include "world/corpses.hpp"
#include "world/entities.hpp"
#include "world/motion.hpp"
#include "world_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace velkrin::client {
namespace {

constexpr float kPi = 3.14159265F;

TEST(Motion, CatchUpSpeed) {
  const struct {
    float base, gap, speed;
  } cases[] = {
      {6.0F, 0.3F, 6.0F},  // below the catch-up start
      {6.0F, 0.5F, 6.0F},  // at it
      {6.0F, 1.5F, 14.0F}, // 6 + 8 x 1.0, below the cap 15
      {3.0F, 2.0F, 7.5F},  // capped: 3 + 8 x 1.5 = 15 is more than 2.5 x 3
      {1.0F, 1.0F, 2.5F},  // a mob: base 1, cap 2.5
      {0.0F, 2.0F, 0.0F},  // speeds of 0 stay 0
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(catch_up_speed(c.base, c.gap), c.speed) << c.base << " at " << c.gap;
  }
}

TEST(Motion, StepTowardTheTarget) {
  const glm::vec3 from{0.0F};
  const float dt = 1.0F / 60.0F;
  // A third of a 0.3 gap at run speed 6.
  EXPECT_NEAR(step_toward(from, {0.3F, 0, 0}, 6.0F, dt).x, 0.1F, 1e-6F);
  // Exactly 2.5 is interpolated, 2.51 snaps.
  EXPECT_LT(step_toward(from, {2.5F, 0, 0}, 6.0F, dt).x, 1.0F);
  EXPECT_FLOAT_EQ(step_toward(from, {2.51F, 0, 0}, 6.0F, dt).x, 2.51F);
  // A step longer than the gap lands on the target.
  EXPECT_EQ(step_toward(from, {0.05F, 0.02F, 0}, 6.0F, dt), glm::vec3(0.05F, 0.02F, 0));
  // Tiny gaps are left alone; height moves with the ground plane.
  EXPECT_EQ(step_toward(from, {0.00005F, 0, 0}, 6.0F, dt), from);
  const glm::vec3 up = step_toward(from, {0.0F, 1.0F, 1.0F}, 1.0F, 0.1F);
  EXPECT_FLOAT_EQ(up.y, up.z);
  // With no speed the entity stands until the gap snaps.
  EXPECT_EQ(step_toward(from, {2.0F, 0, 0}, 0.0F, dt), from);
  // Speeds a snapshot may carry that are no speed: the entity stands, and still snaps across a large gap.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -6.0F}) {
    EXPECT_EQ(step_toward(from, {1.0F, 0, 0}, bad, dt), from) << bad;
    EXPECT_EQ(step_toward(from, {3.0F, 0, 0}, bad, dt), glm::vec3(3.0F, 0, 0)) << bad;
  }
}

// A walker spawned at a place that is no number (a snapshot said so) takes its next sane target at once; a target
// that is no number leaves a walker where it is.
TEST(Motion, AWalkerAtNoPlaceTakesASaneTargetAtOnce) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float dt = 1.0F / 60.0F;
  const glm::vec3 target{160.0F, -0.8F, 500.0F};
  for (const glm::vec3 from : {glm::vec3(nan), glm::vec3(nan, -0.8F, nan), glm::vec3(inf, 0.0F, -inf)}) {
    EXPECT_EQ(step_toward(from, target, 6.0F, dt), target) << from.x;
    EXPECT_EQ(step_toward(from, target, 0.0F, dt), target) << from.x;
    EXPECT_FALSE(stays_put(from, target, 6.0F)) << from.x;
  }
  const glm::vec3 here{1.0F, 0.0F, 2.0F};
  EXPECT_EQ(step_toward(here, glm::vec3(nan), 6.0F, dt), here);
  EXPECT_TRUE(stays_put(here, glm::vec3(nan), 6.0F));
}

// Whether a walker stays where it is whatever the frame's length, which is what lets one found at rest be left alone.
TEST(Motion, StaysPutExactlyWhenNoFrameMovesIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    glm::vec3 to;
    float speed;
    bool stays;
  } cases[] = {
      {{0.00005F, 0, 0}, 6.0F, true},                             // below the smallest gap moved
      {{0.3F, 0, 0}, 6.0F, false},    {{0.3F, 0, 0}, 0.0F, true}, // no speed
      {{0.3F, 0, 0}, nan, true},                                  // no speed either
      {{0.3F, 0, 0}, -1.0F, true},                                // nor this
      {{2.6F, 0, 0}, 0.0F, false},                                // snaps, speed or not
      {{0, 0, 0}, 6.0F, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stays_put(glm::vec3(0.0F), c.to, c.speed), c.stays) << c.to.x << " at " << c.speed;
    bool moved = false;
    for (const float dt : {0.001F, 0.016F, 1.0F, 100.0F}) {
      moved = moved || step_toward(glm::vec3(0.0F), c.to, c.speed, dt) != glm::vec3(0.0F);
    }
    EXPECT_EQ(moved, !c.stays) << c.to.x << " at " << c.speed;
  }
}

TEST(Motion, TurnsTheShortWay) {
  const float dt = 1.0F / 60.0F;
  const float k = 1.0F - std::exp(-12.0F * dt);
  EXPECT_NEAR(turn_toward(3.0F, -3.0F, dt), 3.0F + (2.0F * kPi - 6.0F) * k, 1e-5F);
  EXPECT_NEAR(turn_toward(-3.0F, 3.0F, dt), -3.0F - (2.0F * kPi - 6.0F) * k, 1e-5F);
  EXPECT_NEAR(turn_toward(0.0F, 1.0F, dt), k, 1e-6F);
}

TEST(Motion, HeadingsFromTheServerThatMakeNoSenseDoNotHang) {
  const float dt = 1.0F / 60.0F;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FLOAT_EQ(turn_toward(0.5F, nan, dt), 0.5F);
  EXPECT_FLOAT_EQ(turn_toward(0.5F, inf, dt), 0.5F);
  EXPECT_FLOAT_EQ(turn_toward(0.5F, -inf, dt), 0.5F);
  EXPECT_TRUE(std::isfinite(turn_toward(nan, 1.0F, dt)));
  const float far = turn_toward(0.0F, 1.0e30F, dt);
  EXPECT_TRUE(std::isfinite(far));
  EXPECT_LE(std::abs(far), kPi);
  // Whole turns more or less make no difference.
  EXPECT_NEAR(turn_toward(0.0F, 1.0F + 200.0F * kPi, dt), turn_toward(0.0F, 1.0F, dt), 1e-3F);
}

TEST(Motion, HeadingIsTheYawOfAYxzRotation) {
  for (const float yaw : {0.0F, 0.5F, -2.0F, 3.0F}) {
    const glm::quat q = glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(-1.2F, glm::vec3(1, 0, 0)) *
                        glm::angleAxis(0.3F, glm::vec3(0, 0, 1));
    EXPECT_NEAR(heading_of(q), yaw, 1e-5F) << yaw;
  }
}

TEST(Motion, TumbleEasesOut) {
  EXPECT_FLOAT_EQ(tumble_angle(0.0F), 0.0F);
  EXPECT_NEAR(tumble_angle(0.5F), -7.0F / 16.0F * kPi, 1e-5F); // 78.75 degrees
  EXPECT_NEAR(tumble_angle(1.0F), -kPi / 2.0F, 1e-6F);
}

// A bare app with the three motion systems and a hand-set clock: no transform propagation, so the global
// transforms the corpse grounding reads are the ones the test writes.
class MotionApp : public ::testing::Test {
protected:
  MotionApp() {
    app.insert_resource(engine::Time{});
    app.insert_resource(WorldState{});
    app.add_systems(engine::Update, engine::sys<lerp_to_target>, engine::sys<corpse_tumble_system>,
                    engine::sys<corpse_ground_system>);
  }
  void step(float dt) {
    app.world().resource_mut<engine::Time>().advance_by(
        std::chrono::duration_cast<engine::Duration>(std::chrono::duration<float>(dt)));
    app.update();
  }
  engine::World& w() { return app.world(); }

  engine::App app;
};

TEST_F(MotionApp, WalkersUseTheirSpeedMobsTheirOwnAndCorpsesStay) {
  auto& world = w().resource_mut<WorldState>();
  world.snapshot.move_run_speed = 6.0F;
  world.snapshot.move_walk_speed = 3.0F;
  const glm::vec3 target{0.3F, 0.0F, 0.0F};
  auto spawn = [&](EntityId id, std::optional<Moving> moving) {
    const engine::Entity e = w().spawn(std::move(id), RenderTarget{target}, YawTarget{1.0F}, engine::Transform{});
    if (moving) {
      w().insert(e, *moving);
    }
    return e;
  };
  const engine::Entity runner = spawn(EntityId{EntityId::Player{"r"}}, Moving{0, true, true});
  const engine::Entity walker = spawn(EntityId{EntityId::Player{"w"}}, Moving{0, true, false});
  const engine::Entity npc = spawn(EntityId{EntityId::Npc{"n"}}, Moving{});
  const engine::Entity beast = spawn(EntityId{EntityId::Mob{1}}, Moving{0, true, false});
  const engine::Entity corpse = spawn(EntityId{EntityId::Corpse{1}}, std::nullopt);
  step(0.01F);
  EXPECT_NEAR(w().get<engine::Transform>(runner)->translation.x, 0.06F, 1e-6F);
  EXPECT_NEAR(w().get<engine::Transform>(walker)->translation.x, 0.03F, 1e-6F);
  EXPECT_NEAR(w().get<engine::Transform>(npc)->translation.x, 0.06F, 1e-6F);
  EXPECT_NEAR(w().get<engine::Transform>(beast)->translation.x, 0.01F, 1e-6F);
  EXPECT_EQ(w().get<engine::Transform>(corpse)->translation, glm::vec3(0.0F));
  // Turning drops any tilt and closes 1 - e^(-12 dt) of the turn.
  EXPECT_NEAR(heading_of(w().get<engine::Transform>(runner)->rotation), 1.0F - std::exp(-0.12F), 1e-5F);
  EXPECT_EQ(w().get<engine::Transform>(corpse)->rotation, glm::quat(1, 0, 0, 0));
}

// A walker found at rest is left alone until one of its inputs changes; each case changes one after it came to
// rest, and the next frame must move it exactly as the rules say (and leave it unmarked when nothing changed).
TEST(MotionAtRest, WalkersAtRestFollowEveryChange) {
  struct Case {
    const char* what;
    float speed;                                                          // run speed while it comes to rest
    std::function<engine::Entity(engine::World&, engine::Entity)> change; // returns the walker to watch
    std::optional<bool> moves;
    float dt = 0.01F; // the frame after the change
  };
  const Case cases[] = {
      {"nothing", 6.0F, [](engine::World&, engine::Entity e) { return e; }, false},
      {"a frame closes a larger share of the turn", 6.0F, [](engine::World&, engine::Entity e) { return e; },
       std::nullopt, 0.5F},
      {"the target moves", 6.0F,
       [](engine::World& w, engine::Entity e) {
         w.get_mut<RenderTarget>(e)->value = {1.0F, 0.0F, 0.0F};
         return e;
       },
       true},
      {"the heading target turns", 6.0F,
       [](engine::World& w, engine::Entity e) {
         w.get_mut<YawTarget>(e)->value = -1.0F;
         return e;
       },
       true},
      {"it is moved elsewhere", 6.0F,
       [](engine::World& w, engine::Entity e) {
         w.get_mut<engine::Transform>(e)->translation.x = 0.1F;
         return e;
       },
       true},
      {"it is turned elsewhere", 6.0F,
       [](engine::World& w, engine::Entity e) {
         w.get_mut<engine::Transform>(e)->rotation = glm::quat(1, 0, 0, 0);
         return e;
       },
       true},
      {"a walker without speed gets one", 0.0F,
       [](engine::World& w, engine::Entity e) {
         w.resource_mut<WorldState>().snapshot.move_run_speed = 6.0F;
         return e;
       },
       true},
      // The slots kept for each walker must follow the storages' layouts.
      {"its placement is taken away and given back moved", 6.0F,
       [](engine::World& w, engine::Entity e) {
         w.remove<engine::Transform>(e);
         w.insert(e, engine::Transform::from_translation({0.1F, 0.0F, 0.0F}));
         return e;
       },
       true},
      {"another walker comes and the first one's target is taken away and given back moved", 6.0F,
       [](engine::World& w, engine::Entity e) {
         w.spawn(EntityId{EntityId::Player{"b"}}, RenderTarget{{0.5F, 0.0F, 0.0F}}, YawTarget{0.0F},
                 engine::Transform{});
         w.remove<RenderTarget>(e);
         w.insert(e, RenderTarget{{1.0F, 0.0F, 0.0F}});
         return e;
       },
       true},
      {"another walker comes", 6.0F,
       [](engine::World& w, engine::Entity e) {
         w.spawn(EntityId{EntityId::Player{"b"}}, RenderTarget{{0.5F, 0.0F, 0.0F}}, YawTarget{0.0F},
                 engine::Transform{});
         return e;
       },
       false},
      {"its index is reused by another walker", 6.0F,
       [](engine::World& w, engine::Entity e) {
         w.despawn(e);
         std::vector<engine::Entity> spare;
         engine::Entity reused{};
         while (reused.is_null() && spare.size() < 100'000U) {
           const engine::Entity n = w.spawn();
           (n.index == e.index ? reused : spare.emplace_back()) = n;
         }
         for (const engine::Entity n : spare) {
           w.despawn(n);
         }
         w.insert(reused, EntityId{EntityId::Player{"b"}});
         w.insert(reused, RenderTarget{{0.3F, 0.0F, 0.0F}});
         w.insert(reused, YawTarget{1.0F});
         w.insert(reused, engine::Transform{});
         return reused;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::App app;
    app.insert_resource(engine::Time{});
    app.insert_resource(WorldState{});
    app.add_systems(engine::Update, engine::sys<lerp_to_target>);
    engine::World& w = app.world();
    const auto step = [&](float dt) {
      w.resource_mut<engine::Time>().advance_by(
          std::chrono::duration_cast<engine::Duration>(std::chrono::duration<float>(dt)));
      app.update();
    };
    w.resource_mut<WorldState>().snapshot.move_run_speed = c.speed;
    const engine::Entity walker = w.spawn(EntityId{EntityId::Player{"a"}}, RenderTarget{{0.3F, 0.0F, 0.0F}},
                                          YawTarget{1.0F}, engine::Transform{});
    for (int i = 0; i < 200; ++i) {
      step(0.05F);
    }
    const engine::Tick rested = w.component_ticks<engine::Transform>(walker)->changed;
    step(0.05F);
    ASSERT_EQ(w.component_ticks<engine::Transform>(walker)->changed, rested) << "came to rest";
    const engine::Entity e = c.change(w, walker);
    const engine::Transform before = *w.get<engine::Transform>(e);
    const engine::Tick marked = w.component_ticks<engine::Transform>(e)->changed;
    const float speed = w.resource<WorldState>().snapshot.move_run_speed;
    const glm::vec3 target = w.get<RenderTarget>(e)->value;
    const float yaw = w.get<YawTarget>(e)->value;
    step(c.dt);
    const engine::Transform& after = *w.get<engine::Transform>(e);
    EXPECT_EQ(after.translation, step_toward(before.translation, target, speed, c.dt));
    EXPECT_EQ(heading_of(after.rotation),
              heading_of(glm::angleAxis(turn_toward(heading_of(before.rotation), yaw, c.dt), glm::vec3(0, 1, 0))));
    if (c.moves) {
      EXPECT_EQ(after.translation != before.translation || after.rotation != before.rotation, *c.moves);
    }
    if (c.moves == false) {
      EXPECT_EQ(w.component_ticks<engine::Transform>(e)->changed, marked) << "not marked when it did not move";
    }
  }
}

// The lowest corner of every box below `root`, in the global transforms as they stand.
float lowest_point(engine::World& w, engine::Entity root) {
  float low = std::numeric_limits<float>::max();
  std::vector<engine::Entity> stack = {root};
  while (!stack.empty()) {
    const engine::Entity e = stack.back();
    stack.pop_back();
    const auto* box = w.get<engine::Aabb>(e);
    const auto* global = w.get<engine::GlobalTransform>(e);
    if (box != nullptr && global != nullptr) {
      for (int i = 0; i < 8; ++i) {
        const glm::vec3 h = box->half_extents();
        const glm::vec3 corner =
            box->center() + glm::vec3((i & 1) != 0 ? h.x : -h.x, (i & 2) != 0 ? h.y : -h.y, (i & 4) != 0 ? h.z : -h.z);
        low = std::min(low, global->transform_point(corner).y);
      }
    }
    for (const engine::Entity c : w.children_of(e)) {
      stack.push_back(c);
    }
  }
  return low;
}

// A corpse found on the ground is left alone until something it reads changes; each case changes one thing after it
// came to rest, and a few frames later (transforms propagated) its lowest point must be on its ground again.
TEST(CorpseAtRest, GroundedCorpsesFollowEveryChange) {
  struct Rig {
    engine::Entity corpse, bone, mesh;
  };
  struct Case {
    const char* what;
    std::function<void(engine::World&, Rig&)> change;
    bool moves; // ends at another height than before the change (a lifted corpse falls back where it was)
  };
  const auto spawn_corpse = [](engine::World& w, float y) {
    Rig r;
    r.corpse = w.spawn(CorpseGround{2.0F}, engine::Transform::from_xyz(5.0F, y, 5.0F));
    r.bone = w.spawn(engine::Transform::from_xyz(0.0F, 0.5F, 0.0F));
    r.mesh = w.spawn(engine::Transform{}, engine::Aabb{{-0.5F, -0.25F, -0.5F}, {0.5F, 1.0F, 0.5F}});
    w.add_child(r.corpse, r.bone);
    w.add_child(r.bone, r.mesh);
    return r;
  };
  const Case cases[] = {
      {"nothing", [](engine::World&, Rig&) {}, false},
      {"the mesh moves down",
       [](engine::World& w, Rig& r) { w.get_mut<engine::Transform>(r.mesh)->translation.y = -0.3F; }, true},
      {"the bone turns",
       [](engine::World& w, Rig& r) {
         w.get_mut<engine::Transform>(r.bone)->rotation = glm::angleAxis(1.0F, glm::vec3(1, 0, 0));
       },
       true},
      {"the box grows", [](engine::World& w, Rig& r) { w.get_mut<engine::Aabb>(r.mesh)->min.y = -1.0F; }, true},
      {"the corpse is lifted elsewhere",
       [](engine::World& w, Rig& r) { w.get_mut<engine::Transform>(r.corpse)->translation.y += 3.0F; }, false},
      {"the ground rises", [](engine::World& w, Rig& r) { w.get_mut<CorpseGround>(r.corpse)->height = 2.5F; }, true},
      {"a lower mesh is added",
       [](engine::World& w, Rig& r) {
         const engine::Entity low = w.spawn(engine::Transform::from_xyz(0.0F, -0.7F, 0.0F),
                                            engine::Aabb{{-0.1F, -0.1F, -0.1F}, {0.1F, 0.1F, 0.1F}});
         w.add_child(r.bone, low);
       },
       true},
      {"the mesh is moved under the corpse", [](engine::World& w, Rig& r) { w.add_child(r.corpse, r.mesh); }, true},
      {"the lowest mesh goes",
       [](engine::World& w, Rig& r) {
         const engine::Entity high = w.spawn(engine::Transform::from_xyz(0.0F, 0.5F, 0.0F),
                                             engine::Aabb{{-0.1F, -0.1F, -0.1F}, {0.1F, 0.1F, 0.1F}});
         w.add_child(r.bone, high);
         w.despawn(r.mesh);
       },
       true},
      {"its index is reused by another corpse higher up",
       [&spawn_corpse](engine::World& w, Rig& r) {
         const std::uint32_t index = r.corpse.index;
         w.despawn(r.corpse);
         std::vector<engine::Entity> spare;
         Rig again = spawn_corpse(w, 9.0F);
         while (again.corpse.index != index && spare.size() < 100'000U) {
           spare.insert(spare.end(), {again.corpse, again.bone, again.mesh});
           again = spawn_corpse(w, 9.0F);
         }
         for (const engine::Entity n : spare) {
           w.despawn(n);
         }
         r = again;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::App app;
    app.add_plugins(engine::TransformPlugin{});
    app.add_systems(engine::Update, engine::sys<corpse_ground_system>);
    engine::World& w = app.world();
    Rig rig = spawn_corpse(w, 1.0F);
    for (int i = 0; i < 5; ++i) {
      app.update();
    }
    ASSERT_NEAR(lowest_point(w, rig.corpse), 2.0F, 1e-5F) << "grounded";
    const engine::Tick rested = w.component_ticks<engine::Transform>(rig.corpse)->changed;
    app.update();
    ASSERT_EQ(w.component_ticks<engine::Transform>(rig.corpse)->changed, rested) << "came to rest";
    const float before = w.get<engine::Transform>(rig.corpse)->translation.y;
    c.change(w, rig);
    for (int i = 0; i < 4; ++i) {
      app.update();
    }
    EXPECT_NEAR(lowest_point(w, rig.corpse), w.get<CorpseGround>(rig.corpse)->height, 1e-5F);
    EXPECT_EQ(w.get<engine::Transform>(rig.corpse)->translation.y != before, c.moves);
    if (std::string_view(c.what) == "nothing") {
      EXPECT_EQ(w.component_ticks<engine::Transform>(rig.corpse)->changed, rested) << "left alone";
    }
  }
}

TEST_F(MotionApp, ATumbleEndsLyingAndLosesItsComponent) {
  const engine::Entity c = w().spawn(CorpseTumble{}, YawTarget{kPi / 2.0F}, engine::Transform{});
  step(0.225F);
  EXPECT_FLOAT_EQ(w().get<CorpseTumble>(c)->progress, 0.5F);
  step(0.3F);
  EXPECT_FALSE(w().has<CorpseTumble>(c));
  const glm::quat lying =
      glm::angleAxis(kPi / 2.0F, glm::vec3(0, 1, 0)) * glm::angleAxis(-kPi / 2.0F, glm::vec3(1, 0, 0));
  EXPECT_NEAR(std::abs(glm::dot(w().get<engine::Transform>(c)->rotation, lying)), 1.0F, 1e-6F);

  const engine::Entity quick = w().spawn(CorpseTumble{}, YawTarget{0.0F}, engine::Transform{});
  step(0.5F);
  EXPECT_FALSE(w().has<CorpseTumble>(quick));
}

TEST_F(MotionApp, GroundingPutsTheLowestMeshPointOnTheGround) {
  struct Case {
    float low_point; // lowest corner height in the propagated transforms
    float expected_y;
  };
  for (const Case c : {Case{1.8F, 1.2F}, Case{2.2F, 0.8F}}) {
    const engine::Entity corpse = w().spawn(CorpseGround{2.0F}, engine::Transform::from_xyz(5.0F, 1.0F, 5.0F));
    const engine::Entity bone = w().spawn(engine::Transform{});
    const engine::Entity mesh =
        w().spawn(engine::Aabb{{-0.5F, 0.0F, -0.5F}, {0.5F, 1.0F, 0.5F}},
                  engine::GlobalTransform(engine::Transform::from_xyz(5.0F, c.low_point, 5.0F)));
    w().add_child(corpse, bone);
    w().add_child(bone, mesh);
    step(0.01F);
    EXPECT_NEAR(w().get<engine::Transform>(corpse)->translation.y, c.expected_y, 1e-5F) << c.low_point;
  }
  // Before its scene is instantiated a corpse keeps its height.
  const engine::Entity bare = w().spawn(CorpseGround{2.0F}, engine::Transform::from_xyz(0.0F, 7.0F, 0.0F));
  step(0.01F);
  EXPECT_FLOAT_EQ(w().get<engine::Transform>(bare)->translation.y, 7.0F);
}

} // namespace
} // namespace velkrin::client
