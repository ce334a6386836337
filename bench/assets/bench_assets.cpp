// Asset loading and animation costs: 100 skinned rigs read and decoded through the asset server, one rig decoded
// alone, 100 rigs spawned as entity trees, a frame of the app's own animation path for 200 rigs (the systems the
// app runs: advance, sample and pose every bone, propagate, extract the skin joint matrices), and the growth of
// reading and spawning one node hierarchy with its depth (chains of 1x, 4x and 16x nodes, printed as ratios after
// the runs: a linear reader grows by the node ratio).
#include "engine/anim/plugin.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/asset/server.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/gltf/reader.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/transform/propagate.hpp"
#include "glb_builder.hpp"
#include "models.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;

struct RigFolder {
  fs::path root;
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> anims;

  RigFolder() {
    root = fs::temp_directory_path() / ("bench_assets_" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "models");
    body = standin::character_model("body_warrior");
    anims = standin::character_model("anims");
    std::ofstream(root / "models" / "anims.glb", std::ios::binary)
        .write(reinterpret_cast<const char*>(anims.data()), static_cast<std::streamsize>(anims.size()));
    for (int i = 0; i < 100; ++i) {
      std::ofstream(root / "models" / ("rig_" + std::to_string(i) + ".glb"), std::ios::binary)
          .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    }
  }
  ~RigFolder() { fs::remove_all(root); }
};

RigFolder& folder() {
  static RigFolder f;
  return f;
}

void BM_Load100SkinnedRigs(benchmark::State& state) {
  RigFolder& f = folder();
  for (auto _ : state) {
    engine::AssetServer server(engine::AssetServerSettings{f.root, static_cast<unsigned>(state.range(0))});
    engine::register_gltf_loader(server);
    engine::AssetStores stores;
    std::vector<engine::Handle<engine::Scene>> scenes;
    scenes.reserve(100);
    for (int i = 0; i < 100; ++i) {
      scenes.push_back(server.load<engine::Scene>("models/rig_" + std::to_string(i) + ".glb#Scene0"));
    }
    server.wait_idle(std::chrono::seconds(60));
    server.apply(stores);
    if (stores.get<engine::Scene>().size() != 100) {
      state.SkipWithError("not every rig loaded");
    }
    benchmark::DoNotOptimize(scenes.data());
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.counters["bytes_per_rig"] = static_cast<double>(f.body.size());
}
BENCHMARK(BM_Load100SkinnedRigs)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeOneRig(benchmark::State& state) {
  RigFolder& f = folder();
  for (auto _ : state) {
    engine::AssetStores stores;
    engine::DirectLabelSink sink(stores);
    auto doc = engine::read_glb(f.body, sink);
    benchmark::DoNotOptimize(doc.ok());
  }
}
BENCHMARK(BM_DecodeOneRig)->Unit(benchmark::kMicrosecond);

void BM_Instance100Rigs(benchmark::State& state) {
  RigFolder& f = folder();
  engine::AssetStores stores;
  engine::DirectLabelSink sink(stores);
  auto body = engine::read_glb(f.body, sink);
  const engine::Scene& scene = *stores.get<engine::Scene>().get(body.value().scenes[0]);
  engine::World world;
  std::vector<engine::Entity> roots;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      roots.push_back(world.spawn(engine::Transform{}));
      engine::spawn_scene(world, roots.back(), scene);
    }
    state.PauseTiming();
    for (engine::Entity r : roots) {
      world.despawn(r);
    }
    roots.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.counters["entities_per_rig"] = static_cast<double>(scene.nodes.size() + 4);
}
BENCHMARK(BM_Instance100Rigs)->Unit(benchmark::kMicrosecond);

// The path the app runs every frame for its rigs: the players advance and their clips pose every bone
// (AnimationPlugin), transforms and visibility propagate (TransformPlugin), and the render extraction computes
// the skin joint matrices (RenderPlugin, headless: nothing is drawn).
void BM_Animate200Rigs(benchmark::State& state) {
  RigFolder& f = folder();
  constexpr int kRigs = 200;
  engine::App app;
  app.add_plugins(engine::TimePlugin{}, engine::TransformPlugin{}, engine::AssetPlugin{f.root, 2},
                  engine::AnimationPlugin{}, engine::GltfPlugin{}, engine::RenderPlugin{});
  app.world().resource_mut<engine::TimeUpdateStrategy>().manual_step = std::chrono::microseconds(16667);
  engine::World& w = app.world();
  auto& server = w.resource_mut<engine::AssetServer>();
  const auto body = server.load<engine::Scene>(engine::gltf_scene_path("models/rig_0.glb", 0));
  const auto anims = server.load<engine::GltfDocument>("models/anims.glb");
  server.wait_idle(std::chrono::seconds(60));
  app.update();
  w.spawn(engine::Camera{}, engine::Transform::from_xyz(0, 20, 40).looking_at({0, 0, 0}));
  for (int r = 0; r < kRigs; ++r) {
    const int row = r / 20;
    w.spawn(engine::Transform::from_xyz(static_cast<float>(r % 20), 0, static_cast<float>(row)),
            engine::Visibility::Inherited, engine::SceneRoot{body});
  }
  app.update();
  const engine::GltfDocument* doc = w.resource<engine::Assets<engine::GltfDocument>>().get(anims);
  if (doc == nullptr || doc->animations.empty()) {
    state.SkipWithError("the clips did not load");
    return;
  }
  auto [graph, nodes] = engine::AnimationGraph::from_clips(doc->animations);
  const auto graph_handle = w.resource_mut<engine::Assets<engine::AnimationGraph>>().add(std::move(graph));
  std::size_t r = 0;
  for (auto [e, player] : w.query<engine::Entity, engine::AnimationPlayer&>()) {
    player.start(nodes[2 + r % 8]).repeat().seek_to(0.01F * static_cast<float>(r));
    w.insert(e, engine::AnimationGraphHandle{graph_handle});
    ++r;
  }
  for (int i = 0; i < 5; ++i) {
    app.update();
  }
  for (auto _ : state) {
    app.update();
  }
  state.SetItemsProcessed(state.iterations() * kRigs);
  state.counters["joint_matrices"] = static_cast<double>(w.resource<engine::RenderFrame>().frame.joint_buffer.size());
}
BENCHMARK(BM_Animate200Rigs)->Unit(benchmark::kMicrosecond);

// A chain of `n` nodes, each the only child of the one before, the last one animated: every node lies under the
// animated root, as in a deep rig.
std::vector<std::uint8_t> node_chain(int n) {
  standin::GlbBuilder b;
  int parent = -1;
  for (int i = 0; i < n; ++i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'n');
    parent = b.node(name, glm::vec3(0.0F, 0.01F, 0.0F), glm::quat(1.0F, 0.0F, 0.0F, 0.0F), glm::vec3(1.0F), parent);
  }
  b.animation("sway",
              {standin::KeyTrack{parent, "translation", "LINEAR", {0.0F, 1.0F}, {glm::vec4(0.0F), glm::vec4(1.0F)}}});
  b.scene({0});
  return b.glb();
}

constexpr std::int64_t kChainBase = 10000;

// Reads the chain and spawns its scene as entities.
void BM_LoadNodeChain(benchmark::State& state) {
  const auto bytes = node_chain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    engine::AssetStores stores;
    engine::DirectLabelSink sink(stores);
    auto doc = engine::read_glb(bytes, sink);
    if (!doc.ok()) {
      state.SkipWithError(doc.error().message.c_str());
      return;
    }
    const engine::Scene* scene = stores.get<engine::Scene>().get(doc.value().scenes[0]);
    engine::World world;
    const engine::Entity root = world.spawn(engine::Transform{});
    benchmark::DoNotOptimize(engine::spawn_scene(world, root, *scene).size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadNodeChain)
    ->Arg(kChainBase)
    ->Arg(4 * kChainBase)
    ->Arg(16 * kChainBase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The console report, keeping the chain runs for the growth table printed at the end.
class GrowthReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      if (name.starts_with("BM_LoadNodeChain/") && !run.error_occurred) {
        chain_ms[std::stoi(name.substr(name.find('/') + 1))] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<int, double> chain_ms;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (!reporter.chain_ms.empty()) {
    const auto& [base_nodes, base_ms] = *reporter.chain_ms.begin();
    std::printf("\ngrowth of reading and spawning a node chain against %d nodes (linear: time x = nodes x)\n",
                base_nodes);
    for (const auto& [nodes, ms] : reporter.chain_ms) {
      std::printf("  %7d nodes: nodes x%.0f  time x%.2f  %.3f us per node\n", nodes,
                  static_cast<double>(nodes) / base_nodes, ms / base_ms, ms * 1000.0 / nodes);
    }
  }
  benchmark::Shutdown();
  return 0;
}
