/*
 * Picks the text of the hovered node, sizes and places the tooltip panel for it, and keeps the
 * held item's icon beside the pointer. tooltip_system gets its text from tooltip_for, measures it
 * with panel_size and passes that size to tooltip_corner; while an item is held it finds no text
 * and hides the panel. held_item_follow moves the icon, while held_item_visual shows, hides and
 * loads it. Style changes go through set_display and set_corner, which compare before they write.
 */
#include "ui/hud/slots/tooltip.hpp"

#include "items/catalogue.hpp"
#include "items/tooltip.hpp"
#include "ui/hud/windows/windows.hpp"

namespace velkrin::client {

namespace ui = engine::ui;

namespace {

constexpr float kTooltipOffset = 14.0F;
constexpr float kHeldIconOffset = 6.0F;

// Reads through get() and writes only on a difference, so a style that already has this display is
// left untouched.
void set_display(engine::Mut<ui::Style>& style, ui::Display display) {
  if (style.get().display != display) {
    style->display = display;
  }
}

void set_corner(engine::Mut<ui::Style>& style, glm::vec2 at) {
  const ui::Val left = ui::Val::px(at.x);
  const ui::Val top = ui::Val::px(at.y);
  if (style.get().left != left || style.get().top != top) {
    style->left = left;
    style->top = top;
  }
}

std::optional<glm::vec2> pointer(const std::optional<engine::Res<engine::PrimaryWindow>>& window,
                                 const std::optional<engine::Res<engine::CursorPosition>>& cursor) {
  if (!window || !cursor) {
    return std::nullopt;
  }
  return hud_pointer(**window, **cursor);
}

// Tries after the pointer, then before it, then clamps. With size 200 and room 800, a pointer at
// 100 gives 114; at 700, 714 + 200 is too far, so 700 - 14 - 200 = 486. With room 300 and the
// pointer at 150 neither side fits, so the result is 300 - 200 = 100. A panel larger than the room
// starts at 0.
float place_on_axis(float pointer, float size, float room) {
  const float after = pointer + kTooltipOffset;
  if (after + size <= room) {
    return after;
  }
  const float before = pointer - kTooltipOffset - size;
  if (before >= 0.0F) {
    return before;
  }
  return std::max(0.0F, room - size);
}

// A value that gives no number without a reference size counts as 0.
float px_or_zero(ui::Val v) {
  return v.resolve(std::nullopt).value_or(0.0F);
}

// The panel's size for `text` as layout will give it: the text wrapped inside the panel's max width, plus the panel's
// padding and border. Measured here, so the panel is placed for this frame's text, not last frame's.
glm::vec2 panel_size(const ui::Style& panel, const ui::TextEngine& text_engine, const std::string& text,
                     float font_size, float window_width) {
  const glm::vec2 frame(px_or_zero(panel.padding.left) + px_or_zero(panel.padding.right) +
                            px_or_zero(panel.border.left) + px_or_zero(panel.border.right),
                        px_or_zero(panel.padding.top) + px_or_zero(panel.padding.bottom) +
                            px_or_zero(panel.border.top) + px_or_zero(panel.border.bottom));
  // The max width includes the frame, so the text wraps at what is left: 260 with a frame of 18
  // wraps at 242, and the frame is added back below. With no resolvable max width, no wrap width
  // is passed.
  std::optional<float> wrap_at;
  if (const std::optional<float> max = panel.max_width.resolve(std::nullopt)) {
    wrap_at = std::max(0.0F, *max - frame.x);
  }
  return text_engine.measure(text, {.font_size = font_size, .font = {}}, wrap_at, window_width) + frame;
}

} // namespace

glm::vec2 tooltip_corner(glm::vec2 pointer, glm::vec2 panel, glm::vec2 window) {
  return {place_on_axis(pointer.x, panel.x, window.x), place_on_axis(pointer.y, panel.y, window.y)};
}

// An item wins over fixed text even when the catalogue does not know it: the result is then none,
// not the fixed text.
std::optional<std::string> tooltip_for(const TooltipText* text, const TooltipItem* item, bool detailed) {
  if (item != nullptr) {
    const ItemDef* def = item_by_name(item->name);
    if (def == nullptr) {
      return std::nullopt;
    }
    std::string out = full_tooltip(*def, detailed);
    if (!item->extra.empty()) {
      out += "\n";
      out += item->extra;
    }
    return out;
  }
  if (text != nullptr) {
    return text->text;
  }
  return std::nullopt;
}

void tooltip_system(engine::Query<const engine::ui::Interaction&, const TooltipText*, const TooltipItem*> sources,
                    engine::Query<engine::Mut<engine::ui::Style>, engine::With<TooltipRoot>> roots,
                    engine::Query<engine::Mut<engine::ui::Text>, engine::With<TooltipBox>> boxes,
                    std::optional<engine::Res<engine::PrimaryWindow>> window,
                    std::optional<engine::Res<engine::CursorPosition>> cursor, engine::Res<HeldItem> held,
                    std::optional<engine::Res<engine::ButtonInput<engine::KeyCode>>> keys,
                    std::optional<engine::Res<engine::ui::UiContext>> ui_context) {
  auto root = roots.single();
  if (!root) {
    return;
  }
  const bool detailed = keys && (*keys)->pressed(engine::KeyCode::Tab);
  std::optional<std::string> text;
  if (!held->item) {
    for (auto [interaction, fixed, item] : sources) {
      // The first hovered or pressed node that has a tooltip component decides; the loop ends
      // there even if its item is unknown, and the panel is then hidden.
      if ((fixed == nullptr && item == nullptr) || interaction == ui::Interaction::None) {
        continue;
      }
      text = tooltip_for(fixed, item, detailed);
      break;
    }
  }
  const std::optional<glm::vec2> at = pointer(window, cursor);
  engine::Mut<ui::Style>& style = *root;
  if (!at || !text) {
    set_display(style, ui::Display::None);
    return;
  }
  // Without a text box or UI context nothing can be measured, so this plain offset is used with no
  // fitting to the window.
  glm::vec2 corner = *at + glm::vec2(kTooltipOffset);
  auto box = boxes.single();
  if (box && ui_context) {
    // `at` is set only when pointer() found a window, so `window` holds a value here.
    const engine::PrimaryWindow& w = **window;
    const float scale = w.scale_factor > 0.0F ? w.scale_factor : 1.0F;
    const glm::vec2 room = glm::vec2(w.physical_size) / scale / kHudScale;
    const glm::vec2 panel = panel_size(style.get(), (*ui_context)->text(), *text, box->get().font_size, room.x);
    corner = tooltip_corner(*at, panel, room);
  }
  set_corner(style, corner);
  set_display(style, ui::Display::Flex);
  if (box) {
    engine::Mut<ui::Text>& label = *box;
    if (label.get().text != *text) {
      label->text = *text;
    }
  }
}

void held_item_follow(engine::Query<engine::Mut<engine::ui::Style>, engine::With<HeldItemVisual>> icons,
                      std::optional<engine::Res<engine::PrimaryWindow>> window,
                      std::optional<engine::Res<engine::CursorPosition>> cursor) {
  const std::optional<glm::vec2> at = pointer(window, cursor);
  if (!at) {
    return;
  }
  for (engine::Mut<ui::Style> style : icons) {
    set_corner(style, *at + glm::vec2(kHeldIconOffset));
  }
}

void held_item_visual(
    engine::Res<HeldItem> held, engine::Res<engine::AssetServer> assets,
    engine::Query<engine::Mut<engine::ui::Style>, engine::Mut<engine::ui::UiImage>, engine::With<HeldItemVisual>> icons,
    engine::Local<HeldIconMemory> memory) {
  // Only the first icon node is handled here, whereas held_item_follow moves each one it finds.
  auto it = icons.begin();
  if (it == icons.end()) {
    return;
  }
  auto [style, image] = *it;
  if (!held->item) {
    set_display(style, ui::Display::None);
    memory->name.reset();
    return;
  }
  set_display(style, ui::Display::Flex);
  const std::string& name = held->item->name;
  // The icon is loaded once per change of name; an empty memory equals no name, so the first
  // pick-up gets past this test.
  if (memory->name == name) {
    return;
  }
  memory->name = name;
  if (const std::optional<std::string> icon = item_icon(name)) {
    image->image = assets->load<engine::Image>(*icon);
    image->tint = engine::Color::srgb(1.0F, 1.0F, 1.0F);
  }
}

} // namespace velkrin::client
