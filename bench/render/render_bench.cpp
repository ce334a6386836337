// Frame time at 1280x720 for 100, 1,000 and 5,000 meshes: the whole frame (GPU finished), and apart from it
// the engine's own CPU work (resolving, culling, sorting, packing) and the time spent issuing GL calls.
// Run under a display, e.g. xvfb-run -a -s "-screen 0 1920x1080x24" ./render_bench
#include "alloc_count.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/draw_list.hpp"
#include "engine/render/renderer.hpp"
#include "engine/window/window.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <new>

namespace engine {
namespace {

// The frame benchmarks build one Scene, whose Frame points at meshes and materials the Scene owns,
// and draw it repeatedly through the single renderer held by Gpu. run_frames warms the renderer
// up, then times render plus glFinish and gathers the renderer's own statistics after each frame.
// BM_CullSortPack uses neither Gpu nor Scene: it hands made-up resolved draws straight to the list
// builder. NoImages answers each lookup with null, so the scenes are drawn without any image.
struct NoImages final : ImageSource {
  [[nodiscard]] const Image* find(AssetId) const override { return nullptr; }
};

// Builds a cube centred on the origin with half-edge s, so s = 0.3 gives edges of 0.6. Each face
// has its own four vertices because the normals differ at shared corners: 24 vertices and 36
// indices in all.
Mesh box(float s) {
  Mesh m;
  const glm::vec3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const glm::vec3& f : n) {
    // u must not be parallel to the normal, or the cross product below would be zero. The two y
    // faces therefore take the x axis and the other four take y.
    const glm::vec3 u = std::abs(f.y) > 0.5F ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    const glm::vec3 v = glm::cross(f, u);
    // Taken before the face's corners are added, so it is the index of its first corner: 0, 4, 8
    // and so on up to 20.
    const auto b = static_cast<std::uint32_t>(m.positions.size());
    for (const glm::vec2 c : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
      m.positions.push_back((f + u * c.x + v * c.y) * s);
      m.normals.push_back(f);
      m.uvs.push_back(c);
    }
    // Since v is f cross u, u cross v points along f, so both triangles run counter-clockwise seen
    // from outside. Swapping u and v would turn each face inside out.
    for (std::uint32_t i : {0U, 1U, 2U, 0U, 2U, 3U}) {
      m.indices.push_back(b + i);
    }
  }
  return m;
}

// One window and renderer for the whole run.
struct Gpu {
  // Members are destroyed in reverse order, so the renderer goes before the window whose GL
  // context it draws with. Keep this declaration order.
  std::unique_ptr<Window> window;
  std::unique_ptr<Renderer> renderer;
  std::string error;
  static Gpu& get() {
    // Created on the first call and kept until exit. A failure is kept too: renderer stays null,
    // error holds the reason, and later calls do not try again.
    static Gpu gpu = [] {
      Gpu g;
      WindowDesc desc;
      desc.title = "render bench";
      desc.width = 1280;
      desc.height = 720;
      desc.vsync = false;
      desc.resizable = false;
      auto w = Window::create(desc);
      if (!w) {
        g.error = w.error().message;
        return g;
      }
      g.window = std::move(w).value();
      auto r = Renderer::create();
      if (!r) {
        g.error = r.error().message;
        return g;
      }
      g.renderer = std::move(r).value();
      return g;
    }();
    return gpu;
  }
};

// N boxes on a grid in view, drawn with 4 meshes and 8 materials (or one material each), a shadowed sun,
// a fill light, two point lights and ambient light.
struct Scene {
  // The draws hold raw pointers into these two deques, and frame.images points at this object's
  // own member. A Scene must therefore outlive its frames' rendering and must not be copied or
  // moved once built.
  std::deque<Mesh> meshes;
  std::deque<StandardMaterial> materials;
  std::vector<AssetId> mesh_ids;
  std::vector<AssetId> material_ids;
  NoImages images;
  Frame frame;

  Scene(int n, bool distinct_materials) {
    for (int i = 0; i < 4; ++i) {
      meshes.push_back(box(0.3F + 0.1F * static_cast<float>(i)));
      mesh_ids.push_back(AssetId::next());
    }
    const int material_count = distinct_materials ? n : 8;
    for (int i = 0; i < material_count; ++i) {
      StandardMaterial m;
      // Only eight shades exist even when each item has its own material, so the two modes differ
      // in how materials are shared and not in the colours drawn.
      m.base_color = Color::srgb(0.3F + 0.08F * static_cast<float>(i % 8), 0.5F, 0.6F);
      m.perceptual_roughness = 0.8F;
      materials.push_back(m);
      material_ids.push_back(AssetId::next());
    }
    // The smallest square grid that holds n items: 10 a side for 100, 32 for 1000 and 71 for 5000.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
    const float spacing = 1.4F;
    for (int i = 0; i < n; ++i) {
      const float x = (static_cast<float>(i % side) - static_cast<float>(side) * 0.5F) * spacing;
      const int row = i / side;
      const float z = (static_cast<float>(row) - static_cast<float>(side) * 0.5F) * spacing;
      DrawItem d;
      const auto mi = static_cast<std::size_t>(i % 4);
      // With 8 shared materials, 4 divides 8, so a material always meets the same mesh. That
      // leaves 8 mesh and material pairs rather than 32, each used by 125 items when n is 1000.
      const auto ma = static_cast<std::size_t>(i % material_count);
      d.mesh_id = mesh_ids[mi];
      d.mesh = &meshes[mi];
      d.material = {material_ids[ma], &materials[ma], nullptr};
      d.transform = glm::translate(glm::mat4(1.0F), {x, 0.5F, z});
      frame.draws.push_back(d);
    }
    const float extent = static_cast<float>(side) * spacing;
    CameraView cam;
    // The camera backs away as the grid grows, to keep it in view. Height and distance are equal,
    // so it looks down at 45 degrees: both are 16.6 for 100 items and about 93.5 for 5000.
    cam.world_from_view = look_at_transform({0.0F, extent * 0.9F + 4.0F, extent * 0.9F + 4.0F}, {0, 0, 0});
    frame.cameras.push_back(cam);
    frame.directional_lights.push_back({{.color = Color::srgb(1.0F, 0.87F, 0.7F),
                                         .illuminance = 5500.0F,
                                         .shadows = true,
                                         .shadow_max_distance = 90.0F},
                                        glm::normalize(glm::vec3(0.5F, -1.0F, -0.4F))});
    frame.directional_lights.push_back(
        {{.color = Color::srgb(0.55F, 0.63F, 0.8F), .illuminance = 1300.0F}, {-0.6F, -0.5F, 0.6F}});
    const PointLight fire{.intensity = 28000.0F, .range = 14.0F};
    frame.point_lights.push_back({fire, {0, 1.1F, 0}});
    frame.point_lights.push_back({fire, {5, 1.1F, 5}});
    frame.ambient = {Color::srgb(0.3F, 0.36F, 0.48F), 70.0F};
    frame.window_size = {1280, 720};
    frame.images = &images;
  }
};

// Expects the item count as the benchmark's argument. Times, allocations and GPU samples are
// summed over the loop and turned into averages at the end.
void run_frames(benchmark::State& state, bool distinct) {
  Gpu& gpu = Gpu::get();
  if (!gpu.renderer) {
    state.SkipWithError(gpu.error.c_str());
    return;
  }
  Scene scene(static_cast<int>(state.range(0)), distinct);
  // Warm-up: uploads, program compiles.
  for (int i = 0; i < 3; ++i) {
    gpu.renderer->render(scene.frame);
    glFinish();
  }
  double prepare = 0.0;
  double submit = 0.0;
  std::size_t allocations = 0;
  double shadow_gpu = 0.0;
  double opaque_gpu = 0.0;
  int shadow_samples = 0;
  int opaque_samples = 0;
  for (auto _ : state) {
    // The two readings enclose render alone, so allocations made by glFinish or by reading the
    // timings below are not counted.
    const std::size_t before = bench::heap_allocations();
    gpu.renderer->render(scene.frame);
    allocations += bench::heap_allocations() - before;
    // Waits until the GPU is done, so the measured time covers the whole frame and no work spills
    // into the next one.
    glFinish();
    prepare += gpu.renderer->stats().prepare_ms;
    submit += gpu.renderer->stats().submit_ms;
    for (const TimingSample& t : gpu.renderer->timings()) {
      if (t.path == "render/camera0/shadow/elapsed_gpu") {
        shadow_gpu += t.milliseconds;
        ++shadow_samples;
      } else if (t.path == "render/camera0/opaque/elapsed_gpu") {
        opaque_gpu += t.milliseconds;
        ++opaque_samples;
      }
    }
  }
  // Divided by the samples actually seen, not by the iterations, so the average holds even if some
  // frames deliver no sample. With none at all the counter is 0.
  state.counters["shadow_gpu_ms"] = shadow_samples > 0 ? shadow_gpu / shadow_samples : 0.0;
  state.counters["opaque_gpu_ms"] = opaque_samples > 0 ? opaque_gpu / opaque_samples : 0.0;
  const auto n = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / n;
  state.counters["engine_cpu_ms"] = prepare / n;
  state.counters["gl_submit_ms"] = submit / n;
  // Read from the last frame only, which is enough because the scene is the same in each one.
  state.counters["batches"] = gpu.renderer->stats().batches;
  state.counters["visible"] = gpu.renderer->stats().visible;
}

// Whole frames with shared meshes and materials: the common case of props and characters.
void BM_Frame(benchmark::State& state) {
  run_frames(state, false);
}
// Wall time is what counts here, since CPU time can miss the wait for the GPU in glFinish.
BENCHMARK(BM_Frame)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every item with its own material: the worst case for batching.
void BM_FrameDistinctMaterials(benchmark::State& state) {
  run_frames(state, true);
}
BENCHMARK(BM_FrameDistinctMaterials)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine-side sort and pack alone, without any GL.
void BM_CullSortPack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<detail::ResolvedDraw> draws;
  for (int i = 0; i < n; ++i) {
    detail::ResolvedDraw d;
    // The three cycles repeat together every 24 items, giving 24 combinations, and neighbours
    // never share one. The sort has to bring items 0, 24, 48 and so on together.
    d.program = static_cast<std::uint32_t>(i % 3);
    d.material = static_cast<std::uint32_t>(i % 8);
    d.mesh = static_cast<std::uint32_t>(i % 4);
    d.flags = detail::kDrawBounded | detail::kDrawCastShadow | detail::kDrawReceiveShadow;
    // Rows are 71 wide for any n, so 5000 items fill a square of 71 rows while 100 items reach
    // only into the second row.
    const int row = i / 71;
    const glm::vec3 p(static_cast<float>(i % 71), 0.5F, static_cast<float>(row));
    d.model = glm::translate(glm::mat4(1.0F), p);
    d.bounds = {p - 0.5F, p + 0.5F};
    draws.push_back(d);
  }
  const glm::mat4 cam = look_at_transform({35, 60, 120}, {35, 0, 35});
  // cam places the camera in the world. The frustum and the builder need the opposite direction,
  // from world to view, hence the inverse.
  const glm::mat4 view = glm::inverse(cam);
  const Frustum frustum = Frustum::from_matrix(perspective_matrix({}, 16.0F / 9.0F) * view);
  // The builder and its output vectors live outside the loop, so storage they keep from one pass
  // can serve the next, as in a running renderer.
  detail::DrawListBuilder builder;
  std::vector<detail::Instance> instances;
  std::vector<detail::Batch> opaque;
  std::vector<detail::Batch> blended;
  for (auto _ : state) {
    // clear keeps the capacity, so after the first pass the vector does not have to grow again for
    // the same draws.
    instances.clear();
    builder.build_main(draws, frustum, view, instances, opaque, blended);
    benchmark::DoNotOptimize(instances.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CullSortPack)->Arg(100)->Arg(1000)->Arg(5000);

} // namespace
} // namespace engine
