/*
 * Lays out the settings screen and carries changes from its buttons to the options, the disk and
 * the window. Options is the shared state: setup_settings reads it for the first texts,
 * update_settings edits it on a press, then saves it and applies it to the window. The press
 * handler touches no text; update_settings_labels sees that Options changed and rewrites the
 * labels. Both sides use the same label functions, so a fresh screen and an updated one read
 * alike.
 */
#include "ui/screens/settings.hpp"

#include "theme.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace velkrin::client {

namespace ui = engine::ui;
using engine::ui::Val;

namespace {

std::string_view on_off(bool on) {
  return on ? "On" : "Off";
}

// Puts MenuButton and the action on the button itself, so callers need not insert them as they do
// after spawn_menu_button.
engine::EntityCommands spawn_step_button(engine::ChildBuilder& parent, std::string_view label, MenuAction action) {
  ui::Style style{
      .width = Val::px(48),
      .height = Val::px(48),
      .justify_content = ui::JustifyContent::Center,
      .align_items = ui::AlignItems::Center,
  };
  engine::EntityCommands button =
      parent.spawn(ui::Interaction::None, MenuButton{}, action, style, ui::BackgroundColor{theme::kButton});
  button.with_children([&](engine::ChildBuilder& b) { spawn_text(b, label, 22, theme::kText); });
  return button;
}

} // namespace

std::uint32_t frame_limit_down(std::uint32_t limit) {
  // Tested before subtracting because the type is unsigned: with a step of 10, a limit of 4 would
  // wrap to a huge number instead of becoming 0.
  const std::uint32_t lowered = limit < kFrameLimitStep ? 0 : limit - kFrameLimitStep;
  // A stored limit below the lowest is lifted to it, even though the button steps down.
  return std::max(lowered, kFrameLimitLowest);
}

std::uint32_t frame_limit_up(std::uint32_t limit) {
  // Saturates: a stored limit near the top of the range must not wrap round to a tiny one.
  const std::uint32_t raised = limit > std::numeric_limits<std::uint32_t>::max() - kFrameLimitStep
                                   ? std::numeric_limits<std::uint32_t>::max()
                                   : limit + kFrameLimitStep;
  // Also brings a stored limit that is above the highest back into range on the next step up.
  return std::min(raised, kFrameLimitHighest);
}

std::string fullscreen_label(bool on) {
  return fmt::format("Fullscreen: {}", on_off(on));
}

std::string vsync_label(bool on) {
  return fmt::format("VSync: {}", on_off(on));
}

std::string frame_limit_label(std::uint32_t limit) {
  return fmt::format("Frame Limit: {}", limit);
}

// Covers the mode and vsync only; the frame limit is not passed to the window here.
void apply_window_options(const Options& options, engine::PrimaryWindow& window) {
  window.mode = options.fullscreen ? engine::WindowMode::BorderlessFullscreen : engine::WindowMode::Windowed;
  window.vsync = options.vsync;
}

void setup_settings(engine::Commands cmd, engine::Res<Options> options) {
  const Options& opts = options.get();
  const engine::Entity root = spawn_screen_root(cmd);
  cmd.entity(root).with_children([&](engine::ChildBuilder& b) {
    spawn_title(b, "Settings", 48);
    spawn_menu_button(b, fullscreen_label(opts.fullscreen)).insert(MenuButton{}, MenuAction::ToggleFullscreen);
    spawn_menu_button(b, vsync_label(opts.vsync)).insert(MenuButton{}, MenuAction::ToggleVsync);
    ui::Style row{
        .flex_direction = ui::FlexDirection::Row,
        .align_items = ui::AlignItems::Center,
        .column_gap = Val::px(10),
    };
    b.spawn(row).with_children([&](engine::ChildBuilder& r) {
      spawn_step_button(r, "-", MenuAction::FrameLimitDown);
      // The marker sets this text apart from the button captions, so the label system can find it
      // without going through a button.
      spawn_text(r, frame_limit_label(opts.frame_limit), 20, theme::kText).insert(SettingsValuesText{});
      spawn_step_button(r, "+", MenuAction::FrameLimitUp);
    });
    spawn_menu_button(b, "Back").insert(MenuButton{}, MenuAction::Back);
    spawn_notice(b);
  });
}

void update_settings(MenuPresses presses, engine::ResMut<Options> options, engine::NextState<AppState>& next,
                     engine::Res<SettingsReturn> settings_return,
                     std::optional<engine::ResMut<engine::PrimaryWindow>> primary_window) {
  bool changed = false;
  // Every press of the frame is handled before anything is saved. Back does not leave the loop, so
  // a toggle pressed in the same frame is still kept.
  for (const MenuAction action : actions(presses)) {
    switch (action) {
    case MenuAction::Back:
      // For Settings this is the state held in SettingsReturn; value() would throw if there were
      // none.
      next.set(back_target(AppState::Settings, settings_return.get()).value());
      break;
    case MenuAction::ToggleFullscreen:
      options->fullscreen = !options.get().fullscreen;
      changed = true;
      break;
    case MenuAction::ToggleVsync:
      options->vsync = !options.get().vsync;
      changed = true;
      break;
    case MenuAction::FrameLimitDown:
      options->frame_limit = frame_limit_down(options.get().frame_limit);
      changed = true;
      break;
    case MenuAction::FrameLimitUp:
      options->frame_limit = frame_limit_up(options.get().frame_limit);
      changed = true;
      break;
    default:
      break;
    }
  }
  // Frames without an edit stop here, so the options are not saved every frame or on a plain Back.
  if (!changed) {
    return;
  }
  // Saved once however many values changed, and ahead of the window check, so the choice is kept
  // even when there is no primary window.
  options.get().save();
  if (primary_window) {
    apply_window_options(options.get(), **primary_window);
  }
}

void update_settings_labels(
    engine::Res<Options> options,
    engine::Query<const MenuAction&, const engine::Children&, engine::With<MenuButton>> menu_buttons,
    engine::Query<engine::Mut<ui::Text>, engine::Without<SettingsValuesText>> texts,
    engine::Query<engine::Mut<ui::Text>, engine::With<SettingsValuesText>> values_texts) {
  // Spares the label work in frames where the options stayed the same.
  if (!options.is_changed()) {
    return;
  }
  const Options& opts = options.get();
  for (auto [action, children] : menu_buttons) {
    std::string label;
    if (action == MenuAction::ToggleFullscreen) {
      label = fullscreen_label(opts.fullscreen);
    } else if (action == MenuAction::ToggleVsync) {
      label = vsync_label(opts.vsync);
    } else {
      // Back and the two step buttons have fixed captions and are passed over.
      continue;
    }
    // The caption is a child entity of the button, not part of it. Children without a matching
    // Text are skipped, and equal text is not written again.
    for (const engine::Entity child : children) {
      if (auto text = texts.get(child); text && text->get().text != label) {
        (*text)->text = label;
      }
    }
  }
  // The frame limit stands between its two buttons rather than inside one, so the loop above
  // cannot reach it.
  if (auto value = values_texts.single()) {
    const std::string label = frame_limit_label(opts.frame_limit);
    if (value->get().text != label) {
      (*value)->text = label;
    }
  }
}

} // namespace velkrin::client
