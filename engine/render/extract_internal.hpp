// The extraction's own state and the steps extract_frame is made of (render_plugin.cpp): cameras and lights
// (extract_views.cpp), the draws from the item memo (extract_items.cpp), the skin blocks they share
// (extract_skins.cpp) and the joint pass (extract_joints.cpp). Only those files include it; everyone else sees the
// frame they make (RenderFrame).
#pragma once

#include "engine/ecs/rows.hpp"
#include "engine/render/render_plugin.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace engine::detail {

// Kept between frames, so a steady frame allocates nothing and repeats no lookup.
struct ExtractState {
  // Every skinned item's joint matrices, one block per distinct skin: parts skinned to the same joints with the
  // same bind pose share one block (the frame's joint_buffer points here).
  std::vector<glm::mat4> joints;
  std::vector<float> joint_scales; // per matrix of `joints`: its largest axis scale
  std::uint64_t items_serial = 0;  // the frame's items_serial: new each time the items are extracted whole

  struct SkinBlock {
    const SkinnedMesh* skin = nullptr; // the first item that asked for it, valid while extracting
    std::size_t first = 0;
    bool whole = true; // every joint was found; otherwise it depends on its item's placement and is not shared
    Entity owner;
    std::uint32_t owner_row = 0;         // the owner's row in the SkinnedMesh storage
    std::uint32_t rows_at = 0;           // where its joints' rows start in joint_rows
    std::uint32_t count = 0;             // joints
    std::uint32_t binds = 0;             // joints with an inverse bind matrix (the first ones)
    const glm::mat4* fallback = nullptr; // the owner's placement, for joints that are gone
    std::uint32_t bind_at = 0;           // where its inverse bind matrices start in `binds`
  };
  // Per row of the SkinnedMesh storage (so the items' memos are read in storage order): which item's block this
  // item's skin matched, kept while neither skin changes, so a steady frame does not compare joint lists and bind
  // poses again. A memo names its item: one found in a row that changed hands is worked out again.
  struct SkinMemo {
    Entity item;
    Entity leader;                // the item whose block it shares (the item itself when it made one)
    std::uint32_t leader_row = 0; // the leader's row in the SkinnedMesh storage
    std::uint64_t hash = 0;
    Tick checked = 0; // extraction run that last confirmed the match
    Tick made = 0;    // extraction run in which the item made block `block`
    Tick steady = 0;  // extraction run that found the item's skin unchanged since the run before
    std::uint32_t block = 0;
    // Where the joints' rows in the GlobalTransform storage are kept (joint_rows, from `rows_at` - 1; 0: nowhere),
    // written in run `rows_run` of row epoch `rows_epoch`.
    std::uint32_t rows_at = 0;
    Tick rows_run = 0;
    std::uint64_t rows_epoch = 0;
  };
  std::vector<SkinMemo> skin_memo;
  // Joint rows of the blocks made, so a steady frame reads each joint's global without looking its entity up. Valid
  // while the GlobalTransform storage keeps its layout (joint_layout); a new epoch drops them all.
  std::vector<std::uint32_t> joint_rows;
  std::uint64_t row_epoch = 1;
  LayoutWatch<Query<const GlobalTransform&>> joint_layout;
  struct SkinSlot {
    std::uint64_t hash = 0;
    std::uint32_t block = 0; // index + 1 into skin_blocks; 0 is a free slot
  };
  std::vector<SkinBlock> skin_blocks;
  std::vector<SkinSlot> skin_table;
  std::vector<std::pair<std::size_t, std::size_t>> joint_ranges; // per draw item: block first, count
  // The blocks' inverse bind matrices, each distinct list once: the rigs of one model all have the same, so the
  // matrices read for every joint stay few.
  std::vector<glm::mat4> binds;
  std::vector<glm::vec4> bind_lanes; // the same, each matrix as splat_mat4 lays it out (skin.hpp)
  struct BindList {
    std::uint64_t key = 0;
    std::uint32_t at = 0;
    std::uint32_t count = 0;
  };
  std::vector<BindList> bind_lists; // scratch of the gathering
  // The planned joints in the order the joint pass visits them (their blocks by where their globals lie): each
  // one's GlobalTransform row, its inverse bind matrix in `binds` (kNoBind: none) and its place in `joints`, and
  // the joints that are gone (by visit) with their item's placement. Made with the plan.
  static constexpr std::uint32_t kNoBind = 0xFFFFFFFFU;
  std::vector<std::uint32_t> plan_rows;
  std::vector<std::uint32_t> plan_binds;
  std::vector<std::uint32_t> plan_at;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> block_order; // scratch: (lowest joint row, block)
  std::vector<std::pair<std::uint32_t, const glm::mat4*>> plan_gone;
  std::vector<std::uint32_t> joint_todo; // scratch: the joints a run works out

  // Per row of the Mesh3d storage: where the item's other components sit and what was read from them, so a steady
  // frame reads transforms, visibility and change ticks straight from the rows, without looking the entity up in
  // every storage or following its handles. A term's rows are looked up again when its storage moves (items_layout);
  // values read from a component are read again when it changed after `seen`.
  enum ItemTerm : std::uint8_t { kGlobal, kVisibility, kStandard, kCustom, kSkin, kNoCast, kNoReceive, kTerms };
  struct ItemMemo {
    Entity entity;
    std::array<std::uint32_t, kTerms> rows{}; // by ItemTerm; StorageBase::kNone when absent
    AssetId mesh_id;
    AssetId material_id; // the standard material's, when the item has one
    AssetId custom_id;   // the custom material's, when the item has one
    Tick seen = 0;       // run that read the ids; 0: not read
    Tick resolved = 0;   // run that found `mesh` and `material` for those ids
    const Mesh* mesh = nullptr;
    const StandardMaterial* standard = nullptr;
    const CustomMaterial* custom = nullptr;
  };
  std::vector<ItemMemo> item_memo;
  LayoutWatch<ExtractMeshes> items_layout;
  // The asset stores and their change counts at the end of the last run: while they stay, an asset id names the
  // same stored value it named then.
  std::array<const void*, 3> asset_stores{};
  std::array<std::uint64_t, 3> asset_changes{};
  // The last run's draws came from these GlobalTransform rows, with these skin blocks (`plan_joints` matrices): a
  // frame in which nothing else changed reads only the transforms and joint matrices again.
  std::vector<std::uint32_t> draw_globals;
  std::vector<MaterialRef> draw_materials; // each draw's material, as in the draw
  std::size_t plan_joints = 0;
  Tick plan_run = 0;               // the last run that made or kept it
  Tick plan_made = 0;              // the run that made it
  bool plan_missing = false;       // an item waited for its mesh or material
  std::vector<std::string> labels; // camera label buffers, kept from frame to frame
};

// The items' storages as rows, the joints' globals and the asset stores, for one run.
struct ItemRows {
  ExtractMeshes& items;
  Column<Mesh3d, false> meshes;
  Column<GlobalTransform, false> globals;
  Column<InheritedVisibility, false> visibility;
  Column<MeshMaterial3d, false> standard_handles;
  Column<CustomMaterial3d, false> custom_handles;
  Column<SkinnedMesh, false> skins;
  Column<NotShadowCaster, false> no_cast;
  Column<NotShadowReceiver, false> no_receive;
  Column<GlobalTransform, false> joint_globals; // the same storage, through the query that reads the bones
  Query<const GlobalTransform&>& joints;
  const Assets<Mesh>* mesh_store;
  const Assets<StandardMaterial>* standard_store;
  const Assets<CustomMaterial>* custom_store;
  TickWindow ticks;
};

// Cameras and lights into the frame.
void extract_views(Frame& f, std::vector<std::string>& labels, ExtractCameras& cameras,
                   ExtractDirectionalLights& directional, ExtractPointLights& points);

// The draws into the frame: the kept ones refreshed where only transforms and joints moved, else all made again.
void extract_draws(ExtractState& st, Frame& f, ItemRows& rows);

// Skin blocks: the first joint matrix of the item's block in st.joints, planning the block when no earlier item of
// this run had the same skin (extract_skins.cpp).
void begin_skin_blocks(ExtractState& st, ItemRows& rows);
std::size_t skin_block(ExtractState& st, const ItemRows& rows, Entity item, std::uint32_t skin_row,
                       const SkinnedMesh& skin, bool steady, const GlobalTransform& global, const TickWindow& window);
// Lays the planned blocks out for the joint pass: their bind lists gathered, their joints listed flat.
void finish_skin_plan(ExtractState& st);

// The joint pass: works out the planned joint matrices (all, or with `kept` only those whose global changed after
// `since`) into st.joints and st.joint_scales (extract_joints.cpp).
void compute_joints(ExtractState& st, const Column<GlobalTransform, false>& globals, bool kept, Tick since);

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

// Unique in the process, so frames of different worlds never share one.
std::uint64_t next_items_serial();

} // namespace engine::detail
