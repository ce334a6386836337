/*
 * Lets the player pick a server and follows the connection attempt until it succeeds or fails.
 * Each way of connecting ends in `connect_to`, which records the address and starts the attempt.
 * `update_join_server` then looks at the client's state on every run, moving on to Login once
 * connected or putting the failure into the session status. Leaving the screen drops an attempt
 * that is still pending.
 */
#include "ui/screens/join.hpp"

#include "proto/version.hpp"

#include <fmt/format.h>

namespace velkrin::client {

std::string join_address(std::string_view typed) {
  const std::string_view host = typed.empty() ? kLocalHost : typed;
  if (host.find(':') != std::string_view::npos) {
    return std::string(host);
  }
  return fmt::format("{}:{}", host, kDefaultPort);
}

void connect_to(NetClient& net_client, Session& session, std::string_view address) {
  session.server_addr = std::string(address);
  session.status = "Connecting...";
  session.awaiting = {}; // answers owed on the connection this one replaces never come
  net_client.connect(address);
}

void setup_join_server(engine::Commands cmd, engine::Res<JoinSettings> settings) {
  const engine::Entity root = spawn_screen_root(cmd);
  const std::string public_host = settings->public_host;
  cmd.entity(root).with_children([&](engine::ChildBuilder& b) {
    spawn_title(b, "Join Server", 48);
    spawn_menu_button(b, public_host).insert(MenuButton{}, MenuAction::ConnectPublic);
    spawn_menu_button(b, "Local Server").insert(MenuButton{}, MenuAction::ConnectLocal);
    spawn_text_field(b, "server ip (e.g. 127.0.0.1)", 64, TextFieldKind::Host).insert(IpField{});
    spawn_menu_button(b, "Connect").insert(MenuButton{}, MenuAction::Connect);
    spawn_menu_button(b, "Back").insert(MenuButton{}, MenuAction::Back);
    spawn_notice(b);
  });
}

void update_join_server(MenuPresses presses, engine::Query<const TextField&, engine::With<IpField>> address_fields,
                        engine::ResMut<NetClient> net_client, engine::ResMut<Session> session,
                        engine::NextState<AppState>& next, engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                        engine::Res<JoinSettings> settings) {
  // Takes the first address field only; if there is none, the text stays empty and the local host
  // is used.
  const auto connect_typed = [&] {
    std::string typed;
    for (const TextField& field : address_fields) {
      typed = field.text;
      break;
    }
    connect_to(*net_client, *session, join_address(typed));
  };

  for (const MenuAction action : actions(presses)) {
    switch (action) {
    case MenuAction::Connect:
      connect_typed();
      break;
    case MenuAction::ConnectLocal:
      connect_to(*net_client, *session, join_address(kLocalHost));
      break;
    case MenuAction::ConnectPublic:
      // The default port is always appended here, so the configured public host must be a bare
      // host without a port.
      connect_to(*net_client, *session, fmt::format("{}:{}", settings->public_host, kDefaultPort));
      break;
    case MenuAction::Back:
      next.set(back_target(AppState::JoinServer, {}).value());
      break;
    default:
      break;
    }
  }
  if (enter_just_pressed(*keys)) {
    connect_typed();
  }

  // Checked before the failure below, so a run that finds the connection open leaves at once.
  if (net_client.get().connected()) {
    next.set(AppState::Login);
    return;
  }
  // With messages waiting the connection had opened and the server spoke before it closed: the dispatcher
  // applies them and the failure together, so what they said cannot outlast the failure.
  if (net_client.get().status && net_client.get().incoming.empty()) {
    // The status is taken out and reset, so one failure is reported once and not again on the next
    // run.
    std::string failure = std::move(*net_client->status);
    net_client->status.reset();
    session->status = fmt::format("Connection failed: {}", failure);
  }
}

void cleanup_join_server(engine::ResMut<NetClient> net_client) {
  // An established connection is left alone, since the Login screen is entered with it.
  if (net_client.get().connecting()) {
    net_client->disconnect();
  }
}

} // namespace velkrin::client
