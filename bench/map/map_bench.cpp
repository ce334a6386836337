// Cost of baking the island and of the per-frame lookups the world scene makes (ground height for every entity,
// tile kinds for terrain meshing and picking).
#include "map/island.hpp"
#include "map/island_bake.hpp"
#include "rules/wyrand.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

using namespace velkrin;

void BM_BakeIsland(benchmark::State& state) {
  for (auto _ : state) {
    detail::IslandGrids grids = detail::bake_island();
    benchmark::DoNotOptimize(grids.vertex_heights.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(detail::kTileCount));
}
BENCHMARK(BM_BakeIsland)->Unit(benchmark::kMillisecond);

// Points spread over the island and a border of water around it, drawn once so the loop measures lookups only.
std::vector<std::pair<float, float>> sample_points(std::size_t n) {
  std::uint64_t rng = 2024;
  std::vector<std::pair<float, float>> pts(n);
  for (auto& [x, z] : pts) {
    x = static_cast<float>(wyrand_u32(rng) % 34000U) / 100.0F - 10.0F;
    z = static_cast<float>(wyrand_u32(rng) % 59600U) / 100.0F - 10.0F;
  }
  return pts;
}

void BM_GroundHeight(benchmark::State& state) {
  const auto pts = sample_points(4096);
  benchmark::DoNotOptimize(ground_height(0.0F, 0.0F)); // bake outside the timed loop
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [x, z] = pts[i++ & 4095U];
    benchmark::DoNotOptimize(ground_height(x, z));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GroundHeight);

void BM_TileKind(benchmark::State& state) {
  std::vector<std::pair<std::int32_t, std::int32_t>> tiles;
  for (const auto& [x, z] : sample_points(4096)) {
    tiles.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(z));
  }
  benchmark::DoNotOptimize(tile_kind(0, 0));
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [tx, ty] = tiles[i++ & 4095U];
    benchmark::DoNotOptimize(tile_kind(tx, ty));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TileKind);

// A terrain mesher's sweep: every tile kind of the grid in row order.
void BM_TileKindSweep(benchmark::State& state) {
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::int32_t ty = 0; ty < kMapHeight; ++ty) {
      for (std::int32_t tx = 0; tx < kMapWidth; ++tx) {
        sum += static_cast<std::uint32_t>(tile_kind(tx, ty));
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(detail::kTileCount));
}
BENCHMARK(BM_TileKindSweep)->Unit(benchmark::kMicrosecond);

} // namespace
