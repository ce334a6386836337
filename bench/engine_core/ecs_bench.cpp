// ECS costs: two-component iteration against a plain vector, creating entities and adding components in bulk (the
// way a world load does) beside the floor of first touches under them, spawn/despawn, and the scheduler's per-frame
// overhead with many systems.
#include "engine/app/app.hpp"
#include "engine/log/log_plugin.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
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

// The change scan of a tick array (engine::for_each_newer) against its plain C++ form, both timed in the same run
// over 100,000 ticks of which the argument's share in a thousand are newer; "ratio" is plain time over engine time.
// Each side scans its own ticks (the same share, drawn apart), so neither learns the other's branches.
void BM_TickScanVsPortableRatio(benchmark::State& state) {
  auto ticks = [&](unsigned seed) {
    std::vector<engine::Tick> out(100'000);
    std::mt19937 random(seed);
    std::bernoulli_distribution newer(static_cast<double>(state.range(0)) / 1000.0);
    for (engine::Tick& t : out) {
      t = newer(random) ? 10 : 5;
    }
    return out;
  };
  const std::vector<engine::Tick> engine_ticks = ticks(1);
  const std::vector<engine::Tick> plain_ticks = ticks(2);
  std::vector<std::uint8_t> marks(engine_ticks.size());
  auto mark = [&](std::size_t i) { marks[i] |= 1; };
  using Clock = std::chrono::steady_clock;
  Clock::duration engine_total{}, plain_total{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    engine::for_each_newer(engine_ticks, 7, mark);
    benchmark::DoNotOptimize(marks.data());
    auto t1 = Clock::now();
    const std::size_t rest = engine::detail::for_each_newer_portable(plain_ticks.data(), plain_ticks.size(), 7, mark);
    for (std::size_t i = rest; i < plain_ticks.size(); ++i) {
      if (plain_ticks[i] > 7) {
        mark(i);
      }
    }
    benchmark::DoNotOptimize(marks.data());
    auto t2 = Clock::now();
    engine_total += t1 - t0;
    plain_total += t2 - t1;
  }
  state.counters["ratio"] =
      std::chrono::duration<double>(plain_total).count() / std::chrono::duration<double>(engine_total).count();
}
BENCHMARK(BM_TickScanVsPortableRatio)->Arg(0)->Arg(100)->Arg(500)->Arg(1000);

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

// Page faults of this process so far: "faults" beside the bulk figures says how much of their time is the kernel
// making memory.
long page_faults() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_minflt;
}

// A fresh world given N entities with two components each, one spawn at a time: what a world load pays. The world's
// teardown is left out of the time.
// `announce`: the batch's size is given first (World::reserve), so the arrays grow once, to the size announced.
void create_two(benchmark::State& state, bool announce) {
  const auto n = static_cast<int>(state.range(0));
  std::unique_ptr<World> w;
  long faults = 0;
  for (auto _ : state) {
    const long faults_before = page_faults();
    w = std::make_unique<World>();
    if (announce)
      w->reserve<Pos, Vel>(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      w->spawn(Pos{}, Vel{static_cast<float>(i), 1, 1});
    benchmark::DoNotOptimize(w->entity_count());
    faults += page_faults() - faults_before;
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
void BM_CreateTwo(benchmark::State& state) {
  create_two(state, false);
}
BENCHMARK(BM_CreateTwo)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
void BM_CreateTwoReserved(benchmark::State& state) {
  create_two(state, true);
}
BENCHMARK(BM_CreateTwoReserved)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// N entities that have one component are given a second one (made outside the time, in a fresh world each round).
void BM_AddComponent(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::unique_ptr<World> w;
  std::vector<Entity> entities(n);
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.reset();
    w = std::make_unique<World>();
    for (Entity& e : entities)
      e = w->spawn(Pos{});
    state.ResumeTiming();
    const long faults_before = page_faults();
    for (std::size_t i = 0; i < n; ++i)
      w->insert(entities[i], Vel{static_cast<float>(i), 1, 1});
    benchmark::DoNotOptimize(w->storage<Vel>()->size());
    faults += page_faults() - faults_before;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AddComponent)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The floor under the create and add figures: first writes to as many fresh pages as those entities' own entries
// fill (the entity table's two, and for each component its slot, owner, two change ticks and value), in one
// mapping. A fresh world's arrays are new memory, for the code before as for this one, so create and add can gain
// on it only in the time above this floor.
void BM_FreshPages(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kEntry = sizeof(std::uint32_t) + sizeof(Entity) + 2 * sizeof(engine::Tick);
  const std::size_t per_entity =
      state.range(1) == 2 ? 2 * sizeof(Entity) + 2 * kEntry + sizeof(Pos) + sizeof(Vel) : kEntry + sizeof(Vel);
  const std::size_t bytes = n * per_entity;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
      state.ResumeTiming();
      state.SkipWithError("no memory to map");
      break;
    }
    auto* at = static_cast<volatile char*>(block);
    state.ResumeTiming();
    const long faults_before = page_faults();
    for (std::size_t i = 0; i < bytes; i += page)
      at[i] = 1;
    faults += page_faults() - faults_before;
    state.PauseTiming();
    munmap(block, bytes);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FreshPages)
    ->ArgNames({"entities", "components"})
    ->Args({10'000, 2})
    ->Args({100'000, 2})
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMicrosecond);

// Iteration over the storages the two benchmarks above build: spawned with both components, or given the second one
// later (argument 1), with every fourth entity without the second component so the driver's lookups miss too.
void BM_IterateBuilt(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const bool added_later = state.range(1) != 0;
  World w;
  for (int i = 0; i < n; ++i) {
    const Entity e = added_later ? w.spawn(Pos{}) : w.spawn(Pos{}, Vel{static_cast<float>(i), 1, 1});
    if (added_later && i % 4 != 0)
      w.insert(e, Vel{static_cast<float>(i), 1, 1});
  }
  for (auto _ : state) {
    for (auto [p, v] : w.query<Pos&, const Vel&>())
      step(p, v);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IterateBuilt)
    ->Args({10'000, 0})
    ->Args({100'000, 0})
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMicrosecond);

// Looking single entities up by handle in a shuffled order (what sync and hierarchy code does).
void BM_GetScattered(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  World w;
  std::vector<Entity> entities(n);
  for (Entity& e : entities)
    e = w.spawn(Pos{}, Vel{});
  std::shuffle(entities.begin(), entities.end(), std::mt19937(7));
  for (auto _ : state) {
    float sum = 0;
    for (Entity e : entities)
      sum += w.get<Vel>(e)->y;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_GetScattered)->Arg(100'000)->Unit(benchmark::kMicrosecond);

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
