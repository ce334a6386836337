/*
 * Builds the buttons, texts and row styles as UI nodes under a ChildBuilder, and does the
 * arithmetic and text formatting for a Grip. The button spawners go through spawn_button, which
 * sets the colour, the corner radius and the components a press needs, then add a label child and
 * return the button's EntityCommands so that the caller can insert its own action component.
 * grip_field and nudge_grip share one field numbering, so a label that reads a field after nudging
 * the same number shows the new value. copy_to_clipboard only hands the text over; the outcome is
 * logged later from a callback.
 */
#include "ui/hud/tuning/widgets.hpp"

#include "engine/log/log.hpp"
#include "theme.hpp"
#include "ui/hud/hud.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <utility>

namespace velkrin::client {

namespace ui = engine::ui;
using ui::Val;

namespace {

constexpr float kButtonRadius = 4.0F;

// Interaction is put on at spawn because a query such as HudPresses matches only entities that
// have that component.
engine::EntityCommands spawn_button(engine::ChildBuilder& parent, ui::Style style) {
  return parent.spawn(style, ui::BackgroundColor{theme::kHudButton}, ui::BorderRadius::all(kButtonRadius),
                      BlocksClicks{}, ui::Interaction::None);
}

} // namespace

float grip_field(const Grip& grip, std::uint8_t field) {
  if (field < 3) {
    return grip.t[field];
  }
  if (field < 6) {
    // Rotation starts at field 3, so field 4 reads r[1], the y component.
    return grip.r[field - 3];
  }
  return field == 6 ? grip.s : 0.0F;
}

// Translation and rotation have no limits here; only the scale is held to a floor.
void nudge_grip(Grip& grip, std::uint8_t field, float delta) {
  if (field < 3) {
    grip.t[field] += delta;
  } else if (field < 6) {
    grip.r[field - 3] += delta;
  } else if (field == 6) {
    // The floor applies to the sum, not to the step: a scale of 0.10 nudged by -0.10 ends at 0.05.
    grip.s = std::max(grip.s + delta, kGripScaleFloor);
  }
}

// Rounds to two places and keeps the sign: 0.5 gives "+0.50", zero gives "+0.00", and a small
// negative such as -0.001 gives "-0.00".
std::string signed_2(float value) {
  return fmt::format("{:+.2f}", value);
}

// The third place keeps small values visible: 0.004 gives "+0.004", where signed_2 gives "+0.00".
std::string signed_3(float value) {
  return fmt::format("{:+.3f}", value);
}

std::string readout_text(const Grip& grip) {
  return fmt::format("T=({:+.2f},{:+.2f},{:+.2f})\nR=({:+.2f},{:+.2f},{:+.2f})\nS={:.2f}", grip.t.x, grip.t.y, grip.t.z,
                     grip.r.x, grip.r.y, grip.r.z, grip.s);
}

// The callback keeps its own std::string copy of `what`, because the view may point at text that
// is gone by the time the callback runs. An error in its argument means the copy failed, an empty
// optional means it worked.
void copy_to_clipboard(ClipboardAccess& clipboard, std::string text, std::string_view what) {
  if (!clipboard) {
    engine::log::warn("clipboard copy failed: {}", "no system clipboard without a window");
    return;
  }
  // The platform takes the text after the frame; only then is it known whether it did.
  (*clipboard)->set_text(std::move(text), [what = std::string(what)](const std::optional<std::string>& error) {
    if (error) {
      engine::log::warn("clipboard copy failed: {}", *error);
    } else {
      engine::log::info("{} copied to clipboard", what);
    }
  });
}

engine::EntityCommands spawn_tune_text(engine::ChildBuilder& parent, std::string text, float size,
                                       engine::Color color) {
  return parent.spawn(ui::Style{}, ui::Text{.text = std::move(text), .font_size = size, .color = color});
}

engine::EntityCommands spawn_step_button(engine::ChildBuilder& parent, glm::vec2 size, std::string label,
                                         float font_size) {
  engine::EntityCommands button = spawn_button(parent, ui::Style{.width = Val::px(size.x),
                                                                 .height = Val::px(size.y),
                                                                 .justify_content = ui::JustifyContent::Center,
                                                                 .align_items = ui::AlignItems::Center});
  // `label` is captured by reference and moved out, so this relies on with_children running the
  // lambda once, before this function returns.
  button.with_children([&](engine::ChildBuilder& b) {
    spawn_tune_text(b, std::move(label), font_size, theme::hud_text(theme::kTextValue));
  });
  return button;
}

// Only the sign of `delta` is used and the step is not stored on the button, so the caller has to
// insert a component that carries it.
engine::EntityCommands spawn_sign_button(engine::ChildBuilder& parent, float delta) {
  return spawn_step_button(parent, {26.0F, 24.0F}, delta < 0.0F ? "-" : "+", 15.0F);
}

engine::EntityCommands spawn_text_button(engine::ChildBuilder& parent, std::string label) {
  engine::EntityCommands button = spawn_button(parent, ui::Style{.padding = ui::UiRect::px(12.0F, 12.0F, 5.0F, 5.0F)});
  button.with_children([&](engine::ChildBuilder& b) {
    spawn_tune_text(b, std::move(label), 13.0F, theme::hud_text(theme::kTextValue));
  });
  return button;
}

engine::EntityCommands spawn_copy_button(engine::ChildBuilder& parent) {
  engine::EntityCommands button = spawn_button(parent, ui::Style{.justify_content = ui::JustifyContent::Center,
                                                                 .align_items = ui::AlignItems::Center,
                                                                 .column_gap = Val::px(6.0F),
                                                                 .padding = ui::UiRect::px(12.0F, 12.0F, 5.0F, 5.0F)});
  button.with_children([](engine::ChildBuilder& b) {
    b.spawn(ui::Style{.width = Val::px(14.0F), .height = Val::px(14.0F)}).with_children([](engine::ChildBuilder& g) {
      // Two 9 px squares at offsets 0 and 4 overlap by 5 px and end at 13, inside the 14 px box.
      // They have a border but no background, so both outlines stay visible where they cross.
      for (const float at : {0.0F, 4.0F}) {
        g.spawn(ui::Style{.position = ui::PositionType::Absolute,
                          .left = Val::px(at),
                          .top = Val::px(at),
                          .width = Val::px(9.0F),
                          .height = Val::px(9.0F),
                          .border = ui::UiRect::all(Val::px(1.0F))},
                ui::BorderColor::all(theme::hud_text(theme::kTextValue)));
      }
    });
    spawn_tune_text(b, "Copy", 13.0F, theme::hud_text(theme::kTextValue));
  });
  return button;
}

ui::Style value_row_style() {
  return ui::Style{.width = Val::percent(100.0F), .align_items = ui::AlignItems::Center, .column_gap = Val::px(6.0F)};
}

ui::Style button_row_style() {
  return ui::Style{.align_self = ui::AlignSelf::Start, .column_gap = Val::px(6.0F)};
}

} // namespace velkrin::client
