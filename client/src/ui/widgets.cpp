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

bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

} // namespace

// ---- editing rules

bool accepts_char(TextFieldKind kind, char32_t c) {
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

void text_field_system(FieldQuery fields, FieldLabelQuery labels, FieldBorderQuery borders,
                       engine::ResMut<TextFocus> focus, engine::MessageReader<engine::KeyboardInput> keyboard,
                       engine::MessageReader<engine::MouseButtonInput> mouse_events,
                       std::optional<engine::Res<engine::ButtonInput<engine::MouseButton>>> mouse) {
  // Focus by click: a pressed field takes the focus (the last one wins); a click anywhere else ends typing.
  std::optional<engine::Entity> clicked;
  for (auto [entity, interaction, field, children] : fields) {
    if (interaction != nullptr && *interaction == ui::Interaction::Pressed) {
      clicked = entity;
    }
  }
  const std::optional<engine::Entity> before = focus.get().entity;
  std::optional<engine::Entity> after = before;
  if (clicked) {
    after = clicked;
  } else if (mouse && (*mouse)->just_pressed(engine::MouseButton::Left)) {
    const auto held = before ? fields.get(*before) : std::nullopt;
    if (!held || !std::get<2>(*held).get().line_input) {
      after.reset();
    }
  }

  // Every key goes to the field that had the focus when it was typed: the keys that came before the frame's click
  // to the old field (a click on "Create" must not cut off the password typed just before it), the ones after it to
  // the new one. A click known only from the held buttons, not as an event, counts as the frame's last event.
  std::uint64_t click_seq = std::numeric_limits<std::uint64_t>::max();
  for (const engine::MouseButtonInput& press : mouse_events.read()) {
    if (press.button == engine::MouseButton::Left && press.state == engine::ButtonState::Pressed && press.seq != 0) {
      click_seq = std::min(click_seq, press.seq);
    }
  }
  // Keys are consumed even without a focused field, so nothing typed now reaches a field focused later.
  const auto typed = keyboard.read();
  const auto type_keys = [&](std::optional<engine::Entity> target, bool before_click) {
    // A field that is gone (or no longer a field) takes nothing, so a stale handle can never type.
    auto item = target ? fields.get(*target) : std::nullopt;
    if (!item) {
      return;
    }
    engine::Mut<TextField>& field = std::get<2>(*item);
    TextField edited = field.get();
    bool changed = false;
    for (const engine::KeyboardInput& key : typed) {
      if (key.state != engine::ButtonState::Pressed || (key.seq < click_seq) != before_click) {
        continue;
      }
      if (edited.closed) {
        break;
      }
      if (edited.line_input && key.logical_key.named == engine::NamedKey::Enter) {
        if (edited.text.empty()) {
          edited.closed = true;
        } else {
          edited.ended.push_back(std::move(edited.text));
          edited.text.clear();
        }
        changed = true;
        continue;
      }
      if (edited.line_input && key.logical_key.named == engine::NamedKey::Escape) {
        edited.text.clear();
        edited.closed = true;
        changed = true;
        continue;
      }
      switch (key.logical_key.named) {
      case engine::NamedKey::Backspace:
        changed = erase_last_char(edited.text) || changed;
        break;
      case engine::NamedKey::Character:
        changed = type_into(edited, key.logical_key.character) || changed;
        break;
      case engine::NamedKey::Space:
        // The space bar is a named key; a chat line or a password may hold spaces (the host filter refuses them).
        changed = type_into(edited, " ") || changed;
        break;
      default:
        break;
      }
    }
    if (changed) {
      field->text = std::move(edited.text);
      field->ended = std::move(edited.ended);
      field->closed = edited.closed;
    }
  };
  type_keys(before, true);
  if (after != before) {
    focus->entity = after;
  }
  type_keys(after, false);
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
