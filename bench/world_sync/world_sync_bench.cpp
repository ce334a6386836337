// Frame cost of the world's entity sync and interpolation for snapshots of many moving objects: one steady frame
// (every object already has its entity, every target moved a little) on a bare app with only those systems.
#include "state.hpp"
#include "world/anim.hpp"
#include "world/assets.hpp"
#include "world/motion.hpp"
#include "world/sync.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace velkrin;
using namespace velkrin::client;

// Builds the same objects for every shift: keys and ids depend only on the index, and only x
// moves, so two crowds of equal size differ in positions alone. Even indices become characters and
// odd ones mobs, 100 to a row. With shift 0, index 250 is character "acc250:hero" at (150, 402)
// and index 251 is mob 251 at (151, 402).
WorldSnapshot crowd(int objects, float shift) {
  WorldSnapshot s;
  s.move_run_speed = 6.0F;
  s.move_walk_speed = 3.0F;
  for (int i = 0; i < objects; ++i) {
    const int row = i / 100;
    const Vec2 at{100.0F + static_cast<float>(i % 100) + shift, 400.0F + static_cast<float>(row)};
    if (i % 2 == 0) {
      CharacterSnapshot c;
      c.key = "acc" + std::to_string(i) + ":hero";
      c.class_name = "Warrior";
      c.position = at;
      c.running = true;
      s.characters[c.key] = c;
    } else {
      MobSnapshot m;
      m.id = static_cast<std::uint32_t>(i);
      m.position = at;
      s.mobs[m.id] = m;
    }
  }
  return s;
}

void BM_SyncAndInterpolate(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  engine::App app;
  app.insert_resource(engine::Time{});
  app.insert_resource(Session{});
  app.insert_resource(WorldAssets{});
  WorldState world;
  // crowd fills only the snapshot, so this flag is set by hand. The loop later replaces just the
  // snapshot and leaves the flag standing.
  world.received = true;
  world.snapshot = crowd(objects, 0.0F);
  app.insert_resource(std::move(world));
  app.add_systems(engine::Update, engine::sys<sync_entities>, engine::sys<lerp_to_target>);
  auto tick = [&] {
    // Time is advanced by hand in fixed 16 ms steps, so the simulated step does not depend on how
    // fast the benchmark runs.
    app.world().resource_mut<engine::Time>().advance_by(std::chrono::milliseconds(16));
    app.update();
  };
  tick(); // spawns
  tick();
  // Both snapshots are built once and then alternate. The entities were spawned from shift 0, so
  // the loop begins with b, and every iteration moves each target by 0.05 in x, forth and back,
  // without the crowd drifting away.
  const WorldSnapshot a = crowd(objects, 0.0F);
  const WorldSnapshot b = crowd(objects, 0.05F);
  bool flip = false;
  for (auto _ : state) {
    // Copying a whole snapshot grows with the object count and is not part of the sync, so it
    // stays outside the time.
    state.PauseTiming();
    app.world().resource_mut<WorldState>().snapshot = flip ? a : b;
    flip = !flip;
    state.ResumeTiming();
    tick();
  }
  state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_SyncAndInterpolate)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Interpolation alone: every object walks toward a target that moves a little each frame, facing one way.
void BM_Interpolate(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  engine::App app;
  app.insert_resource(engine::Time{});
  WorldState world;
  world.snapshot.move_run_speed = 6.0F;
  world.snapshot.move_walk_speed = 3.0F;
  app.insert_resource(std::move(world));
  app.add_systems(engine::Update, engine::sys<lerp_to_target>);
  std::vector<engine::Entity> walkers;
  for (int i = 0; i < objects; ++i) {
    const int row = i / 100;
    const glm::vec3 at{static_cast<float>(i % 100), 0.0F, static_cast<float>(row)};
    // No sync system runs here, so the walkers get their components directly. Each starts on its
    // own target: index 250 stands at (50, 0, 2).
    walkers.push_back(app.world().spawn(EntityId{EntityId::Mob{static_cast<std::uint32_t>(i)}}, RenderTarget{at},
                                        YawTarget{1.0F}, engine::Transform::from_translation(at), Moving{}));
  }
  auto tick = [&] {
    app.world().resource_mut<engine::Time>().advance_by(std::chrono::milliseconds(16));
    app.update();
  };
  tick();
  tick();
  for (auto _ : state) {
    state.PauseTiming();
    for (const engine::Entity e : walkers) {
      // The targets only ever advance in x, so after 100 iterations the first walker's target has
      // gone from 0 to about 1.0.
      app.world().get_mut<RenderTarget>(e)->value.x += 0.01F;
    }
    state.ResumeTiming();
    tick();
  }
  // Counts one item per object and iteration, which makes the rates for 1,000 and 5,000 objects
  // directly comparable.
  state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_Interpolate)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
