// The UI as entities: what game code puts on a UI node and what the UI plugin writes back. An entity with a
// `Style` is a node; its UI children are its entity children that have a `Style`, in child order. Positions and
// sizes are UI pixels: window logical pixels divided by `UiScale`.
#pragma once

#include "engine/asset/handle.hpp"
#include "engine/gfx/color.hpp"
#include "engine/gfx/image.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/tree.hpp"

#include <glm/vec2.hpp>
#include <optional>
#include <string>

namespace engine::ui {

// The laid-out box of a node, written by the layout after each pass that changed it (read it, never write it).
struct Node : NodeLayout {
  bool operator==(const Node&) const = default;
};

struct BackgroundColor {
  Color color = Color::linear(0.0F, 0.0F, 0.0F, 0.0F);
  bool operator==(const BackgroundColor&) const = default;
};

struct BorderColor {
  Color left = Color::linear(0.0F, 0.0F, 0.0F, 0.0F);
  Color right = left;
  Color top = left;
  Color bottom = left;

  static BorderColor all(Color c) { return {c, c, c, c}; }
  bool operator==(const BorderColor&) const = default;
};

// Corner radii in UI pixels.
struct BorderRadius {
  float top_left = 0.0F;
  float top_right = 0.0F;
  float bottom_right = 0.0F;
  float bottom_left = 0.0F;

  static BorderRadius all(float r) { return {r, r, r, r}; }
  bool operator==(const BorderRadius&) const = default;
};

struct TextShadow {
  Color color = Color::linear(0.0F, 0.0F, 0.0F, 1.0F);
  glm::vec2 offset{1.0F, 1.0F}; // UI pixels, right and down
  bool operator==(const TextShadow&) const = default;
};

// Text shown by a node (in the default font) and sizing it when its style leaves a size auto. Lines break at "\n" and,
// when `wrap` is on, at spaces to fit the node's width; a word wider than the node sticks out of it (only a word wider
// than the window is broken between glyphs). Without `wrap` the text keeps to its lines and may overflow its box.
struct Text {
  std::string text;
  float font_size = 16.0F; // UI pixels
  Color color = Color::srgb(1.0F, 1.0F, 1.0F);
  std::optional<TextShadow> shadow;
  bool wrap = true;
  bool operator==(const Text&) const = default;
};

// An image stretched over the node: an image asset or the image a camera renders into. Until it has loaded the
// node shows the placeholder.
struct UiImage {
  Handle<Image> image;
  Color tint = Color::srgb(1.0F, 1.0F, 1.0F);
  bool operator==(const UiImage&) const = default;
};

// Vertical scroll offset of a scroll container (overflow_y Scroll), UI pixels from the top. Layout clamps what it
// applies to 0 .. content - visible height (both in `Node`).
struct ScrollPosition {
  float y = 0.0F;
  bool operator==(const ScrollPosition&) const = default;
};

// The node and its subtree never take the pointer: what lies below them is picked instead.
struct IgnorePointer {};

// `Interaction` (interaction.hpp) on a node makes it interactive: the UI plugin moves it between none, hovered and
// pressed, writing it only when it changes. The pointer goes to the topmost interactive node under it; a node that is
// not interactive (a layout row, a label, a panel) lets it through to whatever lies below, unless it carries
// `BlockPointer`.

// The node stops the pointer without reacting to it: nothing below it is hovered or pressed (a modal backdrop).
struct BlockPointer {};

// One scale for the whole UI, fonts included.
struct UiScale {
  float value = 1.0F;
};

// The window the UI covers: the UI plugin copies the primary window's size into it each frame; without a window
// (tests, headless apps) it is set by hand.
struct UiViewport {
  glm::vec2 physical_size{1280.0F, 720.0F};
  float scale_factor = 1.0F; // physical pixels per logical pixel

  [[nodiscard]] glm::vec2 logical_size() const {
    return scale_factor > 0.0F ? physical_size / scale_factor : physical_size;
  }
  bool operator==(const UiViewport&) const = default;
};

} // namespace engine::ui
