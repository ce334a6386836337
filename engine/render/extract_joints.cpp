// The joint pass: each planned joint's matrix (its global times its inverse bind matrix) and largest scale, all of
// them when the plan is new, only those whose global moved when it is kept.
#include "engine/cpu/cpu.hpp"
#include "engine/render/extract_internal.hpp"
#include "engine/render/skin.hpp"

namespace engine::detail {
namespace {

// One joint matrix and its largest scale: the joint's world placement times its inverse bind matrix, if it has one.
// `kWide`: eight lanes at a time (cpu::has_avx2()).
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

// Works out the first n joints listed in st.joint_todo (by visit), and the gone ones.
template <bool kWide>
void work_out_joints(ExtractState& st, const Column<GlobalTransform, false>& globals, std::size_t n) {
  const std::uint32_t* rows = st.plan_rows.data();
  const std::uint32_t* binds = st.plan_binds.data();
  const std::uint32_t* at = st.plan_at.data();
  const std::uint32_t* todo = st.joint_todo.data();
  const glm::vec4* lanes = st.bind_lanes.data();
  glm::mat4* out = st.joints.data();
  float* scales = st.joint_scales.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t v = todo[i];
    joint_matrix<kWide>(globals[rows[v]].to_matrix(), binds[v], lanes, out[at[v]], scales[at[v]]);
  }
  // A joint that is gone keeps its bind pose rather than folding the mesh.
  for (const auto& [v, fallback] : st.plan_gone) {
    joint_matrix<kWide>(*fallback, binds[v], lanes, out[at[v]], scales[at[v]]);
  }
}

#if defined(__SSE2__) && ENGINE_HAS_AVX2_CODE
// Compiled for eight lanes as a whole, the calls in it inlined, so the products are part of the loop. Measured eight
// lanes against four, alternating in one process: extract_frame 1.06x faster in the game with 500 players
// (bench/frame), 1.17x with 500 characters (bench/crowd), 1.21x with 1,000, 1.10x with 2,000.
ENGINE_AVX2_WHOLE void work_out_joints_wide(ExtractState& st, const Column<GlobalTransform, false>& globals,
                                            std::size_t n) {
  work_out_joints<true>(st, globals, n);
}
#else
void work_out_joints_wide(ExtractState& st, const Column<GlobalTransform, false>& globals, std::size_t n) {
  work_out_joints<false>(st, globals, n);
}
#endif

} // namespace

// First the change ticks are read in one stream and the joints to work out listed; then those are worked out. A joint
// that is gone follows its item's placement: always worked out.
void compute_joints(ExtractState& st, const Column<GlobalTransform, false>& globals, bool kept, Tick since) {
  const std::size_t total = st.plan_rows.size();
  st.joints.resize(total);
  st.joint_scales.resize(total);
  st.joint_todo.resize(total);
  const std::uint32_t* rows = st.plan_rows.data();
  std::uint32_t* todo = st.joint_todo.data();
  std::size_t n = 0;
  if (kept) {
    for (std::size_t v = 0; v < total; ++v) {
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
  if (cpu::has_avx2()) {
    work_out_joints_wide(st, globals, n);
  } else {
    work_out_joints<false>(st, globals, n);
  }
}

} // namespace engine::detail
