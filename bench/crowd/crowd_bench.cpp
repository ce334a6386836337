// The engine's CPU work per frame for a crowd of animated characters, the way the app runs it: 500 characters
// (and 1,000 and 2,000, to show how the cost grows), each a skinned body with three skinned armour parts on the
// body's one skeleton, every one playing a looping clip. A frame is the app's own update (players advance, clips
// pose the bones, transforms and visibility propagate, the frame is extracted) plus the renderer's preparation of
// that frame (resolving, joint upload data, culling, sorting, packing). The renderer's GL calls and the GPU are
// left out; without a display (run it under xvfb-run) the preparation is left out too and the output says so.
// Each system's share and the heap allocations of a steady frame are printed beside the totals, and before them what
// spawning the crowd cost (the world load: roots, rigs, worn parts). Times are the thread's CPU time (the machine is
// shared), the renderer's preparation its own wall-clock figure.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" ./crowd_bench [--frames=N] [--characters=N]
#include "alloc_count.hpp"
#include "engine/anim/plugin.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/ecs/name.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/transform/propagate.hpp"
#include "engine/window/window.hpp"
#include "models.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {
namespace {

namespace fs = std::filesystem;

// CPU time of this thread: on a shared, loaded machine it leaves out the time the thread waited for a core.
double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

const char* const kParts[] = {"armor/leather_chest_m", "armor/leather_legs_m", "armor/leather_feet_m"};

struct Folder {
  fs::path root;
  Folder() {
    root = fs::temp_directory_path() / ("crowd_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "models" / "armor");
    write("models/body_warrior.glb", standin::character_model("body_warrior"));
    write("models/anims.glb", standin::character_model("anims"));
    for (const char* part : kParts) {
      write(std::string("models/") + part + ".glb", standin::skinned_part(part));
    }
  }
  ~Folder() { fs::remove_all(root); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  void write(const std::string& rel, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(root / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

// Time spent in each system (commands included), summed while `on`.
class SystemTimer final : public SystemHooks {
public:
  bool on = false;
  std::map<std::string, double> ms;

  void system_begin(const System&) override { start_ = thread_ms(); }
  void system_end(const System& s) override { add(s); }
  void commands_begin(const System&) override { start_ = thread_ms(); }
  void commands_end(const System& s) override { add(s); }

private:
  void add(const System& s) {
    if (on) {
      auto it = ms.find(s.name());
      if (it == ms.end()) {
        // Outside the measured frames' allocation count: names are inserted during the warm-up.
        return;
      }
      it->second += thread_ms() - start_;
    } else {
      ms.try_emplace(s.name(), 0.0);
    }
  }
  double start_ = 0.0;
};

struct Gpu {
  std::unique_ptr<Window> window;
  std::unique_ptr<Renderer> renderer;
  static Gpu& get() {
    static Gpu gpu = [] {
      Gpu g;
      WindowDesc desc;
      desc.title = "crowd bench";
      desc.width = 160; // the preparation does not depend on the size; the fill would
      desc.height = 90;
      desc.vsync = false;
      desc.resizable = false;
      auto w = Window::create(desc);
      if (!w) {
        std::fprintf(stderr, "no window (%s): renderer preparation left out\n", w.error().message.c_str());
        return g;
      }
      g.window = std::move(w).value();
      auto r = Renderer::create();
      if (!r) {
        std::fprintf(stderr, "no renderer (%s): renderer preparation left out\n", r.error().message.c_str());
        g.window.reset();
        return g;
      }
      g.renderer = std::move(r).value();
      return g;
    }();
    return gpu;
  }
};

// Every name below `root`, first found wins (the rig's bones have unique names).
void collect_named(World& w, Entity root, std::unordered_map<std::string, Entity>& out) {
  std::vector<Entity> stack{root};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    if (const Name* n = w.get<Name>(e)) {
      out.try_emplace(n->value, e);
    }
    for (Entity c : w.children_of(e)) {
      stack.push_back(c);
    }
  }
}

struct Result {
  int characters = 0;
  double total_ms = 0.0;
  double update_ms = 0.0;
  double prepare_ms = 0.0;
  double allocations = 0.0;
  double median_ms = 0.0; // of the frames' engine CPU: less moved by bursts of other load than the mean
  double best_ms = 0.0;
  double load_ms = 0.0; // spawning the characters, their rigs and worn parts (thread CPU)
  std::size_t entities = 0;
  std::size_t joints = 0;
  std::size_t draws = 0;
  std::size_t joints_computed = 0;
  std::map<std::string, double> systems;
};

Result run_crowd(const Folder& folder, int characters, int frames) {
  App app;
  app.add_plugins(TimePlugin{}, TransformPlugin{}, AssetPlugin{folder.root, 2}, AnimationPlugin{}, GltfPlugin{},
                  RenderPlugin{});
  app.world().resource_mut<TimeUpdateStrategy>().manual_step = std::chrono::microseconds(16667);
  World& w = app.world();
  auto& server = w.resource_mut<AssetServer>();
  const auto body = server.load<Scene>(gltf_scene_path("models/body_warrior.glb", 0));
  std::vector<Handle<Scene>> parts;
  for (const char* part : kParts) {
    parts.push_back(server.load<Scene>(gltf_scene_path(std::string("models/") + part + ".glb", 0)));
  }
  const auto anims = server.load<GltfDocument>("models/anims.glb");
  server.wait_idle(std::chrono::seconds(60));
  app.update();

  Camera cam;
  w.spawn(cam, Transform::from_xyz(0, 30, 60).looking_at({0, 0, 0}));
  DirectionalLight sun;
  sun.shadows = true;
  w.spawn(sun, Transform::from_xyz(0, 10, 0).looking_at({1, -3, 1}));

  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(characters))));
  const double load_start = thread_ms();
  std::vector<Entity> roots;
  for (int i = 0; i < characters; ++i) {
    const float x = static_cast<float>(i % side) * 1.5F - static_cast<float>(side) * 0.75F;
    const int row = i / side;
    const float z = static_cast<float>(row) * 1.5F - static_cast<float>(side) * 0.75F;
    roots.push_back(w.spawn(Transform::from_xyz(x, 0, z), Visibility::Inherited, SceneRoot{body}));
  }
  app.update(); // spawns the rigs

  const GltfDocument* doc = w.resource<Assets<GltfDocument>>().get(anims);
  if (doc == nullptr || doc->animations.empty()) {
    std::fprintf(stderr, "the clips did not load\n");
    std::exit(1);
  }
  auto [graph, nodes] = AnimationGraph::from_clips(doc->animations);
  const auto graph_handle = w.resource_mut<Assets<AnimationGraph>>().add(std::move(graph));
  const auto& scenes = w.resource<Assets<Scene>>();

  std::size_t joint_matrices = 0;
  for (int i = 0; i < characters; ++i) {
    const Entity root = roots[static_cast<std::size_t>(i)];
    std::unordered_map<std::string, Entity> bones;
    collect_named(w, root, bones);
    // Skinned armour: each part's meshes are rebound by joint name to the body's bones, the way worn gear is.
    for (const auto& part : parts) {
      const Entity holder = w.spawn(Transform{}, Visibility::Inherited);
      w.add_child(root, holder);
      const Scene* scene = scenes.get(part);
      const Entity scratch = w.spawn(Transform{}, Visibility::Inherited);
      spawn_scene(w, scratch, *scene);
      std::vector<Entity> meshes;
      std::vector<Entity> stack{scratch};
      while (!stack.empty()) {
        const Entity e = stack.back();
        stack.pop_back();
        if (w.has<SkinnedMesh>(e)) {
          meshes.push_back(e);
        }
        for (Entity c : w.children_of(e)) {
          stack.push_back(c);
        }
      }
      for (Entity m : meshes) {
        auto* skin = w.get_mut<SkinnedMesh>(m);
        for (Entity& j : skin->joints) {
          const Name* n = w.get<Name>(j);
          auto it = n != nullptr ? bones.find(n->value) : bones.end();
          j = it != bones.end() ? it->second : root;
        }
        w.add_child(holder, m);
      }
      w.despawn(scratch);
    }
  }
  // Every rig plays a looping clip from its own offset.
  std::size_t k = 0;
  for (auto [e, player] : w.query<Entity, AnimationPlayer&>()) {
    player.start(nodes[2 + k % 2]).repeat().seek_to(0.013F * static_cast<float>(k));
    w.insert(e, AnimationGraphHandle{graph_handle});
    ++k;
  }
  const double load_ms = thread_ms() - load_start;
  for (auto [e, skin] : w.query<Entity, const SkinnedMesh&>()) {
    (void)e;
    joint_matrices += skin.joints.size();
  }

  auto timer = std::make_shared<SystemTimer>();
  app.add_system_hooks(timer);
  Gpu& gpu = Gpu::get();
  // The renderer times its preparation itself (wall clock; the GL calls come after it).
  auto frame_prepare = [&]() -> double {
    if (!gpu.renderer) {
      return 0.0;
    }
    auto& rf = w.resource_mut<RenderFrame>();
    StoreImages images;
    images.store = &w.resource<Assets<Image>>();
    rf.frame.images = &images;
    gpu.renderer->render(rf.frame);
    rf.frame.images = nullptr;
    return gpu.renderer->stats().prepare_ms;
  };
  for (int i = 0; i < 20; ++i) { // warm-up: buffers grow, GPU copies are made, timer names are known
    app.update();
    frame_prepare();
  }

  Result r;
  r.characters = characters;
  r.joints = joint_matrices;
  r.load_ms = load_ms;
  r.entities = w.entity_count();
  timer->on = true;
  std::vector<double> per_frame;
  per_frame.reserve(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const std::size_t alloc_before = bench::heap_allocations();
    const double t0 = thread_ms();
    app.update();
    const double update = thread_ms() - t0;
    r.allocations += static_cast<double>(bench::heap_allocations() - alloc_before);
    r.update_ms += update;
    // The renderer's own allocations (GL driver included) are not the engine's frame; left out of the count.
    const double prepare = frame_prepare();
    r.prepare_ms += prepare;
    per_frame.push_back(update + prepare);
  }
  std::sort(per_frame.begin(), per_frame.end());
  r.median_ms = per_frame[per_frame.size() / 2];
  r.best_ms = per_frame.front();
  timer->on = false;
  app.remove_system_hooks(timer.get());
  r.draws = w.resource<RenderFrame>().frame.draws.size();
  r.joints_computed = w.resource<RenderFrame>().frame.joint_buffer.size();
  const double n = frames;
  r.update_ms /= n;
  r.prepare_ms /= n;
  r.allocations /= n;
  r.total_ms = r.update_ms + r.prepare_ms;
  for (const auto& [name, ms] : timer->ms) {
    r.systems[name] = ms / n;
  }
  return r;
}

std::string short_name(const std::string& name) {
  const auto paren = name.find('(');
  std::string s = paren == std::string::npos ? name : name.substr(0, paren);
  const auto colon = s.rfind("::");
  return colon == std::string::npos ? s : s.substr(colon + 2);
}

} // namespace
} // namespace engine

int main(int argc, char** argv) {
  int frames = 100;
  std::vector<int> sizes = {500, 1000, 2000};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("--frames=")) {
      frames = std::max(1, std::atoi(a.c_str() + 9));
    } else if (a.starts_with("--characters=")) { // one size only, for profiling
      sizes = {std::max(1, std::atoi(a.c_str() + 13))};
    }
  }
  engine::Folder folder;
  std::vector<engine::Result> results;
  for (int n : sizes) {
    results.push_back(engine::run_crowd(folder, n, frames));
    const engine::Result& r = results.back();
    std::printf("\n%d characters, %zu draw items, %zu skin joints drawn, %zu joint matrices computed: engine CPU "
                "%.3f ms/frame = update %.3f + renderer preparation %.3f; %.1f heap allocations per frame in the "
                "update\n  per frame: median %.3f ms, best %.3f ms\n",
                r.characters, r.draws, r.joints, r.joints_computed, r.total_ms, r.update_ms, r.prepare_ms,
                r.allocations, r.median_ms, r.best_ms);
    std::printf("  world load: %zu entities spawned (thread CPU on the next line)\n  %-32s %8.3f ms\n", r.entities,
                "world_load", r.load_ms);
    std::vector<std::pair<double, std::string>> by_cost;
    for (const auto& [name, ms] : r.systems) {
      by_cost.emplace_back(ms, engine::short_name(name));
    }
    std::sort(by_cost.rbegin(), by_cost.rend());
    for (const auto& [ms, name] : by_cost) {
      if (ms >= 0.005) {
        std::printf("  %-32s %8.3f ms\n", name.c_str(), ms);
      }
    }
  }
  const engine::Result& base = results.front();
  std::printf("\ngrowth against %d characters (linear: the load ratio)\n", base.characters);
  for (const engine::Result& r : results) {
    std::printf("  %5d characters: load x%.1f  engine CPU x%.2f (median frame x%.2f)  %.4f ms per character\n",
                r.characters, static_cast<double>(r.characters) / base.characters, r.total_ms / base.total_ms,
                r.median_ms / base.median_ms, r.total_ms / r.characters);
  }
  return 0;
}
