// The join-server screen, the screen of JoinServer: the default public server, the local one or a typed address.
// It starts the connection attempt, moves on to the login screen as soon as the connection is open and shows the
// failure text when the attempt fails.
#pragma once

#include "engine/app/app.hpp"
#include "net.hpp"
#include "state.hpp"
#include "ui/screens/screens.hpp"
#include "ui/widgets.hpp"

#include <string>
#include <string_view>

namespace velkrin::client {

// The default public server's host name, unless the program sets another in JoinSettings.
inline constexpr std::string_view kDefaultPublicHost = "play.velkringame.net";
inline constexpr std::string_view kLocalHost = "127.0.0.1";

// The join screen's setting: the public server its first button offers (shown as the label, used with the default
// port). Created by the screens' plugin only when absent, so start-up or a test may put its own in first.
struct JoinSettings {
  std::string public_host = std::string(kDefaultPublicHost);
};

// On the join screen's address field.
struct IpField {};

// The address to connect to for what was typed: "127.0.0.1" when empty, the default port added when it has no ":".
[[nodiscard]] std::string join_address(std::string_view typed);

// The one way the join screen connects: remembers the address, shows "Connecting..." and starts the attempt.
void connect_to(NetClient& net_client, Session& session, std::string_view address);

void setup_join_server(engine::Commands cmd, engine::Res<JoinSettings> settings);

void update_join_server(MenuPresses presses, engine::Query<const TextField&, engine::With<IpField>> address_fields,
                        engine::ResMut<NetClient> net_client, engine::ResMut<Session> session,
                        engine::NextState<AppState>& next, engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                        engine::Res<JoinSettings> settings);

// Leaving the screen abandons an attempt still running; an open connection stays (it leads to the login screen).
void cleanup_join_server(engine::ResMut<NetClient> net_client);

} // namespace velkrin::client
