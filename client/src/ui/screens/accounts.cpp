/*
 * Builds the account screen on entry and then, on each update while it is open, redraws the rows,
 * sends grant or revoke requests and handles the Create and Back buttons. Data goes round through
 * the server: setup asks for the list, AdminAccounts receives it with a revision number, and a
 * changed revision makes update_accounts replace the rows. A press never edits a row locally.
 * Refusals and input errors meet in the session's status text.
 */
#include "ui/screens/accounts.hpp"

#include "theme.hpp"

#include <fmt/format.h>

namespace velkrin::client {

namespace ui = engine::ui;
using engine::ui::Val;

namespace {

constexpr std::size_t kAccountFieldMaxLen = 32;

// The screen's two fields: like the shared text field, only lower, with less padding and a smaller label.
engine::EntityCommands spawn_account_field(engine::ChildBuilder& parent, std::string_view placeholder,
                                           TextFieldKind kind) {
  ui::Style style{
      .width = Val::px(300),
      .height = Val::px(34),
      .flex_shrink = 0, // a long account list gives way, not the form
      .align_items = ui::AlignItems::Center,
      .padding = ui::UiRect::px(8, 8, 0, 0),
      .border = ui::UiRect::all(Val::px(2)),
  };
  keep_value_inside(style);
  engine::EntityCommands field = parent.spawn(
      ui::Interaction::None,
      TextField{.text = {}, .placeholder = std::string(placeholder), .max_len = kAccountFieldMaxLen, .kind = kind},
      style, ui::BackgroundColor{theme::kFrameBackground}, ui::BorderColor::all(theme::kTransparent),
      ui::BorderRadius::all(4));
  field.with_children([&](engine::ChildBuilder& b) {
    // The placeholder is given twice: the TextField keeps it, and this child shows it from the
    // start. The TextFieldLabel marker tells this text node apart.
    spawn_field_text(b, placeholder, 14, theme::kText.with_alpha(0.4F)).insert(TextFieldLabel{});
  });
  return field;
}

void spawn_account_row(engine::ChildBuilder& parent, const AdminAccountInfo& account) {
  ui::Style row{
      .width = Val::px(360),
      .flex_direction = ui::FlexDirection::Row,
      .align_items = ui::AlignItems::Center,
      .column_gap = Val::px(8),
  };
  parent.spawn(row).with_children([&](engine::ChildBuilder& r) {
    // The label takes the spare width of the 360 px row, which pushes the button to the right edge
    // and lines the buttons up.
    ui::Style label{.flex_grow = 1};
    r.spawn(label, ui::Text{.text = account_row_label(account),
                            .font_size = 14,
                            .color = account.is_admin ? theme::kButtonPressed : theme::kText});
    ui::Style button{.padding = ui::UiRect::px(10, 10, 4, 4)};
    // The button carries the flag to ask for, the opposite of the current one: an administrator's
    // row says "Revoke" and holds grant = false. It also keeps its own copy of the name, so a
    // press needs no lookup in the account list.
    r.spawn(AcctGrantToggle{.name = account.name, .grant = !account.is_admin}, ui::Interaction::None, button,
            ui::BackgroundColor{theme::kButton}, ui::BorderRadius::all(4))
        .with_children(
            [&](engine::ChildBuilder& b) { spawn_text(b, account.is_admin ? "Revoke" : "Grant", 12, theme::kText); });
  });
}

// Returns the component itself and not a copy, or null when no entity has the marker, as when the
// form is not there. Callers must test for null and should not keep the pointer beyond the current
// system run.
template <class Marker> const TextField* first_field(engine::Query<const TextField&, engine::With<Marker>>& fields) {
  for (const TextField& field : fields) {
    return &field;
  }
  return nullptr;
}

} // namespace

std::string account_row_label(const AdminAccountInfo& account) {
  // A name "Ada" with three characters gives "Ada [ADMIN] (3 ch)" for an administrator and "Ada (3
  // ch)" otherwise.
  return fmt::format("{}{} ({} ch)", account.name, account.is_admin ? " [ADMIN]" : "", account.character_count);
}

void setup_accounts(engine::Commands cmd, engine::ResMut<NetClient> net_client) {
  // The request goes out on every entry, and the list node below starts empty; its rows come from
  // update_accounts when an answer has moved the revision.
  net_client->send(client_msg::AdminListAccounts{});
  const engine::Entity root = spawn_screen_root(cmd);
  cmd.entity(root).with_children([](engine::ChildBuilder& b) {
    spawn_title(b, "Manage Accounts", 48);
    spawn_text(b, "New account:", 14, theme::kText.with_alpha(0.6F));
    spawn_account_field(b, "account name", TextFieldKind::Plain).insert(AcctNameField{});
    spawn_account_field(b, "password", TextFieldKind::Password).insert(AcctPassField{});
    spawn_menu_button(b, "Create Account").insert(MenuButton{}, MenuAction::AdminCreate);
    // Takes what room the screen has left and scrolls the rows inside it, so Back stays below the last one shown.
    ui::Style list{
        .min_height = Val::px(120),
        .flex_direction = ui::FlexDirection::Column,
        .row_gap = Val::px(5),
        .margin = ui::UiRect::px(0, 0, 10, 0),
        .overflow_y = ui::Overflow::Scroll,
    };
    b.spawn(AccountListRoot{}, list, ui::ScrollPosition{}, ui::Interaction::None, WheelScrolledList{});
    spawn_menu_button(b, "Back").insert(MenuButton{}, MenuAction::Back);
    spawn_notice(b);
  });
}

void update_accounts(MenuPresses presses, ToggleQuery toggle_presses,
                     engine::Query<const TextField&, engine::With<AcctNameField>> name_fields,
                     engine::Query<const TextField&, engine::With<AcctPassField>> password_fields,
                     engine::Query<engine::Entity, engine::With<AccountListRoot>> list_roots, engine::Commands cmd,
                     engine::ResMut<Session> session, engine::ResMut<NetClient> net_client,
                     engine::Res<AdminAccounts> admin_accounts, engine::NextState<AppState>& next,
                     engine::Local<std::uint64_t> last_revision) {
  // Checked on every update and not just on entry, so losing the administrator flag while the
  // screen is open leads back to the characters. The return comes before any request can be sent.
  if (!session.get().is_admin) {
    next.set(AppState::Characters);
    return;
  }

  // Rows are rebuilt only when the revision moves. Rebuilding every frame would replace the
  // buttons constantly and lose their interaction state.
  if (admin_accounts->revision != *last_revision) {
    *last_revision = admin_accounts->revision;
    for (const engine::Entity root : list_roots) {
      // Old rows must go first or the new ones would be appended below them. The root itself
      // survives, with its scroll components.
      cmd.entity(root).despawn_descendants();
      cmd.entity(root).with_children([&](engine::ChildBuilder& b) {
        // This inner column refuses to shrink, so a long list overflows the root and scrolls there
        // instead of squeezing its rows.
        ui::Style column{.flex_direction = ui::FlexDirection::Column, .flex_shrink = 0, .row_gap = Val::px(5)};
        b.spawn(column).with_children([&](engine::ChildBuilder& c) {
          if (admin_accounts->accounts.empty()) {
            spawn_text(c, "(no accounts)", 13, theme::kText.with_alpha(0.5F));
            // Leaves only this lambda; the rest of the update still runs.
            return;
          }
          for (const AdminAccountInfo& account : admin_accounts->accounts) {
            spawn_account_row(c, account);
          }
        });
      });
    }
  }

  for (auto [interaction, toggle] : toggle_presses) {
    if (interaction == ui::Interaction::Pressed) {
      // The row keeps its old label after the press, until a new revision redraws it with the flag
      // the server reports.
      net_client->send(client_msg::AdminSetAdmin{.account_name = toggle.name, .is_admin = toggle.grant});
    }
  }

  for (const MenuAction action : actions(presses)) {
    switch (action) {
    case MenuAction::Back:
      // Calling value() relies on back_target having a target for Accounts; an empty result would
      // not be handled here.
      next.set(back_target(AppState::Accounts, {}).value());
      break;
    case MenuAction::AdminCreate: {
      const TextField* name = first_field(name_fields);
      const TextField* password = first_field(password_fields);
      // Only missing or empty fields are caught, so a text of spaces passes and is sent as typed.
      if (name != nullptr && password != nullptr && !name->text.empty() && !password->text.empty()) {
        // The server answers only a refusal, so the request itself replaces what the last one left in the notice
        // line ("Name and password required." or an earlier refusal).
        session->status.clear();
        net_client->send(client_msg::AdminCreateAccount{.account_name = name->text, .password = password->text});
      } else {
        session->status = "Name and password required.";
      }
      break;
    }
    default:
      break;
    }
  }
}

void add_accounts_screen(engine::App& app) {
  app.add_systems(engine::OnEnter{AppState::Accounts}, engine::sys<setup_accounts>);
  // The state condition matters because the update would otherwise run on other screens too, where
  // a player who is no administrator would be sent to Characters.
  app.add_systems(engine::Update,
                  engine::sys<update_accounts>.run_if(engine::in_state(AppState::Accounts)).in_set(NetSets::Readers));
}

} // namespace velkrin::client
