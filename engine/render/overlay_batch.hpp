// Joining an overlay list's commands into as few draws as the picture allows. Plain-colour quads sample nothing,
// so they join the run of any texture; a run ends where the texture or the clip rectangle changes. Pure CPU, so
// it is tested without a GPU.
#pragma once

#include "engine/render/overlay.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace engine::detail {

// What a command's texture draws as this frame.
struct OverlayLook {
  enum class Kind : std::uint8_t { Skip, Plain, Textured };
  Kind kind = Kind::Plain;
  std::uint32_t texture = 0; // GL names, compared only
  std::uint32_t sampler = 0;
  int decodes = 0;

  bool operator==(const OverlayLook&) const = default;
};

struct OverlayBatchVertex {
  glm::vec2 position{0.0F};
  glm::vec2 uv{0.0F};
  glm::vec4 color{1.0F};
  float plain = 0.0F; // 1: the texture's sample is replaced by white
};

struct OverlayRun {
  OverlayLook look; // Plain when no command of the run has a texture
  std::optional<OverlayRect> scissor;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
};

struct OverlayBatch {
  std::vector<OverlayBatchVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<OverlayRun> runs;
  // Set by the drawer once its GPU buffers hold this batch; cleared whenever the batch is made again.
  bool uploaded = false;

  // What the batch was made from, so a list batched again unchanged keeps it: the list's indices and commands
  // (its vertices are the batch's first ones), where it started and the look of each texture it asked for.
  struct Source {
    std::vector<std::uint32_t> indices;
    std::vector<OverlayCommand> commands;
    std::vector<std::pair<AssetId, OverlayLook>> looks;
    std::size_t vertex_count = 0;
    std::size_t first_command = 0;
    std::uint32_t first_index = 0;
    bool valid = false;
  } source;
  // Scratch kept for its buffers: each vertex's kind and, where needed, its copy of the other kind.
  std::vector<std::uint8_t> kinds;
  std::vector<std::uint32_t> copies;
};

// Batches the commands from `first_command` on, skipping indices before `first_index` in that command. Commands
// whose look is Skip, that are empty or that index beyond the vertices are left out. `look` is asked once per
// texture. When the list, the start and every texture's look are those `out` was made from, `out` is kept as it is
// and false is returned; true when it was made again.
bool batch_overlay(const OverlayList& list, std::size_t first_command, std::uint32_t first_index,
                   const std::function<OverlayLook(AssetId)>& look, OverlayBatch& out);

} // namespace engine::detail
