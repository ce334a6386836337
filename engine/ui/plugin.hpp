// The UI plugin: mirrors UI entities into one node tree, lays it out in PostUpdate when something changed, and in
// PreUpdate turns the cursor and the left mouse button into `Interaction` states from the last layout.
//
//   app.add_plugins(InputPlugin{}, UiPlugin{});
//   cmd.spawn(Style{.width = Val::px(240), .height = Val::px(64)}, Interaction{}, BackgroundColor{...})
//       .with_children([](ChildBuilder& b) { b.spawn(Style{}, Text{.text = "Play", .font_size = 22}); });
#pragma once

#include "engine/app/app.hpp"
#include "engine/input/input.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/tree.hpp"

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

enum class UiSystems : std::uint8_t { Interaction, Layout };

// The tree behind the UI entities, the text engine and the pointer state. Game code reads it (hit tests, text
// measuring); only the UI systems change it.
class UiContext {
public:
  UiContext() = default;

  [[nodiscard]] const UiTree& tree() const { return tree_; }
  [[nodiscard]] TextEngine& text() { return text_; }
  [[nodiscard]] const TextEngine& text() const { return text_; }
  // The tree node of a UI entity (invalid when the entity is not laid out yet).
  [[nodiscard]] NodeId node_of(Entity e) const;
  [[nodiscard]] Entity entity_of(NodeId node) const;
  // The topmost UI entity under a point in window logical pixels, as the last layout placed it.
  [[nodiscard]] std::optional<Entity> entity_at(glm::vec2 window_point) const;

private:
  friend struct UiContextAccess; // the UI systems

  struct MeasuredText {
    std::string text;
    float font_size = 0.0F;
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
};

// PostUpdate: brings the tree in line with the UI entities and lays it out when anything changed; writes `Node`.
void ui_layout_system(Commands cmd, ResMut<UiContext> ctx, Res<UiScale> scale, Res<UiViewport> viewport,
                      Query<Entity, const Style&, Changed<Style>> styles,
                      Query<Entity, const Children&, Changed<Children>> children,
                      Query<Entity, const Text&, Changed<Text>> texts,
                      Query<Entity, const ScrollPosition&, Changed<ScrollPosition>> scrolls,
                      Query<Entity, Added<IgnorePointer>> ignored, Query<Entity, Mut<Node>> laid_out);

// PreUpdate: hovered / pressed from the cursor and the left button over the last layout.
void ui_interaction_system(ResMut<UiContext> ctx, Res<UiViewport> viewport, std::optional<Res<CursorPosition>> cursor,
                           std::optional<Res<ButtonInput<MouseButton>>> buttons,
                           Query<Entity, Mut<Interaction>> interactive);

struct UiPlugin {
  void build(App& app) const;
};

} // namespace engine::ui
