// The login screen, the screen of Login: account name and password, log in or create an account (the button only
// while the server accepts new accounts), and the "Remember Name" toggle kept in the options file. It only sends
// the request; the dispatcher moves on or shows the server's reason.
#pragma once

#include "engine/app/app.hpp"
#include "net.hpp"
#include "options.hpp"
#include "state.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"

namespace velkrin::client {

struct AccountField {};
struct PasswordField {};
struct CreateAccountButton {};
// The dot inside the "Remember Name" box, shown while the option is on.
struct RememberDot {};

void setup_login(engine::Commands cmd, engine::Res<Session> session, engine::Res<Options> options);

void update_login(MenuPresses presses, engine::Query<const TextField&, engine::With<AccountField>> account_fields,
                  engine::Query<const TextField&, engine::With<PasswordField>> password_fields,
                  engine::ResMut<NetClient> net_client, engine::ResMut<Session> session,
                  engine::ResMut<Options> options, engine::NextState<AppState>& next,
                  engine::Res<engine::ButtonInput<engine::KeyCode>> keys);

void update_remember_dot(engine::Res<Options> options,
                         engine::Query<engine::Mut<engine::ui::Style>, engine::With<RememberDot>> dot_nodes);

void update_create_button(
    engine::Res<Session> session,
    engine::Query<engine::Mut<engine::ui::Style>, engine::With<CreateAccountButton>> create_button_nodes);

} // namespace velkrin::client
