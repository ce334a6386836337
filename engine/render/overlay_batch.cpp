// Overlay run building.
#include "engine/render/overlay_batch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace engine::detail {

namespace {

// A batch vertex starts with the list vertex it was made from, so the two compare bit for bit as they are.
static_assert(sizeof(OverlayVertex) == 8 * sizeof(float));
static_assert(offsetof(OverlayBatchVertex, position) == offsetof(OverlayVertex, position) &&
              offsetof(OverlayBatchVertex, uv) == offsetof(OverlayVertex, uv) &&
              offsetof(OverlayBatchVertex, color) == offsetof(OverlayVertex, color));

bool same_command(const OverlayCommand& a, const OverlayCommand& b) {
  return a.texture == b.texture && a.first_index == b.first_index && a.index_count == b.index_count &&
         a.scissor == b.scissor;
}

// Whether `out` was made from this list and start, with every texture looking as it did.
bool same_source(const OverlayList& list, std::size_t first_command, std::uint32_t first_index,
                 const std::function<OverlayLook(AssetId)>& look, const OverlayBatch& out) {
  const OverlayBatch::Source& s = out.source;
  // These size checks come first because the loops and memcmp below read both sides up to the
  // list's sizes. The batch may hold more vertices than the list, since copies are appended after
  // the first ones.
  if (!s.valid || s.first_command != first_command || s.first_index != first_index ||
      s.vertex_count != list.vertices.size() || out.vertices.size() < list.vertices.size() ||
      s.indices.size() != list.indices.size() || s.commands.size() != list.commands.size()) {
    return false;
  }
  for (std::size_t i = 0; i < list.commands.size(); ++i) {
    if (!same_command(s.commands[i], list.commands[i])) {
      return false;
    }
  }
  // An empty vector's data may be null, which memcmp must not be given even for zero bytes.
  if (!list.indices.empty() &&
      std::memcmp(s.indices.data(), list.indices.data(), list.indices.size() * sizeof(std::uint32_t)) != 0) {
    return false;
  }
  const OverlayVertex* from = list.vertices.data();
  const OverlayBatchVertex* made = out.vertices.data();
  // The plain flag is not compared: it follows from the indices, commands and looks, which are.
  for (std::size_t i = 0; i < list.vertices.size(); ++i) {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the batch vertex begins with the list's bits
    if (std::memcmp(&made[i], &from[i], sizeof(OverlayVertex)) != 0) {
      return false;
    }
  }
  return std::all_of(s.looks.begin(), s.looks.end(), [&](const auto& l) { return look(l.first) == l.second; });
}

} // namespace

bool batch_overlay(const OverlayList& list, std::size_t first_command, std::uint32_t first_index,
                   const std::function<OverlayLook(AssetId)>& look, OverlayBatch& out) {
  if (same_source(list, first_command, first_index, look, out)) {
    return false;
  }
  OverlayBatch::Source& source = out.source;
  // Cleared before anything changes and set again only at the end, so a build cut short by an
  // exception from the callback is never taken for a match.
  source.valid = false;
  source.looks.clear();
  out.uploaded = false;
  out.indices.clear();
  out.runs.clear();
  const std::size_t n = list.vertices.size();
  const auto vertex_count = static_cast<std::uint32_t>(n);
  // This also drops the copies that an earlier build appended.
  out.vertices.resize(n);
  {
    const OverlayVertex* from = list.vertices.data();
    OverlayBatchVertex* to = out.vertices.data();
    for (std::size_t i = 0; i < n; ++i) {
      to[i] = {from[i].position, from[i].uv, from[i].color, 0.0F};
    }
  }
  out.indices.reserve(list.indices.size());
  // A vertex keeps one kind; one shared by a plain and a textured command is copied for the second kind.
  enum : std::uint8_t { kUnseen, kPlain, kTextured };
  std::vector<std::uint8_t>& kind = out.kinds;
  std::vector<std::uint32_t>& copy_of = out.copies;
  kind.assign(n, kUnseen);
  bool copies_ready = false;
  // Returns the index to draw with. If vertex 0 of 8 is first used plain, it stays 0; a later
  // textured use appends a copy at 8, and further textured uses return 8 again. With two kinds,
  // one copy per vertex is enough.
  auto index_for = [&](std::uint32_t i, bool plain) {
    const std::uint8_t want = plain ? kPlain : kTextured;
    if (kind[i] == want) {
      return i;
    }
    if (kind[i] == kUnseen) {
      kind[i] = want;
      out.vertices[i].plain = plain ? 1.0F : 0.0F;
      return i;
    }
    if (!copies_ready) {
      copy_of.assign(n, UINT32_MAX);
      copies_ready = true;
    }
    if (copy_of[i] == UINT32_MAX) {
      copy_of[i] = static_cast<std::uint32_t>(out.vertices.size());
      OverlayBatchVertex v = out.vertices[i];
      v.plain = plain ? 1.0F : 0.0F;
      out.vertices.push_back(v);
    }
    return copy_of[i];
  };
  // Each texture's look is asked once; commands of one texture mostly follow each other.
  auto look_of = [&](AssetId id) -> OverlayLook {
    if (!source.looks.empty() && source.looks.back().first == id) {
      return source.looks.back().second;
    }
    for (const auto& [known, l] : source.looks) {
      if (known == id) {
        return l;
      }
    }
    source.looks.emplace_back(id, look(id));
    return source.looks.back().second;
  };

  for (std::size_t ci = first_command; ci < list.commands.size(); ++ci) {
    OverlayCommand c = list.commands[ci];
    // With first_index 10 and a command at 6 holding 12 indices, 4 are skipped, leaving 8 from
    // index 10. A start past the command's end is clamped, so the count reaches 0 and the command
    // is dropped.
    if (ci == first_command && first_index > c.first_index) {
      const std::uint32_t skip = std::min(first_index - c.first_index, c.index_count);
      c.first_index += skip;
      c.index_count -= skip;
    }
    // Summed as size_t so that, where it is 64 bits wide, a large start and count cannot wrap
    // round and pass the range check.
    const std::size_t end = static_cast<std::size_t>(c.first_index) + c.index_count;
    if (c.index_count == 0 || end > list.indices.size()) {
      continue;
    }
    const std::uint32_t* begin_it = list.indices.data() + c.first_index;
    const std::uint32_t* end_it = list.indices.data() + end;
    // Indices come from another module; one beyond the vertices would read foreign memory on some drivers.
    std::uint32_t highest = 0;
    for (const std::uint32_t* it = begin_it; it != end_it; ++it) {
      highest = std::max(highest, *it);
    }
    // One bad index drops the whole command, before its texture's look is asked. The limit is the
    // list's own vertex count, not counting copies.
    if (highest >= vertex_count) {
      continue;
    }
    const OverlayLook l = c.texture.valid() ? look_of(c.texture) : OverlayLook{};
    // A skipped command leaves the runs untouched, so the commands on either side of it can still
    // join.
    if (l.kind == OverlayLook::Kind::Skip) {
      continue;
    }
    const bool plain = l.kind == OverlayLook::Kind::Plain;
    bool joins = false;
    if (!out.runs.empty()) {
      const OverlayRun& last = out.runs.back();
      // With one scissor, the order plain, texture A, plain, texture B gives two runs: the first
      // three commands share one and B opens another. Comparing with the last run only keeps the
      // draw order.
      joins = last.scissor == c.scissor && (plain || last.look.kind == OverlayLook::Kind::Plain || last.look == l);
    }
    if (!joins) {
      out.runs.push_back({OverlayLook{}, c.scissor, static_cast<std::uint32_t>(out.indices.size()), 0});
    }
    OverlayRun& run = out.runs.back();
    // A run opened by plain commands takes its look from the first textured one to join; after
    // that, joining requires an equal look.
    if (!plain) {
      run.look = l;
    }
    for (const std::uint32_t* it = begin_it; it != end_it; ++it) {
      out.indices.push_back(index_for(*it, plain));
    }
    run.index_count += c.index_count;
  }

  // The list's own indices are stored, as the batch's may point at copies or lack dropped
  // commands.
  source.indices.assign(list.indices.begin(), list.indices.end());
  source.commands.assign(list.commands.begin(), list.commands.end());
  source.vertex_count = n;
  source.first_command = first_command;
  source.first_index = first_index;
  source.valid = true;
  return true;
}

} // namespace engine::detail
