// The UI plugin: mirrors UI entities into one node tree, lays it out in PostUpdate when something changed and
// rebuilds the overlay drawn over the window, hands that to the render frame, and in PreUpdate turns the cursor and
// the left mouse button into `Interaction` states from the last layout.
//
//   app.insert_resource(UiSettings{exe_dir / "fonts" / kDefaultFontFile});
//   app.add_plugins(InputPlugin{}, UiPlugin{});
//   Style button;
//   button.width = Val::px(240);
//   button.height = Val::px(64);
//   cmd.spawn(button, Interaction::None, BackgroundColor{Color::srgb(0.25F, 0.28F, 0.30F)})
//       .with_children([](ChildBuilder& b) { b.spawn(Style{}, Text{"Play", 22.0F, Color::srgb(1, 1, 1), {}}); });
#pragma once

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/input/input.hpp"
#include "engine/render/overlay.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/draw.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/tree.hpp"
#include "engine/window/window_plugin.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace engine::ui {

// Read when the plugin is built: where the default font shipped with the program is (the system's copy is the
// fallback).
struct UiSettings {
  std::filesystem::path font_path;
};

enum class UiSystems : std::uint8_t { Interaction, Layout, Draw };

// The UI drawn over the window: rebuilt in PostUpdate after layout whenever the UI's looks changed. The frame
// extraction appends `list` to the frame's overlays. Text samples the glyph atlas under `atlas`: when the app has an
// image store (Assets<Image>) the atlas is kept there as an image asset; otherwise whoever draws serves
// UiContext::atlas_image() under that id.
struct UiOverlay {
  OverlayList list;
  AssetId atlas = AssetId::next();
  Handle<Image> atlas_asset;       // the atlas in the image store, when there is one
  std::uint64_t atlas_version = 0; // the atlas image version last copied into the store
  std::uint64_t builds = 0;        // how often `list` was rebuilt
};

// The tree behind the UI entities, the text engine and the pointer state. Game code reads it (hit tests, text
// measuring); only the UI systems change it.
class UiContext {
public:
  UiContext() = default;

  [[nodiscard]] const UiTree& tree() const { return tree_; }
  // The nodes that react to the pointer or block it, as of the last interaction update.
  [[nodiscard]] std::span<const NodeId> pointer_takers() const { return tracker_.takers(); }
  [[nodiscard]] TextEngine& text() { return text_; }
  [[nodiscard]] const TextEngine& text() const { return text_; }
  // The tree node of a UI entity (invalid when the entity is not laid out yet).
  [[nodiscard]] NodeId node_of(Entity e) const;
  [[nodiscard]] Entity entity_of(NodeId node) const;
  // The topmost UI entity under a point in window logical pixels, as the last layout placed it.
  [[nodiscard]] std::optional<Entity> entity_at(glm::vec2 window_point) const;
  // The glyph atlas the overlay's text samples (an 8-bit coverage image).
  [[nodiscard]] const Image& atlas_image() const { return text_.atlas().image(); }

private:
  friend struct UiContextAccess; // the layout and interaction systems
  friend struct UiDrawAccess;    // the draw system

  struct MeasuredText {
    std::string text;
    float font_size = 0.0F;
    bool wrap = true;
  };

  UiTree tree_;
  TextEngine text_;
  InteractionTracker tracker_;
  std::unordered_map<Entity, NodeId> nodes_;
  std::vector<Entity> entities_; // by node index
  std::unordered_map<Entity, MeasuredText> texts_;
  std::unordered_set<Entity> ignoring_;
  std::size_t text_count_ = 0; // Text and IgnorePointer counts of the last frame, to notice removals
  std::size_t ignore_count_ = 0;

  struct DrawnText {
    std::string text;
    float font_size = 0.0F;
    std::optional<float> width; // none: the text does not wrap
    float split_over = 0.0F;
    float scale = 0.0F;
    std::uint64_t epoch = 0;
    TextLayout layout;
    bool seen = false;
  };
  // What the last overlay was built from, so an unchanged frame does not rebuild it.
  struct DrawInputs {
    std::uint64_t layout_passes = 0;
    std::uint64_t image_changes = 0;
    std::size_t visual_count = 0;
    float scale_factor = 0.0F;
    float ui_scale = 0.0F;
    bool built = false;
    bool operator==(const DrawInputs&) const = default;
  };
  std::unordered_map<Entity, DrawnText> drawn_texts_;
  std::vector<NodeVisual> visuals_; // by node index
  std::vector<std::uint8_t> has_visual_;
  DrawInputs drawn_;
};

// PostUpdate: brings the tree in line with the UI entities and lays it out when anything changed; writes `Node`.
void ui_layout_system(Commands cmd, ResMut<UiContext> ctx, Res<UiScale> scale, Res<UiViewport> viewport,
                      Query<Entity, const Style&, Changed<Style>> styles,
                      Query<Entity, const Children&, Changed<Children>> children,
                      Query<Entity, const Text&, Changed<Text>> texts,
                      Query<Entity, const ScrollPosition&, Changed<ScrollPosition>> scrolls,
                      Query<Entity, Added<IgnorePointer>> ignored, Query<Entity, Mut<Node>> laid_out);

// PreUpdate: hovered / pressed from the cursor and the left button over the last layout: the pointer goes to the
// topmost interactive or blocking node under it. The button's messages place each press and release; a frame
// without them (a test that presses the ButtonInput) takes its edges at the cursor.
void ui_interaction_system(ResMut<UiContext> ctx, Res<UiViewport> viewport, std::optional<Res<CursorPosition>> cursor,
                           std::optional<Res<ButtonInput<MouseButton>>> buttons,
                           std::optional<MessageReader<MouseButtonInput>> button_events,
                           Query<Entity, Mut<Interaction>> interactive, Query<Entity, With<BlockPointer>> blockers);

// PostUpdate, after layout: rebuilds `UiOverlay` when the layout, a node's looks, an image or the scale changed.
void ui_draw_system(Commands cmd, ResMut<UiOverlay> overlay, ResMut<UiContext> ctx, Res<UiViewport> viewport,
                    std::optional<ResMut<Assets<Image>>> images,
                    Query<Entity, const Node&, const BackgroundColor*, const BorderColor*, const BorderRadius*,
                          const UiImage*, const Text*>
                        nodes,
                    Query<Entity, Changed<BackgroundColor>> backgrounds, Query<Entity, Changed<BorderColor>> borders,
                    Query<Entity, Changed<BorderRadius>> radii, Query<Entity, Changed<UiImage>> pictures,
                    Query<Entity, Changed<Text>> texts);

// PreUpdate, before interaction: keeps UiViewport in step with the primary window, when there is one.
void ui_viewport_system(std::optional<Res<PrimaryWindow>> window, ResMut<UiViewport> viewport);

// Render, in the extract step after the world's: puts the UI overlay over the window in the frame being built.
void ui_extract_system(std::optional<ResMut<RenderFrame>> frame, Res<UiOverlay> overlay);

struct UiPlugin {
  void build(App& app) const;
};

} // namespace engine::ui
