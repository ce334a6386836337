// The renderer in the app: in the Render phase, extract_frame turns the world (cameras, lights, meshes with
// their global transforms and visibility, gizmos, screenshot requests) into a Frame, then render_frame draws it
// with the GPU when there is one. Other modules add to the frame between the two (the UI's overlay goes into
// RenderFrame::frame.overlays in RenderSystems::Extract, after extract_frame).
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/diag/diagnostics.hpp"
#include "engine/render/components.hpp"
#include "engine/render/renderer.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "engine/window/window_plugin.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

enum class RenderSystems { Extract, Draw };

// Reads images from the app's image store while a frame is drawn.
class StoreImages final : public ImageSource {
public:
  const Assets<Image>* store = nullptr;
  [[nodiscard]] const Image* find(AssetId id) const override { return store != nullptr ? store->get(id) : nullptr; }
};

// The frame being built this turn, with the storage its spans point into.
struct RenderFrame {
  Frame frame;
  // Every skinned item's joint matrices, one block per distinct skin: parts skinned to the same joints with the
  // same bind pose share one block (the frame's joint_buffer).
  std::vector<glm::mat4> joints;
  std::vector<float> joint_scales; // per matrix of `joints`: its largest axis scale
  std::uint64_t items_serial = 0;  // the frame's items_serial: new each time the items are extracted whole
  // Scratch kept between frames so a steady frame allocates nothing.
  struct SkinBlock {
    const SkinnedMesh* skin = nullptr; // the first item that asked for it, valid while extracting
    std::size_t first = 0;
    bool whole = true; // every joint was found; otherwise it depends on its item's placement and is not shared
    Entity owner;
    std::uint32_t owner_slot = 0;        // the owner's slot in the SkinnedMesh storage
    std::uint32_t slots = 0;             // where its joints' slots start in joint_slots
    std::uint32_t count = 0;             // joints
    std::uint32_t binds = 0;             // joints with an inverse bind matrix (the first ones)
    const glm::mat4* fallback = nullptr; // the owner's placement, for joints that are gone
    std::uint32_t bind_at = 0;           // where its inverse bind matrices start in `binds`
  };
  // Per slot of the SkinnedMesh storage (so the items' memos are read in storage order): which item's block this
  // item's skin matched, kept while neither skin changes, so a steady frame does not compare joint lists and bind
  // poses again. A memo names its item: one found in a slot that changed hands is worked out again.
  struct SkinMemo {
    Entity item;
    Entity leader;                 // the item whose block it shares (the item itself when it made one)
    std::uint32_t leader_slot = 0; // the leader's slot in the SkinnedMesh storage
    std::uint64_t hash = 0;
    Tick checked = 0; // extraction run that last confirmed the match
    Tick made = 0;    // extraction run in which the item made block `block`
    Tick steady = 0;  // extraction run that found the item's skin unchanged since the run before
    std::uint32_t block = 0;
    // Where the joints' slots in the GlobalTransform storage are kept (joint_slots, from `slots`), written in run
    // `slots_run` of slot epoch `slots_epoch`.
    std::uint32_t slots = 0;
    Tick slots_run = 0;
    std::uint64_t slots_epoch = 0;
  };
  std::vector<SkinMemo> skin_memo;
  // Joint slots of the blocks made, so a steady frame reads each joint's global without looking its entity up.
  // Valid while the GlobalTransform storage keeps its layout (slot_layout); a new epoch drops them all.
  std::vector<std::uint32_t> joint_slots;
  std::uint64_t slot_epoch = 1;
  std::uint64_t slot_layout = 0;
  const void* slot_storage = nullptr;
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
  // one's GlobalTransform slot, its inverse bind matrix in `binds` (kNoBind: none) and its place in `joints`, and
  // the joints that are gone (by visit) with their item's placement. Made with the plan.
  static constexpr std::uint32_t kNoBind = 0xFFFFFFFFU;
  std::vector<std::uint32_t> plan_slots;
  std::vector<std::uint32_t> plan_binds;
  std::vector<std::uint32_t> plan_at;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> block_order; // scratch: (lowest joint slot, block)
  std::vector<std::pair<std::uint32_t, const glm::mat4*>> plan_gone;
  std::vector<std::uint32_t> joint_todo; // scratch: the joints a run works out
  // Per slot of the Mesh3d storage: where the item's other components sit and what was read from them, so a
  // steady frame reads transforms, visibility and change ticks straight from the slots, without looking the entity
  // up in every storage or following its handles. A term's slots are looked up again when its storage's layout
  // changes; values read from a component are read again when it changed after `seen`.
  enum ItemTerm : std::uint8_t { kGlobal, kVisibility, kStandard, kCustom, kSkin, kNoCast, kNoReceive, kTerms };
  struct ItemMemo {
    Entity entity;
    std::array<std::uint32_t, kTerms> slots{}; // by ItemTerm; StorageBase::kNone when absent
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
  // The storages (Mesh3d first, then by ItemTerm) and their layouts when the memo's slots were looked up.
  std::array<const void*, kTerms + 1> memo_storages{};
  std::array<std::uint64_t, kTerms + 1> memo_layouts{};
  // The asset stores and their change counts at the end of the last run: while they stay, an asset id names the
  // same stored value it named then.
  std::array<const void*, 3> asset_stores{};
  std::array<std::uint64_t, 3> asset_changes{};
  // The last run's draws came from these GlobalTransform slots, with these skin blocks (`plan_joints` matrices):
  // a frame in which nothing else changed reads only the transforms and joint matrices again.
  std::vector<std::uint32_t> draw_globals;
  std::vector<MaterialRef> draw_materials; // each draw's material, as in the draw
  std::size_t plan_joints = 0;
  Tick plan_run = 0;         // the last run that made or kept it
  Tick plan_made = 0;        // the run that made it
  bool plan_missing = false; // an item waited for its mesh or material
  std::vector<std::string> labels;
  StoreImages images;
  // An overlay list (index + 1; 0: none) the next extraction keeps as it is instead of emptying it, asked for by
  // the module that wrote it, which then writes it again only when its own list changed. Asked for anew each frame;
  // `kept_overlay` names the list kept in this frame.
  std::size_t hold_overlay = 0;
  std::size_t kept_overlay = 0;
};

// Present when a GPU context exists (a window was opened); headless apps extract but draw nothing. The window
// is held so its GL context outlives the renderer (members go in reverse order: the renderer first).
struct RenderContext {
  std::shared_ptr<Window> window;
  std::unique_ptr<Renderer> renderer;
};

// Adds the render diagnostics: every pass timing goes into the DiagnosticsStore under its path.
struct RenderDiagnosticsPlugin {
  void build(App& app) const;
};
struct RenderDiagnostics {};

struct RenderPlugin {
  RendererSettings settings;
  void build(App& app) const;
};

using ExtractCameras = Query<Entity, const Camera&, const GlobalTransform&, const Fog*, const Skybox*, const Name*>;
using ExtractDirectionalLights = Query<const DirectionalLight&, const GlobalTransform&, const InheritedVisibility*>;
using ExtractPointLights = Query<const PointLight&, const GlobalTransform&, const InheritedVisibility*>;
using ExtractMeshes =
    Query<Entity, const Mesh3d&, const GlobalTransform&, const InheritedVisibility*, const MeshMaterial3d*,
          const CustomMaterial3d*, const SkinnedMesh*, const NotShadowCaster*, const NotShadowReceiver*>;

void extract_frame(ResMut<RenderFrame> out, std::optional<Res<PrimaryWindow>> window, std::optional<Res<Time>> time,
                   Res<AmbientLight> ambient, Res<ClearColor> clear, ResMut<Gizmos> gizmos,
                   ResMut<ScreenshotRequests> shots, std::optional<Res<Assets<Mesh>>> meshes,
                   std::optional<Res<Assets<StandardMaterial>>> standard,
                   std::optional<Res<Assets<CustomMaterial>>> custom, ExtractCameras cameras,
                   ExtractDirectionalLights directional, ExtractPointLights points, ExtractMeshes items,
                   Query<const GlobalTransform&> joints);

// Draws the extracted frame and reports each screenshot written since the last frame as a ScreenshotResult message.
void render_frame(ResMut<RenderFrame> frame, std::optional<ResMut<RenderContext>> context,
                  std::optional<Res<Assets<Image>>> images, MessageReader<AssetFreed> freed,
                  std::optional<Res<RenderDiagnostics>> diagnostics, std::optional<ResMut<DiagnosticsStore>> store,
                  ResMut<ScreenshotRequests> shots, MessageWriter<ScreenshotResult> saved);

} // namespace engine
