/*
 * Builds the login form and turns its presses into requests to the server. setup_login spawns the
 * fields and buttons once, with marker components on the parts that the update functions look up
 * later. update_login reads both fields, handles the presses and sends a login or a create-account
 * message. The flags in Session's awaiting hold back a second request of the same kind while one
 * is unanswered. The two small update functions show or hide the remember dot and the create
 * button from Options and Session, so a press handler changes the data and leaves the nodes alone.
 */
#include "ui/screens/login.hpp"

#include "engine/ui/utf8.hpp"
#include "text.hpp"
#include "theme.hpp"

#include <fmt/format.h>

namespace velkrin::client {

namespace ui = engine::ui;
using engine::ui::Val;

namespace {

// As many bytes as the account screen's name field takes, so every account an administrator creates here can log in.
constexpr std::size_t kAccountMaxLen = 32;
constexpr std::size_t kPasswordMaxLen = 32;

// The characters of a name that a one-line field can show: control characters (a newline or tab left in the
// options file, a NUL) are dropped, and so are bytes that are no UTF-8.
std::string printable_part(std::string_view text) {
  // A saved name of "Bo", a tab and "b" comes out as "Bob". The position moves on before the test,
  // so a dropped sequence is skipped as a whole and the text after it is still read.
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const engine::ui::Utf8Step step = engine::ui::decode_utf8(text, pos);
    const std::string_view bytes = text.substr(pos, step.length);
    pos += step.length;
    // The second range is DEL and the C1 controls, which UTF-8 writes in two bytes: U+0085 is
    // dropped, while U+00A0 just above the range is kept.
    const bool control = step.code_point < 0x20 || (step.code_point >= 0x7F && step.code_point <= 0x9F);
    if (!control && valid_utf8(bytes)) {
      out.append(bytes);
    }
  }
  return out;
}

// Hidden nodes stay spawned and take no room in the layout, so showing them again needs no
// rebuild.
ui::Display shown_if(bool on) {
  return on ? ui::Display::Flex : ui::Display::None;
}

// Compares through get() and asks for write access only on a difference, so callers may run it
// repeatedly without touching a style that is already right.
void set_display(engine::Mut<ui::Style>& style, ui::Display display) {
  if (style.get().display != display) {
    style->display = display;
  }
}

// Returns a copy of the text of the first field with the marker, or an empty string when there is
// none. update_login treats that like an empty field and sends no login.
template <class Marker> std::string first_text(engine::Query<const TextField&, engine::With<Marker>>& fields) {
  for (const TextField& field : fields) {
    return field.text;
  }
  return {};
}

// The whole row is the button, so a click on the label toggles as well as one on the box. The dot
// is spawned even when the option is off, because update_remember_dot can only switch a node that
// exists.
void spawn_remember_row(engine::ChildBuilder& parent, bool remember) {
  ui::Style row{
      .flex_direction = ui::FlexDirection::Row,
      .align_items = ui::AlignItems::Center,
      .column_gap = Val::px(10),
      .padding = ui::UiRect::all(Val::px(4)),
  };
  // Spawned transparent: the hover system gives it the button colours from its first frame on.
  parent
      .spawn(ui::Interaction::None, MenuButton{}, MenuAction::ToggleRememberName, row,
             ui::BackgroundColor{theme::kTransparent}, ui::BorderRadius::all(4))
      .with_children([&](engine::ChildBuilder& b) {
        ui::Style box{
            .width = Val::px(20),
            .height = Val::px(20),
            .justify_content = ui::JustifyContent::Center,
            .align_items = ui::AlignItems::Center,
            .border = ui::UiRect::all(Val::px(2)),
        };
        b.spawn(box, ui::BorderColor::all(theme::kFrameBorder), ui::BackgroundColor{theme::kFrameBackground})
            .with_children([&](engine::ChildBuilder& inner) {
              ui::Style dot{.display = shown_if(remember), .width = Val::px(10), .height = Val::px(10)};
              inner.spawn(RememberDot{}, dot, ui::BackgroundColor{theme::kText});
            });
        spawn_text(b, "Remember Name", 16, theme::kText.with_alpha(0.8F));
      });
}

} // namespace

void setup_login(engine::Commands cmd, engine::Res<Session> session, engine::Res<Options> options) {
  const engine::Entity root = spawn_screen_root(cmd);
  const std::string server_line = fmt::format("Server: {}", session->server_addr);
  const Options& opts = options.get();
  cmd.entity(root).with_children([&](engine::ChildBuilder& b) {
    spawn_title(b, "Login", 48);
    spawn_text(b, server_line, 14, theme::kText.with_alpha(0.6F));
    engine::EntityCommands account = spawn_text_field(b, "account name", kAccountMaxLen, TextFieldKind::Plain);
    account.insert(AccountField{});
    // Unprintable characters go first and the cut comes second, so dropped bytes do not use up the
    // 32 that the field takes. The component is given whole, which is why placeholder, limit and
    // kind are repeated beside the text.
    if (opts.remember_name && !opts.saved_name.empty()) {
      // A name saved by hand in the options file may hold what no field takes, or more of it.
      account.insert(TextField{.text = fit_to_limit(printable_part(opts.saved_name), kAccountMaxLen),
                               .placeholder = "account name",
                               .max_len = kAccountMaxLen,
                               .kind = TextFieldKind::Plain});
    }
    spawn_remember_row(b, opts.remember_name);
    spawn_text_field(b, "password", kPasswordMaxLen, TextFieldKind::Password).insert(PasswordField{});
    spawn_menu_button(b, "Login").insert(MenuButton{}, MenuAction::LoginSubmit);
    spawn_menu_button(b, "Create Account").insert(MenuButton{}, MenuAction::CreateAccountSubmit, CreateAccountButton{});
    spawn_menu_button(b, "Back").insert(MenuButton{}, MenuAction::Back);
    spawn_notice(b);
  });
}

void update_login(MenuPresses presses, engine::Query<const TextField&, engine::With<AccountField>> account_fields,
                  engine::Query<const TextField&, engine::With<PasswordField>> password_fields,
                  engine::ResMut<NetClient> net_client, engine::ResMut<Session> session,
                  engine::ResMut<Options> options, engine::NextState<AppState>& next,
                  engine::Res<engine::ButtonInput<engine::KeyCode>> keys) {
  const std::string account = first_text(account_fields);
  const std::string password = first_text(password_fields);

  // Remembers the name (when the option is on) before it is sent.
  const auto remember = [&](const std::string& name) {
    // An empty name never replaces the stored one. The file is written at once, so the name is
    // kept even if the server later refuses the request.
    if (options.get().remember_name && !name.empty()) {
      options->saved_name = name;
      options.get().save();
    }
  };

  bool login_pressed = false;
  for (const MenuAction action : actions(presses)) {
    switch (action) {
    case MenuAction::Back:
      // Clearing the awaiting flags matters here: an unanswered request would otherwise block the
      // same button on the next visit. The value() call relies on back_target having a target for
      // Login.
      net_client->disconnect();
      session->awaiting = {};
      next.set(back_target(AppState::Login, {}).value());
      break;
    case MenuAction::LoginSubmit:
      login_pressed = true; // sent below, once, together with Enter
      break;
    case MenuAction::CreateAccountSubmit:
      if (session.get().awaiting.create_account) {
        break; // a second click of a double click, or an impatient one: the answer to the first decides
      }
      session->account = account;
      remember(account);
      // The flag takes the result of send, so a request that could not be sent leaves the button
      // usable.
      session->awaiting.create_account =
          net_client->send(client_msg::CreateAccount{.account_name = account, .password = password});
      break;
    // Switching off also erases the stored name, in memory and in the file. Switching on stores
    // nothing yet; the name follows with the next login or create request.
    case MenuAction::ToggleRememberName: {
      Options& o = *options;
      o.remember_name = !o.remember_name;
      if (!o.remember_name) {
        o.saved_name.clear();
      }
      o.save();
      break;
    }
    default:
      break;
    }
  }

  // Button and Enter meet in one condition, so both in the same frame send one message. An empty
  // account name or a login still waiting for its answer sends none.
  if ((login_pressed || enter_just_pressed(*keys)) && !account.empty() && !session.get().awaiting.login) {
    session->account = account;
    remember(account);
    session->awaiting.login = net_client->send(client_msg::Login{.account_name = account, .password = password});
  }
}

void update_remember_dot(engine::Res<Options> options,
                         engine::Query<engine::Mut<ui::Style>, engine::With<RememberDot>> dot_nodes) {
  const ui::Display want = shown_if(options->remember_name);
  for (engine::Mut<ui::Style> style : dot_nodes) {
    set_display(style, want);
  }
}

void update_create_button(
    engine::Res<Session> session,
    engine::Query<engine::Mut<ui::Style>, engine::With<CreateAccountButton>> create_button_nodes) {
  // Read from the session on every run, so the button follows a change of the server's setting
  // while the screen is open.
  const ui::Display want = shown_if(session->account_creation_open);
  for (engine::Mut<ui::Style> style : create_button_nodes) {
    set_display(style, want);
  }
}

} // namespace velkrin::client
