/*
 * Builds the creation form on entry and, on each update while the screen is active, turns presses
 * into edits of the session's new_class and new_look and paints the buttons from those values. The
 * typed name is the one choice kept outside the session, in its text field. Classes, look and
 * tints are handled before the menu actions, so a Create seen in the same run sends the edits just
 * made. The awaiting flag, set from the result of the send, holds back a second request while the
 * first is open.
 */
#include "ui/screens/create.hpp"

#include "theme.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace velkrin::client {

namespace ui = engine::ui;
using engine::ui::Val;

namespace {

// Enforced by the text field alone: Create checks only that the name is not empty.
constexpr std::size_t kNameMaxLen = 24;
// A locked class is dimmed but still answers a press with a status line; a beard button that is
// switched off ignores it.
constexpr float kLockedClassAlpha = 0.35F;
constexpr float kBeardOffAlpha = 0.3F;

// Components above 1, such as the 1.12 in the skin table, are passed on without clamping.
engine::Color colour_of(const Rgb& rgb) {
  return engine::Color::srgb(rgb[0], rgb[1], rgb[2]);
}

// The part of the look a slot edits (const or not, as the look is).
template <class Look> auto& look_part(Look& look, std::uint8_t slot) {
  // Must agree with look_options slot by slot, default included, because a value from that table
  // is written to the field chosen here. The deduced return type also requires all four fields to
  // have the same type.
  switch (slot) {
  case 0:
    return look.body;
  case 1:
    return look.hair;
  case 2:
    return look.brows;
  default:
    return look.beard;
  }
}

ui::Style labelled_row() {
  return ui::Style{
      .flex_direction = ui::FlexDirection::Row,
      .align_items = ui::AlignItems::Center,
      .column_gap = Val::px(6),
  };
}

void spawn_row_label(engine::ChildBuilder& row, std::string_view label) {
  // The fixed label width makes the buttons of every row start at the same x.
  ui::Style style{.width = Val::px(56)};
  row.spawn(style,
            ui::Text{.text = fmt::format("{}:", label), .font_size = 15, .color = theme::kText.with_alpha(0.7F)});
}

void spawn_class_button(engine::ChildBuilder& row, std::string_view class_name) {
  ui::Style style{
      .width = Val::px(130),
      .height = Val::px(40),
      .justify_content = ui::JustifyContent::Center,
      .align_items = ui::AlignItems::Center,
  };
  // The button keeps its own copy of the name, which the update compares with new_class and the
  // unlocked list.
  row.spawn(ui::Interaction::None, ClassButton{std::string(class_name)}, style, ui::BackgroundColor{theme::kButton},
            ui::BorderRadius::all(6))
      .with_children([&](engine::ChildBuilder& b) { spawn_text(b, class_name, 18, theme::kText); });
}

} // namespace

// The spans view constant tables in the header, so they stay valid for the whole run.
std::span<const LookOption> look_options(std::uint8_t slot) {
  switch (slot) {
  case 0:
    return kBodyOptions;
  case 1:
    return kHairOptions;
  case 2:
    return kBrowsOptions;
  default:
    return kBeardOptions;
  }
}

// Doubles as the list of classes that can be locked at all. The match is exact: "rogue" has no
// building here and so would never count as locked.
std::optional<std::string_view> class_building(std::string_view class_name) {
  if (class_name == "Rogue") {
    return "Tavern";
  }
  if (class_name == "Priest") {
    return "Chapel";
  }
  return std::nullopt;
}

// With only "Priest" in the list, "Rogue" has a building but no entry and is locked, while
// "Warrior" is decided without a search. A true result implies a building, which is why callers
// dereference class_building without a check.
bool class_locked(std::string_view class_name, const std::vector<std::string>& unlocked) {
  return class_building(class_name).has_value() &&
         std::find(unlocked.begin(), unlocked.end(), class_name) == unlocked.end();
}

void look_row(engine::ChildBuilder& parent, std::string_view label, std::uint8_t slot,
              std::span<const LookOption> options) {
  parent.spawn(labelled_row()).with_children([&](engine::ChildBuilder& row) {
    spawn_row_label(row, label);
    for (std::size_t i = 0; i < options.size(); ++i) {
      ui::Style style{
          .justify_content = ui::JustifyContent::Center,
          .align_items = ui::AlignItems::Center,
          .padding = ui::UiRect::px(10, 10, 5, 5),
      };
      // Only slot and position are stored. The update looks the value up again through
      // look_options, so the options passed in must be that slot's own table in the same order.
      row.spawn(ui::Interaction::None, LookButton{slot, i}, style, ui::BackgroundColor{theme::kButton},
                ui::BorderRadius::all(4))
          .with_children([&](engine::ChildBuilder& b) { spawn_text(b, options[i].label, 14, theme::kText); });
    }
  });
}

// The swatch colour fills the background, so the border is left to show the choice. The button
// carries the colour itself, not an index, and the update needs no table to apply it.
void tint_row(engine::ChildBuilder& parent, std::string_view label, std::uint8_t slot, std::span<const Rgb> colours) {
  parent.spawn(labelled_row()).with_children([&](engine::ChildBuilder& row) {
    spawn_row_label(row, label);
    for (const Rgb& rgb : colours) {
      ui::Style style{
          .width = Val::px(26),
          .height = Val::px(26),
          .border = ui::UiRect::all(Val::px(2)),
      };
      row.spawn(ui::Interaction::None, TintButton{rgb, slot}, style, ui::BackgroundColor{colour_of(rgb)},
                ui::BorderColor::all(theme::kFrameBorder), ui::BorderRadius::all(4));
    }
  });
}

// Spawns the tree without reading the session. The slot line and the class hint start empty and no
// button is highlighted until update_create_character runs.
void setup_create_character(engine::Commands cmd) {
  const engine::Entity root = spawn_screen_root(cmd);
  cmd.entity(root).with_children([](engine::ChildBuilder& b) {
    spawn_title(b, "Create Character", 48);
    spawn_text(b, "", 15, theme::kText.with_alpha(0.75F)).insert(CharacterSlotText{});

    ui::Style main_row{
        .flex_direction = ui::FlexDirection::Row,
        .align_items = ui::AlignItems::Start,
        .column_gap = Val::px(20),
    };
    b.spawn(main_row).with_children([](engine::ChildBuilder& row) {
      ui::Style form{
          .flex_direction = ui::FlexDirection::Column,
          .align_items = ui::AlignItems::Start,
          .row_gap = Val::px(8),
      };
      row.spawn(form).with_children([](engine::ChildBuilder& f) {
        spawn_text_field(f, "character name", kNameMaxLen, TextFieldKind::Plain).insert(CharNameField{});
        spawn_text(f, "Class:", 18, theme::kText.with_alpha(0.7F));
        ui::Style classes{.flex_direction = ui::FlexDirection::Row, .column_gap = Val::px(8)};
        f.spawn(classes).with_children([](engine::ChildBuilder& c) {
          for (const std::string_view class_name : kClassOptions) {
            spawn_class_button(c, class_name);
          }
        });
        spawn_text(f, "", 14, theme::kText.with_alpha(0.55F)).insert(ClassHintText{});
        // These slots must match look_part. The tint rows below number theirs separately: 1 there
        // is the hair colour, not the hair.
        look_row(f, "Body", 0, kBodyOptions);
        look_row(f, "Hair", 1, kHairOptions);
        look_row(f, "Brows", 2, kBrowsOptions);
        look_row(f, "Beard", 3, kBeardOptions);
        tint_row(f, "Skin", 0, kSkinTints);
        tint_row(f, "Hair col", 1, kHairTints);
      });
      ui::Style frame{
          .width = Val::px(268),
          .height = Val::px(268),
          .padding = ui::UiRect::all(Val::px(4)),
          .border = ui::UiRect::all(Val::px(1)),
      };
      row.spawn(frame, ui::BackgroundColor{theme::kFrameBackground}, ui::BorderColor::all(theme::kFrameBorder))
          .with_children([](engine::ChildBuilder& fr) {
            ui::Style image{.width = Val::percent(100), .height = Val::percent(100)};
            fr.spawn(CreatePreviewImage{}, image, ui::UiImage{});
          });
    });

    ui::Style buttons{
        .flex_direction = ui::FlexDirection::Row,
        .column_gap = Val::px(10),
        .margin = ui::UiRect::px(0, 0, 10, 0),
    };
    b.spawn(buttons).with_children([](engine::ChildBuilder& row) {
      spawn_menu_button(row, "Create").insert(MenuButton{}, MenuAction::ConfirmCreate);
      spawn_menu_button(row, "Back").insert(MenuButton{}, MenuAction::Back);
    });
    spawn_notice(b);
  });
}

void update_create_character(MenuPresses menu_presses, ClassButtons class_buttons, LookButtons look_buttons,
                             TintButtons tint_buttons,
                             engine::Query<const TextField&, engine::With<CharNameField>> name_fields,
                             engine::Query<engine::Mut<ui::Text>, engine::With<CharacterSlotText>> slot_texts,
                             engine::Query<engine::Mut<ui::Text>, engine::With<ClassHintText>> hint_texts,
                             engine::ResMut<Session> session, engine::ResMut<NetClient> net_client,
                             engine::NextState<AppState>& next) {
  write_slot_line(session.get(), slot_texts);

  // Fills in a class and a body before anything is painted, so the form always has both to
  // highlight and send. Reads go through get() and writes through the arrow, which keeps a run
  // without edits from marking the session as changed.
  if (session.get().new_class.empty()) {
    session->new_class = "Warrior";
  }
  if (session.get().new_look.body.empty()) {
    session->new_look.body = "m";
  }

  // Copies taken before the loop: every class button is painted against the same choice, and a
  // newly pressed one gets its highlight on the next run.
  const std::vector<std::string> unlocked = session.get().unlocked_classes;
  const std::string chosen_class = session.get().new_class;
  for (auto [interaction, button, background] : class_buttons) {
    const bool pressed = interaction == ui::Interaction::Pressed;
    // A locked class is dimmed even when it is the chosen one, and the continue keeps a press from
    // ever storing it.
    if (class_locked(button.class_name, unlocked)) {
      background.set_if_neq(ui::BackgroundColor{theme::kButton.with_alpha(kLockedClassAlpha)});
      if (pressed) {
        session->status = fmt::format("{} is locked \xE2\x80\x94 this server needs a {}.", button.class_name,
                                      *class_building(button.class_name));
      }
      continue;
    }
    const bool chosen = button.class_name == chosen_class;
    background.set_if_neq(ui::BackgroundColor{chosen ? theme::kButtonPressed : theme::kButton});
    // The query has no change filter, so a held button comes by on every run; the comparison
    // limits it to one write.
    if (pressed && session.get().new_class != button.class_name) {
      session->new_class = button.class_name;
    }
  }

  const CharLook look = session.get().new_look;
  for (auto [interaction, button, background] : look_buttons) {
    const std::span<const LookOption> options = look_options(button.slot);
    // Keeps the lookup below within the slot's table.
    if (button.index >= options.size()) {
      continue;
    }
    // Uses the copy made before the loop, so after a press on Female the beard buttons dim from
    // the next run on.
    if (button.slot == 3 && look.body == "f") {
      background.set_if_neq(ui::BackgroundColor{theme::kButton.with_alpha(kBeardOffAlpha)});
      continue;
    }
    const std::string_view value = options[button.index].value;
    // The button with slot 1 and index 1 resolves to "hair_long" and is highlighted while the
    // look's hair holds exactly that string.
    const bool chosen = look_part(look, button.slot) == value;
    background.set_if_neq(ui::BackgroundColor{chosen ? theme::kButtonPressed : theme::kButton});
    if (interaction == ui::Interaction::Pressed) {
      if (look_part(session.get().new_look, button.slot) != value) {
        look_part(session->new_look, button.slot) = std::string(value);
      }
      // A kept look (the auto-login's, say) may pair a female body with a beard: Female drops it even when the
      // body is already chosen.
      if (button.slot == 0 && value == "f" && !session.get().new_look.beard.empty()) {
        session->new_look.beard.clear();
      }
    }
  }

  for (auto [interaction, swatch, border] : tint_buttons) {
    // Exact float comparison works because a stored tint is a copy of a table entry; a colour from
    // outside the table highlights no swatch.
    const Rgb& target = swatch.slot == 0 ? session.get().new_look.skin : session.get().new_look.hair_color;
    const bool chosen = target == swatch.rgb;
    border.set_if_neq(ui::BorderColor::all(chosen ? theme::kButtonPressed : theme::kFrameBorder));
    if (interaction == ui::Interaction::Pressed && !chosen) {
      (swatch.slot == 0 ? session->new_look.skin : session->new_look.hair_color) = swatch.rgb;
    }
  }

  // Read after the class loop, so a class picked in this run already counts. The buttons refuse
  // locked classes, but a class kept in the session can still be locked here. For an unlocked one
  // the hint stays empty and clears the old text.
  const std::string& current_class = session.get().new_class;
  std::string hint;
  if (class_locked(current_class, unlocked)) {
    hint = fmt::format("Locked \xE2\x80\x94 needs a {} on this server", *class_building(current_class));
  }
  for (engine::Mut<ui::Text> text : hint_texts) {
    if (text.get().text != hint) {
      text->text = hint;
    }
  }

  // Takes the first name field found; without one the name is empty and Create does nothing.
  std::string name;
  for (const TextField& field : name_fields) {
    name = field.text;
    break;
  }

  for (const MenuAction action : actions(menu_presses)) {
    switch (action) {
    case MenuAction::Back:
      next.set(back_target(AppState::CreateCharacter, {}).value());
      break;
    case MenuAction::ConfirmCreate:
      // An empty name and a request still open are ignored silently; a locked class gets a
      // message. The lock is tested again because new_class may hold a class that no button would
      // accept now.
      if (name.empty()) {
        break;
      }
      if (class_locked(session.get().new_class, unlocked)) {
        session->status = "Pick an unlocked class.";
        break;
      }
      if (session.get().awaiting.create_character) {
        break;
      }
      // Storing the result of the send means that a false one leaves Create usable for another
      // try.
      session->awaiting.create_character = net_client->send(client_msg::CreateCharacter{
          .character_name = name, .class_name = session.get().new_class, .look = session.get().new_look});
      break;
    default:
      break;
    }
  }
}

// The update is bound to the state, so the defaults and edits above touch the session only while
// this screen is active.
void add_create_screen(engine::App& app) {
  app.add_systems(engine::OnEnter{AppState::CreateCharacter}, engine::sys<setup_create_character>);
  app.add_systems(
      engine::Update,
      engine::sys<update_create_character>.run_if(engine::in_state(AppState::CreateCharacter)).in_set(NetSets::Readers));
}

} // namespace velkrin::client
