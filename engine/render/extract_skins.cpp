// Skin-block planning: items skinned to the same joints with the same bind pose (every part worn on one skeleton)
// share one block of joint matrices. A block is planned here, with its joints' rows; its matrices are worked out
// later, all blocks in one pass (extract_joints.cpp).
#include "engine/render/extract_internal.hpp"
#include "engine/render/skin.hpp"

#include <algorithm>
#include <cstring>

namespace engine::detail {
namespace {

bool same_skin(const SkinnedMesh& a, const SkinnedMesh& b) {
  if (&a == &b) {
    return true;
  }
  if (a.joints != b.joints || a.inverse_bind.size() != b.inverse_bind.size()) {
    return false;
  }
  return a.inverse_bind.data() == b.inverse_bind.data() ||
         std::memcmp(a.inverse_bind.data(), b.inverse_bind.data(), a.inverse_bind.size() * sizeof(glm::mat4)) == 0;
}

std::uint64_t skin_hash(const SkinnedMesh& skin) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ skin.inverse_bind.size();
  for (Entity j : skin.joints) {
    h = (h ^ ((static_cast<std::uint64_t>(j.generation) << 32U) | j.index)) * 0xff51afd7ed558ccdULL;
    h ^= h >> 29U;
  }
  return h;
}

// Plans a new block for the item's skin; `slot` is the free table slot it goes in (shared when whole). The joints'
// rows found in the previous run are used again while the skin and the storage layout stay.
std::uint32_t make_block(ExtractState& st, ExtractState::SkinMemo& memo, bool steady, Entity item,
                         std::uint32_t skin_row, const SkinnedMesh& skin, const GlobalTransform& global,
                         const Column<GlobalTransform, false>& joints, std::uint64_t hash, std::size_t slot,
                         const TickWindow& window) {
  const std::size_t first = st.skin_blocks.empty() ? 0 : st.skin_blocks.back().first + st.skin_blocks.back().count;
  const std::size_t count = skin.joints.size();
  const bool cached = steady && memo.rows_at != 0 && memo.rows_epoch == st.row_epoch &&
                      memo.rows_run == window.last_run && memo.rows_at - 1 + count <= st.joint_rows.size();
  if (!cached) {
    memo.rows_at = static_cast<std::uint32_t>(st.joint_rows.size() + 1);
    for (Entity j : skin.joints) {
      // A gone joint (despawned with its rig: storages drop them) has no row.
      st.joint_rows.push_back(joints.contains(j) ? joints.row_of(j) : StorageBase::kNone);
    }
    memo.rows_epoch = st.row_epoch;
  }
  memo.rows_run = window.this_run;
  const std::uint32_t* rows = st.joint_rows.data() + (memo.rows_at - 1);
  bool whole = true;
  for (std::size_t j = 0; j < count; ++j) {
    whole = whole && rows[j] != StorageBase::kNone;
  }
  st.skin_blocks.push_back({&skin, first, whole, item, skin_row, memo.rows_at - 1, static_cast<std::uint32_t>(count),
                            static_cast<std::uint32_t>(std::min(count, skin.inverse_bind.size())),
                            &global.to_matrix()});
  const auto block = static_cast<std::uint32_t>(st.skin_blocks.size());
  if (whole) {
    st.skin_table[slot] = {hash, block};
  }
  return block;
}

// A few of the list's matrices and its length, enough to tell most different lists apart before comparing them.
std::uint64_t bind_key(const glm::mat4* m, std::size_t count) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ count;
  for (const std::size_t k : {std::size_t{0}, count / 2, count - 1}) {
    std::uint64_t words[8];
    std::memcpy(words, &m[k], sizeof words);
    for (const std::uint64_t w : words) {
      h = (h ^ w) * 0xff51afd7ed558ccdULL;
      h ^= h >> 29U;
    }
  }
  return h;
}

// Gathers the planned blocks' bind poses into st.binds, each distinct list once: each skin keeps its own apart on
// the heap, and a kept plan then reads the few lists there are from one place.
void gather_binds(ExtractState& st) {
  st.binds.clear();
  st.bind_lanes.clear();
  // An open table of the lists gathered so far (count 0: free), at least twice as large as the blocks.
  std::size_t size = 16;
  while (size < 2 * st.skin_blocks.size()) {
    size *= 2;
  }
  st.bind_lists.assign(size, ExtractState::BindList{});
  const std::size_t mask = size - 1;
  for (ExtractState::SkinBlock& b : st.skin_blocks) {
    const glm::mat4* bind = b.skin->inverse_bind.data();
    b.bind_at = 0;
    if (b.binds == 0) {
      continue;
    }
    const std::uint64_t key = bind_key(bind, b.binds);
    std::size_t i = key & mask;
    for (; st.bind_lists[i].count != 0; i = (i + 1) & mask) {
      const ExtractState::BindList& l = st.bind_lists[i];
      if (l.key == key && l.count == b.binds &&
          std::memcmp(st.binds.data() + l.at, bind, b.binds * sizeof(glm::mat4)) == 0) {
        break;
      }
    }
    if (st.bind_lists[i].count == 0) {
      st.bind_lists[i] = {key, static_cast<std::uint32_t>(st.binds.size()), b.binds};
      st.binds.insert(st.binds.end(), bind, bind + b.binds);
      st.bind_lanes.resize(st.binds.size() * 16);
      for (std::uint32_t k = 0; k < b.binds; ++k) {
        splat_mat4(bind[k], st.bind_lanes.data() + std::size_t{st.bind_lists[i].at + k} * 16);
      }
    }
    b.bind_at = st.bind_lists[i].at;
  }
}

// Lays the planned blocks' joints out flat, each one's global row, inverse bind matrix and place in st.joints, so
// the joint pass reads compact lists instead of following blocks. The blocks go in the order of their joints'
// globals in the storage: the pass then reads the globals (and their ticks) as one forward stream, which the
// hardware fetches ahead, instead of jumping between rigs. Joints that are gone are listed apart with their item's
// placement. Made with the plan, kept with it.
void flatten_plan(ExtractState& st) {
  const std::vector<ExtractState::SkinBlock>& blocks = st.skin_blocks;
  const std::size_t total = blocks.empty() ? 0 : blocks.back().first + blocks.back().count;
  st.block_order.clear();
  for (std::uint32_t i = 0; i < blocks.size(); ++i) {
    const ExtractState::SkinBlock& b = blocks[i];
    const std::uint32_t* rows = st.joint_rows.data() + b.rows_at;
    st.block_order.emplace_back(*std::min_element(rows, rows + b.count), i);
  }
  std::sort(st.block_order.begin(), st.block_order.end());
  st.plan_rows.resize(total);
  st.plan_binds.resize(total);
  st.plan_at.resize(total);
  st.plan_gone.clear();
  std::size_t v = 0;
  for (const auto& [first_row, i] : st.block_order) {
    const ExtractState::SkinBlock& b = blocks[i];
    const std::uint32_t* rows = st.joint_rows.data() + b.rows_at;
    for (std::uint32_t j = 0; j < b.count; ++j, ++v) {
      const std::size_t k = b.first + j;
      st.plan_rows[v] = rows[j];
      st.plan_binds[v] = j < b.binds ? b.bind_at + j : ExtractState::kNoBind;
      st.plan_at[v] = static_cast<std::uint32_t>(k);
      if (rows[j] == StorageBase::kNone) {
        st.plan_gone.emplace_back(static_cast<std::uint32_t>(v), b.fallback);
      }
    }
  }
}

void grow_table(ExtractState& st) {
  if (st.skin_table.size() >= 2 * (st.skin_blocks.size() + 1)) {
    return;
  }
  // Grows rarely (kept between frames); rehash what this frame has so far.
  std::vector<ExtractState::SkinSlot> bigger(std::max<std::size_t>(64, st.skin_table.size() * 2));
  for (const ExtractState::SkinSlot& s : st.skin_table) {
    if (s.block != 0) {
      std::size_t i = s.hash & (bigger.size() - 1);
      while (bigger[i].block != 0) {
        i = (i + 1) & (bigger.size() - 1);
      }
      bigger[i] = s;
    }
  }
  st.skin_table.swap(bigger);
}

} // namespace

void begin_skin_blocks(ExtractState& st, ItemRows& rows) {
  st.skin_blocks.clear();
  st.joint_ranges.clear();
  std::fill(st.skin_table.begin(), st.skin_table.end(), ExtractState::SkinSlot{});
  // Rows moved (or blocks of skins that changed piled up): every block finds its joints again.
  if (st.joint_layout.moved(rows.joints).any() || st.joint_rows.size() > 4 * st.joints.capacity() + 4096) {
    st.joint_rows.clear();
    ++st.row_epoch;
  }
}

// An item whose skin matched an earlier item's in the previous run, neither skin changed since, takes that item's
// block without comparing joint lists and bind poses again. `steady`: the item's skin has not changed since the
// previous run.
std::size_t skin_block(ExtractState& st, const ItemRows& rows, Entity item, std::uint32_t skin_row,
                       const SkinnedMesh& skin, bool steady, const GlobalTransform& global, const TickWindow& window) {
  grow_table(st);
  if (skin_row >= st.skin_memo.size()) {
    st.skin_memo.resize(std::max<std::size_t>(skin_row + 1, st.skin_memo.size() * 2));
  }
  ExtractState::SkinMemo& memo = st.skin_memo[skin_row];
  const bool same_item = memo.item == item;
  const bool known = same_item && memo.checked != 0 && memo.checked == window.last_run && steady;
  if (known && memo.leader != item && memo.leader_row < st.skin_memo.size()) {
    // The leader made its block earlier in this run; it was steady too, or the match may be gone.
    const ExtractState::SkinMemo& lead = st.skin_memo[memo.leader_row];
    if (lead.item == memo.leader && lead.made == window.this_run && st.skin_blocks[lead.block - 1].whole &&
        lead.steady == window.this_run) {
      memo.checked = window.this_run;
      return st.skin_blocks[lead.block - 1].first;
    }
  }

  const std::uint64_t hash = known ? memo.hash : skin_hash(skin);
  const std::size_t mask = st.skin_table.size() - 1;
  std::size_t i = hash & mask;
  const Tick steady_run = steady ? window.this_run : 0;
  for (; st.skin_table[i].block != 0; i = (i + 1) & mask) {
    const ExtractState::SkinSlot& s = st.skin_table[i];
    const ExtractState::SkinBlock& b = st.skin_blocks[s.block - 1];
    if (s.hash == hash && same_skin(*b.skin, skin)) {
      memo.item = item;
      memo.leader = b.owner;
      memo.leader_row = b.owner_row;
      memo.hash = hash;
      memo.checked = window.this_run;
      memo.made = 0;
      memo.steady = steady_run;
      memo.block = 0;
      return b.first;
    }
  }
  if (!same_item) {
    memo.rows_at = 0;
  }
  memo.item = item;
  memo.leader = item;
  memo.leader_row = skin_row;
  memo.hash = hash;
  memo.checked = window.this_run;
  memo.made = window.this_run;
  memo.steady = steady_run;
  memo.block =
      make_block(st, memo, steady && same_item, item, skin_row, skin, global, rows.joint_globals, hash, i, window);
  return st.skin_blocks[memo.block - 1].first;
}

void finish_skin_plan(ExtractState& st) {
  gather_binds(st);
  flatten_plan(st);
}

} // namespace engine::detail
