// The dispatcher: turns the connection's status and every decoded server message into client state, status texts,
// chat lines, container contents, HUD flags, state changes and effect messages. Runs every frame in every state in
// NetSets::Dispatch: after the network poll, before every system that reads what it writes.
#pragma once

#include "engine/app/app.hpp"
#include "net.hpp"
#include "state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velkrin::client {

// The three container resources the dispatcher fills, as one system parameter.
struct ContainerPushes {
  engine::ResMut<VendorShop> shop;
  engine::ResMut<CorpseLootState> corpse_loot;
  engine::ResMut<HouseChestState> house_chest;
};

// The last refusal of the server while it may still be what the server closes the connection over: kept while its
// reason is the status shown and nothing but chat lines has come after it, so that a close in a later frame
// still names it.
struct PendingRefusal {
  std::optional<std::string> reason;
};

void dispatch_net(engine::ResMut<NetClient> net, engine::ResMut<Session> session, engine::ResMut<WorldState> world,
                  engine::ResMut<PlayerData> player, engine::ResMut<ChatLog> chat_log,
                  engine::ResMut<ChatExtras> chat_extras, engine::MessageWriter<FxEvent> fx,
                  engine::ResMut<GatherProgress> gather, engine::ResMut<DepletedNodes> depleted,
                  engine::NextState<AppState>& next, engine::State<AppState> state, engine::ResMut<TextFocus> focus,
                  engine::ResMut<HudFlags> hud, engine::ResMut<AdminAccounts> admin, ContainerPushes containers,
                  engine::Local<PendingRefusal> refusal);

// Appends a "[SERVER]" line stamped with the wall clock to both chat lists, each cut back to its newest lines.
void push_private(ChatLog& chat_log, ChatExtras& chat_extras, std::string_view text);

// The version-mismatch status for a server that speaks `server_version`.
std::string version_mismatch_text(std::string_view server_version);

} // namespace velkrin::client

template <> struct engine::SystemParam<velkrin::client::ContainerPushes> {
  struct State {
    SystemParam<ResMut<velkrin::client::VendorShop>>::State shop;
    SystemParam<ResMut<velkrin::client::CorpseLootState>>::State corpse_loot;
    SystemParam<ResMut<velkrin::client::HouseChestState>>::State house_chest;
  };
  static velkrin::client::ContainerPushes fetch(State& s, World& w, SystemContext& c) {
    return {SystemParam<ResMut<velkrin::client::VendorShop>>::fetch(s.shop, w, c),
            SystemParam<ResMut<velkrin::client::CorpseLootState>>::fetch(s.corpse_loot, w, c),
            SystemParam<ResMut<velkrin::client::HouseChestState>>::fetch(s.house_chest, w, c)};
  }
};
