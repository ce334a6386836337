// Overlay run building.
#include "engine/render/overlay_batch.hpp"

#include <algorithm>

namespace engine::detail {

void batch_overlay(const OverlayList& list, std::size_t first_command, std::uint32_t first_index,
                   const std::function<OverlayLook(AssetId)>& look, OverlayBatch& out) {
  out.vertices.clear();
  out.indices.clear();
  out.runs.clear();
  const auto vertex_count = static_cast<std::uint32_t>(list.vertices.size());
  out.vertices.reserve(list.vertices.size());
  for (const OverlayVertex& v : list.vertices) {
    out.vertices.push_back({v.position, v.uv, v.color, 0.0F});
  }
  // A vertex keeps one kind; one shared by a plain and a textured command is copied for the second kind.
  enum : std::uint8_t { kUnseen, kPlain, kTextured };
  std::vector<std::uint8_t> kind(list.vertices.size(), kUnseen);
  std::vector<std::uint32_t> copy_of;
  auto index_for = [&](std::uint32_t i, bool plain) {
    const std::uint8_t want = plain ? kPlain : kTextured;
    if (kind[i] == kUnseen) {
      kind[i] = want;
      out.vertices[i].plain = plain ? 1.0F : 0.0F;
    }
    if (kind[i] == want) {
      return i;
    }
    if (copy_of.empty()) {
      copy_of.assign(list.vertices.size(), UINT32_MAX);
    }
    if (copy_of[i] == UINT32_MAX) {
      copy_of[i] = static_cast<std::uint32_t>(out.vertices.size());
      OverlayBatchVertex v = out.vertices[i];
      v.plain = plain ? 1.0F : 0.0F;
      out.vertices.push_back(v);
    }
    return copy_of[i];
  };

  for (std::size_t ci = first_command; ci < list.commands.size(); ++ci) {
    OverlayCommand c = list.commands[ci];
    if (ci == first_command && first_index > c.first_index) {
      const std::uint32_t skip = std::min(first_index - c.first_index, c.index_count);
      c.first_index += skip;
      c.index_count -= skip;
    }
    const std::size_t end = static_cast<std::size_t>(c.first_index) + c.index_count;
    if (c.index_count == 0 || end > list.indices.size()) {
      continue;
    }
    const auto begin_it = list.indices.begin() + c.first_index;
    const auto end_it = list.indices.begin() + static_cast<std::ptrdiff_t>(end);
    // Indices come from another module; one beyond the vertices would read foreign memory on some drivers.
    if (std::any_of(begin_it, end_it, [vertex_count](std::uint32_t i) { return i >= vertex_count; })) {
      continue;
    }
    const OverlayLook l = c.texture.valid() ? look(c.texture) : OverlayLook{};
    if (l.kind == OverlayLook::Kind::Skip) {
      continue;
    }
    const bool plain = l.kind == OverlayLook::Kind::Plain;
    bool joins = false;
    if (!out.runs.empty()) {
      const OverlayRun& last = out.runs.back();
      joins = last.scissor == c.scissor && (plain || last.look.kind == OverlayLook::Kind::Plain || last.look == l);
    }
    if (!joins) {
      out.runs.push_back({OverlayLook{}, c.scissor, static_cast<std::uint32_t>(out.indices.size()), 0});
    }
    OverlayRun& run = out.runs.back();
    if (!plain) {
      run.look = l;
    }
    for (auto it = begin_it; it != end_it; ++it) {
      out.indices.push_back(index_for(*it, plain));
    }
    run.index_count += c.index_count;
  }
}

} // namespace engine::detail
