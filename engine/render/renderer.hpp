// The OpenGL 3.3 core renderer. The app creates it once the window's context is current and calls `render`
// once per frame with the extracted `Frame`, then presents. GPU copies of meshes, materials and images are cached
// by AssetId and uploaded again when their CPU version changes.
#pragma once

#include "base/result.hpp"
#include "engine/gfx/image.hpp"
#include "engine/render/frame.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct RendererSettings {
  std::uint32_t shadow_map_size = 2048;
};

class Renderer;

// One timing sample of a render pass, in milliseconds. Paths end in "elapsed_cpu" (time spent issuing the pass)
// or "elapsed_gpu" (GPU time of one frame in eight, a few frames late), for instance
// "render/camera0/opaque/elapsed_gpu".
struct TimingSample {
  std::string_view path;
  double milliseconds = 0.0;
};

struct RenderStats {
  std::uint32_t cameras = 0;
  std::uint32_t draw_items = 0; // items handed in
  std::uint32_t resolved = 0;   // items with every resource ready
  std::uint32_t visible = 0;    // instances drawn in main passes, summed over cameras
  std::uint32_t culled = 0;
  std::uint32_t batches = 0;          // instanced draw calls in main and shadow passes
  std::uint32_t shadow_batches = 0;   // of those, in shadow passes
  std::uint32_t shadow_casters = 0;   // casters drawn into shadow maps
  std::uint32_t shadow_kept = 0;      // casters whose shadow was kept from an earlier frame instead
  std::uint32_t kept_map_batches = 0; // main-pass batches no moving caster's shadow reaches, drawn with the kept map
  double prepare_ms = 0.0;            // engine-side CPU: resolving, culling, sorting, packing
  double submit_ms = 0.0;             // CPU time issuing GL commands (driver time included)
};

struct ScreenshotResult {
  std::string path;
  bool ok = false;
  std::string error;
};

class Renderer {
public:
  // Needs a current OpenGL 3.3 core context; fails (as a value) when the context is older.
  static base::Result<std::unique_ptr<Renderer>> create(const RendererSettings& settings = {});
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Draws every active camera (image targets first, then the window, each by order), the overlays over their
  // targets, and takes the requested screenshots. Items whose resources are not ready (an image not loaded yet,
  // a shader that failed to compile) are skipped; nothing in `frame` can make this fail.
  void render(const Frame& frame);

  // Drops the GPU copy of an asset the store has freed (mesh, material, image or render target).
  void release(AssetId id);

  // The window's current pixels (RGBA8, top row first), read back from the last rendered frame.
  [[nodiscard]] Image capture_window(glm::uvec2 size);
  // The pixels a camera drew into a render-target image (RGBA8, top row first); empty when there is none.
  [[nodiscard]] Image capture_image(AssetId image);

  // Samples gathered by the last `render`: CPU times of that frame, GPU times of an earlier one.
  [[nodiscard]] std::span<const TimingSample> timings() const;
  [[nodiscard]] const RenderStats& stats() const;
  // Screenshots written since the last call (PNG files are written on a worker thread).
  std::vector<ScreenshotResult> take_screenshot_results();
  // Screenshots captured whose files are still being written.
  [[nodiscard]] std::size_t screenshots_in_flight() const;

  struct Impl;

private:
  Renderer();
  std::unique_ptr<Impl> impl_;
};

// Writes RGBA8 or RGB pixels (top row first) to a PNG file; the error text says why it failed.
bool write_png(const Image& image, const std::string& path, std::string* error);

} // namespace engine
