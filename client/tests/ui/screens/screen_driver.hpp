// Driving the menu screens of a headless client app as a player would: buttons pressed by their interaction state,
// text typed as the window's key events, and what the screens show read back from their entities.
#pragma once

#include "client_fixture.hpp"
#include "engine/input/input.hpp"
#include "engine/ui/components.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkrin::client::testing {

// Every live entity that has component T.
template <class T> std::vector<engine::Entity> all_with(engine::World& w) {
  std::vector<engine::Entity> out;
  for (auto [e, c] : w.query<engine::Entity, const T&>()) {
    out.push_back(e);
  }
  return out;
}

template <class T> std::optional<engine::Entity> one_with(engine::World& w) {
  const auto all = all_with<T>(w);
  return all.size() == 1 ? std::optional(all.front()) : std::nullopt;
}

inline std::optional<engine::Entity> button_for(engine::World& w, MenuAction action) {
  for (auto [e, a] : w.query<engine::Entity, const MenuAction&>()) {
    if (a == action) {
      return e;
    }
  }
  return std::nullopt;
}

inline void set_interaction(engine::World& w, engine::Entity e, engine::ui::Interaction state) {
  auto* i = w.get_mut<engine::ui::Interaction>(e);
  ASSERT_NE(i, nullptr) << "not an interactive node";
  *i = state;
}

// One frame with the node pressed, then one with it released.
inline void click(ClientApp& app, engine::Entity e) {
  set_interaction(app.world(), e, engine::ui::Interaction::Pressed);
  app.update();
  set_interaction(app.world(), e, engine::ui::Interaction::None);
  app.update();
}

inline void press_button(ClientApp& app, MenuAction action) {
  const auto button = button_for(app.world(), action);
  ASSERT_TRUE(button) << "no button for action " << static_cast<int>(action);
  click(app, *button);
}

// Key events as the window produces them: a press (with the text it typed) and its release.
inline void key_event(engine::World& w, engine::KeyCode code, const engine::LogicalKey& logical,
                      std::string text = {}) {
  engine::write_input_event(w,
                            engine::KeyboardInput{code, logical, engine::ButtonState::Pressed, false, std::move(text)});
  engine::write_input_event(w, engine::KeyboardInput{code, logical, engine::ButtonState::Released, false, {}});
}

inline void type_char(engine::World& w, std::string_view character) {
  key_event(w, engine::KeyCode::Unidentified, {engine::NamedKey::Character, std::string(character)},
            std::string(character));
}

// The key events of `text`, one key per character (a space by the space bar), for the next frame.
inline void write_text(engine::World& w, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0U) == 0x80U) {
      ++n;
    }
    const std::string_view c = text.substr(i, n);
    if (c == " ") {
      key_event(w, engine::KeyCode::Space, {engine::NamedKey::Space, {}}, " ");
    } else {
      type_char(w, c);
    }
    i += n;
  }
}

// Types `text` in one frame.
inline void type_text(ClientApp& app, std::string_view text) {
  write_text(app.world(), text);
  app.update();
}

// The real pointer over the middle of `e` as the last layout placed it, for one frame.
inline void point_at(ClientApp& app, engine::Entity e) {
  const auto* node = app.world().get<engine::ui::Node>(e);
  ASSERT_NE(node, nullptr) << "not laid out";
  const float scale = app.res<engine::ui::UiScale>().value * app.res<engine::ui::UiViewport>().scale_factor;
  engine::write_input_event(app.world(), engine::CursorMoved{(node->global + node->size / 2.0F) * scale});
  app.update();
}

// One frame in which `text` is typed and then the left button goes down where the pointer is, as a quick player at
// a slow frame rate does it; then one frame with the button released.
inline void type_then_click(ClientApp& app, std::string_view text) {
  write_text(app.world(), text);
  engine::write_input_event(app.world(),
                            engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Pressed});
  app.update();
  engine::write_input_event(app.world(),
                            engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Released});
  app.update();
}

inline void press_enter(ClientApp& app) {
  key_event(app.world(), engine::KeyCode::Enter, {engine::NamedKey::Enter, {}});
  app.update();
}

// Focuses the one field with `Marker` by clicking it and types into it.
template <class Marker> void fill_field(ClientApp& app, std::string_view text) {
  const auto field = one_with<Marker>(app.world());
  ASSERT_TRUE(field);
  click(app, *field);
  type_text(app, text);
}

template <class Marker> std::string field_text(engine::World& w) {
  const auto field = one_with<Marker>(w);
  return field ? w.get<TextField>(*field)->text : std::string("<no field>");
}

inline std::string notice(engine::World& w) {
  const auto line = one_with<NoticeText>(w);
  return line ? w.get<engine::ui::Text>(*line)->text : std::string("<no notice line>");
}

template <class Marker> engine::ui::Display display_of(engine::World& w) {
  const auto node = one_with<Marker>(w);
  return node ? w.get<engine::ui::Style>(*node)->display : engine::ui::Display::None;
}

// The text of every text node, in no particular order.
inline std::vector<std::string> texts(engine::World& w) {
  std::vector<std::string> out;
  for (const engine::ui::Text& t : w.query<const engine::ui::Text&>()) {
    out.push_back(t.text);
  }
  return out;
}

} // namespace velkrin::client::testing
