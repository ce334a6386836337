// The style of one UI node: the flexbox properties the layout understands. Plain data; every default is the
// web's initial value (row direction, stretch alignment, shrink 1), with sizes that include padding and border.
#pragma once

#include <cstdint>
#include <optional>

namespace engine::ui {

enum class Unit : std::uint8_t { Auto, Px, Percent };

// A length: auto, logical pixels, or a percentage of the containing block (width for horizontal lengths and for
// every margin, padding and border side, height for vertical ones).
struct Val {
  Unit unit = Unit::Auto;
  float value = 0.0F;

  static constexpr Val px(float v) { return {Unit::Px, v}; }
  static constexpr Val percent(float v) { return {Unit::Percent, v}; }
  static constexpr Val auto_() { return {}; }

  // The length in pixels; percentages need a known base, auto has none.
  [[nodiscard]] constexpr std::optional<float> resolve(std::optional<float> base) const {
    switch (unit) {
    case Unit::Px:
      return value;
    case Unit::Percent:
      if (base) {
        return *base * value / 100.0F;
      }
      return std::nullopt;
    case Unit::Auto:
      break;
    }
    return std::nullopt;
  }

  constexpr bool operator==(const Val&) const = default;
};

// Four sides. For margin, padding and border an auto side counts as 0.
struct UiRect {
  Val left;
  Val right;
  Val top;
  Val bottom;

  static constexpr UiRect all(Val v) { return {v, v, v, v}; }
  static constexpr UiRect axes(Val horizontal, Val vertical) { return {horizontal, horizontal, vertical, vertical}; }
  static constexpr UiRect px(float l, float r, float t, float b) {
    return {Val::px(l), Val::px(r), Val::px(t), Val::px(b)};
  }

  constexpr bool operator==(const UiRect&) const = default;
};

enum class Display : std::uint8_t { Flex, None };
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class JustifyContent : std::uint8_t { Start, Center, End, SpaceBetween };
enum class AlignItems : std::uint8_t { Stretch, Start, Center, End };
enum class AlignSelf : std::uint8_t { Auto, Stretch, Start, Center, End };
// Clip cuts the node's children off at its padding box on that axis; Scroll (vertical only) cuts them off on both axes
// and moves them by the node's vertical scroll offset.
enum class Overflow : std::uint8_t { Visible, Scroll, Clip };

struct Style {
  Display display = Display::Flex;
  PositionType position = PositionType::Relative;
  // Insets: offsets from the containing block's edges for absolute nodes, visual offsets for relative ones.
  Val left;
  Val right;
  Val top;
  Val bottom;

  Val width;
  Val height;
  Val min_width;
  Val min_height;
  Val max_width;
  Val max_height;

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  float flex_grow = 0.0F;
  float flex_shrink = 1.0F;
  JustifyContent justify_content = JustifyContent::Start;
  AlignItems align_items = AlignItems::Stretch;
  AlignSelf align_self = AlignSelf::Auto;
  Val row_gap;    // between lines of a wrapping row, between items of a column
  Val column_gap; // between items of a row, between lines of a wrapping column

  UiRect margin; // may be negative
  UiRect padding;
  UiRect border;

  Overflow overflow_x = Overflow::Visible; // Visible or Clip
  Overflow overflow_y = Overflow::Visible;
  // A global z-index lifts the node and its subtree out of the tree's stacking order; without one, later siblings
  // (and later roots) stack above earlier ones and children above their parent.
  std::optional<std::int32_t> z_index;

  bool operator==(const Style&) const = default;
};

} // namespace engine::ui
