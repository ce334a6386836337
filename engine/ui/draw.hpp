// Turns the laid-out UI into the renderer's 2D overlay: backgrounds and borders with rounded corners, images and
// text, in stacking order, clipped by scroll containers. Plain computation; the UI plugin feeds it every node's
// looks and hands the list to the frame.
#pragma once

#include "engine/asset/handle.hpp"
#include "engine/gfx/color.hpp"
#include "engine/render/overlay.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/tree.hpp"

#include <functional>
#include <glm/vec2.hpp>
#include <optional>

namespace engine::ui {

// What one node shows.
struct NodeVisual {
  BackgroundColor background;
  BorderColor border;
  BorderRadius radius;
  bool has_image = false;
  AssetId image; // invalid: the placeholder, a plain quad in the tint
  Color tint;
  const TextLayout* text = nullptr; // laid out for the node's content width
  Color text_color;
  std::optional<TextShadow> shadow;
};

struct OverlayTarget {
  float window_scale_factor = 1.0F; // physical pixels per window logical pixel
  AssetId atlas;                    // the glyph atlas as the renderer finds it
  glm::vec2 atlas_size{1.0F};       // pixels, for texture coordinates
};

// Appends the tree's displayed nodes to `out` (cleared first), bottom to top. `visual` returns null for nodes that
// show nothing themselves.
void build_overlay(const UiTree& tree, const std::function<const NodeVisual*(NodeId)>& visual,
                   const OverlayTarget& target, OverlayList& out);

} // namespace engine::ui
