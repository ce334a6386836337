// Extraction of the world into a Frame and drawing it.
#include "engine/render/render_plugin.hpp"

#include "engine/log/log.hpp"
#include "engine/render/skin.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

namespace engine {
namespace {

// A matrix copied four lanes at a time: the compiler otherwise copies one with a string move, slow to start.
inline void copy_mat4(const glm::mat4& from, glm::mat4& to) {
#if defined(__SSE2__)
  for (int c = 0; c < 4; ++c) {
    _mm_storeu_ps(&to[c][0], _mm_loadu_ps(&from[c][0]));
  }
#else
  to = from;
#endif
}

bool shown(const InheritedVisibility* v) {
  return v == nullptr || v->get();
}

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

// Plans a new block for the item's skin; `slot` is the free table slot it goes in (shared when whole). The
// matrices are worked out later, all blocks in one pass (compute_blocks). The joints' storage slots found in the
// previous run are used again while the skin and the storage layout stay.
std::uint32_t make_block(RenderFrame& rf, RenderFrame::SkinMemo& memo, bool steady, Entity item,
                         std::uint32_t skin_slot, const SkinnedMesh& skin, const GlobalTransform& global,
                         Storage<GlobalTransform>& joints, std::uint64_t hash, std::size_t slot,
                         const TickWindow& window) {
  const std::size_t first = rf.skin_blocks.empty() ? 0 : rf.skin_blocks.back().first + rf.skin_blocks.back().count;
  const std::size_t count = skin.joints.size();
  const bool cached = steady && memo.slots != 0 && memo.slots_epoch == rf.slot_epoch &&
                      memo.slots_run == window.last_run && memo.slots - 1 + count <= rf.joint_slots.size();
  if (!cached) {
    memo.slots = static_cast<std::uint32_t>(rf.joint_slots.size() + 1);
    for (Entity j : skin.joints) {
      const std::uint32_t s = joints.slot(j);
      // A gone joint (despawned with its rig: storages drop them) has no slot.
      rf.joint_slots.push_back(s != StorageBase::kNone && joints.entities()[s] == j ? s : StorageBase::kNone);
    }
    memo.slots_epoch = rf.slot_epoch;
  }
  memo.slots_run = window.this_run;
  const std::uint32_t* slots = rf.joint_slots.data() + (memo.slots - 1);
  bool whole = true;
  for (std::size_t j = 0; j < count; ++j) {
    whole = whole && slots[j] != StorageBase::kNone;
  }
  rf.skin_blocks.push_back({&skin, first, whole, item, skin_slot, memo.slots - 1, static_cast<std::uint32_t>(count),
                            static_cast<std::uint32_t>(std::min(count, skin.inverse_bind.size())),
                            &global.to_matrix()});
  const auto block = static_cast<std::uint32_t>(rf.skin_blocks.size());
  if (whole) {
    rf.skin_table[slot] = {hash, block};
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

// Gathers the planned blocks' bind poses into rf.binds, each distinct list once: each skin keeps its own apart on
// the heap, and a kept plan then reads the few lists there are from one place.
void gather_binds(RenderFrame& rf) {
  rf.binds.clear();
  rf.bind_lanes.clear();
  // An open table of the lists gathered so far (count 0: free), at least twice as large as the blocks.
  std::size_t size = 16;
  while (size < 2 * rf.skin_blocks.size()) {
    size *= 2;
  }
  rf.bind_lists.assign(size, RenderFrame::BindList{});
  const std::size_t mask = size - 1;
  for (RenderFrame::SkinBlock& b : rf.skin_blocks) {
    const glm::mat4* bind = b.skin->inverse_bind.data();
    b.bind_at = 0;
    if (b.binds == 0) {
      continue;
    }
    const std::uint64_t key = bind_key(bind, b.binds);
    std::size_t i = key & mask;
    for (; rf.bind_lists[i].count != 0; i = (i + 1) & mask) {
      const RenderFrame::BindList& l = rf.bind_lists[i];
      if (l.key == key && l.count == b.binds &&
          std::memcmp(rf.binds.data() + l.at, bind, b.binds * sizeof(glm::mat4)) == 0) {
        break;
      }
    }
    if (rf.bind_lists[i].count == 0) {
      rf.bind_lists[i] = {key, static_cast<std::uint32_t>(rf.binds.size()), b.binds};
      rf.binds.insert(rf.binds.end(), bind, bind + b.binds);
      rf.bind_lanes.resize(rf.binds.size() * 16);
      for (std::uint32_t k = 0; k < b.binds; ++k) {
        splat_mat4(bind[k], rf.bind_lanes.data() + (rf.bind_lists[i].at + k) * 16);
      }
    }
    b.bind_at = rf.bind_lists[i].at;
  }
}

// Lays the planned blocks' joints out flat, each one's global slot, inverse bind matrix and place in rf.joints, so
// the joint pass reads compact lists instead of following blocks. The blocks go in the order of their joints'
// globals in the storage: the pass then reads the globals (and their ticks) as one forward stream, which the
// hardware fetches ahead, instead of jumping between rigs. Joints that are gone are listed apart with their item's
// placement. Made with the plan, kept with it.
void flatten_plan(RenderFrame& rf) {
  const std::vector<RenderFrame::SkinBlock>& blocks = rf.skin_blocks;
  const std::size_t total = blocks.empty() ? 0 : blocks.back().first + blocks.back().count;
  rf.block_order.clear();
  for (std::uint32_t i = 0; i < blocks.size(); ++i) {
    const RenderFrame::SkinBlock& b = blocks[i];
    const std::uint32_t* slots = rf.joint_slots.data() + b.slots;
    rf.block_order.emplace_back(*std::min_element(slots, slots + b.count), i);
  }
  std::sort(rf.block_order.begin(), rf.block_order.end());
  rf.plan_slots.resize(total);
  rf.plan_binds.resize(total);
  rf.plan_at.resize(total);
  rf.plan_gone.clear();
  std::size_t v = 0;
  for (const auto& [first_slot, i] : rf.block_order) {
    const RenderFrame::SkinBlock& b = blocks[i];
    const std::uint32_t* slots = rf.joint_slots.data() + b.slots;
    for (std::uint32_t j = 0; j < b.count; ++j, ++v) {
      const std::size_t k = b.first + j;
      rf.plan_slots[v] = slots[j];
      rf.plan_binds[v] = j < b.binds ? b.bind_at + j : RenderFrame::kNoBind;
      rf.plan_at[v] = static_cast<std::uint32_t>(k);
      if (slots[j] == StorageBase::kNone) {
        rf.plan_gone.emplace_back(static_cast<std::uint32_t>(v), b.fallback);
      }
    }
  }
}

// One joint matrix and its largest scale: the joint's world placement times its inverse bind matrix, if it has one.
// `kWide`: eight lanes at a time (has_wide_lanes()).
template <bool kWide>
inline void joint_matrix(const glm::mat4& world, std::uint32_t bind, const glm::vec4* lanes, glm::mat4& out,
                         float& scale) {
  if (bind != RenderFrame::kNoBind) {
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

// Works out the first n joints listed in rf.joint_todo (by visit), and the gone ones; their globals are asked for
// a few ahead.
template <bool kWide> void work_out_joints(RenderFrame& rf, const GlobalTransform* globals, std::size_t n) {
  const std::uint32_t* slots = rf.plan_slots.data();
  const std::uint32_t* binds = rf.plan_binds.data();
  const std::uint32_t* at = rf.plan_at.data();
  const std::uint32_t* todo = rf.joint_todo.data();
  const glm::vec4* lanes = rf.bind_lanes.data();
  glm::mat4* out = rf.joints.data();
  float* scales = rf.joint_scales.data();
  constexpr std::size_t kAhead = 8;
  auto ask = [&](std::size_t i) {
    const GlobalTransform* g = &globals[slots[todo[i]]];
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
    joint_matrix<kWide>(globals[slots[v]].to_matrix(), binds[v], lanes, out[at[v]], scales[at[v]]);
  }
  // A joint that is gone keeps its bind pose rather than folding the mesh.
  for (const auto& [v, fallback] : rf.plan_gone) {
    joint_matrix<kWide>(*fallback, binds[v], lanes, out[at[v]], scales[at[v]]);
  }
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// Compiled for eight lanes as a whole, the calls in it inlined, so the products are part of the loop.
__attribute__((target("avx2"), flatten)) void work_out_joints_wide(RenderFrame& rf, const GlobalTransform* globals,
                                                                   std::size_t n) {
  work_out_joints<true>(rf, globals, n);
}
#else
void work_out_joints_wide(RenderFrame& rf, const GlobalTransform* globals, std::size_t n) {
  work_out_joints<false>(rf, globals, n);
}
#endif

// Works out the planned joint matrices (flatten_plan) into rf.joints, and each one's largest scale. `kept`: the plan
// is the one of the last run (at tick `since`), whose matrices rf.joints still holds, so only joints whose global
// changed after it are worked out again (a gone joint follows its item's placement: always). First the change ticks
// are read in one stream and the joints to work out listed; then their globals are asked for a few ahead.
void compute_blocks(RenderFrame& rf, const GlobalTransform* globals, const Tick* changed, bool kept, Tick since) {
  const std::size_t total = rf.plan_slots.size();
  rf.joints.resize(total);
  rf.joint_scales.resize(total);
  rf.joint_todo.resize(total);
  const std::uint32_t* slots = rf.plan_slots.data();
  std::uint32_t* todo = rf.joint_todo.data();
  std::size_t n = 0;
  if (kept) {
    constexpr std::size_t kTicksAhead = 32;
    for (std::size_t v = 0; v < total; ++v) {
      if (v + kTicksAhead < total && slots[v + kTicksAhead] != StorageBase::kNone) {
        __builtin_prefetch(&changed[slots[v + kTicksAhead]]);
      }
      const std::uint32_t s = slots[v];
      todo[n] = static_cast<std::uint32_t>(v);
      n += s != StorageBase::kNone && changed[s] > since ? 1 : 0;
    }
  } else {
    for (std::size_t v = 0; v < total; ++v) {
      todo[n] = static_cast<std::uint32_t>(v);
      n += slots[v] != StorageBase::kNone ? 1 : 0;
    }
  }
  if (has_wide_lanes()) {
    work_out_joints_wide(rf, globals, n);
  } else {
    work_out_joints<false>(rf, globals, n);
  }
}

void grow_table(RenderFrame& rf) {
  if (rf.skin_table.size() >= 2 * (rf.skin_blocks.size() + 1)) {
    return;
  }
  // Grows rarely (kept between frames); rehash what this frame has so far.
  std::vector<RenderFrame::SkinSlot> bigger(std::max<std::size_t>(64, rf.skin_table.size() * 2));
  for (const RenderFrame::SkinSlot& s : rf.skin_table) {
    if (s.block != 0) {
      std::size_t i = s.hash & (bigger.size() - 1);
      while (bigger[i].block != 0) {
        i = (i + 1) & (bigger.size() - 1);
      }
      bigger[i] = s;
    }
  }
  rf.skin_table.swap(bigger);
}

// The first joint matrix of the item's block in rf.joints, computing the block when no earlier item of this frame
// had the same skin. An item whose skin matched an earlier item's in the previous run, neither skin changed since,
// takes that item's block without comparing joint lists and bind poses again. `steady`: the item's skin has not
// changed since the previous run.
std::size_t skin_block(RenderFrame& rf, Entity item, std::uint32_t skin_slot, const SkinnedMesh& skin, bool steady,
                       const GlobalTransform& global, Storage<GlobalTransform>& joints, const TickWindow& window) {
  grow_table(rf);
  if (skin_slot >= rf.skin_memo.size()) {
    rf.skin_memo.resize(std::max<std::size_t>(skin_slot + 1, rf.skin_memo.size() * 2));
  }
  RenderFrame::SkinMemo& memo = rf.skin_memo[skin_slot];
  const bool same_item = memo.item == item;
  const bool known = same_item && memo.checked != 0 && memo.checked == window.last_run && steady;
  if (known && memo.leader != item && memo.leader_slot < rf.skin_memo.size()) {
    // The leader made its block earlier in this run; it was steady too, or the match may be gone.
    const RenderFrame::SkinMemo& lead = rf.skin_memo[memo.leader_slot];
    if (lead.item == memo.leader && lead.made == window.this_run && rf.skin_blocks[lead.block - 1].whole &&
        lead.steady == window.this_run) {
      memo.checked = window.this_run;
      return rf.skin_blocks[lead.block - 1].first;
    }
  }

  const std::uint64_t hash = known ? memo.hash : skin_hash(skin);
  const std::size_t mask = rf.skin_table.size() - 1;
  std::size_t i = hash & mask;
  const Tick steady_run = steady ? window.this_run : 0;
  for (; rf.skin_table[i].block != 0; i = (i + 1) & mask) {
    const RenderFrame::SkinSlot& s = rf.skin_table[i];
    const RenderFrame::SkinBlock& b = rf.skin_blocks[s.block - 1];
    if (s.hash == hash && same_skin(*b.skin, skin)) {
      memo.item = item;
      memo.leader = b.owner;
      memo.leader_slot = b.owner_slot;
      memo.hash = hash;
      memo.checked = window.this_run;
      memo.made = 0;
      memo.steady = steady_run;
      memo.block = 0;
      return b.first;
    }
  }
  if (!same_item) {
    memo.slots = 0;
  }
  memo.item = item;
  memo.leader = item;
  memo.leader_slot = skin_slot;
  memo.hash = hash;
  memo.checked = window.this_run;
  memo.made = window.this_run;
  memo.steady = steady_run;
  memo.block = make_block(rf, memo, steady && same_item, item, skin_slot, skin, global, joints, hash, i, window);
  return rf.skin_blocks[memo.block - 1].first;
}

// Looks the items' slots up again in every storage whose layout changed since the last run (in all of them when
// the Mesh3d storage's did: its slots may then hold other entities).
void update_item_slots(RenderFrame& rf, const std::array<StorageBase*, RenderFrame::kTerms + 1>& storages) {
  const StorageBase& mesh3d = *storages[0];
  std::array<bool, RenderFrame::kTerms + 1> stale{};
  bool any = false;
  for (std::size_t k = 0; k < storages.size(); ++k) {
    const std::uint64_t layout = storages[k] != nullptr ? storages[k]->layout_version() : 0;
    stale[k] = storages[k] != rf.memo_storages[k] || layout != rf.memo_layouts[k];
    any = any || stale[k];
    rf.memo_storages[k] = storages[k];
    rf.memo_layouts[k] = layout;
  }
  if (!any && rf.item_memo.size() == mesh3d.size()) {
    return;
  }
  rf.item_memo.resize(mesh3d.size());
  const Entity* owners = mesh3d.entities().data();
  for (std::size_t i = 0; i < rf.item_memo.size(); ++i) {
    RenderFrame::ItemMemo& m = rf.item_memo[i];
    const bool other = m.entity != owners[i];
    if (other) {
      m = RenderFrame::ItemMemo{};
      m.entity = owners[i];
    }
    for (std::size_t k = 0; k < RenderFrame::kTerms; ++k) {
      if (other || stale[0] || stale[k + 1]) {
        // Mesh3d's entities are alive, and storages drop despawned ones: an occupied entry is this entity's.
        const StorageBase* s = storages[k + 1];
        m.slots[k] = s != nullptr ? s->slot(owners[i]) : StorageBase::kNone;
      }
    }
  }
}

// Whether the asset store is the one of the last run, unchanged since: its ids then find what they found then.
template <class T> bool fresh_store(const RenderFrame& rf, std::size_t k, const Assets<T>* store) {
  return store != nullptr && rf.asset_stores[k] == store && rf.asset_changes[k] == store->changes();
}
template <class T> void remember_store(RenderFrame& rf, std::size_t k, const Assets<T>* store) {
  rf.asset_stores[k] = store;
  rf.asset_changes[k] = store != nullptr ? store->changes() : 0;
}

// Items repeat a few meshes and materials: a small table of one run's lookups saves most hash-map finds. Ids are
// handed out in sequence, so their low bits spread them; the empty slots hold id 0, which names no asset.
template <class T, std::size_t kSize = 64> class RecentAssets {
public:
  const T* get(const Assets<T>& store, AssetId id) {
    Slot& s = slots_[id.value & (kSize - 1)];
    if (s.id != id) {
      s = {id, store.get(id)};
    }
    return s.value;
  }

private:
  struct Slot {
    AssetId id;
    const T* value = nullptr;
  };
  std::array<Slot, kSize> slots_{};
};

// The storages and asset stores items are read from.
struct ItemStores {
  World& world;
  Storage<GlobalTransform>* globals;
  const Assets<Mesh>* meshes;
  const Assets<StandardMaterial>* standard;
  const Assets<CustomMaterial>* custom;
};

std::array<StorageBase*, RenderFrame::kTerms + 1> item_storages(const ItemStores& st) {
  World& w = st.world;
  return {w.storage<Mesh3d>(),
          st.globals,
          w.storage<InheritedVisibility>(),
          w.storage<MeshMaterial3d>(),
          w.storage<CustomMaterial3d>(),
          w.storage<SkinnedMesh>(),
          w.storage<NotShadowCaster>(),
          w.storage<NotShadowReceiver>()};
}

// Unique in the process, so frames of different worlds never share one.
std::uint64_t next_items_serial() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool changed_since(StorageBase* s, Tick last_run) {
  if (s == nullptr) {
    return false;
  }
  // Ticks stay far below 2^63, so the sign of last_run - tick tells; unlike a comparison, that loop vectorises.
  const Tick* changed = s->changed_data();
  Tick later = 0;
  for (std::size_t i = 0, n = s->size(); i < n; ++i) {
    later |= last_run - changed[i];
  }
  return (later >> 63U) != 0;
}

// A frame like the last one: the same storages' layouts, no item's mesh, material, visibility or skin changed and
// the mesh store unchanged. Then the same items are drawn, with the same skin blocks, and only transforms and joint
// matrices are read again, over the kept draws. False (with nothing to undo) when the frame must be extracted whole.
bool refresh_items(RenderFrame& rf, const ItemStores& st, const TickWindow& ticks) {
  Frame& f = rf.frame;
  const auto storages = item_storages(st);
  if (rf.plan_run == 0 || rf.plan_run != ticks.last_run || storages[0] == nullptr || st.globals == nullptr ||
      f.draws.size() != rf.draw_globals.size() || f.draws.size() != rf.draw_materials.size() ||
      rf.joints.size() != rf.plan_joints || rf.joint_scales.size() != rf.plan_joints ||
      rf.plan_slots.size() != rf.plan_joints) {
    return false;
  }
  for (std::size_t k = 0; k < storages.size(); ++k) {
    const std::uint64_t layout = storages[k] != nullptr ? storages[k]->layout_version() : 0;
    if (storages[k] != rf.memo_storages[k] || layout != rf.memo_layouts[k]) {
      return false;
    }
  }
  if (!fresh_store(rf, 0, st.meshes) || (rf.asset_stores[1] != st.standard) || (rf.asset_stores[2] != st.custom)) {
    return false;
  }
  const bool standard_fresh = fresh_store(rf, 1, st.standard);
  const bool custom_fresh = fresh_store(rf, 2, st.custom);
  // A material added since could be the one an item waited for.
  if (rf.plan_missing && (!standard_fresh || !custom_fresh)) {
    return false;
  }
  // The tick arrays are read in order, a few bytes an entity: cheaper than each item's ticks apart.
  for (std::size_t k : {0, 2, 3, 4, 5}) {
    if (changed_since(storages[k], ticks.last_run)) {
      return false;
    }
  }
  const GlobalTransform* globals = st.globals->values();
  const Tick* globals_changed = st.globals->changed_data();
  const std::uint32_t* slots = rf.draw_globals.data();
  const std::size_t n = f.draws.size();
  // Materials are found again here every frame something writes one: a larger table keeps them all.
  RecentAssets<StandardMaterial, 1024> recent_materials;
  RecentAssets<CustomMaterial> recent_custom;
  bool moved = false; // a material was found elsewhere: the items no longer hold what they held
  // Each draw holds the transform the last run read from the same slot: only those changed since are read again.
  // Ticks are asked for well ahead, and the globals that changed a little less far.
  constexpr std::size_t kTicksAhead = 16;
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < n && i < kTicksAhead; ++i) {
    __builtin_prefetch(&globals_changed[slots[i]]);
  }
  for (std::size_t i = 0; i < n && i < kAhead; ++i) {
    if (globals_changed[slots[i]] > ticks.last_run) {
      __builtin_prefetch(&globals[slots[i]]);
      __builtin_prefetch(reinterpret_cast<const char*>(&globals[slots[i]]) + sizeof(GlobalTransform) - 1);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kTicksAhead < n) {
      __builtin_prefetch(&globals_changed[slots[i + kTicksAhead]]);
    }
    if (i + kAhead < n && globals_changed[slots[i + kAhead]] > ticks.last_run) {
      const GlobalTransform* ahead = &globals[slots[i + kAhead]];
      __builtin_prefetch(ahead);
      __builtin_prefetch(reinterpret_cast<const char*>(ahead) + sizeof(GlobalTransform) - 1);
    }
    if (globals_changed[slots[i]] > ticks.last_run) {
      copy_mat4(globals[slots[i]].to_matrix(), f.draws[i].transform);
    }
  }
  // Written materials stay where they are; only an added or removed one moves, and then the id finds it anew. The
  // draws' materials are read from their copies in draw_materials, a few bytes a draw, and a draw is written only
  // when its material moved.
  if (!standard_fresh || !custom_fresh) {
    for (std::size_t i = 0; i < n; ++i) {
      MaterialRef& m = rf.draw_materials[i];
      if (!standard_fresh && m.standard != nullptr) {
        const StandardMaterial* found = recent_materials.get(*st.standard, m.id);
        if (found == nullptr) {
          return false;
        }
        if (found != m.standard) {
          moved = true;
          m.standard = found;
          f.draws[i].material.standard = found;
        }
      } else if (!custom_fresh && m.custom != nullptr) {
        const CustomMaterial* found = recent_custom.get(*st.custom, m.id);
        if (found == nullptr) {
          return false;
        }
        if (found != m.custom) {
          moved = true;
          m.custom = found;
          f.draws[i].material.custom = found;
        }
      }
    }
  }
  if (moved) {
    rf.items_serial = next_items_serial();
  }
  compute_blocks(rf, globals, st.globals->changed_data(), true, ticks.last_run);
  rf.plan_run = ticks.this_run;
  return true;
}

// Extracts every item afresh (using what the item memo still holds) and plans the skin blocks.
void extract_items(RenderFrame& rf, const ItemStores& st, const TickWindow& ticks) {
  Frame& f = rf.frame;
  // Runs that kept the plan changed nothing the skin memos depend on: to them, the last run is the one that made it.
  TickWindow memo_ticks = ticks;
  if (rf.plan_run != 0 && rf.plan_run == ticks.last_run) {
    memo_ticks.last_run = rf.plan_made;
  }
  std::size_t draw_count = 0;
  rf.draw_globals.clear();
  rf.draw_materials.clear();
  rf.plan_missing = false;
  // Joint matrices are computed once per distinct skin (the same joints with the same bind pose, as every part
  // worn on one skeleton has) and go into one buffer; the spans are set once it stops growing.
  rf.skin_blocks.clear();
  rf.joint_ranges.clear();
  std::fill(rf.skin_table.begin(), rf.skin_table.end(), RenderFrame::SkinSlot{});
  RecentAssets<Mesh> recent_meshes;
  RecentAssets<StandardMaterial> recent_materials;
  RecentAssets<CustomMaterial> recent_custom;
  Storage<GlobalTransform>* globals = st.globals;
  if (globals != nullptr && (rf.slot_storage != globals || rf.slot_layout != globals->layout_version() ||
                             rf.joint_slots.size() > 4 * rf.joints.capacity() + 4096)) {
    // Slots moved (or blocks of skins that changed piled up): every block finds its joints again.
    rf.slot_storage = globals;
    rf.slot_layout = globals->layout_version();
    rf.joint_slots.clear();
    ++rf.slot_epoch;
  }
  const auto storages = item_storages(st);
  auto* mesh3d = static_cast<Storage<Mesh3d>*>(storages[0]);
  auto* visibility = static_cast<Storage<InheritedVisibility>*>(storages[1 + RenderFrame::kVisibility]);
  auto* standard_handles = static_cast<Storage<MeshMaterial3d>*>(storages[1 + RenderFrame::kStandard]);
  auto* custom_handles = static_cast<Storage<CustomMaterial3d>*>(storages[1 + RenderFrame::kCustom]);
  auto* skins = static_cast<Storage<SkinnedMesh>*>(storages[1 + RenderFrame::kSkin]);
  using Memo = RenderFrame::ItemMemo;
  if (mesh3d != nullptr && globals != nullptr) {
    update_item_slots(rf, storages);
    const bool mesh_fresh = fresh_store(rf, 0, st.meshes);
    const bool standard_fresh = fresh_store(rf, 1, st.standard);
    const bool custom_fresh = fresh_store(rf, 2, st.custom);
    const Mesh3d* mesh_values = mesh3d->values();
    const Tick* mesh_changed = mesh3d->changed_data();
    const GlobalTransform* global_values = globals->values();
    const InheritedVisibility* visible = visibility != nullptr ? visibility->values() : nullptr;
    const MeshMaterial3d* standard_values = standard_handles != nullptr ? standard_handles->values() : nullptr;
    const Tick* standard_changed = standard_handles != nullptr ? standard_handles->changed_data() : nullptr;
    const CustomMaterial3d* custom_values = custom_handles != nullptr ? custom_handles->values() : nullptr;
    const Tick* custom_changed = custom_handles != nullptr ? custom_handles->changed_data() : nullptr;
    const SkinnedMesh* skin_values = skins != nullptr ? skins->values() : nullptr;
    const Tick* skin_changed = skins != nullptr ? skins->changed_data() : nullptr;
    Memo* memos = rf.item_memo.data();

    auto extract_item = [&](std::uint32_t i) {
      Memo& m = memos[i];
      const std::uint32_t g = m.slots[RenderFrame::kGlobal];
      const std::uint32_t v = m.slots[RenderFrame::kVisibility];
      if (g == StorageBase::kNone || (v != StorageBase::kNone && !visible[v].get()) || st.meshes == nullptr) {
        return;
      }
      const std::uint32_t sm = m.slots[RenderFrame::kStandard];
      const std::uint32_t cm = m.slots[RenderFrame::kCustom];
      // Handles are read (and their shared cores followed) only when a handle component changed.
      const bool same_ids = m.seen != 0 && mesh_changed[i] <= m.seen &&
                            (sm == StorageBase::kNone || standard_changed[sm] <= m.seen) &&
                            (cm == StorageBase::kNone || custom_changed[cm] <= m.seen);
      if (!same_ids) {
        m.mesh_id = mesh_values[i].mesh.id();
        m.material_id = sm != StorageBase::kNone ? standard_values[sm].material.id() : AssetId{};
        m.custom_id = cm != StorageBase::kNone ? custom_values[cm].material.id() : AssetId{};
        m.seen = ticks.this_run;
      }
      const bool again = same_ids && m.resolved != 0 && m.resolved == ticks.last_run;
      if (!again || !mesh_fresh) {
        m.mesh = recent_meshes.get(*st.meshes, m.mesh_id);
      }
      if (!again || !standard_fresh) {
        m.standard = sm != StorageBase::kNone && st.standard != nullptr
                         ? recent_materials.get(*st.standard, m.material_id)
                         : nullptr;
      }
      if (!again || !custom_fresh) {
        m.custom =
            cm != StorageBase::kNone && st.custom != nullptr ? recent_custom.get(*st.custom, m.custom_id) : nullptr;
      }
      m.resolved = ticks.this_run;
      if (m.mesh == nullptr) {
        rf.plan_missing = true; // not loaded yet
        return;
      }
      MaterialRef material;
      if (sm != StorageBase::kNone && st.standard != nullptr) {
        material = {m.material_id, m.standard, nullptr};
      } else if (cm != StorageBase::kNone && st.custom != nullptr) {
        material = {m.custom_id, nullptr, m.custom};
      }
      if (material.standard == nullptr && material.custom == nullptr) {
        rf.plan_missing = true;
        return;
      }
      // Written over in place: a fresh item would be cleared and set to identity first.
      DrawItem& d = draw_count < f.draws.size() ? f.draws[draw_count] : f.draws.emplace_back();
      ++draw_count;
      rf.draw_globals.push_back(g);
      rf.draw_materials.push_back(material);
      d.mesh_id = m.mesh_id;
      d.mesh = m.mesh;
      d.material = material;
      const GlobalTransform& global = global_values[g];
      copy_mat4(global.to_matrix(), d.transform);
      d.visible = true;
      d.joints = {};
      d.cast_shadows = m.slots[RenderFrame::kNoCast] == StorageBase::kNone;
      d.receive_shadows = m.slots[RenderFrame::kNoReceive] == StorageBase::kNone;
      const std::uint32_t skin_slot = m.slots[RenderFrame::kSkin];
      if (skin_slot != StorageBase::kNone && !skin_values[skin_slot].joints.empty()) {
        const SkinnedMesh& skin = skin_values[skin_slot];
        const bool steady = skin_changed[skin_slot] <= memo_ticks.last_run;
        rf.joint_ranges.emplace_back(skin_block(rf, m.entity, skin_slot, skin, steady, global, *globals, memo_ticks),
                                     skin.joints.size());
      } else {
        rf.joint_ranges.emplace_back(0, 0);
      }
    };

    // The order of the query the items came from: the smaller of the two required storages leads.
    if (globals->size() < mesh3d->size()) {
      for (Entity e : globals->entities()) {
        const std::uint32_t i = mesh3d->slot(e);
        if (i != StorageBase::kNone) {
          extract_item(i);
        }
      }
    } else {
      // Each item's components lie apart in their storages: those of the items a few ahead are asked for early.
      auto ask_ahead = [&](std::uint32_t i) {
        const Memo& m = memos[i];
        if (const std::uint32_t g = m.slots[RenderFrame::kGlobal]; g != StorageBase::kNone) {
          __builtin_prefetch(&global_values[g]);
          __builtin_prefetch(reinterpret_cast<const char*>(&global_values[g]) + sizeof(GlobalTransform) - 1);
        }
        if (const std::uint32_t v = m.slots[RenderFrame::kVisibility]; v != StorageBase::kNone) {
          __builtin_prefetch(&visible[v]);
        }
        if (const std::uint32_t sm = m.slots[RenderFrame::kStandard]; sm != StorageBase::kNone) {
          __builtin_prefetch(&standard_changed[sm]);
        }
        if (const std::uint32_t sk = m.slots[RenderFrame::kSkin]; sk != StorageBase::kNone) {
          __builtin_prefetch(&skin_values[sk]);
          __builtin_prefetch(&skin_changed[sk]);
          if (sk < rf.skin_memo.size()) {
            __builtin_prefetch(&rf.skin_memo[sk]);
          }
        }
      };
      const auto n = static_cast<std::uint32_t>(mesh3d->size());
      constexpr std::uint32_t kAhead = 8;
      for (std::uint32_t i = 0; i < n && i < kAhead; ++i) {
        ask_ahead(i);
      }
      for (std::uint32_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
          ask_ahead(i + kAhead);
        }
        extract_item(i);
      }
    }
  }
  f.draws.resize(draw_count);
  if (globals != nullptr) {
    gather_binds(rf);
    flatten_plan(rf);
    compute_blocks(rf, globals->values(), globals->changed_data(), false, 0);
  } else {
    rf.joints.clear();
    rf.joint_scales.clear();
    rf.plan_slots.clear();
    rf.plan_binds.clear();
    rf.plan_at.clear();
    rf.plan_gone.clear();
  }
  for (std::size_t i = 0; i < f.draws.size(); ++i) {
    const auto [first, count] = rf.joint_ranges[i];
    if (count > 0) {
      f.draws[i].joints = std::span<const glm::mat4>(rf.joints.data() + first, count);
    }
  }
  rf.plan_joints = rf.joints.size();
  rf.plan_run = ticks.this_run;
  rf.plan_made = ticks.this_run;
  rf.items_serial = next_items_serial();
}

} // namespace

void extract_frame(ResMut<RenderFrame> out, std::optional<Res<PrimaryWindow>> window, std::optional<Res<Time>> time,
                   Res<AmbientLight> ambient, Res<ClearColor> clear, ResMut<Gizmos> gizmos,
                   ResMut<ScreenshotRequests> shots, std::optional<Res<Assets<Mesh>>> meshes,
                   std::optional<Res<Assets<StandardMaterial>>> standard,
                   std::optional<Res<Assets<CustomMaterial>>> custom, ExtractCameras cameras,
                   ExtractDirectionalLights directional, ExtractPointLights points, ExtractMeshes items,
                   Query<const GlobalTransform&> joints) {
  RenderFrame& rf = *out;
  Frame& f = rf.frame;
  // Camera labels keep their buffers from frame to frame.
  for (CameraView& v : f.cameras) {
    rf.labels.push_back(std::move(v.label));
  }
  // Draw items are kept: a steady frame writes over them in place (see refresh_items). So is an overlay list its
  // writer asked to hold.
  std::vector<DrawItem> kept_draws;
  std::vector<OverlayList> overlays;
  kept_draws.swap(f.draws);
  overlays.swap(f.overlays);
  f.clear();
  kept_draws.swap(f.draws);
  overlays.swap(f.overlays);
  rf.kept_overlay = rf.hold_overlay <= f.overlays.size() ? rf.hold_overlay : 0;
  rf.hold_overlay = 0;
  for (std::size_t i = 0; i < f.overlays.size(); ++i) {
    if (i + 1 != rf.kept_overlay) {
      f.overlays[i].clear();
    }
  }
  f.window_size = window ? (*window)->physical_size : glm::uvec2(0);
  f.time = time ? (*time)->elapsed_secs() : 0.0F;
  f.ambient = *ambient;
  f.clear_color = clear->color;

  for (auto [e, cam, global, fog, sky, name] : cameras) {
    CameraView& v = f.cameras.emplace_back();
    if (!rf.labels.empty()) {
      v.label = std::move(rf.labels.back());
      rf.labels.pop_back();
    }
    if (name != nullptr) {
      v.label.assign(name->value);
    } else {
      v.label.assign("camera");
      char digits[12];
      const auto end = std::to_chars(digits, digits + sizeof digits, e.index).ptr;
      v.label.append(digits, end);
    }
    v.world_from_view = global.to_matrix();
    v.projection = cam.projection;
    v.order = cam.order;
    v.active = cam.active;
    v.clear = cam.clear;
    v.clear_color = cam.clear_color;
    v.target = cam.target.id();
    v.exposure_ev100 = cam.exposure_ev100;
    if (fog != nullptr) {
      v.fog = *fog;
    }
    if (sky != nullptr && sky->image) {
      v.sky = Sky{sky->image.id(), sky->brightness, sky->rotation};
    }
  }
  for (auto [light, global, vis] : directional) {
    if (shown(vis)) {
      f.directional_lights.push_back({light, global.forward()});
    }
  }
  for (auto [light, global, vis] : points) {
    if (shown(vis)) {
      f.point_lights.push_back({light, global.translation()});
    }
  }

  Storage<GlobalTransform>* globals = joints.world().storage<GlobalTransform>();
  ItemStores st{items.world(), globals, meshes ? &**meshes : nullptr, standard ? &**standard : nullptr,
                custom ? &**custom : nullptr};
  const TickWindow& ticks = items.ticks();
  // rf.joints keeps the last run's matrices: a kept plan works out only those whose joints moved.
  if (!refresh_items(rf, st, ticks)) {
    extract_items(rf, st, ticks);
  }
  remember_store(rf, 0, st.meshes);
  remember_store(rf, 1, st.standard);
  remember_store(rf, 2, st.custom);
  f.joint_buffer = rf.joints;
  f.joint_scales = rf.joint_scales;
  f.items_serial = rf.items_serial;

  // Immediate-mode gizmos and screenshot requests move into the frame; the resources start the next frame empty.
  std::swap(f.gizmos, *gizmos);
  gizmos->clear();
  f.screenshots.swap(shots->paths);
  shots->paths.clear();
}

void render_frame(ResMut<RenderFrame> frame, std::optional<ResMut<RenderContext>> context,
                  std::optional<Res<Assets<Image>>> images, MessageReader<AssetFreed> freed,
                  std::optional<Res<RenderDiagnostics>> diagnostics, std::optional<ResMut<DiagnosticsStore>> store,
                  ResMut<ScreenshotRequests> shots, MessageWriter<ScreenshotResult> saved) {
  if (!context || (*context)->renderer == nullptr) {
    return;
  }
  Renderer& renderer = *(*context)->renderer;
  for (const AssetFreed& f : freed.read()) {
    renderer.release(f.id);
  }
  RenderFrame& rf = *frame;
  rf.images.store = images ? &**images : nullptr;
  rf.frame.images = &rf.images;
  renderer.render(rf.frame);
  rf.frame.images = nullptr;
  rf.images.store = nullptr;
  for (ScreenshotResult& done : renderer.take_screenshot_results()) { // failures are logged by the renderer
    saved.write(std::move(done));
  }
  if (std::as_const(shots)->in_flight != renderer.screenshots_in_flight()) {
    shots->in_flight = renderer.screenshots_in_flight();
  }
  if (diagnostics && store) {
    DiagnosticsStore& s = **store;
    for (const TimingSample& t : renderer.timings()) {
      if (s.get(t.path) == nullptr) {
        s.add(Diagnostic(std::string(t.path)).with_suffix("ms"));
      }
      s.add_measurement(t.path, t.milliseconds);
    }
  }
}

void RenderDiagnosticsPlugin::build(App& app) const {
  app.init_resource<DiagnosticsStore>();
  app.insert_resource(RenderDiagnostics{});
}

void RenderPlugin::build(App& app) const {
  init_asset<Mesh>(app);
  init_asset<StandardMaterial>(app);
  init_asset<CustomMaterial>(app);
  init_asset<Image>(app);
  app.add_message<AssetFreed>();
  app.add_message<ScreenshotResult>();
  app.init_resource<RenderFrame>();
  app.init_resource<Gizmos>();
  app.init_resource<ScreenshotRequests>();
  app.init_resource<ClearColor>();
  app.init_resource<AmbientLight>();
  app.add_systems(Render, sys<extract_frame>.in_set(RenderSystems::Extract),
                  sys<render_frame>.in_set(RenderSystems::Draw).after(RenderSystems::Extract));

  auto* native = app.world().get_resource_mut<NativeWindow>();
  if (native == nullptr || native->window == nullptr) {
    return; // headless: frames are extracted but not drawn
  }
  native->window->make_current();
  base::Result<std::unique_ptr<Renderer>> created = Renderer::create(settings);
  if (!created) {
    log::error("render: cannot start the renderer: {}", created.error().message);
    app.set_runner([](App&) { return 1; });
    return;
  }
  app.insert_resource(RenderContext{native->window, std::move(created).value()});
}

} // namespace engine
