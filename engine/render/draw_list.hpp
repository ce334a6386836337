// Per-camera culling, sorting and batching of resolved draws, with the packing of per-instance data. Pure CPU
// work over dense slot numbers that the GL caches hand out, so it is tested and benchmarked without a GPU.
#pragma once

#include "engine/gfx/mesh.hpp"
#include "engine/render/camera.hpp"

#include <algorithm>
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <span>
#include <vector>

namespace engine::detail {

enum DrawFlag : std::uint16_t {
  kDrawBlend = 1U << 0U,
  kDrawMask = 1U << 1U,
  kDrawCastShadow = 1U << 2U,
  kDrawReceiveShadow = 1U << 3U,
  kDrawSkinned = 1U << 4U,
  kDrawBounded = 1U << 5U,       // `bounds` is valid; unbounded draws are never culled
  kDrawIdentityModel = 1U << 6U, // `model` is the identity: instances take it without reading it
};

inline constexpr std::uint32_t kProgramBits = 12;
inline constexpr std::uint32_t kSlotBits = 26;

// One visible draw item after its GPU resources were found or uploaded.
// Everything but the model lies in the first cache line, so a draw whose model is the identity is emitted, and
// its bounds refreshed, from one line.
struct alignas(64) ResolvedDraw {
  Aabb bounds; // world space
  std::uint16_t flags = 0;
  std::uint32_t program = 0;       // main-pass program slot
  std::uint32_t depth_program = 0; // shadow-pass program slot
  std::uint32_t material = 0;
  std::uint32_t mesh = 0;
  std::uint32_t joint_offset = 0; // first joint matrix in the frame's joint buffer
  std::uint32_t joint_count = 0;
  alignas(64) glm::mat4 model{1.0F}; // the identity when kDrawIdentityModel is set
};
static_assert(sizeof(ResolvedDraw) == 128, "two cache lines: the state and bounds, then the model");

// What the culling passes read of a draw, kept apart from the rest so that a pass over every draw reads 32 bytes of
// each instead of the whole draw.
struct CullItem {
  Aabb bounds; // as ResolvedDraw::bounds
  std::uint32_t flags = 0;
  std::uint32_t unused = 0;
};
static_assert(sizeof(CullItem) == 32, "two items to a cache line");

// Per-instance vertex data: the model matrix and (receive shadows, joint offset, joint count, 0).
struct Instance {
  glm::mat4 model{1.0F};
  glm::vec4 extra{0.0F};
};
static_assert(sizeof(Instance) == 80, "instance layout is read as five vec4 attributes");

// A draw's instance lanes after the model.
inline glm::vec4 instance_extra(const ResolvedDraw& d) {
  return {(d.flags & kDrawReceiveShadow) != 0 ? 1.0F : 0.0F, static_cast<float>(d.joint_offset),
          static_cast<float>(d.joint_count), 0.0F};
}

// Per draw, what the passes over every draw read, kept apart from the draws by their owner so those passes read
// a few bytes of each draw instead of its cache lines: cull items for the culling, and instance_extra for the
// emitting. Either is used when it holds one entry per draw.
struct DrawStreams {
  std::span<const CullItem> cull;
  std::span<const glm::vec4> extras;
};

// Draws with one program, material and mesh, as consecutive instances.
struct Batch {
  std::uint32_t program = 0;
  std::uint32_t material = 0;
  std::uint32_t mesh = 0;
  std::uint32_t first_instance = 0;
  std::uint32_t instance_count = 0;
  bool point_lit = false; // a point light reaches one of its instances (see build_main's `point_lit`)
  bool one_sided = false; // every instance may cast with the faces toward the light alone (see build_shadow)
};

struct BuildStats {
  std::uint32_t visible = 0;
  std::uint32_t culled = 0;
  std::uint32_t settled = 0; // shadow casters kept that were marked settled (emitted or not)
};

// The slots one frame's resolves found for its meshes or materials: a later item with the same asset (same id,
// value and version) takes the slot, since a second resolve in a frame finds the same slot and changes nothing.
// Kept between frames so a steady frame allocates nothing; a new frame starts empty without clearing.
class FrameSlotMemo {
public:
  void begin_frame() {
    if (++stamp_ == 0) {
      // Wrapped around: entries of old frames would look current.
      std::fill(table_.begin(), table_.end(), Entry{});
      stamp_ = 1;
    }
    used_ = 0;
  }

  template <class Resolve>
  std::uint32_t get(std::uint64_t id, const void* value, std::uint64_t version, const Resolve& resolve) {
    if (2 * (used_ + 1) > table_.size()) {
      grow();
    }
    const std::size_t mask = table_.size() - 1;
    std::size_t i = home(id, mask);
    for (; table_[i].stamp == stamp_; i = (i + 1) & mask) {
      Entry& e = table_[i];
      if (e.id == id) {
        if (e.value != value || e.version != version) {
          e.value = value;
          e.version = version;
          e.slot = resolve();
        }
        return e.slot;
      }
    }
    ++used_;
    const std::uint32_t slot = resolve();
    table_[i] = {id, value, version, slot, stamp_};
    return slot;
  }

  // Calls f(id, value, version, slot) for each asset this frame's resolves found.
  template <class F> void for_each_current(const F& f) const {
    for (const Entry& e : table_) {
      if (e.stamp == stamp_) {
        f(e.id, e.value, e.version, e.slot);
      }
    }
  }

private:
  struct Entry {
    std::uint64_t id = 0;
    const void* value = nullptr;
    std::uint64_t version = 0;
    std::uint32_t slot = 0;
    std::uint32_t stamp = 0;
  };
  // Ids are handed out in sequence; the multiplication spreads neighbours over the table.
  static std::size_t home(std::uint64_t id, std::size_t mask) {
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ULL) >> 32U) & mask;
  }
  void grow();

  std::vector<Entry> table_;
  std::uint32_t stamp_ = 1;
  std::size_t used_ = 0;
};

// The world heights of the draws in a view that receive shadows.
struct ReceiverHeights {
  bool any = false;       // a bounded receiver is in view; `range` holds the lowest and highest y of their boxes
  bool unbounded = false; // an unbounded receiver is in view: the heights do not bound what receives
  glm::vec2 range{0.0F};
};

// Whether a transform keeps a surface's faces turned as they are: a mirroring one (or a flat one) turns them inside
// out.
[[nodiscard]] inline bool keeps_orientation(const glm::mat4& m) {
  return glm::determinant(glm::mat3(m)) > 0.0F;
}

// Which joint matrices mirror (turn a surface's faces inside out), counted once per frame: the items of one
// skeleton share its joints, and each asks about its own range of them.
class MirrorCount {
public:
  // Counts the matrices of `first` followed by those of `second`, as one run of joint indices.
  void count(std::span<const glm::mat4> first, std::span<const glm::mat4> second);
  // Whether none of the `n` matrices from index `from` mirrors; false for a range past the counted ones.
  [[nodiscard]] bool none_mirror(std::size_t from, std::size_t n) const {
    return from + n < before_.size() && before_[from + n] == before_[from];
  }

private:
  std::vector<std::uint32_t> before_; // per index: the mirroring matrices before it (one more for the end)
};

class DrawListBuilder {
public:
  // Marks the draws that lie in `frustum` (unbounded draws always do), one byte per draw; with `receivers`, also
  // the heights of the marked draws that receive shadows, in the same pass.
  static void mark_in_view(std::span<const ResolvedDraw> draws, const Frustum& frustum, std::vector<std::uint8_t>& out,
                           ReceiverHeights* receivers = nullptr);
  // The same from the draws' cull items.
  static void mark_in_view(std::span<const CullItem> items, const Frustum& frustum, std::vector<std::uint8_t>& out,
                           ReceiverHeights* receivers = nullptr);
  // The draws' bounds and flags as cull items, and their instance_extra, one per draw.
  static void stream_draws(std::span<const ResolvedDraw> draws, std::vector<CullItem>& cull,
                           std::vector<glm::vec4>& extras);

  // Opaque and masked draws sorted by program, material and mesh; blended draws back to front by view depth.
  // Instances are appended to `instances`; batches refer to them. `in_view`, when given, is mark_in_view's result
  // for `frustum`. `states`, when not 0, names the draws' states (programs, materials, meshes and every flag but
  // kDrawBounded, draw by draw): calls with the same name promise the same states, and the kept order is used
  // without reading them. `streams`, when given, hold what the passes read of every draw (see DrawStreams).
  // `point_lit`, when it holds one byte per draw, marks the draws a point light reaches: a batch is point-lit when
  // one of its draws is.
  BuildStats build_main(std::span<const ResolvedDraw> draws, const Frustum& frustum, const glm::mat4& view,
                        std::vector<Instance>& instances, std::vector<Batch>& opaque, std::vector<Batch>& blended,
                        std::span<const std::uint8_t> in_view = {}, std::uint64_t states = 0,
                        const DrawStreams& streams = {}, std::span<const std::uint8_t> point_lit = {});

  // Shadow casters (opaque and masked, not opted out) inside the light's box, sorted by depth program and mesh
  // (and material for masked ones, whose texture decides the cut-out). With `receivers` (the camera's frustum) and
  // the direction the light travels, a caster whose shadow cannot fall inside that frustum is left out too.
  // `receivers_in_view`, when given, is mark_in_view's result for `receivers`. `settled`, when it holds one byte per
  // draw, marks casters that go to `settled_out` instead of `out`, or nowhere when it is null (their shadow is kept
  // from an earlier frame). `receivers_floor`, with `receivers`: the lowest world y of what receives shadows in
  // that frustum; a caster whose shadow reaches the frustum only below it is left out. `one_sided`, when it holds
  // one byte per draw, marks the casters whose faces away from the light may be left out: a batch is one-sided when
  // all its draws are.
  BuildStats build_shadow(std::span<const ResolvedDraw> draws, const Frustum& light_frustum,
                          std::vector<Instance>& instances, std::vector<Batch>& out, const Frustum* receivers = nullptr,
                          glm::vec3 light_travel = glm::vec3(0.0F, -1.0F, 0.0F),
                          std::span<const std::uint8_t> receivers_in_view = {}, std::uint64_t states = 0,
                          const DrawStreams& streams = {}, std::span<const std::uint8_t> settled = {},
                          std::vector<Batch>* settled_out = nullptr, std::optional<float> receivers_floor = {},
                          std::span<const std::uint8_t> one_sided = {});

private:
  struct SortEntry {
    std::uint64_t key;
    std::uint32_t draw;
    std::uint32_t identity = 0; // the draw's kDrawIdentityModel
    bool operator==(const SortEntry&) const = default;
  };
  // One pass's draws in state order. Every draw the pass may take is sorted, seen or not, so the order holds for
  // each camera of the frame, and for the next frames while the draws' states stay as they were.
  struct StateOrder {
    std::vector<SortEntry> keys;   // (key, draw) in hand-in order, as last sorted
    std::vector<SortEntry> sorted; // the same by key, then hand-in order
    std::vector<SortEntry> next;   // scratch for this call's keys
    std::uint64_t states = 0;      // the states `keys` were read from, when named
  };
  // Sorts `next` into `order` unless it holds what the order was sorted from.
  static void refresh(StateOrder& order);
  // Appends the entries' draws: with `keyed`, those `take` marks, each entry's key naming its batch's program,
  // material and mesh; else every entry, in the main pass's batches. `extras`: the draws' instance_extra, or null.
  // Returns how many.
  // `lit`: build_main's point_lit marks, `sided`: build_shadow's one_sided marks, or null.
  static std::uint32_t emit(std::span<const ResolvedDraw> draws, std::span<const SortEntry> entries,
                            std::span<const std::uint8_t> take, bool keyed, const glm::vec4* extras,
                            std::vector<Instance>& instances, std::vector<Batch>& out,
                            const std::uint8_t* lit = nullptr, const std::uint8_t* sided = nullptr);
  template <bool kKeyed>
  static std::uint32_t emit_pass(std::span<const ResolvedDraw> draws, std::span<const SortEntry> entries,
                                 const std::uint8_t* take, const glm::vec4* extras, std::vector<Instance>& instances,
                                 std::vector<Batch>& out, const std::uint8_t* lit, const std::uint8_t* sided);

  StateOrder main_order_;
  StateOrder shadow_order_;
  std::vector<SortEntry> sort_;       // blended draws in view
  std::vector<std::uint8_t> in_view_; // scratch when no view marks are handed in
  std::vector<std::uint8_t> casters_; // shadow casters kept
  std::vector<std::uint8_t> settled_; // of those, the settled ones
};

} // namespace engine::detail
