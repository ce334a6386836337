// Asset loading and animation costs: 100 skinned rigs read and decoded through the asset server, one rig decoded
// alone, 100 rigs spawned as entity trees, and a frame of animation for 200 rigs (advance, sample, pose every
// bone, skinning matrices).
#include "engine/anim/player.hpp"
#include "engine/anim/skin.hpp"
#include "engine/asset/server.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/gltf/reader.hpp"
#include "engine/transform/transform.hpp"
#include "models.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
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

void BM_Animate200Rigs(benchmark::State& state) {
  RigFolder& f = folder();
  engine::AssetStores stores;
  engine::DirectLabelSink body_sink(stores);
  auto body = engine::read_glb(f.body, body_sink);
  engine::DirectLabelSink anim_sink(stores);
  auto anims = engine::read_glb(f.anims, anim_sink);
  const engine::Scene& scene = *stores.get<engine::Scene>().get(body.value().scenes[0]);
  auto& clips = stores.get<engine::AnimationClip>();
  auto [graph, nodes] = engine::AnimationGraph::from_clips(anims.value().animations);

  constexpr int kRigs = 200;
  std::vector<engine::AnimationPlayer> players(kRigs);
  std::vector<std::vector<engine::Trs>> locals(kRigs);
  for (int r = 0; r < kRigs; ++r) {
    players[r].start(nodes[2 + static_cast<std::size_t>(r) % 8]).repeat().seek_to(0.01F * static_cast<float>(r));
    for (const auto& n : scene.nodes) {
      locals[r].push_back(n.local);
    }
  }
  const engine::SceneSkin& skin = scene.skins.at(0);
  engine::ResolvedPlayer resolved;
  std::vector<glm::mat4> globals(scene.nodes.size());
  std::vector<glm::mat4> joint_globals(skin.joints.size());
  std::vector<glm::mat4> joint_matrices;
  for (auto _ : state) {
    for (int r = 0; r < kRigs; ++r) {
      engine::advance_player(players[r], graph, clips, 1.0F / 60.0F);
      engine::resolve_player(players[r], graph, clips, resolved);
      for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
        const engine::SceneNode& n = scene.nodes[i];
        if (n.animation_root >= 0) {
          engine::apply_to_target(resolved, n.target, locals[r][i]);
        }
        globals[i] =
            n.parent >= 0 ? globals[static_cast<std::size_t>(n.parent)] * locals[r][i].matrix() : locals[r][i].matrix();
      }
      for (std::size_t j = 0; j < skin.joints.size(); ++j) {
        joint_globals[j] = globals[static_cast<std::size_t>(skin.joints[j])];
      }
      engine::skin_joint_matrices(joint_globals, skin.inverse_bind_matrices, joint_matrices);
      benchmark::DoNotOptimize(joint_matrices.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kRigs);
}
BENCHMARK(BM_Animate200Rigs)->Unit(benchmark::kMicrosecond);

} // namespace
