// Internal state of the GL renderer, shared by its gl_*.cpp files. Nobody outside engine/render includes it.
#pragma once

#include "engine/render/draw_list.hpp"
#include "engine/render/overlay_batch.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/uniforms.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <epoxy/gl.h>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace engine::detail {

// GL takes a byte offset into the bound buffer in the place of a pointer: the one cast of an integer to a pointer.
inline const void* gl_offset(std::size_t bytes) {
  return reinterpret_cast<const void*>(bytes); // NOLINT(performance-no-int-to-ptr): GL's offset argument
}

inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFU;
inline constexpr std::uint32_t kUnresolved = 0xFFFFFFFEU;

// Texture units, fixed for every program.
enum TextureUnit : GLint {
  kUnitBaseColor = 0,
  kUnitShadow = 1,
  kUnitJoints = 2,
  kUnitCustom0 = 3, // .. kUnitCustom0 + kMaxCustomTextures - 1
  kUnitSky = 7,
  kUnitOverlay = 8,
};
// Uniform block bindings.
enum BlockBinding : GLuint { kBindView = 0, kBindMaterial = 1, kBindParams = 2 };

enum ProgramDefine : std::uint32_t {
  kDefSkinned = 1U << 0U,
  kDefUnlit = 1U << 1U,
  kDefMask = 1U << 2U,
  kDefBlend = 1U << 3U,
  kDefStandard = 1U << 4U,
  kDefCustom = 1U << 5U,
  kDefBaseTexture = 1U << 6U,    // the standard block's texture is sampled
  kDefReceiveShadows = 1U << 7U, // the items drawn take the shadow variant when their view has a shadow map
  kDefFog = 1U << 8U,
  kDefShadows = 1U << 9U,
  kDefPointLights = 1U << 10U,
  // A skinned mesh whose vertices give weight to fewer than four joints: the shader blends only the slots used.
  kDefSkinOneWeight = 1U << 11U,
  kDefSkinTwoWeights = 1U << 12U,
  kDefSkinThreeWeights = 1U << 13U,
};

// What a main-pass draw's view adds to its program, chosen per camera and batch when the pass is issued, as one word:
// fog, shadows, the number of directional lights and the number of point lights (when one reaches the batch). A
// software rasterizer runs both sides of a test on a uniform for every fragment, and a loop over a count it only
// learns when drawing costs far more than the same steps with the count known: code and counts a view needs are
// built into the program instead.
enum ProgramVariant : std::uint32_t {
  kVarFog = 1U << 0U,     // the camera has fog
  kVarShadows = 1U << 1U, // the camera draws the shadow map (taken by receivers only)
};
inline constexpr std::uint32_t kVarDirectionalShift = 2; // 3 bits: 0..4 directional lights
inline constexpr std::uint32_t kVarPointShift = 5;       // 5 bits: 0..16 point lights, 0 when none reaches the batch
inline constexpr std::uint32_t kVarCountMask = 0x1FU;

// The bind-pose vertices that lean on one joint (weight above 0), as a centre and the half-diagonal of their box.
struct JointBox {
  glm::vec3 centre{0.0F};
  float radius = 0.0F;
  std::uint32_t joint = 0; // kRestJoint: vertices without weight, which the shader leaves at the instance's model
};
inline constexpr std::uint32_t kRestJoint = 0xFFFFFFFFU;

struct GpuMesh {
  AssetId id;
  GLuint vao = 0;
  GLuint vbo = 0;
  GLuint ebo = 0;
  // Depth passes: the same vertices, corners merged where vertices share a place (depth_corners); made only when
  // some do (depth_indexed), else those passes draw through vao as well. Drawn with the same count.
  GLuint depth_vao = 0;
  GLuint depth_ebo = 0;
  GLsizei count = 0;
  GLenum mode = GL_TRIANGLES;
  bool indexed = false;
  bool depth_indexed = false;
  bool skinned = false;
  // Skinned: how many of the four weight slots some vertex gives weight in (the last such slot, 1..4).
  std::uint32_t weight_slots = 4;
  bool valid = false;  // false: malformed data, skipped until the next version
  bool closed = false; // its triangles close a surface of one orientation (see closed_surface)
  std::uint64_t version = 0;
  Aabb bounds;
  // Skinned: the boxes of the joints its vertices use, when they bound it (every weight finite and not negative,
  // every box finite); else empty and the whole box goes with each joint of the item.
  std::vector<JointBox> joint_boxes;
};

struct GpuTexture {
  GLuint texture = 0;
  GLenum target = GL_TEXTURE_2D;
  GLuint sampler = 0;
  bool decodes_srgb = false; // sampling returns linear values from sRGB storage
  bool valid = false;
  std::uint64_t version = 0;
  glm::uvec2 size{0};
};

// A render-target image: the colour texture holds display (sRGB-encoded) values with the top row first.
struct GpuTarget {
  GLuint fbo = 0;
  GLuint color = 0;
  GLuint depth = 0;
  glm::uvec2 size{0};
};

inline constexpr std::size_t kSkinSlotKinds = 5; // not skinned, or one to four weight slots
template <std::size_t N> constexpr std::array<std::uint32_t, N> unresolved_programs() {
  std::array<std::uint32_t, N> a{};
  a.fill(kUnresolved);
  return a;
}

struct GpuMaterial {
  AssetId id;
  std::uint64_t version = 0;
  bool custom = false;
  bool extends_standard = false;
  AlphaMode alpha = AlphaMode::Opaque;
  CullMode cull = CullMode::Back;
  bool unlit = false;
  GLuint block_ubo = 0;  // standard block (standard material, or the base of an extending one)
  GLuint params_ubo = 0; // custom params
  AssetId base_texture;
  std::array<AssetId, kMaxCustomTextures> textures{};
  std::uint32_t texture_count = 0;
  // Resolved this frame.
  std::uint64_t frame = 0;
  bool ready = false;
  GLuint bound_base = 0;
  std::array<GLuint, kMaxCustomTextures> bound_textures{};
  std::array<GLuint, kMaxCustomTextures> bound_samplers{};
  GLuint bound_base_sampler = 0;
  // By the weight slots a skinned mesh uses (0: not skinned, else 1..4), and in the main pass by receiving shadows.
  std::array<std::uint32_t, 2 * kSkinSlotKinds> program = unresolved_programs<2 * kSkinSlotKinds>();
  std::array<std::uint32_t, kSkinSlotKinds> depth_program = unresolved_programs<kSkinSlotKinds>();
  std::uint64_t source_hash = 0;
};

struct Program {
  GLuint id = 0;
  bool failed = false;
  // How it was built, so that its variants can be built from the same pieces when first drawn.
  std::uint32_t defines = 0;
  std::string vertex;
  std::string fragment;
  std::string label;
  // Program slots of its variants by ProgramVariant word, built on first use; a scene's lights give only a few.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> variants;
};

// A quad of a window overlay that covers the whole window in one opaque colour: nothing drawn before it can be
// seen, so the window's cameras and the earlier overlay quads are skipped and the window is cleared to its colour.
struct OverlayCover {
  std::size_t list = 0;    // index into Frame::overlays
  std::size_t command = 0; // the command holding the quad
  std::uint32_t next = 0;  // first index after the quad
  glm::vec4 color{0.0F};   // display values
};

// The last covering quad among the window overlays, if any.
std::optional<OverlayCover> find_overlay_cover(const std::vector<OverlayList>& overlays, glm::uvec2 window_size);

// What the shadow map of the kept casters was drawn for: the light's box and size, and the settled casters.
struct ShadowKey {
  glm::mat4 clip_from_world{1.0F};
  std::uint32_t size = 0;
  std::uint64_t casters = 0; // an order-free sum over the settled casters' keys
  std::uint64_t count = 0;
  bool operator==(const ShadowKey&) const = default;
};

// How a camera's shadow map is drawn: every caster into it (Direct); the settled casters into the kept map, which is
// then copied in before the moving casters are drawn (Keep); the kept map copied in as it is (Reuse).
enum class ShadowPlan : std::uint8_t { Direct, Keep, Reuse };

// One camera of the frame, as planned before any GL call.
struct CameraPlan {
  std::uint32_t camera = 0; // index into Frame::cameras
  AssetId target;
  glm::uvec2 size{0};
  bool flip = false; // image targets are drawn upside down so their first row is the top
  std::uint32_t view_offset = 0;
  std::uint32_t shadow_view_offset = 0;
  bool shadow = false;
  std::uint32_t shadow_size = 0; // texels per side of the shadow map in use
  GLuint sky_texture = 0;
  Color clear{};
  bool clear_color = true;
  std::vector<Batch> opaque;
  // The first `kept_first` of `opaque` are out of reach of every moving caster's shadow (see
  // draw_clear_of_moving_first).
  std::uint32_t kept_first = 0;
  std::vector<Batch> blended;
  std::vector<Batch> shadow_batches;  // every caster (Direct) or the moving ones
  std::vector<Batch> settled_batches; // the settled casters (Keep)
  ShadowPlan shadow_plan = ShadowPlan::Direct;
  ShadowKey shadow_key;
  std::uint32_t variant = 0;     // ProgramVariant word of the camera (fog, shadows, directional lights)
  std::uint32_t point_count = 0; // point lights of the view, for the batches they reach
  std::uint32_t timing_slot = 0;
};

// GPU timestamps per pass, read back a few frames later without stalling.
class GpuTimer {
public:
  void init();
  void destroy();
  // Starts a frame; collects finished results of older frames into `out` as (path slot, ms).
  void begin_frame(std::vector<std::pair<std::uint32_t, double>>& out);
  void begin(std::uint32_t path_slot);
  void end();

private:
  static constexpr std::size_t kFrames = 4;
  // One frame in kEvery is timed: a tiling software driver pays for each timestamp by visiting every tile of the
  // framebuffer it lands in, and timing every pass of every frame cost 3-4% of the game's default frame there.
  static constexpr std::uint64_t kEvery = 8;
  struct Span {
    std::uint32_t path;
    GLuint start;
    GLuint stop;
  };
  std::array<std::vector<Span>, kFrames> frames_;
  std::vector<GLuint> free_;
  std::size_t current_ = 0;
  std::uint64_t frames_begun_ = 0;
  bool timing_ = false; // this frame is one of those timed
  bool open_ = false;
  GLuint pending_start_ = 0;
  std::uint32_t pending_path_ = 0;
  bool supported_ = false;
  GLuint take();
};

} // namespace engine::detail

namespace engine {

struct Renderer::Impl {
  RendererSettings settings;
  GLint ubo_align = 256;

  // Caches, by asset id.
  std::unordered_map<AssetId, std::uint32_t> mesh_slots;
  std::vector<detail::GpuMesh> meshes;
  std::vector<std::uint32_t> free_mesh_slots;
  std::unordered_map<AssetId, std::uint32_t> material_slots;
  std::vector<detail::GpuMaterial> materials;
  std::vector<std::uint32_t> free_material_slots;
  std::unordered_map<AssetId, detail::GpuTexture> textures;
  std::unordered_map<AssetId, detail::GpuTarget> targets;
  std::vector<std::pair<Sampler, GLuint>> samplers;
  std::vector<detail::Program> programs;
  std::unordered_map<std::uint64_t, std::uint32_t> program_by_key;
  std::unordered_set<std::uint64_t> logged; // problems already reported once

  // Built-in programs and objects.
  GLuint sky_program = 0;
  GLuint gizmo_program = 0;
  GLuint overlay_program = 0;
  GLint overlay_size_loc = -1;
  GLint overlay_flip_loc = -1;
  GLint overlay_decodes_loc = -1;
  GLuint empty_vao = 0;
  GLuint gizmo_vao = 0;
  GLuint gizmo_vbo = 0;
  std::size_t gizmo_capacity = 0;
  GLuint overlay_vao = 0;
  GLuint overlay_vbo = 0;
  GLuint overlay_ebo = 0;
  std::size_t overlay_vcap = 0;
  std::size_t overlay_icap = 0;
  detail::OverlayBatch overlay_batch;
  GLuint white_texture = 0;        // sRGB-decoding white, for untextured materials
  GLuint white_linear_texture = 0; // for untextured overlay quads
  GLuint dummy_shadow = 0;
  GLuint dummy_cube = 0;
  GLuint shadow_fbo = 0;
  GLuint shadow_texture = 0;
  // The settled casters' shadow map, kept while the light's box and those casters stay (see plan_shadow_keep). A
  // caster is settled when it was in the last frame too, with the same mesh, placement and depth state, and is not
  // skinned. Only the first camera of a frame that draws a shadow map keeps one.
  GLuint kept_shadow_fbo = 0;
  GLuint kept_shadow_texture = 0;
  bool kept_shadow_ready = false;
  bool kept_shadow_casters = false;  // the kept map holds a caster
  detail::ShadowKey kept_shadow_key; // what the kept map holds
  detail::ShadowKey last_shadow_key; // the key of the last frame's kept camera
  bool last_shadow_key_valid = false;
  std::vector<std::uint64_t> draw_keys;      // per resolved draw: its caster key, 0 when it is none (scratch)
  std::vector<std::uint64_t> last_draw_keys; // the last frame's
  std::vector<std::uint64_t> sorted_keys;    // the last frame's, sorted, after a fresh resolve (scratch)
  std::uint64_t keys_states = 0;             // resolved_states of the last frame's keys
  std::vector<std::uint8_t> settled;         // per resolved draw: a settled caster
  std::vector<std::uint8_t> one_sided;       // per resolved draw: casts with its faces toward the light alone
  detail::MirrorCount joint_mirrors;         // of the frame's joint buffer, then joint_data
  std::uint64_t settled_sum = 0;
  std::uint64_t settled_count = 0;
  GLuint instance_vbo = 0;
  std::size_t instance_capacity = 0;
  GLuint joint_buffer = 0;
  GLuint joint_texture = 0;
  std::size_t joint_capacity = 0;
  GLuint view_ubo = 0;
  std::size_t view_capacity = 0;

  // Per-frame scratch, reused so a steady frame allocates nothing.
  std::uint64_t frame_number = 0;
  std::vector<detail::ResolvedDraw> resolved;
  std::vector<detail::CullItem> cull;         // per resolved draw: its bounds and flags, for the culling passes
  std::vector<glm::vec4> extras;              // per resolved draw: its instance_extra, for the emitting passes
  std::vector<std::uint8_t> moving_cells;     // light-space cells a moving caster's shadow may reach (scratch)
  std::vector<detail::Batch> reached_batches; // opaque batches in those cells (scratch)
  detail::FrameSlotMemo mesh_memo;
  detail::FrameSlotMemo material_memo;
  std::vector<glm::mat4> joint_data; // joints of items outside the frame's joint buffer, uploaded after it
  std::vector<glm::vec4> joint_rows; // both, as the joint texture holds them (upload_frame_buffers)
  // Per matrix of the frame's joint buffer: its largest axis scale, worked out once for all the items sharing it.
  std::vector<float> joint_scales;
  std::span<const float> joint_scales_in_use; // the frame's own, or joint_scales
  // What the last fully resolved frame found, kept while frames carry its items_serial (see refresh_resolved).
  std::uint64_t kept_serial = 0;
  std::size_t kept_draw_count = 0;
  std::size_t kept_joint_count = 0;
  std::vector<std::uint32_t> resolved_source; // per resolved draw: its index in Frame::draws
  // Names the resolved draws' states (see DrawListBuilder): new with every whole resolve or rewritten asset.
  std::uint64_t resolved_states = 0;
  struct KeptMesh {
    AssetId id;
    const Mesh* mesh = nullptr;
    std::uint64_t version = 0;
    std::uint32_t slot = 0;
  };
  struct KeptMaterial {
    MaterialRef ref;
    std::uint64_t version = 0;
    std::uint32_t slot = 0;
  };
  std::vector<KeptMesh> kept_meshes;
  std::vector<KeptMaterial> kept_materials;
  std::vector<std::uint8_t> changed_meshes;    // by slot: written since the last frame (scratch)
  std::vector<std::uint8_t> changed_materials; // by slot: written since the last frame (scratch)
  std::vector<detail::Instance> instances;
  std::vector<std::uint8_t> view_marks;  // per resolved draw: in the planned camera's view
  std::vector<std::uint8_t> point_marks; // per resolved draw: in view and within a selected point light's reach
  std::vector<detail::CameraPlan> plans;
  std::size_t plan_count = 0;
  // Vertices issued since the last flush; see draw_batches.
  std::size_t unflushed_vertices = 0;
  static constexpr std::size_t kFlushVertices = 32768;
  std::vector<std::uint8_t> view_bytes;
  std::vector<int> dir_selected;
  std::vector<int> point_selected;
  std::vector<AssetId> target_order;
  detail::DrawListBuilder builder;
  RenderStats stats;

  // Timings.
  detail::GpuTimer gpu_timer;
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // "<prefix>/elapsed_cpu" at 2k, "<prefix>/elapsed_gpu" at 2k + 1; a deque keeps the strings in place.
  std::deque<std::string> timing_paths;
  std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> timing_slots;
  std::string timing_prefix; // scratch for building prefixes without allocating
  std::vector<TimingSample> samples;
  std::vector<std::pair<std::uint32_t, double>> gpu_results;

  // Screenshots.
  std::vector<std::future<ScreenshotResult>> screenshot_jobs;

  ~Impl();
  bool init(std::string& error);

  // renderer.cpp
  // Resolves every item of the frame afresh.
  void resolve_all(const Frame& frame);
  // For a frame with the kept items: finds the kept meshes and materials again and, when each gives what it gave,
  // refreshes the resolved draws' placement and bounds. False when the frame must be resolved afresh.
  bool refresh_resolved(const Frame& frame);
  void keep_resolved(const Frame& frame);
  // The program slots and flags (all but kDrawBounded) and the joint count of the item's draw; false when its
  // program failed.
  bool draw_state(const DrawItem& item, std::uint32_t mesh_slot, std::uint32_t material_slot, detail::ResolvedDraw& d);

  // gl_resources.cpp
  std::uint32_t resolve_mesh(AssetId id, const Mesh& mesh);
  detail::GpuTexture* resolve_texture(AssetId id, const ImageSource* images);
  detail::GpuTarget* resolve_target(AssetId id, const ImageSource* images);
  std::uint32_t resolve_material(const MaterialRef& ref, const ImageSource* images);
  // Looks up the material's textures once per frame; false while one is not loaded.
  bool material_ready(detail::GpuMaterial& m, const ImageSource* images);
  // The program family of a material's draws; `weight_slots`: 0 unskinned, else the weight slots its mesh uses;
  // `receives`: the item receives shadows (main pass only).
  std::uint32_t material_program(detail::GpuMaterial& m, const MaterialRef& ref, std::uint32_t weight_slots, bool depth,
                                 bool receives = true);
  GLuint sampler_for(const Sampler& s);
  void release(AssetId id);
  bool log_once(std::uint64_t key);

  // gl_programs.cpp
  // `counts`: more define lines (the light counts of a variant), part of what names the program.
  std::uint32_t program(std::uint32_t defines, std::string_view vertex_body, std::string_view fragment_body,
                        std::string_view label, std::string_view counts = {});
  // The program of family `family` for a view's ProgramVariant word, built when first asked for.
  std::uint32_t program_variant(std::uint32_t family, std::uint32_t variant);
  GLuint build_builtin(std::string_view vertex_file, std::string_view fragment_file, bool with_view);

  // gl_passes.cpp
  // Marks the settled casters of this frame and sums their keys.
  void mark_settled_casters();
  // Marks the casters of closed surfaces whose transforms keep their orientation: the faces of such a surface
  // turned away from the light are left out of the shadow map.
  void mark_one_sided_casters(const Frame& frame);
  // How the camera with this key draws its shadow map (see ShadowPlan); remembers the key for the next frame.
  detail::ShadowPlan plan_shadow_keep(const detail::ShadowKey& key);
  // The kept map and its framebuffer, made when first needed; false when the driver cannot make them.
  bool make_kept_shadow_map();
  void plan_cameras(const Frame& frame, bool window_hidden);
  // Orders a camera's opaque batches so that what can hide others is drawn first.
  void draw_occluders_first(std::vector<detail::Batch>& opaque) const;
  // Moves the opaque batches that no moving caster's shadow can reach to the front, keeping the order within both
  // parts, and returns how many they are; 0 when any moving caster has no bounds.
  std::uint32_t draw_clear_of_moving_first(std::vector<detail::Batch>& opaque, const ShadowFit& fit,
                                           const DirectionalLight& light, const glm::vec3& light_direction);
  void upload_frame_buffers(const Frame& frame);
  void draw_camera(const Frame& frame, detail::CameraPlan& plan);
  // `variant`: the camera's ProgramVariant word for main passes, `point_count` its point lights for the batches they
  // reach (shadow passes draw the depth programs as they are).
  void draw_batches(std::span<const detail::Batch> batches, bool blended, bool shadow, std::uint32_t variant = 0,
                    std::uint32_t point_count = 0);
  // Draws the overlay from command `first_command`, whose indices before `first_index` are skipped.
  void draw_overlay(const OverlayList& overlay, glm::uvec2 size, bool flip, const ImageSource* images,
                    std::size_t first_command = 0, std::uint32_t first_index = 0);
  void bind_material(const detail::GpuMaterial& m, bool shadow);

  // gl_timing.cpp
  std::uint32_t timing_slot(std::string_view prefix);
  void record_cpu(std::uint32_t slot, double ms);
};

} // namespace engine
