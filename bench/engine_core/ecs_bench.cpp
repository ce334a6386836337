// ECS costs: two-component iteration against a plain vector, spawn/despawn, and the scheduler's per-frame
// overhead with many systems.
#include "engine/app/app.hpp"
#include "engine/log/log_plugin.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using engine::App;
using engine::Entity;
using engine::Query;
using engine::World;

struct Pos {
  float x = 0, y = 0, z = 0;
};
struct Vel {
  float x = 1, y = 2, z = 3;
};
struct Body {
  Pos pos;
  Vel vel;
};

constexpr int kEntities = 100'000;

void step(Pos& p, const Vel& v) {
  p.x += v.x * 0.016F;
  p.y += v.y * 0.016F;
  p.z += v.z * 0.016F;
}

void fill(World& w) {
  for (int i = 0; i < kEntities; ++i)
    w.spawn(Pos{}, Vel{static_cast<float>(i), 1, 1});
}

void BM_Query2(benchmark::State& state) {
  World w;
  fill(w);
  for (auto _ : state) {
    for (auto [p, v] : w.query<Pos&, const Vel&>())
      step(p, v);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Query2);

void BM_PlainVector2(benchmark::State& state) {
  std::vector<Body> bodies(kEntities);
  for (int i = 0; i < kEntities; ++i)
    bodies[static_cast<std::size_t>(i)].vel.x = static_cast<float>(i);
  for (auto _ : state) {
    for (Body& b : bodies)
      step(b.pos, b.vel);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_PlainVector2);

// Both loops timed in the same run; "ratio" is query time over vector time.
void BM_QueryVsVectorRatio(benchmark::State& state) {
  World w;
  fill(w);
  std::vector<Body> bodies(kEntities);
  using Clock = std::chrono::steady_clock;
  Clock::duration q_total{}, v_total{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (auto [p, v] : w.query<Pos&, const Vel&>())
      step(p, v);
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    for (Body& b : bodies)
      step(b.pos, b.vel);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    q_total += t1 - t0;
    v_total += t2 - t1;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(q_total).count() / std::chrono::duration<double>(v_total).count();
}
BENCHMARK(BM_QueryVsVectorRatio);

void BM_SpawnDespawn(benchmark::State& state) {
  World w;
  std::vector<Entity> entities;
  entities.reserve(kEntities);
  for (auto _ : state) {
    for (int i = 0; i < kEntities; ++i)
      entities.push_back(w.spawn(Pos{}, Vel{}));
    for (Entity e : entities)
      w.despawn(e);
    entities.clear();
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_SpawnDespawn);

void noop() {}

void BM_Frame200EmptySystems(benchmark::State& state) {
  App app;
  for (int i = 0; i < 200; ++i)
    app.add_systems(engine::Update, noop);
  app.update();
  for (auto _ : state)
    app.update();
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_Frame200EmptySystems);

// The same with the span hooks installed but no layer listening (the normal, unprofiled run).
void BM_Frame200EmptySystemsWithSpanHooks(benchmark::State& state) {
  App app;
  app.add_plugins(engine::LogPlugin{});
  for (int i = 0; i < 200; ++i)
    app.add_systems(engine::Update, noop);
  app.update();
  for (auto _ : state)
    app.update();
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_Frame200EmptySystemsWithSpanHooks);

} // namespace
