// The joint pass: each planned joint's matrix (its global times its inverse bind matrix) and largest scale, all of
// them when the plan is new, only those whose global moved when it is kept.
#include "engine/render/extract_internal.hpp"
#include "engine/render/skin.hpp"

namespace engine::detail {
namespace {

// One joint matrix and its largest scale: the joint's world placement times its inverse bind matrix, if it has one.
// `kWide`: eight lanes at a time (has_wide_lanes()).
template <bool kWide>
inline void joint_matrix(const glm::mat4& world, std::uint32_t bind, const glm::vec4* lanes, glm::mat4& out,
                         float& scale) {
  if (bind != ExtractState::kNoBind) {
    if constexpr (kWide) {
      scale = detail::mul_mat4_splat_scaled_wide_inline(world, lanes + std::size_t{bind} * 16, out);
    } else {
      scale = mul_mat4_splat_scaled(world, lanes + std::size_t{bind} * 16, out);
    }
  } else {
    copy_mat4(world, out);
    scale = largest_scale(world);
  }
}

// Works out the first n joints listed in st.joint_todo (by visit), and the gone ones; their globals are asked for
// a few ahead.
template <bool kWide>
void work_out_joints(ExtractState& st, const Column<GlobalTransform, false>& globals, std::size_t n) {
  const std::uint32_t* rows = st.plan_rows.data();
  const std::uint32_t* binds = st.plan_binds.data();
  const std::uint32_t* at = st.plan_at.data();
  const std::uint32_t* todo = st.joint_todo.data();
  const glm::vec4* lanes = st.bind_lanes.data();
  glm::mat4* out = st.joints.data();
  float* scales = st.joint_scales.data();
  constexpr std::size_t kAhead = 8;
  auto ask = [&](std::size_t i) {
    const GlobalTransform* g = globals.address(rows[todo[i]]);
    __builtin_prefetch(g);
    __builtin_prefetch(reinterpret_cast<const char*>(g) + sizeof(GlobalTransform) - 1);
  };
  for (std::size_t i = 0; i < n && i < kAhead; ++i) {
    ask(i);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      ask(i + kAhead);
    }
    const std::uint32_t v = todo[i];
    joint_matrix<kWide>(globals[rows[v]].to_matrix(), binds[v], lanes, out[at[v]], scales[at[v]]);
  }
  // A joint that is gone keeps its bind pose rather than folding the mesh.
  for (const auto& [v, fallback] : st.plan_gone) {
    joint_matrix<kWide>(*fallback, binds[v], lanes, out[at[v]], scales[at[v]]);
  }
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// Compiled for eight lanes as a whole, the calls in it inlined, so the products are part of the loop.
__attribute__((target("avx2"), flatten)) void
work_out_joints_wide(ExtractState& st, const Column<GlobalTransform, false>& globals, std::size_t n) {
  work_out_joints<true>(st, globals, n);
}
#else
void work_out_joints_wide(ExtractState& st, const Column<GlobalTransform, false>& globals, std::size_t n) {
  work_out_joints<false>(st, globals, n);
}
#endif

} // namespace

// First the change ticks are read in one stream and the joints to work out listed; then their globals are asked
// for a few ahead. A joint that is gone follows its item's placement: always worked out.
void compute_joints(ExtractState& st, const Column<GlobalTransform, false>& globals, bool kept, Tick since) {
  const std::size_t total = st.plan_rows.size();
  st.joints.resize(total);
  st.joint_scales.resize(total);
  st.joint_todo.resize(total);
  const std::uint32_t* rows = st.plan_rows.data();
  std::uint32_t* todo = st.joint_todo.data();
  std::size_t n = 0;
  if (kept) {
    constexpr std::size_t kTicksAhead = 32;
    for (std::size_t v = 0; v < total; ++v) {
      if (v + kTicksAhead < total && rows[v + kTicksAhead] != StorageBase::kNone) {
        __builtin_prefetch(globals.tick_address(rows[v + kTicksAhead]));
      }
      const std::uint32_t r = rows[v];
      todo[n] = static_cast<std::uint32_t>(v);
      n += r != StorageBase::kNone && globals.changed_after(r, since) ? 1 : 0;
    }
  } else {
    for (std::size_t v = 0; v < total; ++v) {
      todo[n] = static_cast<std::uint32_t>(v);
      n += rows[v] != StorageBase::kNone ? 1 : 0;
    }
  }
  if (has_wide_lanes()) {
    work_out_joints_wide(st, globals, n);
  } else {
    work_out_joints<false>(st, globals, n);
  }
}

} // namespace engine::detail
