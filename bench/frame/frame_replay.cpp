// Draws a frame written by `frame_bench --dump` with this build's renderer and saves the window's picture, or
// compares two such pictures pixel by pixel. Built in two trees, it shows what a change to the renderer does to
// the same frame.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" ./frame_replay FRAME_FILE OUT.png [--frames N]
//   ./frame_replay --diff A.png B.png [MARKED.png]
//
// The frame is drawn N times (5 by default) before the picture is taken, so that what a renderer keeps from one
// frame to the next is used as in a running game. With N above 5 the frames after the fifth are timed: the median
// frame and the CPU per frame of the issuing thread and of the driver's rasterizer threads are printed. Without
// the app around it, that is the renderer's and the driver's own cost of the frame.
//
// Under callgrind the timed frames alone are instrumented, so the instructions of one frame per thread (the issuing
// thread and each rasterizer thread) are counted without wall-clock noise:
//   valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes ./frame_replay FRAME OUT.png --frames 6
#include "engine/asset/image_loader.hpp"
#include "engine/render/renderer.hpp"
#include "engine/window/window.hpp"
#include "frame_file.hpp"
#include "thread_times.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <epoxy/gl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

bool load_png(const std::string& path, engine::Image& out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  base::Result<engine::Image> r = engine::decode_image(bytes);
  if (!r) {
    std::fprintf(stderr, "%s: not a readable image\n", path.c_str());
    return false;
  }
  out = std::move(r).value();
  return true;
}

// Counts the pixels that differ; MARKED (when given) is A with every pixel that differs by more than one step in red.
int diff(const std::string& a_path, const std::string& b_path, const std::string& marked_path) {
  engine::Image a;
  engine::Image b;
  if (!load_png(a_path, a) || !load_png(b_path, b)) {
    return 1;
  }
  if (a.width != b.width || a.height != b.height) {
    std::fprintf(stderr, "sizes differ: %ux%u against %ux%u\n", a.width, a.height, b.width, b.height);
    return 1;
  }
  // Per pixel the largest difference of its colour channels, counted by size.
  std::size_t by_step[256] = {};
  engine::Image marked = a;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> where;
  for (std::size_t p = 0; p + 3 < a.pixels.size(); p += 4) {
    int largest = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      largest = std::max(largest, std::abs(int{a.pixels[p + c]} - int{b.pixels[p + c]}));
    }
    ++by_step[largest];
    if (largest > 1) {
      const std::size_t i = p / 4;
      if (where.size() < 8) {
        where.emplace_back(static_cast<std::uint32_t>(i % a.width), static_cast<std::uint32_t>(i / a.width));
      }
      marked.pixels[p] = 255;
      marked.pixels[p + 1] = 0;
      marked.pixels[p + 2] = 0;
    }
  }
  const std::size_t total = static_cast<std::size_t>(a.width) * a.height;
  const std::size_t differ = total - by_step[0];
  int largest = 0;
  std::size_t beyond_one = 0;
  for (int s = 1; s < 256; ++s) {
    if (by_step[s] > 0) {
      largest = s;
    }
    if (s > 1) {
      beyond_one += by_step[s];
    }
  }
  std::printf("pixels that differ: %zu of %zu (%.4f%%); by more than one step of 255: %zu; largest difference %d\n",
              differ, total, 100.0 * static_cast<double>(differ) / static_cast<double>(total), beyond_one, largest);
  if (!where.empty()) {
    std::printf("first pixels (x, y from the top left) that differ by more than one step:");
    for (const auto& [x, y] : where) {
      std::printf(" (%u, %u)", x, y);
    }
    std::printf("\n");
  }
  std::string error;
  if (!marked_path.empty() && !engine::write_png(marked, marked_path, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "--diff") {
    return diff(args[1], args[2], args.size() == 4 ? args[3] : std::string());
  }
  int frames = 5;
  if (args.size() == 4 && args[2] == "--frames") {
    frames = std::max(1, std::atoi(args[3].c_str()));
  } else if (args.size() != 2) {
    std::fprintf(stderr, "usage: frame_replay FRAME_FILE OUT.png [--frames N] | --diff A.png B.png [MARKED.png]\n");
    return 2;
  }
  velkrin::bench::LoadedFrame loaded;
  std::string error;
  if (!velkrin::bench::read_frame_file(args[0], loaded, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const glm::uvec2 size = loaded.frame.window_size;
  engine::WindowDesc desc;
  desc.title = "frame replay";
  desc.width = size.x;
  desc.height = size.y;
  desc.vsync = false;
  desc.resizable = false;
  auto window = engine::Window::create(desc);
  if (!window) {
    std::fprintf(stderr, "no window: %s\n", window.error().message.c_str());
    return 1;
  }
  (*window)->make_current();
  auto renderer = engine::Renderer::create();
  if (!renderer) {
    std::fprintf(stderr, "no renderer: %s\n", renderer.error().message.c_str());
    return 1;
  }
  engine::Image shot;
  constexpr int kWarm = 5;
  std::vector<double> times;
  velkrin::bench::ThreadTimes before;
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    if (i == kWarm) {
      before = velkrin::bench::thread_times();
      CALLGRIND_START_INSTRUMENTATION;
    }
    (*renderer)->render(loaded.frame);
    if (i + 1 == std::min(frames, kWarm)) {
      shot = (*renderer)->capture_window(size);
    }
    (*window)->swap_buffers();
    const auto now = std::chrono::steady_clock::now();
    if (i >= kWarm) {
      times.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    }
    last = now;
  }
  if (!times.empty()) {
    // The last frame's work is done before the instruments stop.
    glFinish();
    CALLGRIND_STOP_INSTRUMENTATION;
    const velkrin::bench::ThreadTimes after = velkrin::bench::thread_times();
    const auto n = static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    std::printf("timed %zu frames: median %.2f ms; per frame issuing thread %.2f ms (waited %.2f ms), rasterizers "
                "%.2f ms\n",
                times.size(), times[times.size() / 2], (after.issuing - before.issuing) / n,
                (after.issuing_wait - before.issuing_wait) / n, (after.raster - before.raster) / n);
  }
  if (!engine::write_png(shot, args[1], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const engine::RenderStats& s = (*renderer)->stats();
  std::printf("drew %zu items (%u visible, %u shadow casters, %u batches) into %s\n", loaded.frame.draws.size(),
              s.visible, s.shadow_casters, s.batches, args[1].c_str());
  return 0;
}
