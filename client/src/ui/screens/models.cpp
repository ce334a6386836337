/*
 * Draws the model tab and handles its input, with ModelBrowser as the shared state.
 * build_model_content spawns the list and the view panel from the current entries, pick and grip,
 * tagging buttons and labels with marker components. info_model_view turns mouse drags and wheel
 * steps into view angle, pan, distance or list scrolling, and info_model_buttons applies presses
 * to the grip, the view and the clipboard. Neither touches the label texts: info_model_labels
 * compares them with the browser and rewrites those that differ, so a nudge needs no rebuild of
 * the panel.
 */
#include "ui/screens/models.hpp"

#include "engine/log/log.hpp"
#include "text.hpp"
#include "theme.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velkrin::client {

namespace fs = std::filesystem;
namespace ui = engine::ui;
using engine::ui::Val;

namespace {

// Compared with paths relative to the models folder, so "suggested/a.glb" matches and
// "old/suggested/a.glb" does not.
constexpr std::string_view kSuggestedPrefix = "suggested/";
// The position in this array is the field number that ModelNudge, ModelValueLabel and model_value
// use. Reordering the names alone would put them beside the wrong values, and the array's size
// decides how many nudge rows are built.
constexpr std::array<std::string_view, 7> kValueNames = {"Move X", "Move Y", "Move Z", "Rot X",
                                                         "Rot Y",  "Rot Z",  "Scale"};
const engine::Color kSuggestedColour = engine::Color::srgb(0.95F, 0.8F, 0.25F);

bool suggested(std::string_view path) {
  return path.starts_with(kSuggestedPrefix);
}

// Expects lo <= hi; with crossed limits the result would be hi.
float clamp(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}

ui::Style small_button_style() {
  return ui::Style{.align_items = ui::AlignItems::Center, .padding = ui::UiRect::px(10, 10, 4, 4)};
}

// The marker is what makes the button do something: info_model_buttons finds presses by its type,
// and the label is only text.
template <class Marker> void spawn_small_button(engine::ChildBuilder& row, std::string_view label, Marker marker) {
  row.spawn(std::move(marker), ui::Interaction::None, small_button_style(), ui::BackgroundColor{theme::kButton},
            ui::BorderRadius::all(4))
      .with_children([&](engine::ChildBuilder& b) { spawn_text(b, label, 12, theme::kText); });
}

// Spawns one row for each entry that passes the filter. The path is lowered before the search but
// the filter is used as given, so the caller must pass it in lower case or capitals in it will
// never match.
void spawn_model_list(engine::ChildBuilder& content, const InfoState& state, const ModelBrowser& browser,
                      const std::string& filter) {
  ui::Style list{
      .width = Val::px(230),
      .max_height = Val::px(560),
      .flex_direction = ui::FlexDirection::Column,
      .row_gap = Val::px(4),
      .margin = ui::UiRect::px(0, 16, 0, 0),
      .padding = ui::UiRect::all(Val::px(4)),
      .overflow_y = ui::Overflow::Scroll,
  };
  content
      .spawn(ModelListScroll{}, ui::ScrollPosition{}, ui::Interaction::None, list,
             ui::BackgroundColor{theme::kFrameBackground}, ui::BorderRadius::all(4))
      .with_children([&](engine::ChildBuilder& l) {
        const ui::Style padded{.padding = ui::UiRect::all(Val::px(8))};
        if (browser.missing) {
          l.spawn(padded, ui::Text{.text = "models dir not found\n(looked in assets/models,\nclient/assets/models,\n"
                                           "exe-dir variants)",
                                   .font_size = 12,
                                   .color = theme::kNotice.with_alpha(0.8F)});
          return;
        }
        // Null when nothing is picked or the pick is no model, and then no row is highlighted.
        const std::size_t* picked = state.pick ? state.pick->model_index() : nullptr;
        bool any = false;
        for (std::size_t i = 0; i < browser.entries.size(); ++i) {
          const std::string& path = browser.entries[i].path;
          if (!filter.empty() && unicode_lower(path).find(filter) == std::string::npos) {
            continue;
          }
          any = true;
          ui::Style button{
              .width = Val::px(214),
              .height = Val::px(26),
              .flex_shrink = 0, // the list scrolls; its rows keep their height
              .justify_content = ui::JustifyContent::Start,
              .align_items = ui::AlignItems::Center,
              .padding = ui::UiRect::px(8, 0, 0, 0),
          };
          // i counts all entries, not the visible rows, so the highlight and the pick stay right
          // under a filter: if only entries 2 and 5 match, their buttons carry 2 and 5, not 0 and
          // 1.
          const bool chosen = picked != nullptr && *picked == i;
          l.spawn(InfoEntryButton{InfoPick::model(i)}, ui::Interaction::None, button,
                  ui::BackgroundColor{chosen ? theme::kButtonPressed : theme::kButton}, ui::BorderRadius::all(4))
              .with_children([&](engine::ChildBuilder& b) {
                if (suggested(path)) {
                  spawn_text(b, fmt::format("\xE2\x98\x85 {}", path), 12, kSuggestedColour);
                } else {
                  spawn_text(b, path, 12, theme::kText);
                }
              });
        }
        // Tells an empty folder from a filter that hides everything. A missing folder has already
        // returned above with its own text.
        if (!any) {
          l.spawn(padded, ui::Text{.text = browser.entries.empty() ? "(no .glb files)" : "(no matches)",
                                   .font_size = 12,
                                   .color = theme::kText.with_alpha(0.5F)});
        }
      });
}

// Builds name, minus button, value and plus button for one field. The field must be below 7, as it
// indexes kValueNames unchecked.
void spawn_nudge_row(engine::ChildBuilder& panel, const Grip& grip, std::uint8_t field) {
  // Fields 0 to 2 are the translation and move by 0.01; the rotations and the scale move by 0.05.
  const float step = field < 3 ? 0.01F : 0.05F;
  ui::Style row{
      .width = Val::percent(100),
      .flex_direction = ui::FlexDirection::Row,
      .align_items = ui::AlignItems::Center,
      .column_gap = Val::px(6),
  };
  panel.spawn(row).with_children([&](engine::ChildBuilder& r) {
    ui::Style name{.width = Val::px(56)};
    r.spawn(
        name,
        ui::Text{.text = std::string(kValueNames[field]), .font_size = 13, .color = theme::kText.with_alpha(0.65F)});
    model_nudge_button(r, field, -step, "-");
    ui::Style value{
        .width = Val::px(52), .justify_content = ui::JustifyContent::Center, .align_items = ui::AlignItems::Center};
    r.spawn(value).with_children([&](engine::ChildBuilder& v) {
      // The label keeps its field number, from which info_model_labels later finds the value to
      // show.
      spawn_text(v, model_value_text(model_value(grip, field)), 13, theme::kText).insert(ModelValueLabel{field});
    });
    model_nudge_button(r, field, step, "+");
  });
}

void spawn_view_panel(engine::ChildBuilder& content, const InfoState& state, const InfoStage& stage,
                      const ModelBrowser& browser) {
  ui::Style column{
      .width = Val::px(340),
      .flex_direction = ui::FlexDirection::Column,
      .align_items = ui::AlignItems::Center,
      .row_gap = Val::px(6),
  };
  content.spawn(column).with_children([&](engine::ChildBuilder& panel) {
    ui::Style view_row{
        .flex_direction = ui::FlexDirection::Row,
        .align_items = ui::AlignItems::Center,
        .column_gap = Val::px(8),
    };
    panel.spawn(view_row).with_children([&](engine::ChildBuilder& row) {
      rotate_button(row, "<", kQuarterTurn);
      ui::Style picture{.width = Val::px(240), .height = Val::px(240)};
      // Before the stage has an image, an empty handle stands in, so the node that takes the drags
      // exists in any case.
      row.spawn(ModelViewImage{}, ui::Interaction::None, picture,
                ui::UiImage{.image = stage.image.value_or(engine::Handle<engine::Image>{})});
      rotate_button(row, ">", -kQuarterTurn);
    });

    // Null also when the picked index lies beyond the entries, so everything below that needs a
    // file depends on this one check.
    const ModelEntry* entry = picked_model(browser, state.pick);
    if (entry != nullptr) {
      spawn_text(panel, entry->path, 16, suggested(entry->path) ? kSuggestedColour : theme::kText);
      // In units of 1024 bytes: a file of 1536 bytes shows as 1.5 KB.
      const float kb = static_cast<float>(entry->size) / 1024.0F;
      spawn_text(panel, fmt::format("models/{} \xE2\x80\x94 {:.1f} KB", entry->path, kb), 11,
                 theme::kText.with_alpha(0.5F));
    } else {
      spawn_text(panel, "(none)", 16, theme::kText);
    }
    spawn_text(panel, "drag = orbit \xC2\xB7 wheel = zoom \xC2\xB7 right-drag = pan", 11,
               theme::kText.with_alpha(0.45F));
    // Without a picked file there is no transform to edit, so the panel ends here. The hint is
    // left out when the folder is missing, since there is nothing on the left to pick.
    if (entry == nullptr) {
      if (!browser.missing) {
        spawn_text(panel, "Pick a model on the left.", 13, theme::kText.with_alpha(0.5F));
      }
      return;
    }
    ui::Style header{.margin = ui::UiRect::px(0, 0, 8, 0)};
    panel.spawn(header,
                ui::Text{.text = "Display transform", .font_size = 13, .color = theme::kText.with_alpha(0.55F)});
    for (std::size_t field = 0; field < kValueNames.size(); ++field) {
      spawn_nudge_row(panel, browser.grip, static_cast<std::uint8_t>(field));
    }
    spawn_text(panel, model_readout(browser.grip), 12, theme::kButtonPressed).insert(ModelReadout{});
    ui::Style buttons{.flex_direction = ui::FlexDirection::Row, .column_gap = Val::px(6)};
    panel.spawn(buttons).with_children([&](engine::ChildBuilder& row) {
      spawn_small_button(row, "Reset", ModelReset{});
      spawn_small_button(row, "Reset view", ModelViewReset{});
      row.spawn(ModelSpinToggle{}, ui::Interaction::None, small_button_style(), ui::BackgroundColor{theme::kButton},
                ui::BorderRadius::all(4))
          .with_children([&](engine::ChildBuilder& b) {
            spawn_text(b, spin_label(browser.spin), 12, theme::kText).insert(ModelSpinLabel{});
          });
    });
    panel.spawn(buttons).with_children([](engine::ChildBuilder& row) {
      model_copy_button(row, 0, "Copy Grip");
      model_copy_button(row, 1, "Copy t/s");
    });
  });
}

// Whether the cursor lies over `target` or one of its descendants.
bool cursor_over(const engine::ui::UiContext& context, engine::Query<const engine::Parent&>& parents,
                 std::optional<glm::vec2> cursor, engine::Entity target) {
  if (!cursor) {
    return false;
  }
  // Starts at the entity the UI context reports under the cursor and climbs through the parents. A
  // child such as a row's text therefore counts as the list, while an unrelated node reported
  // there does not.
  std::optional<engine::Entity> at = context.entity_at(*cursor);
  while (at) {
    if (*at == target) {
      return true;
    }
    // An entity without a parent ends the climb, and the answer is then no.
    auto parent = parents.get(*at);
    at = parent ? std::optional(parent->get()) : std::nullopt;
  }
  return false;
}

} // namespace

void ModelBrowser::reset_view() {
  // With both drag flags off, orbit_from and pan_from need no reset: they are read only while
  // their flag is on, and are set again in the frame that turns it on.
  orbiting = false;
  panning = false;
  grip = Grip{};
  yaw = 0.0F;
  distance = kModelViewDistance;
  pan_x = 0.0F;
  pan_y = 0.0F;
  spin = true;
}

// ---- the tab

void build_model_content(engine::ChildBuilder& content, const InfoState& state, const InfoStage& stage,
                         const ModelBrowser& browser, const std::string& filter) {
  spawn_model_list(content, state, browser, filter);
  spawn_view_panel(content, state, stage, browser);
}

// The signed amount decides what a press does; the sign text is only its label, so the caller must
// keep the two in step.
engine::EntityCommands model_nudge_button(engine::ChildBuilder& parent, std::uint8_t field, float amount,
                                          std::string_view sign) {
  ui::Style style{
      .width = Val::px(26),
      .height = Val::px(24),
      .justify_content = ui::JustifyContent::Center,
      .align_items = ui::AlignItems::Center,
  };
  engine::EntityCommands button = parent.spawn(ModelNudge{amount, field}, ui::Interaction::None, style,
                                               ui::BackgroundColor{theme::kButton}, ui::BorderRadius::all(4));
  button.with_children([&](engine::ChildBuilder& b) { spawn_text(b, sign, 15, theme::kText); });
  return button;
}

engine::EntityCommands model_copy_button(engine::ChildBuilder& parent, std::uint8_t kind, std::string_view label) {
  ui::Style style{
      .flex_direction = ui::FlexDirection::Row,
      .align_items = ui::AlignItems::Center,
      .column_gap = Val::px(5),
      .padding = ui::UiRect::px(10, 10, 4, 4),
  };
  engine::EntityCommands button = parent.spawn(ModelCopy{kind}, ui::Interaction::None, style,
                                               ui::BackgroundColor{theme::kButton}, ui::BorderRadius::all(4));
  button.with_children([&](engine::ChildBuilder& b) {
    // The copy icon: two outlined squares, the second shifted down and right.
    ui::Style icon{.width = Val::px(14), .height = Val::px(14)};
    // The squares are 9 pixels wide at offsets 0 and 4, so together they span 13 of the icon's 14
    // pixels.
    b.spawn(icon).with_children([](engine::ChildBuilder& i) {
      for (const float offset : {0.0F, 4.0F}) {
        ui::Style square{
            .position = ui::PositionType::Absolute,
            .left = Val::px(offset),
            .top = Val::px(offset),
            .width = Val::px(9),
            .height = Val::px(9),
            .border = ui::UiRect::all(Val::px(1)),
        };
        i.spawn(square, ui::BorderColor::all(theme::kText));
      }
    });
    spawn_text(b, label, 12, theme::kText);
  });
  return button;
}

// Runs the drags first and the wheel second. A drag works on differences between frames: each
// frame adds the cursor's movement since the stored point and then stores the new point.
void info_model_view(
    engine::Res<InfoState> state, engine::ResMut<ModelBrowser> browser,
    std::optional<engine::Res<engine::PrimaryWindow>> window,
    std::optional<engine::Res<engine::ui::UiViewport>> viewport, engine::Res<engine::CursorPosition> cursor,
    engine::Res<engine::ButtonInput<engine::MouseButton>> mouse, engine::MessageReader<engine::MouseWheel> wheel,
    engine::Query<engine::Entity, const ui::Interaction&, engine::With<ModelViewImage>> views,
    engine::Query<engine::Entity, const ui::Node&, engine::Mut<ui::ScrollPosition>, engine::With<ModelListScroll>>
        lists,
    std::optional<engine::Res<engine::ui::UiContext>> ui_context, engine::Query<const engine::Parent&> parents) {
  const auto steps = wheel.read(); // read in every frame, so steps from another tab never arrive late
  if (state->tab != kModelsTab) {
    return;
  }
  ModelBrowser& b = *browser; // every frame on this tab counts as a change of the browser

  // The window's scale is preferred; the viewport's serves when there is no window, and 1 when
  // there is neither.
  float scale = 1.0F;
  if (window) {
    scale = (*window)->scale_factor;
  } else if (viewport) {
    scale = (*viewport)->scale_factor;
  }
  std::optional<glm::vec2> at;
  if (cursor->position) {
    // Brings the cursor into logical pixels, so a drag turns the view equally far on every
    // display: position 300 at scale 1.5 becomes 200. A scale of zero or less counts as 1 and
    // avoids the division by zero.
    at = *cursor->position / (scale > 0.0F ? scale : 1.0F);
  }

  std::optional<engine::Entity> view;
  bool view_pressed = false;
  for (auto [e, interaction] : views) {
    view = e;
    view_pressed = interaction == ui::Interaction::Pressed;
    break;
  }
  const auto over = [&](engine::Entity target) { return ui_context && cursor_over(**ui_context, parents, at, target); };
  const bool over_view = view && over(*view);

  // An orbit must begin with a press on the view, but then goes on while the button is held, even
  // outside it. The first frame only stores the cursor, so the view does not jump. Later, 50
  // pixels to the right add 1.0 to yaw and 100 pixels down lower pan_y by 0.5.
  if (mouse->pressed(engine::MouseButton::Left) && (view_pressed || b.orbiting)) {
    if (at && b.orbiting) {
      b.yaw += (at->x - b.orbit_from.x) * 0.02F;
      b.pan_y = clamp(b.pan_y - (at->y - b.orbit_from.y) * 0.005F, -4.0F, 8.0F);
    }
    // Losing the cursor ends the drag. When it comes back, a new drag starts from the new point,
    // and the distance covered in between is not applied.
    b.orbiting = at.has_value();
    if (at) {
      b.orbit_from = *at;
    }
  } else {
    b.orbiting = false;
  }

  // A pan begins with the cursor over the view, tested by position and not by the view's
  // Interaction. Vertical movement works opposite to the orbit: 100 pixels down raise pan_y by
  // 0.5, within the same limits.
  if (mouse->pressed(engine::MouseButton::Right) && (over_view || b.panning)) {
    if (at && b.panning) {
      const glm::vec2 d = *at - b.pan_from;
      b.pan_x = clamp(b.pan_x - d.x * 0.005F, -8.0F, 8.0F);
      b.pan_y = clamp(b.pan_y + d.y * 0.005F, -4.0F, 8.0F);
    }
    b.panning = at.has_value();
    if (at) {
      b.pan_from = *at;
    }
  } else {
    b.panning = false;
  }

  if (steps.empty()) {
    return;
  }
  std::optional<engine::Entity> list_under;
  // The view comes first, and the list is looked up only when the cursor is elsewhere. Only the
  // first list is tested, as the loop breaks after one round.
  if (!over_view) {
    for (auto [e, node, scroll] : lists) {
      if (over(e)) {
        list_under = e;
      }
      break;
    }
  }
  for (const engine::MouseWheel& step : steps) {
    const float v = step.lines.y;
    // Positive steps bring the camera closer: one line takes the distance from 3.6 to 3.3. The
    // lower limit keeps it from reaching or passing the model's centre.
    if (over_view) {
      b.distance = clamp(b.distance - v * 0.3F, 0.6F, 30.0F);
    } else if (list_under) {
      if (auto list = lists.get(*list_under)) {
        const ui::Node& node = std::get<1>(*list);
        engine::Mut<ui::ScrollPosition>& scroll = std::get<2>(*list);
        // The furthest offset that still fills the list: content of 900 in a visible height of 560
        // gives 340. Content shorter than the list gives 0, so it cannot scroll.
        const float max = std::max(node.content_size.y - node.visible_size.y, 0.0F);
        // Reads the offset again for every step, so several steps in one frame add up, 36 pixels a
        // line.
        scroll->y = clamp(scroll.get().y - v * 36.0F, 0.0F, max);
      }
    }
  }
}

// The order of the loops decides what happens when several presses fall into one frame: a reset
// wins over a nudge, and a copy takes the transform as the earlier loops left it.
void info_model_buttons(PressesOf<ModelNudge> nudges, PressesOf<ModelReset> resets,
                        PressesOf<ModelViewReset> view_resets, PressesOf<ModelSpinToggle> spins,
                        PressesOf<ModelCopy> copies, PressesOf<ModelRescan> rescans,
                        engine::ResMut<ModelBrowser> browser, engine::ResMut<InfoState> state,
                        std::optional<engine::ResMut<engine::Clipboard>> clipboard) {
  const auto pressed = [](ui::Interaction i) { return i == ui::Interaction::Pressed; };
  for (auto [interaction, nudge] : nudges) {
    if (pressed(interaction)) {
      nudge_model(browser->grip, nudge.field, nudge.amount);
    }
  }
  for (auto [interaction, marker] : resets) {
    if (pressed(interaction)) {
      browser->grip = Grip{};
    }
  }
  // Resets the camera alone. Unlike reset_view it keeps the grip, the spin setting and a running
  // drag.
  for (auto [interaction, marker] : view_resets) {
    if (pressed(interaction)) {
      browser->yaw = 0.0F;
      browser->distance = kModelViewDistance;
      browser->pan_x = 0.0F;
      browser->pan_y = 0.0F;
    }
  }
  for (auto [interaction, marker] : spins) {
    if (pressed(interaction)) {
      browser->spin = !browser.get().spin;
    }
  }
  for (auto [interaction, copy] : copies) {
    if (!pressed(interaction)) {
      continue;
    }
    // Without a picked model the copy still goes through, with "?" in place of the path.
    const ModelEntry* entry = picked_model(browser.get(), state->pick);
    const std::string path = entry != nullptr ? entry->path : "?";
    if (clipboard) {
      // Reported once the window has written the text, with the platform's reason when it refused.
      (*clipboard)
          ->set_text(model_copy_text(copy.kind, browser.get().grip, path),
                     [path](const std::optional<std::string>& error) {
                       if (error) {
                         engine::log::warn("clipboard copy failed: {}", *error);
                       } else {
                         engine::log::info("model transform copied (models/{})", path);
                       }
                     });
    } else {
      engine::log::warn("clipboard copy failed: {}", "no clipboard without a window");
    }
  }
  for (auto [interaction, marker] : rescans) {
    if (pressed(interaction)) {
      rescan_models(*browser);
      // A model pick is an index into the entries, and after a rescan the same index may mean
      // another file, so it is dropped. On another tab the pick does not refer to this list and
      // stays.
      if (state.get().tab == kModelsTab) {
        state->pick.reset();
      }
      state->built.filter.reset();
    }
  }
}

void info_model_labels(engine::Res<ModelBrowser> browser,
                       engine::Query<const ModelValueLabel&, engine::Mut<ui::Text>> value_labels,
                       engine::Query<engine::Mut<ui::Text>, engine::With<ModelReadout>> readouts,
                       engine::Query<engine::Mut<ui::Text>, engine::With<ModelSpinLabel>> spin_labels) {
  // Spares the work while the browser is untouched. On the models tab info_model_view takes write
  // access every frame, so this test passes there even when no value moved, and the comparisons
  // below are what keep unchanged texts from being written again.
  if (!browser.is_changed()) {
    return;
  }
  const ModelBrowser& b = browser.get();
  for (auto [label, text] : value_labels) {
    const std::string want = model_value_text(model_value(b.grip, label.field));
    if (text.get().text != want) {
      text->text = want;
    }
  }
  // Built once before the loop, since it is the same for every readout node; the value labels
  // above differ by field and need their own text.
  const std::string readout = model_readout(b.grip);
  for (engine::Mut<ui::Text> text : readouts) {
    if (text.get().text != readout) {
      text->text = readout;
    }
  }
  const std::string spin = spin_label(b.spin);
  for (engine::Mut<ui::Text> text : spin_labels) {
    if (text.get().text != spin) {
      text->text = spin;
    }
  }
}

} // namespace velkrin::client
