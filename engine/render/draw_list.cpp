// Culling, sort keys and instance batching.
#include "engine/render/draw_list.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <xmmintrin.h>

namespace engine::detail {
namespace {

// Packs program, material and mesh from high bits to low, so a plain sort by key groups draws by
// program first, then material, then mesh. emit_pass unpacks the same layout, so the two must
// change together. The assert is absent in NDEBUG builds; a slot number that is too large would
// then spill into the field above it.
std::uint64_t state_key(std::uint32_t program, std::uint32_t material, std::uint32_t mesh) {
  assert(program < (1U << kProgramBits) && material < (1U << kSlotBits) && mesh < (1U << kSlotBits) &&
         "slot numbers must fit the sort key; the caches hand out dense slots");
  return (static_cast<std::uint64_t>(program) << (2 * kSlotBits)) |
         (static_cast<std::uint64_t>(material) << kSlotBits) | mesh;
}

} // namespace

// Rehashes into a table twice as large, starting at 64 entries. Doubling from 64 keeps the size a
// power of two, which the size - 1 mask depends on.
void FrameSlotMemo::grow() {
  std::vector<Entry> bigger(std::max<std::size_t>(64, table_.size() * 2));
  const std::size_t mask = bigger.size() - 1;
  for (const Entry& e : table_) {
    // Entries with an older stamp are stale and dropped here, so growing also cleans the table.
    if (e.stamp == stamp_) {
      std::size_t i = home(e.id, mask);
      // Linear probing: a slot counts as taken when it carries the current stamp. This needs
      // stamp_ to differ from the stamp of a default Entry, or the fresh table would look full and
      // the loop would not end.
      while (bigger[i].stamp == stamp_) {
        i = (i + 1) & mask;
      }
      bigger[i] = e;
    }
  }
  table_.swap(bigger);
}

namespace {

// T: ResolvedDraw or CullItem, both with `bounds` and `flags`.
template <class T>
void mark_items(std::span<const T> draws, const Frustum& frustum, std::vector<std::uint8_t>& out,
                ReceiverHeights* receivers) {
  out.resize(draws.size());
  // A copy the marks' byte stores cannot alias, so the planes stay in registers across the loop.
  const Frustum f = frustum;
  std::uint8_t* const marks = out.data();
  ReceiverHeights h;
  // Starts empty, and each box comes second to min and max: a height that is no number (an object sent to NaN)
  // then never takes the place of one that is, and bounds nothing.
  glm::vec2 range(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const T& d = draws[i];
    const bool bounded = (d.flags & kDrawBounded) != 0;
    // A draw without bounds cannot be tested, so it counts as seen.
    const bool seen = !bounded || f.intersects(d.bounds);
    marks[i] = seen ? 1 : 0;
    // One unbounded receiver makes the height range meaningless, so gathering stops once it is
    // found. A range collected before that may still be stored, so readers have to check unbounded
    // first.
    if (receivers != nullptr && seen && (d.flags & kDrawReceiveShadow) != 0 && !h.unbounded) {
      if (!bounded) {
        h.unbounded = true;
      } else {
        // Boxes spanning y 0..2 and -1..1 give the range -1..2.
        range = glm::vec2(std::min(range.x, d.bounds.min.y), std::max(range.y, d.bounds.max.y));
      }
    }
  }
  // With no usable receiver the range is still +inf..-inf, the test fails and h keeps its
  // defaults.
  if (range.x <= range.y) {
    h.range = range;
    h.any = true;
  }
  if (receivers != nullptr) {
    *receivers = h;
  }
}

// Marks the casters kept: opaque or masked casters inside the light's box whose shadow may fall into the view of
// `receivers` (when given); returns how many casters were left out.
template <class T>
std::uint32_t mark_casters(std::span<const T> draws, const Frustum& light_frustum, const Frustum* receivers,
                           glm::vec3 light_travel, const std::uint8_t* seen, std::uint8_t* kept_marks,
                           std::optional<float> floor) {
  // Copies the caster marks' byte stores cannot alias, and the receivers' planes the light's sweep moves away
  // from, worked out once for every caster.
  const Frustum light = light_frustum;
  const bool swept = receivers != nullptr;
  // Without receivers this is a frustum of zero planes; its sweep is computed below but not
  // consulted, because swept is false.
  const Frustum view = swept ? *receivers : Frustum{};
  const Frustum::Sweep sweep = view.sweep(light_travel);
  // Below the lowest receiver a shadow lands on nothing: the sweep ends where the box's top reaches it.
  const bool bounded_sweep = swept && floor && light_travel.y < 0.0F && std::isfinite(*floor);
  // Turns a drop in height into a distance along the light. With light_travel.y = -0.5 this is 2,
  // so a box whose top is 4 above the floor travels 8 units to bring that top down to it.
  const float down = bounded_sweep ? 1.0F / -light_travel.y : 0.0F;
  std::uint32_t culled = 0;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const T& d = draws[i];
    // Both flags are tested at once: the caster bit must be set and the blend bit clear.
    const bool caster = (d.flags & (kDrawCastShadow | kDrawBlend)) == kDrawCastShadow;
    bool kept = caster;
    // Casters without bounds skip every test and stay kept.
    if (caster && (d.flags & kDrawBounded) != 0) {
      // A box inside the receivers' frustum is inside it swept too.
      const bool in_view = seen != nullptr && seen[i] != 0;
      // Cheapest answers first: the light's box, then the mark already made for the view, and the
      // sweep test last.
      kept = light.intersects(d.bounds) && (!swept || in_view || view.intersects_swept(d.bounds, sweep));
      // The sweep just tested has no end. This second test cuts it off at the floor, which drops
      // casters whose shadow would enter the view below the lowest receiver.
      if (kept && bounded_sweep && !in_view) {
        // Clamped at zero so that a box already below the floor is tested where it stands and is
        // not moved back up the light.
        const float t = std::max(d.bounds.max.y - *floor, 0.0F) * down;
        const glm::vec3 shift = light_travel * t;
        // The box around the start and end positions. It is larger than the swept volume itself,
        // so it may keep a caster needlessly but does not cut any of the path off.
        const Aabb reach{glm::min(d.bounds.min, d.bounds.min + shift), glm::max(d.bounds.max, d.bounds.max + shift)};
        kept = view.intersects(reach);
      }
    }
    kept_marks[i] = kept ? 1 : 0;
    // Draws that cast no shadow are not counted as culled.
    culled += caster && !kept ? 1U : 0U;
  }
  return culled;
}

} // namespace

void DrawListBuilder::mark_in_view(std::span<const ResolvedDraw> draws, const Frustum& frustum,
                                   std::vector<std::uint8_t>& out, ReceiverHeights* receivers) {
  mark_items(draws, frustum, out, receivers);
}

void DrawListBuilder::mark_in_view(std::span<const CullItem> items, const Frustum& frustum,
                                   std::vector<std::uint8_t>& out, ReceiverHeights* receivers) {
  mark_items(items, frustum, out, receivers);
}

// Copies what culling and instancing read into two compact arrays, index for index with draws. The
// build methods compare just the sizes before using them, so the streams have to be refilled
// whenever the draws change.
void DrawListBuilder::stream_draws(std::span<const ResolvedDraw> draws, std::vector<CullItem>& cull,
                                   std::vector<glm::vec4>& extras) {
  cull.resize(draws.size());
  extras.resize(draws.size());
  for (std::size_t i = 0; i < draws.size(); ++i) {
    cull[i] = {draws[i].bounds, draws[i].flags, 0};
    extras[i] = instance_extra(draws[i]);
  }
}

// Sorts again only if the freshly gathered keys differ from the last ones. keys stays in gathering
// order for that comparison while sorted holds the result; the swap leaves the old storage in next
// for reuse.
void DrawListBuilder::refresh(StateOrder& order) {
  if (order.next == order.keys) {
    return;
  }
  order.keys.swap(order.next);
  order.sorted.assign(order.keys.begin(), order.keys.end());
  std::sort(order.sorted.begin(), order.sorted.end(), [](const SortEntry& a, const SortEntry& b) {
    // The draw index breaks ties, since std::sort is not stable. Equal states thus keep their draw
    // order and the result is the same on each run.
    return a.key < b.key || (a.key == b.key && a.draw < b.draw);
  });
}

// Appends the visible draws to instances, which is not cleared here, in two passes: opaque and
// masked draws in state order for large batches, then blended ones from back to front. Optional
// spans whose length differs from draws are ignored.
BuildStats DrawListBuilder::build_main(std::span<const ResolvedDraw> draws, const Frustum& frustum,
                                       const glm::mat4& view, std::vector<Instance>& instances,
                                       std::vector<Batch>& opaque, std::vector<Batch>& blended,
                                       std::span<const std::uint8_t> in_view, std::uint64_t states,
                                       const DrawStreams& streams, std::span<const std::uint8_t> point_lit) {
  BuildStats stats;
  opaque.clear();
  blended.clear();
  const std::uint8_t* const lit = point_lit.size() == draws.size() ? point_lit.data() : nullptr;
  const std::span<const CullItem> cull = streams.cull;
  const glm::vec4* const extras = streams.extras.size() == draws.size() ? streams.extras.data() : nullptr;
  const bool culled_apart = cull.size() == draws.size();
  if (in_view.size() != draws.size()) {
    if (culled_apart) {
      mark_in_view(cull, frustum, in_view_);
    } else {
      mark_in_view(draws, frustum, in_view_);
    }
    in_view = in_view_;
  }

  StateOrder& order = main_order_;
  // A non-zero states equal to the last one is the caller's promise that slots, blend flags and
  // identity flags are unchanged, so the sorted order is reused. Zero forces the keys to be
  // gathered again.
  if (states == 0 || states != order.states) {
    order.next.clear();
    for (std::uint32_t i = 0; i < draws.size(); ++i) {
      const ResolvedDraw& d = draws[i];
      if ((d.flags & kDrawBlend) == 0) {
        // Draws out of view are included too; emit filters them by in_view. The order therefore
        // survives camera movement without another sort.
        order.next.push_back(
            {state_key(d.program, d.material, d.mesh), i, static_cast<std::uint32_t>(d.flags & kDrawIdentityModel)});
      }
    }
    refresh(order);
    order.states = states;
  }
  stats.visible += emit(draws, order.sorted, in_view, true, extras, instances, opaque, lit);

  sort_.clear();
  for (std::uint32_t i = 0; i < draws.size(); ++i) {
    if (((culled_apart ? cull[i].flags : draws[i].flags) & kDrawBlend) == 0 || in_view[i] == 0) {
      continue;
    }
    const ResolvedDraw& d = draws[i];
    // Without bounds, the model's translation stands in for the centre.
    const glm::vec3 c = (d.flags & kDrawBounded) != 0 ? d.bounds.center() : glm::vec3(d.model[3]);
    // View space looks along -Z, so the negated z is positive in front of the camera.
    float distance = -(view * glm::vec4(c, 1.0F)).z;
    // A NaN or infinite distance would give a meaningless key, so it sorts as if at the camera.
    if (!std::isfinite(distance)) {
      distance = 0.0F;
    }
    // Non-negative floats order like their bit patterns; shift so that anything in front stays positive,
    // then invert for back-to-front.
    const float shifted = std::max(distance + 1.0e6F, 0.0F);
    // Distances 10 and 2 become 1000010 and 1000002; the larger has the larger bits, hence the
    // smaller inverted key, and draws first. Floats near 1.0e6 are 0.0625 apart, so closer
    // distances can tie.
    const auto bits = std::bit_cast<std::uint32_t>(shifted);
    // The draw index in the low half settles ties and makes every key unique, so comparing keys
    // alone is enough below.
    sort_.push_back(
        {static_cast<std::uint64_t>(~bits) << 32U | i, i, static_cast<std::uint32_t>(d.flags & kDrawIdentityModel)});
  }
  std::sort(sort_.begin(), sort_.end(), [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
  // These keys hold depth instead of state, so the pass is not keyed. No take marks are needed
  // because hidden draws were skipped above.
  stats.visible += emit(draws, sort_, {}, false, extras, instances, blended, lit);

  stats.culled = static_cast<std::uint32_t>(draws.size()) - stats.visible;
  return stats;
}

// Builds the depth pass of one light: casters are gathered in state order, culled by mark_casters,
// and split into settled and remaining ones before being emitted. As in build_main, instances is
// appended to and a matching non-zero states reuses the order.
BuildStats DrawListBuilder::build_shadow(std::span<const ResolvedDraw> draws, const Frustum& light_frustum,
                                         std::vector<Instance>& instances, std::vector<Batch>& out,
                                         const Frustum* receivers, glm::vec3 light_travel,
                                         std::span<const std::uint8_t> receivers_in_view, std::uint64_t states,
                                         const DrawStreams& streams, std::span<const std::uint8_t> settled,
                                         std::vector<Batch>* settled_out, std::optional<float> receivers_floor,
                                         std::span<const std::uint8_t> one_sided) {
  BuildStats stats;
  out.clear();
  const std::span<const CullItem> cull = streams.cull;
  const bool marked = receivers != nullptr && receivers_in_view.size() == draws.size();
  StateOrder& order = shadow_order_;
  if (states == 0 || states != order.states) {
    order.next.clear();
    for (std::uint32_t i = 0; i < draws.size(); ++i) {
      const ResolvedDraw& d = draws[i];
      if ((d.flags & kDrawCastShadow) != 0 && (d.flags & kDrawBlend) == 0) {
        // Unmasked casters share material 0, so two opaque draws of one mesh with materials 3 and
        // 7 fall into one batch if their depth program matches. Masked ones keep their own
        // material.
        const std::uint32_t material = (d.flags & kDrawMask) != 0 ? d.material : 0;
        order.next.push_back({state_key(d.depth_program, material, d.mesh), i,
                              static_cast<std::uint32_t>(d.flags & kDrawIdentityModel)});
      }
    }
    refresh(order);
    order.states = states;
  }
  casters_.resize(draws.size());
  const std::uint8_t* const seen = marked ? receivers_in_view.data() : nullptr;
  const std::uint32_t culled =
      cull.size() == draws.size()
          ? mark_casters(cull, light_frustum, receivers, light_travel, seen, casters_.data(), receivers_floor)
          : mark_casters(draws, light_frustum, receivers, light_travel, seen, casters_.data(), receivers_floor);
  stats.culled = culled;
  const glm::vec4* extras = streams.extras.size() == draws.size() ? streams.extras.data() : nullptr;
  if (settled_out != nullptr) {
    settled_out->clear();
  }
  if (settled.size() == draws.size()) {
    if (settled_out != nullptr) {
      settled_.resize(draws.size());
      for (std::size_t i = 0; i < draws.size(); ++i) {
        // Must run before the loop below clears the settled casters from casters_. Marks are 0 or
        // 1 and combined bitwise, so bit 0 of settled is what counts.
        settled_[i] = static_cast<std::uint8_t>(casters_[i] & settled[i]);
      }
    }
    for (std::size_t i = 0; i < draws.size(); ++i) {
      const bool taken = (casters_[i] & settled[i]) != 0;
      // Counted even without settled_out; in that case these casters are left out of the instances
      // altogether.
      stats.settled += taken ? 1U : 0U;
      casters_[i] = static_cast<std::uint8_t>(taken ? 0U : casters_[i]);
    }
  }
  const std::uint8_t* sided = one_sided.size() == draws.size() ? one_sided.data() : nullptr;
  stats.visible = emit(draws, order.sorted, casters_, true, extras, instances, out, nullptr, sided);
  if (settled_out != nullptr && settled.size() == draws.size()) {
    // The settled instances follow the others in the same array, so the batches of both lists
    // index one buffer.
    stats.visible += emit(draws, order.sorted, settled_, true, extras, instances, *settled_out, nullptr, sided);
  }
  return stats;
}

std::uint32_t DrawListBuilder::emit(std::span<const ResolvedDraw> draws, std::span<const SortEntry> entries,
                                    std::span<const std::uint8_t> take, bool keyed, const glm::vec4* extras,
                                    std::vector<Instance>& instances, std::vector<Batch>& out, const std::uint8_t* lit,
                                    const std::uint8_t* sided) {
  // A keyed pass needs a take mark for every draw index; the other emits all its entries. Shadow
  // passes have to be keyed, because their key holds the depth program and the shared material,
  // which differ from the draw's own fields.
  return keyed ? emit_pass<true>(draws, entries, take.data(), extras, instances, out, lit, sided)
               : emit_pass<false>(draws, entries, nullptr, extras, instances, out, lit, sided);
}

template <bool kKeyed>
std::uint32_t DrawListBuilder::emit_pass(std::span<const ResolvedDraw> draws, std::span<const SortEntry> entries,
                                         const std::uint8_t* take, const glm::vec4* extras,
                                         std::vector<Instance>& instances, std::vector<Batch>& out,
                                         const std::uint8_t* lit, const std::uint8_t* sided) {
  // Room for every entry up front (kept between frames), so the loop neither checks capacity nor reloads the
  // vector; the batch being grown stays in registers until the state changes.
  instances.reserve(instances.size() + entries.size());
  const auto first = static_cast<std::uint32_t>(instances.size());
  std::uint32_t index = first;
  Batch cur{};
  bool open = false;
  const glm::mat4 identity(1.0F);
  constexpr std::uint64_t kSlotMask = (std::uint64_t{1} << kSlotBits) - 1;
  // Takes back a batch left at the end of out so that matching draws can extend it. If none does,
  // it is pushed again unchanged.
  if (!out.empty()) {
    cur = out.back();
    out.pop_back();
    open = true;
  }
  for (const SortEntry& e : entries) {
    std::uint32_t program = 0;
    std::uint32_t material = 0;
    std::uint32_t mesh = 0;
    if constexpr (kKeyed) {
      if (take[e.draw] == 0) {
        continue;
      }
      // The state order's key is the batch's program, material and mesh: a draw whose model is the identity and
      // whose extra lanes are handed in is emitted without reading it.
      program = static_cast<std::uint32_t>(e.key >> (2 * kSlotBits));
      material = static_cast<std::uint32_t>((e.key >> kSlotBits) & kSlotMask);
      mesh = static_cast<std::uint32_t>(e.key & kSlotMask);
    } else {
      const ResolvedDraw& d = draws[e.draw];
      program = d.program;
      material = d.material;
      mesh = d.mesh;
    }
    // The extra lanes gathered in a register and the instance built in place: one put together lane by lane in
    // memory and read back stalls on every draw.
    glm::vec4 extra;
    if (extras != nullptr) {
      // Unaligned load and store, as a glm::vec4 need not sit on a 16-byte boundary.
      _mm_storeu_ps(&extra.x, _mm_loadu_ps(&extras[e.draw].x));
    } else {
      const ResolvedDraw& d = draws[e.draw];
      // Lanes in order: receives shadows, first joint, joint count, unused. A float holds whole
      // numbers exactly up to 2^24.
      _mm_storeu_ps(&extra.x, _mm_setr_ps((d.flags & kDrawReceiveShadow) != 0 ? 1.0F : 0.0F,
                                          static_cast<float>(d.joint_offset), static_cast<float>(d.joint_count), 0.0F));
    }
    // The identity flag was copied into the sort entry, which spares a read of the large draw
    // record.
    const glm::mat4& model = e.identity != 0 ? identity : draws[e.draw].model;
#if defined(__cpp_aggregate_paren_init)
    instances.emplace_back(model, extra);
#else
    instances.push_back(Instance{model, extra});
#endif
    const bool point_lit = lit != nullptr && lit[e.draw] != 0;
    const bool one_sided = sided != nullptr && sided[e.draw] != 0;
    // Equal state is not enough: a batch covers one unbroken run of instances, so the new one must
    // also directly follow its last.
    if (open && cur.program == program && cur.material == material && cur.mesh == mesh &&
        cur.first_instance + cur.instance_count == index) {
      ++cur.instance_count;
      // One lit instance makes the whole batch point lit, whereas one_sided holds only while every
      // instance has it. A mixed batch ends up lit and not one-sided.
      cur.point_lit = cur.point_lit || point_lit;
      cur.one_sided = cur.one_sided && one_sided;
    } else {
      if (open) {
        out.push_back(cur);
      }
      cur = {program, material, mesh, index, 1, point_lit, one_sided};
      open = true;
    }
    ++index;
  }
  // The last batch is still held in cur; with no entries taken and none reopened there is nothing
  // to push.
  if (open) {
    out.push_back(cur);
  }
  return index - first;
}

// Builds running totals over both spans as if joined: before_[k] is the number of
// orientation-flipping matrices ahead of index k. The count in a range a..b is then before_[b] -
// before_[a]. For one normal and one mirrored matrix in first and a mirrored one in second,
// before_ is 0, 0, 1, 2, so the range 1..3 holds 2.
void MirrorCount::count(std::span<const glm::mat4> first, std::span<const glm::mat4> second) {
  before_.resize(first.size() + second.size() + 1);
  std::uint32_t n = 0;
  std::size_t i = 0;
  for (const std::span<const glm::mat4> part : {first, second}) {
    for (const glm::mat4& m : part) {
      before_[i++] = n;
      n += keeps_orientation(m) ? 0U : 1U;
    }
  }
  // The extra last element is the total, which lets a range end at the very end; for empty input
  // it is the single entry 0.
  before_[i] = n;
}

} // namespace engine::detail
