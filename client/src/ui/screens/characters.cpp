/*
 * Runs the character selection screen: setup clears the selection, asks the server for the roster
 * and lays out the nodes, and the update turns presses into requests or state changes. The session
 * is the shared state, holding the roster, the selected index, the limits and the requests still
 * awaiting an answer. Rows refer to characters by index, so the list is redrawn whenever the
 * session's revision or the selection changes. Row presses are handled before the buttons, and the
 * redraw comes last so that it shows the result of both.
 */
#include "ui/screens/characters.hpp"

#include "theme.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/keys.hpp"
#include "ui/hud/pause.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

namespace velkrin::client {

namespace ui = engine::ui;
using engine::ui::Val;

namespace {

// The escaped bytes are a UTF-8 dash. The space after the last one also ends the escape, which
// would otherwise swallow a following letter that is a hex digit, such as the "c" of "create".
constexpr std::string_view kNoCharacters = "No characters yet \xE2\x80\x94 create one!";
// Used for both sides of the preview frame and for the least height of the row around it, so a
// shrinking row never gets shorter than the preview.
constexpr float kPreviewFrameSize = 288.0F;
constexpr std::string_view kNoFreeSlots = "No free character slots \xE2\x80\x94 a Small House adds 2.";

// An index past the end means no selection, which also covers an empty roster. Test this before
// indexing characters with selected.
bool has_selection(const Session& session) {
  return session.selected < session.characters.size();
}

// The screen's own buttons: smaller than the other screens' menu buttons, coloured by the same hover system.
void spawn_list_button(engine::ChildBuilder& parent, std::string_view label, MenuAction action) {
  ui::Style style{
      .width = Val::px(170),
      .height = Val::px(48),
      .justify_content = ui::JustifyContent::Center,
      .align_items = ui::AlignItems::Center,
  };
  parent
      .spawn(ui::Interaction::None, style, ui::BackgroundColor{theme::kButton}, ui::BorderRadius::all(6), MenuButton{},
             action)
      .with_children([&](engine::ChildBuilder& b) { spawn_text(b, label, 18, theme::kText); });
}

// The index is the character's place in session.characters at the time of the build, so rows must
// be rebuilt when the roster changes or a press would select another character.
void spawn_row(engine::ChildBuilder& parent, const CharacterSummary& character, std::uint64_t index, bool selected) {
  ui::Style style{
      .width = Val::px(400),
      .height = Val::px(44),
      .flex_shrink = 0, // the list scrolls; its rows keep their height
      .align_items = ui::AlignItems::Center,
      .padding = ui::UiRect::px(12, 12, 0, 0),
  };
  const std::string label = fmt::format("{}  [{}]  Lv {}", character.name, character.class_name, character.level);
  parent
      .spawn(ui::Interaction::None, CharacterRow{index}, style,
             ui::BackgroundColor{selected ? theme::kButtonPressed : theme::kButton}, ui::BorderRadius::all(4))
      .with_children([&](engine::ChildBuilder& b) { spawn_text(b, label, 18, theme::kText); });
}

} // namespace

// Three characters with a limit of 5 read "Characters: 3/5"; without a limit an infinity sign in
// brackets takes the place of the maximum.
std::string slot_line(const Session& session) {
  if (session.max_characters == kNoCharacterLimit) {
    return fmt::format("Characters: {} (\xE2\x88\x9E)", session.characters.size());
  }
  return fmt::format("Characters: {}/{}", session.characters.size(), session.max_characters);
}

void write_slot_line(const Session& session,
                     engine::Query<engine::Mut<ui::Text>, engine::With<CharacterSlotText>>& slot_texts) {
  const std::string line = slot_line(session);
  for (engine::Mut<ui::Text> text : slot_texts) {
    // Called on every update, so the text is compared first and written only when the line
    // differs.
    if (text.get().text != line) {
      text->text = line;
    }
  }
}

void setup_characters(engine::Commands cmd, engine::ResMut<NetClient> net_client, engine::ResMut<Session> session) {
  // An index left from an earlier visit could point at another character in the new roster, so
  // nothing is selected until a row is pressed.
  session->selected = kNoRow;
  net_client->send(client_msg::ListCharacters{});
  // Read once for the layout: the Accounts button appears only if the flag is set on entry. The
  // press handler tests the flag again.
  const bool admin = session->is_admin;

  const engine::Entity root = spawn_screen_root(cmd);
  cmd.entity(root).with_children([&](engine::ChildBuilder& b) {
    spawn_title(b, "Characters", 48);
    // Spawned empty; write_slot_line fills it from the update, which is also how later roster
    // changes reach it.
    spawn_text(b, "", 15, theme::kText.with_alpha(0.75F)).insert(CharacterSlotText{});

    // The row gives way when the roster is taller than the screen, down to the preview's height; the list then
    // takes the row's height and scrolls its rows inside it.
    ui::Style main_row{
        .min_height = Val::px(kPreviewFrameSize),
        .flex_direction = ui::FlexDirection::Row,
        .align_items = ui::AlignItems::Start,
        .column_gap = Val::px(18),
    };
    b.spawn(main_row).with_children([&](engine::ChildBuilder& row) {
      ui::Style list{
          .min_height = Val::px(180),
          .flex_direction = ui::FlexDirection::Column,
          .align_self = ui::AlignSelf::Stretch,
          .row_gap = Val::px(6),
          .overflow_y = ui::Overflow::Scroll,
      };
      row.spawn(CharacterListRoot{}, list, ui::ScrollPosition{}, ui::Interaction::None, WheelScrolledList{});
      ui::Style frame{
          .width = Val::px(kPreviewFrameSize),
          .height = Val::px(kPreviewFrameSize),
          .padding = ui::UiRect::all(Val::px(4)),
          .border = ui::UiRect::all(Val::px(1)),
      };
      row.spawn(frame, ui::BackgroundColor{theme::kFrameBackground}, ui::BorderColor::all(theme::kFrameBorder))
          .with_children([](engine::ChildBuilder& f) {
            ui::Style image{.width = Val::percent(100), .height = Val::percent(100)};
            f.spawn(CharPreviewImage{}, image, ui::UiImage{});
          });
    });

    ui::Style buttons{.flex_direction = ui::FlexDirection::Row, .column_gap = Val::px(10)};
    b.spawn(buttons).with_children([&](engine::ChildBuilder& row) {
      spawn_list_button(row, "Join Server", MenuAction::EnterWorld);
      spawn_list_button(row, "Create New", MenuAction::NewCharacter);
      spawn_list_button(row, "Delete Selected", MenuAction::DeleteSelected);
      spawn_list_button(row, "Password", MenuAction::OpenPasswordChange);
      if (admin) {
        spawn_list_button(row, "Accounts", MenuAction::OpenAccounts);
      }
      spawn_list_button(row, "Back", MenuAction::Back);
    });
    spawn_notice(b);
  });
}

void rebuild_character_list(engine::Commands& cmd, const Session& session, CharacterListRoots& list_roots) {
  // Does nothing unless exactly one list root exists, since the dereference of begin() below needs
  // an entity to be there.
  if (list_roots.count() != 1) {
    return;
  }
  const engine::Entity root = *list_roots.begin();
  cmd.entity(root).despawn_descendants();
  cmd.entity(root).with_children([&](engine::ChildBuilder& b) {
    if (session.characters.empty()) {
      spawn_text(b, kNoCharacters, 18, theme::kText.with_alpha(0.6F));
      return;
    }
    for (std::uint64_t i = 0; i < session.characters.size(); ++i) {
      // The highlight is fixed when the row is spawned, which is why a new selection needs a
      // rebuild.
      spawn_row(b, session.characters[i], i, i == session.selected);
    }
  });
}

void update_characters(MenuPresses menu_presses, RowPresses row_presses, CharacterListRoots list_roots,
                       engine::Query<engine::Mut<ui::Text>, engine::With<CharacterSlotText>> slot_texts,
                       engine::ResMut<NetClient> net_client, engine::ResMut<Session> session,
                       engine::NextState<AppState>& next, engine::Commands cmd, engine::ResMut<HudFlags> hud_flags,
                       engine::Local<std::uint64_t> last_revision) {
  write_slot_line(session.get(), slot_texts);

  bool selection_changed = false;
  for (auto [interaction, row] : row_presses) {
    if (interaction == ui::Interaction::Pressed) {
      // With several presses in one update the last one wins. A press on the row already selected
      // still counts as a change and causes a rebuild.
      session->selected = row.index;
      selection_changed = true;
    }
  }

  for (const MenuAction action : actions(menu_presses)) {
    switch (action) {
    case MenuAction::Back:
      next.set(back_target(AppState::Characters, {}).value());
      break;
    case MenuAction::EnterWorld:
      // The awaiting flag stops a second press from sending the request twice. It takes the result
      // of send, so a send that reports failure leaves the button usable.
      if (has_selection(session.get()) && !session.get().awaiting.select_character) {
        const std::string name = session.get().characters[session.get().selected].name;
        session->character = name;
        session->awaiting.select_character = net_client->send(client_msg::SelectCharacter{.character_name = name});
      }
      break;
    case MenuAction::NewCharacter:
      // The comparison is strict: with a limit of 5, four characters let the creation screen open
      // and five show the notice instead.
      if (session.get().characters.size() < session.get().max_characters) {
        next.set(AppState::CreateCharacter);
      } else {
        session->status = std::string(kNoFreeSlots);
      }
      break;
    case MenuAction::DeleteSelected:
      // The row is not removed here; it stays in the list until the session's roster and revision
      // change.
      if (has_selection(session.get()) && !session.get().awaiting.delete_character) {
        session->awaiting.delete_character = net_client->send(
            client_msg::DeleteCharacter{.character_name = session.get().characters[session.get().selected].name});
      }
      break;
    case MenuAction::OpenAccounts:
      if (session.get().is_admin) {
        next.set(AppState::Accounts);
      }
      break;
    case MenuAction::OpenPasswordChange:
      // Only raises the flag; the dialog itself is run by the password systems registered below
      // for this state.
      hud_flags->pw_change = true;
      break;
    default:
      break;
    }
  }

  // A new revision and a new selection in the same update cause one rebuild, not two, because a
  // single redraw already shows both.
  if (session.get().revision != *last_revision) {
    *last_revision = session.get().revision;
    rebuild_character_list(cmd, session.get(), list_roots);
  } else if (selection_changed) {
    rebuild_character_list(cmd, session.get(), list_roots);
  }
}

void add_characters_screen(engine::App& app) {
  app.add_systems(engine::OnEnter{AppState::Characters}, engine::sys<setup_characters>);
  // The HUD's password dialog serves the list's Password button too.
  app.add_systems(engine::Update, engine::systems(engine::sys<update_characters>, engine::sys<ensure_pw_change>,
                                                  engine::sys<pw_change_system>, engine::sys<pw_change_escape>)
                                      .run_if(engine::in_state(AppState::Characters))
                                      .in_set(NetSets::Readers));
}

} // namespace velkrin::client
