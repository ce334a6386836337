// The draws of a frame from the item memo: each Mesh3d row's other components found by their rows, its handles
// followed only when they changed, and a frame in which only transforms and joints moved written over the kept
// draws.
#include "engine/render/extract_internal.hpp"

#include <algorithm>
#include <atomic>

namespace engine::detail {
namespace {

using Memo = ExtractState::ItemMemo;

// The items query's term of each ItemTerm.
constexpr std::array<std::size_t, ExtractState::kTerms> kItemTerms = {
    ExtractMeshes::term_of<GlobalTransform>(),  ExtractMeshes::term_of<InheritedVisibility>(),
    ExtractMeshes::term_of<MeshMaterial3d>(),   ExtractMeshes::term_of<CustomMaterial3d>(),
    ExtractMeshes::term_of<SkinnedMesh>(),      ExtractMeshes::term_of<NotShadowCaster>(),
    ExtractMeshes::term_of<NotShadowReceiver>()};

// Looks the items' rows up again in every storage that moved since the last run (in all of them when the Mesh3d
// storage did: its rows may then hold other entities).
void update_item_rows(ExtractState& st, const ItemRows& rows, TermSet<ExtractMeshes> moved) {
  if (!moved.any() && st.item_memo.size() == rows.meshes.size()) {
    return;
  }
  const bool all = moved.has<Mesh3d>();
  st.item_memo.resize(rows.meshes.size());
  for (std::uint32_t i = 0; i < st.item_memo.size(); ++i) {
    Memo& m = st.item_memo[i];
    const Entity owner = rows.meshes.owner(i);
    const bool other = m.entity != owner;
    if (other) {
      m = Memo{};
      m.entity = owner;
    }
    // Mesh3d's entities are alive, and storages drop despawned ones: an occupied entry is this entity's.
    const std::array<std::uint32_t, ExtractState::kTerms> now = {
        rows.globals.row_of(owner),        rows.visibility.row_of(owner), rows.standard_handles.row_of(owner),
        rows.custom_handles.row_of(owner), rows.skins.row_of(owner),      rows.no_cast.row_of(owner),
        rows.no_receive.row_of(owner)};
    for (std::size_t k = 0; k < ExtractState::kTerms; ++k) {
      if (other || all || moved.has_term(kItemTerms[k])) {
        m.rows[k] = now[k];
      }
    }
  }
}

// Whether the asset store is the one of the last run, unchanged since: its ids then find what they found then.
template <class T> bool fresh_store(const ExtractState& st, std::size_t k, const Assets<T>* store) {
  return store != nullptr && st.asset_stores[k] == store && st.asset_changes[k] == store->changes();
}
template <class T> void remember_store(ExtractState& st, std::size_t k, const Assets<T>* store) {
  st.asset_stores[k] = store;
  st.asset_changes[k] = store != nullptr ? store->changes() : 0;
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

// A frame like the last one: no storage of the items moved, no item's mesh, material, visibility or skin changed
// and the mesh store unchanged. Then the same items are drawn, with the same skin blocks, and only transforms and
// joint matrices are read again, over the kept draws. False (with nothing to undo) when the frame must be extracted
// whole.
bool refresh_items(ExtractState& st, Frame& f, const ItemRows& rows, TermSet<ExtractMeshes> moved) {
  const TickWindow& ticks = rows.ticks;
  if (st.plan_run == 0 || st.plan_run != ticks.last_run || moved.any() || rows.meshes.empty() || rows.globals.empty() ||
      f.draws.size() != st.draw_globals.size() || f.draws.size() != st.draw_materials.size() ||
      st.joints.size() != st.plan_joints || st.joint_scales.size() != st.plan_joints ||
      st.plan_rows.size() != st.plan_joints) {
    return false;
  }
  if (!fresh_store(st, 0, rows.mesh_store) || (st.asset_stores[1] != rows.standard_store) ||
      (st.asset_stores[2] != rows.custom_store)) {
    return false;
  }
  const bool standard_fresh = fresh_store(st, 1, rows.standard_store);
  const bool custom_fresh = fresh_store(st, 2, rows.custom_store);
  // A material added since could be the one an item waited for.
  if (st.plan_missing && (!standard_fresh || !custom_fresh)) {
    return false;
  }
  if (rows.meshes.any_changed() || rows.visibility.any_changed() || rows.standard_handles.any_changed() ||
      rows.custom_handles.any_changed() || rows.skins.any_changed()) {
    return false;
  }
  const Column<GlobalTransform, false>& globals = rows.globals;
  const std::uint32_t* draw_rows = st.draw_globals.data();
  const std::size_t n = f.draws.size();
  // Materials are found again here every frame something writes one: a larger table keeps them all.
  RecentAssets<StandardMaterial, 1024> recent_materials;
  RecentAssets<CustomMaterial> recent_custom;
  bool moved_material = false; // a material was found elsewhere: the items no longer hold what they held
  // Each draw holds the transform the last run read from the same row: only those changed since are read again.
  for (std::size_t i = 0; i < n; ++i) {
    if (globals.changed(draw_rows[i])) {
      copy_mat4(globals[draw_rows[i]].to_matrix(), f.draws[i].transform);
    }
  }
  // Written materials stay where they are; only an added or removed one moves, and then the id finds it anew. The
  // draws' materials are read from their copies in draw_materials, a few bytes a draw, and a draw is written only
  // when its material moved.
  if (!standard_fresh || !custom_fresh) {
    for (std::size_t i = 0; i < n; ++i) {
      MaterialRef& m = st.draw_materials[i];
      if (!standard_fresh && m.standard != nullptr) {
        const StandardMaterial* found = recent_materials.get(*rows.standard_store, m.id);
        if (found == nullptr) {
          return false;
        }
        if (found != m.standard) {
          moved_material = true;
          m.standard = found;
          f.draws[i].material.standard = found;
        }
      } else if (!custom_fresh && m.custom != nullptr) {
        const CustomMaterial* found = recent_custom.get(*rows.custom_store, m.id);
        if (found == nullptr) {
          return false;
        }
        if (found != m.custom) {
          moved_material = true;
          m.custom = found;
          f.draws[i].material.custom = found;
        }
      }
    }
  }
  if (moved_material) {
    st.items_serial = next_items_serial();
  }
  compute_joints(st, rows.joint_globals, true, ticks.last_run);
  st.plan_run = ticks.this_run;
  return true;
}

// Extracts every item afresh (using what the item memo still holds) and plans the skin blocks.
void extract_items(ExtractState& st, Frame& f, ItemRows& rows, TermSet<ExtractMeshes> moved) {
  const TickWindow& ticks = rows.ticks;
  // Runs that kept the plan changed nothing the skin memos depend on: to them, the last run is the one that made it.
  TickWindow memo_ticks = ticks;
  if (st.plan_run != 0 && st.plan_run == ticks.last_run) {
    memo_ticks.last_run = st.plan_made;
  }
  std::size_t draw_count = 0;
  st.draw_globals.clear();
  st.draw_materials.clear();
  st.plan_missing = false;
  // Joint matrices are computed once per distinct skin (the same joints with the same bind pose, as every part
  // worn on one skeleton has) and go into one buffer; the spans are set once it stops growing.
  begin_skin_blocks(st, rows);
  RecentAssets<Mesh> recent_meshes;
  RecentAssets<StandardMaterial> recent_materials;
  RecentAssets<CustomMaterial> recent_custom;
  const Column<GlobalTransform, false>& globals = rows.globals;
  if (rows.meshes.empty() || globals.empty()) {
    st.items_layout.forget(); // what moved meanwhile is looked up once there are items again
  } else {
    update_item_rows(st, rows, moved);
    const bool mesh_fresh = fresh_store(st, 0, rows.mesh_store);
    const bool standard_fresh = fresh_store(st, 1, rows.standard_store);
    const bool custom_fresh = fresh_store(st, 2, rows.custom_store);
    const Column<Mesh3d, false>& meshes = rows.meshes;
    const Column<InheritedVisibility, false>& visible = rows.visibility;
    const Column<MeshMaterial3d, false>& standard_handles = rows.standard_handles;
    const Column<CustomMaterial3d, false>& custom_handles = rows.custom_handles;
    const Column<SkinnedMesh, false>& skins = rows.skins;
    Memo* memos = st.item_memo.data();

    auto extract_item = [&](std::uint32_t i) {
      Memo& m = memos[i];
      const std::uint32_t g = m.rows[ExtractState::kGlobal];
      const std::uint32_t v = m.rows[ExtractState::kVisibility];
      if (g == StorageBase::kNone || (v != StorageBase::kNone && !visible[v].get()) || rows.mesh_store == nullptr) {
        return;
      }
      const std::uint32_t sm = m.rows[ExtractState::kStandard];
      const std::uint32_t cm = m.rows[ExtractState::kCustom];
      // Handles are read (and their shared cores followed) only when a handle component changed.
      const bool same_ids = m.seen != 0 && !meshes.changed_after(i, m.seen) &&
                            (sm == StorageBase::kNone || !standard_handles.changed_after(sm, m.seen)) &&
                            (cm == StorageBase::kNone || !custom_handles.changed_after(cm, m.seen));
      if (!same_ids) {
        m.mesh_id = meshes[i].mesh.id();
        m.material_id = sm != StorageBase::kNone ? standard_handles[sm].material.id() : AssetId{};
        m.custom_id = cm != StorageBase::kNone ? custom_handles[cm].material.id() : AssetId{};
        m.seen = ticks.this_run;
      }
      const bool again = same_ids && m.resolved != 0 && m.resolved == ticks.last_run;
      if (!again || !mesh_fresh) {
        m.mesh = recent_meshes.get(*rows.mesh_store, m.mesh_id);
      }
      if (!again || !standard_fresh) {
        m.standard = sm != StorageBase::kNone && rows.standard_store != nullptr
                         ? recent_materials.get(*rows.standard_store, m.material_id)
                         : nullptr;
      }
      if (!again || !custom_fresh) {
        m.custom = cm != StorageBase::kNone && rows.custom_store != nullptr
                       ? recent_custom.get(*rows.custom_store, m.custom_id)
                       : nullptr;
      }
      m.resolved = ticks.this_run;
      if (m.mesh == nullptr) {
        st.plan_missing = true; // not loaded yet
        return;
      }
      MaterialRef material;
      if (sm != StorageBase::kNone && rows.standard_store != nullptr) {
        material = {m.material_id, m.standard, nullptr};
      } else if (cm != StorageBase::kNone && rows.custom_store != nullptr) {
        material = {m.custom_id, nullptr, m.custom};
      }
      if (material.standard == nullptr && material.custom == nullptr) {
        st.plan_missing = true;
        return;
      }
      // Written over in place: a fresh item would be cleared and set to identity first.
      DrawItem& d = draw_count < f.draws.size() ? f.draws[draw_count] : f.draws.emplace_back();
      ++draw_count;
      st.draw_globals.push_back(g);
      st.draw_materials.push_back(material);
      d.mesh_id = m.mesh_id;
      d.mesh = m.mesh;
      d.material = material;
      const GlobalTransform& global = globals[g];
      copy_mat4(global.to_matrix(), d.transform);
      d.visible = true;
      d.joints = {};
      d.cast_shadows = m.rows[ExtractState::kNoCast] == StorageBase::kNone;
      d.receive_shadows = m.rows[ExtractState::kNoReceive] == StorageBase::kNone;
      const std::uint32_t skin_row = m.rows[ExtractState::kSkin];
      if (skin_row != StorageBase::kNone && !skins[skin_row].joints.empty()) {
        const SkinnedMesh& skin = skins[skin_row];
        const bool steady = !skins.changed_after(skin_row, memo_ticks.last_run);
        st.joint_ranges.emplace_back(skin_block(st, rows, m.entity, skin_row, skin, steady, global, memo_ticks),
                                     skin.joints.size());
      } else {
        st.joint_ranges.emplace_back(0, 0);
      }
    };

    // The order of the query the items came from: the smaller of the two required storages leads.
    if (globals.size() < meshes.size()) {
      for (const Entity e : globals.owners()) {
        const std::uint32_t i = meshes.row_of(e);
        if (i != StorageBase::kNone) {
          extract_item(i);
        }
      }
    } else {
      for (std::uint32_t i = 0; i < meshes.size(); ++i) {
        extract_item(i);
      }
    }
  }
  f.draws.resize(draw_count);
  if (!globals.empty()) {
    finish_skin_plan(st);
    compute_joints(st, rows.joint_globals, false, 0);
  } else {
    st.joints.clear();
    st.joint_scales.clear();
    st.plan_rows.clear();
    st.plan_binds.clear();
    st.plan_at.clear();
    st.plan_gone.clear();
  }
  for (std::size_t i = 0; i < f.draws.size(); ++i) {
    const auto [first, count] = st.joint_ranges[i];
    if (count > 0) {
      f.draws[i].joints = std::span<const glm::mat4>(st.joints.data() + first, count);
    }
  }
  st.plan_joints = st.joints.size();
  st.plan_run = ticks.this_run;
  st.plan_made = ticks.this_run;
  st.items_serial = next_items_serial();
}

} // namespace

std::uint64_t next_items_serial() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void extract_draws(ExtractState& st, Frame& f, ItemRows& rows) {
  const TermSet<ExtractMeshes> moved = st.items_layout.moved(rows.items);
  // st.joints keeps the last run's matrices: a kept plan works out only those whose joints moved.
  if (!refresh_items(st, f, rows, moved)) {
    extract_items(st, f, rows, moved);
  }
  remember_store(st, 0, rows.mesh_store);
  remember_store(st, 1, rows.standard_store);
  remember_store(st, 2, rows.custom_store);
}

} // namespace engine::detail
