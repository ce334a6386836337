#include "ui/widgets.hpp"

#include "engine/ui/utf8.hpp"
#include "state.hpp"
#include "text.hpp"
#include "theme.hpp"
#include "ui/hud/hud.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velkrin::client {

namespace ui = engine::ui;
using engine::ui::Val;

namespace {

constexpr float kTextFieldLabelAlpha = 0.4F;
constexpr std::string_view kCursor = "_";
constexpr std::uint64_t kNoSeq = std::numeric_limits<std::uint64_t>::max();

bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

} // namespace

// ---- editing rules

bool accepts_char(TextFieldKind kind, char32_t c) {
  // Control characters (a tab, a line break, NUL) would break the one-line field and what it is sent as.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    return false;
  }
  if (kind != TextFieldKind::Host) {
    return true;
  }
  const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  const bool digit = c >= U'0' && c <= U'9';
  return letter || digit || c == U'-' || c == U'.' || c == U':';
}

bool type_into(TextField& field, std::string_view typed) {
  bool changed = false;
  for (std::size_t pos = 0; pos < typed.size();) {
    const ui::Utf8Step step = ui::decode_utf8(typed, pos);
    const std::string_view bytes = typed.substr(pos, step.length);
    pos += step.length;
    if (!valid_utf8(bytes) || !accepts_char(field.kind, step.code_point)) {
      continue;
    }
    // A character goes in whole or not at all, so a multi-byte character never takes the text past the limit.
    if (field.text.size() + bytes.size() > field.max_len) {
      continue;
    }
    field.text.append(bytes);
    changed = true;
  }
  return changed;
}

bool erase_last_char(std::string& text) {
  if (text.empty()) {
    return false;
  }
  std::size_t start = text.size() - 1;
  // At most three continuation bytes belong to one character; more means malformed text, cut one byte at a time.
  while (start > 0 && is_continuation(text[start]) && text.size() - start < 4) {
    --start;
  }
  text.erase(start);
  return true;
}

bool erase_last_word(TextField& field) {
  std::string& text = field.text;
  if (text.empty()) {
    return false;
  }
  if (field.kind == TextFieldKind::Password) {
    text.clear();
    return true;
  }
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') {
    --end;
  }
  while (end > 0 && text[end - 1] != ' ') {
    --end;
  }
  text.erase(end); // a blank is one byte, so the cut never splits a character
  return true;
}

std::string fit_to_limit(std::string_view text, std::size_t max_len) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    pos += ui::decode_utf8(text, pos).length;
    if (pos > max_len) {
      break;
    }
    end = pos;
  }
  return std::string(text.substr(0, end));
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) {
    pos += ui::decode_utf8(text, pos).length;
  }
  return n;
}

std::string label_text(const TextField& field, bool focused) {
  if (field.text.empty()) {
    return field.placeholder;
  }
  std::string shown = field.kind == TextFieldKind::Password ? std::string(char_count(field.text), '*') : field.text;
  if (focused) {
    shown += kCursor;
  }
  return shown;
}

// ---- builders

engine::Entity spawn_screen_root(engine::Commands& cmd) {
  ui::Style style{
      .width = Val::percent(100),
      .height = Val::percent(100),
      .flex_direction = ui::FlexDirection::Column,
      .justify_content = ui::JustifyContent::Center,
      .align_items = ui::AlignItems::Center,
      .row_gap = Val::px(14),
  };
  return cmd.spawn(MenuRoot{}, style, ui::BackgroundColor{theme::kScreenBackground}).id();
}

engine::EntityCommands spawn_text(engine::ChildBuilder& parent, std::string_view text, float size,
                                  engine::Color color) {
  return parent.spawn(ui::Style{}, ui::Text{.text = std::string(text), .font_size = size, .color = color});
}

engine::EntityCommands spawn_title(engine::ChildBuilder& parent, std::string_view text, float size) {
  ui::Style style{.margin = ui::UiRect::px(0, 0, 0, 20)};
  return parent.spawn(style, ui::Text{.text = std::string(text), .font_size = size, .color = theme::kText});
}

engine::EntityCommands spawn_menu_button(engine::ChildBuilder& parent, std::string_view label) {
  // Fixed sizes: a column taller than the window overflows rather than squeezing its buttons.
  ui::Style style{
      .width = Val::px(240),
      .height = Val::px(64),
      .flex_shrink = 0,
      .justify_content = ui::JustifyContent::Center,
      .align_items = ui::AlignItems::Center,
  };
  engine::EntityCommands button =
      parent.spawn(ui::Interaction::None, style, ui::BackgroundColor{theme::kButton}, ui::BorderRadius::all(6));
  button.with_children([&](engine::ChildBuilder& b) { spawn_text(b, label, 22, theme::kText); });
  return button;
}

void keep_value_inside(ui::Style& field) {
  // A value narrower than the field fills the content box from the left (its text is at least that wide); a wider one
  // is aligned to the end and overflows to the left, where it is cut off.
  field.justify_content = ui::JustifyContent::End;
  field.overflow_x = ui::Overflow::Clip;
}

engine::EntityCommands spawn_field_text(engine::ChildBuilder& field, std::string_view text, float size,
                                        engine::Color color) {
  const ui::Style style{.min_width = Val::percent(100), .flex_shrink = 0};
  return field.spawn(style, ui::Text{.text = std::string(text), .font_size = size, .color = color, .wrap = false});
}

engine::EntityCommands spawn_text_field(engine::ChildBuilder& parent, std::string_view placeholder, std::size_t max_len,
                                        TextFieldKind kind) {
  ui::Style style{
      .width = Val::px(300),
      .height = Val::px(40),
      .flex_shrink = 0,
      .align_items = ui::AlignItems::Center,
      .padding = ui::UiRect::px(10, 10, 0, 0),
      .border = ui::UiRect::all(Val::px(2)),
  };
  keep_value_inside(style);
  engine::EntityCommands field =
      parent.spawn(ui::Interaction::None,
                   TextField{.text = {}, .placeholder = std::string(placeholder), .max_len = max_len, .kind = kind},
                   style, ui::BackgroundColor{theme::kFrameBackground}, ui::BorderColor::all(theme::kTransparent),
                   ui::BorderRadius::all(4));
  field.with_children([&](engine::ChildBuilder& b) {
    spawn_field_text(b, placeholder, 18, theme::kText.with_alpha(kTextFieldLabelAlpha)).insert(TextFieldLabel{});
  });
  return field;
}

engine::EntityCommands spawn_notice(engine::ChildBuilder& parent) {
  return spawn_text(parent, "", 16, theme::kNotice).insert(NoticeText{});
}

// ---- systems

namespace {

// One input event of the frame, as the text fields take it.
struct FieldEvent {
  enum class Kind : std::uint8_t { Key, Text, Click };
  Kind kind = Kind::Key;
  std::uint64_t seq = 0;
  const engine::KeyboardInput* key = nullptr;
  const engine::TextInput* text = nullptr;
  std::optional<engine::Entity> clicked; // the field under a click, none when it landed elsewhere
};

bool is_key(const engine::KeyboardInput& key, engine::NamedKey named, engine::KeyCode code) {
  return key.logical_key.named == named || key.key_code == code;
}

bool is_enter(const engine::KeyboardInput& key) {
  return is_key(key, engine::NamedKey::Enter, engine::KeyCode::Enter) || key.key_code == engine::KeyCode::NumpadEnter;
}

// The field a click at `window_px` (physical pixels) lands on by the last layout: the topmost node there or its
// nearest ancestor that is a field, when that node takes the pointer at all.
std::optional<engine::Entity> field_at(const ui::UiContext& ctx, float scale_factor, glm::vec2 window_px,
                                       FieldQuery& fields) {
  const glm::vec2 logical = window_px / (scale_factor > 0.0F ? scale_factor : 1.0F);
  for (const ui::NodeId node : ui::pointer_path(ctx.tree(), logical, ctx.pointer_takers())) {
    const engine::Entity e = ctx.entity_of(node);
    if (e != engine::Entity::null() && fields.contains(e)) {
      return e;
    }
  }
  return std::nullopt;
}

// The shown fields in the order a screen lists them (its tree from top to bottom), each with the top-level node it
// hangs from: the fields of one top-level node are one screen, or one dialog over it.
std::vector<std::pair<ui::NodeId, engine::Entity>> tab_order(const ui::UiContext& ctx, FieldQuery& fields) {
  const ui::UiTree& tree = ctx.tree();
  std::vector<std::pair<ui::NodeId, engine::Entity>> order;
  std::vector<ui::NodeId> todo;
  for (const ui::NodeId root : tree.roots()) {
    todo.assign(1, root);
    while (!todo.empty()) {
      const ui::NodeId node = todo.back();
      todo.pop_back();
      if (!tree.contains(node) || !tree.layout(node).displayed) {
        continue;
      }
      if (const engine::Entity e = ctx.entity_of(node); e != engine::Entity::null() && fields.contains(e)) {
        order.emplace_back(root, e);
      }
      const auto children = tree.children(node);
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        todo.push_back(*it);
      }
    }
  }
  return order;
}

// Where Tab (or Shift+Tab) takes the focus: the next (previous) shown field of the focused field's screen, round at
// the ends; from no shown field, the first (last) field of the screen on top.
std::optional<engine::Entity> tab_target(const std::vector<std::pair<ui::NodeId, engine::Entity>>& order,
                                         std::optional<engine::Entity> from, bool back) {
  if (order.empty()) {
    return from;
  }
  const auto at = std::find_if(order.begin(), order.end(), [&](const auto& entry) { return entry.second == from; });
  const ui::NodeId group = at != order.end() ? at->first : order.back().first;
  std::vector<engine::Entity> ring;
  std::size_t index = 0;
  for (const auto& [root, e] : order) {
    if (root == group) {
      if (e == from) {
        index = ring.size();
      }
      ring.push_back(e);
    }
  }
  if (at == order.end()) {
    return back ? ring.back() : ring.front();
  }
  const std::size_t n = ring.size();
  return ring[back ? (index + n - 1) % n : (index + 1) % n];
}

// One key on a field. Returns whether the field changed.
bool apply_key(TextField& field, const engine::KeyboardInput& key) {
  if (field.line_input && is_enter(key)) {
    if (field.text.empty()) {
      field.closed = true;
    } else {
      field.ended.push_back(std::move(field.text));
      field.text.clear();
    }
    return true;
  }
  if (field.line_input && is_key(key, engine::NamedKey::Escape, engine::KeyCode::Escape)) {
    field.text.clear();
    field.closed = true;
    return true;
  }
  if (is_key(key, engine::NamedKey::Backspace, engine::KeyCode::Backspace)) {
    if (key.modifiers.ctrl) {
      return erase_last_word(field);
    }
    return !key.modifiers.shortcut() && erase_last_char(field.text);
  }
  // What the key typed, as the platform says; a key held with Ctrl, Alt or Super is a shortcut (Ctrl+V must not type
  // a "v"). Keys that type nothing (arrows, Home, End, Delete, Enter, Tab) change nothing: the cursor stays at the end.
  if (key.text.empty() || key.modifiers.shortcut()) {
    return false;
  }
  return type_into(field, key.text);
}

} // namespace

void text_field_system(FieldQuery fields, FieldLabelQuery labels, FieldBorderQuery borders,
                       engine::ResMut<TextFocus> focus, engine::MessageReader<engine::KeyboardInput> keyboard,
                       engine::MessageReader<engine::TextInput> text_events,
                       engine::MessageReader<engine::MouseButtonInput> mouse_events,
                       std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> mouse,
                       std::optional<engine::Res<ui::UiContext>> ui_context,
                       std::optional<engine::Res<ui::UiViewport>> viewport) {
  // Where the interaction states say the pointer pressed: the last pressed field in query order.
  std::optional<engine::Entity> pressed;
  for (auto [entity, interaction, field, children] : fields) {
    if (interaction != nullptr && *interaction == ui::Interaction::Pressed) {
      pressed = entity;
    }
  }
  const float scale_factor = viewport ? (*viewport)->scale_factor : 1.0F;

  // The frame's events in arrival order. Keys and texts are consumed even without a focused field, so nothing typed
  // now reaches a field focused later.
  std::vector<FieldEvent> events;
  for (const engine::KeyboardInput& key : keyboard.read()) {
    if (key.state == engine::ButtonState::Pressed) {
      events.push_back({.kind = FieldEvent::Kind::Key, .seq = key.seq, .key = &key});
    }
  }
  for (const engine::TextInput& text : text_events.read()) {
    events.push_back({.kind = FieldEvent::Kind::Text, .seq = text.seq, .text = &text});
  }
  bool any_click = false;
  for (const engine::MouseButtonInput& press : mouse_events.read()) {
    if (press.button != engine::MouseButton::Left || press.state != engine::ButtonState::Pressed) {
      continue;
    }
    any_click = true;
    FieldEvent click{.kind = FieldEvent::Kind::Click, .seq = press.seq != 0 ? press.seq : kNoSeq};
    click.clicked =
        ui_context && press.position ? field_at(**ui_context, scale_factor, *press.position, fields) : pressed;
    events.push_back(click);
  }
  // A press known only from the interaction states or the held buttons, not as an event, counts as the frame's last.
  if (!any_click && (pressed || (mouse && (*mouse)->just_pressed(engine::MouseButton::Left)))) {
    events.push_back({.kind = FieldEvent::Kind::Click, .seq = kNoSeq, .clicked = pressed});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const FieldEvent& a, const FieldEvent& b) { return a.seq < b.seq; });

  // Edited copies, written back once: a frame's keys may reach several fields.
  std::vector<std::pair<engine::Entity, TextField>> edits;
  const auto edit_of = [&](engine::Entity e) -> TextField* {
    for (auto& [entity, field] : edits) {
      if (entity == e) {
        return &field;
      }
    }
    // A field that is gone (or no longer a field) takes nothing, so a stale handle can never type.
    auto item = fields.get(e);
    if (!item) {
      return nullptr;
    }
    return &edits.emplace_back(e, std::get<2>(*item).get()).second;
  };
  std::optional<std::vector<std::pair<ui::NodeId, engine::Entity>>> order; // built on the first Tab
  std::optional<engine::Entity> current = focus.get().entity;
  std::vector<engine::Entity> changed;
  for (const FieldEvent& ev : events) {
    switch (ev.kind) {
    case FieldEvent::Kind::Click:
      if (ev.clicked) {
        current = ev.clicked;
      } else if (const TextField* held = current ? edit_of(*current) : nullptr; held == nullptr || !held->line_input) {
        current.reset(); // a click elsewhere ends typing, except on a line input, which keeps the keyboard
      }
      break;
    case FieldEvent::Kind::Key:
      if (is_key(*ev.key, engine::NamedKey::Tab, engine::KeyCode::Tab)) {
        const engine::Modifiers& m = ev.key->modifiers;
        if (ui_context && !m.ctrl && !m.alt && !m.super) {
          if (!order) {
            order = tab_order(**ui_context, fields);
          }
          current = tab_target(*order, current, m.shift);
        }
        break;
      }
      [[fallthrough]];
    case FieldEvent::Kind::Text: {
      TextField* field = current ? edit_of(*current) : nullptr;
      if (field == nullptr || field->closed) {
        break; // keys after a line input's end wait for its owner
      }
      const bool did = ev.kind == FieldEvent::Kind::Key ? apply_key(*field, *ev.key) : type_into(*field, ev.text->text);
      if (did && std::find(changed.begin(), changed.end(), *current) == changed.end()) {
        changed.push_back(*current);
      }
      break;
    }
    }
  }
  for (const engine::Entity e : changed) {
    if (auto item = fields.get(e)) {
      TextField& edited = *edit_of(e);
      engine::Mut<TextField>& field = std::get<2>(*item);
      field->text = std::move(edited.text);
      field->ended = std::move(edited.ended);
      field->closed = edited.closed;
    }
  }
  if (current != focus.get().entity) {
    focus->entity = current;
  }
  if (focus.get().entity && !fields.contains(*focus.get().entity)) {
    focus->entity.reset();
  }

  // Display: every field's label and its focus border, written only when they differ.
  const engine::Color shown_colour = theme::kText;
  const engine::Color placeholder_colour = theme::kText.with_alpha(kTextFieldLabelAlpha);
  for (auto [entity, interaction, field, children] : fields) {
    const bool focused = focus.get().entity == entity;
    const TextField& f = field.get();
    if (children != nullptr) {
      for (const engine::Entity child : *children) {
        if (auto label = labels.get(child)) {
          ui::Text want = label->get();
          want.text = label_text(f, focused);
          want.color = f.text.empty() ? placeholder_colour : shown_colour;
          label->set_if_neq(std::move(want));
        }
      }
    }
    if (auto border = borders.get(entity)) {
      border->set_if_neq(ui::BorderColor::all(focused ? theme::kFocusBorder : theme::kTransparent));
    }
  }
}

bool enter_just_pressed(const engine::ButtonInput<engine::KeyCode>& keys) {
  return keys.any_just_pressed({engine::KeyCode::Enter, engine::KeyCode::NumpadEnter});
}

void button_hover_system(engine::Query<const ui::Interaction&, engine::Mut<ui::BackgroundColor>,
                                       engine::With<MenuButton>, engine::Changed<ui::Interaction>>
                             buttons) {
  for (auto [interaction, background] : buttons) {
    engine::Color colour = theme::kButton;
    if (interaction == ui::Interaction::Pressed) {
      colour = theme::kButtonPressed;
    } else if (interaction == ui::Interaction::Hovered) {
      colour = theme::kButtonHovered;
    }
    background->color = colour;
  }
}

void update_notice(engine::Res<Session> session,
                   engine::Query<engine::Mut<ui::Text>, engine::With<NoticeText>> notice_texts) {
  for (engine::Mut<ui::Text> text : notice_texts) {
    if (text.get().text != session->status) {
      text->text = session->status;
    }
  }
}

void despawn_menu(engine::Commands cmd, engine::Query<engine::Entity, engine::With<MenuRoot>> roots) {
  for (const engine::Entity root : roots) {
    cmd.entity(root).despawn();
  }
}

void close_pw_overlay(engine::ResMut<HudFlags> hud_flags) {
  hud_flags->pw_change = false;
}

} // namespace velkrin::client
