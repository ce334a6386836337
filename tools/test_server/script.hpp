// What the scripted test server says and does: a Script maps the accepted connection and each decoded client
// message to a list of actions (send a message, send raw bytes, close). Build one with the C++ builder below or
// take a preset: `game_script` (a small stateful game: accounts, characters, one world snapshot, chat echo) or
// `misbehaving` (wrong protocol version, garbage, an over-cap length, a close mid-frame, never accepting,
// accepting and never answering, stopping mid-frame, refusing and closing a moment later).
//
//   Script s;
//   s.on_connect({send(server_msg::ConnectOk{"0.19.0", true})})
//    .reply<client_msg::Login>({send(server_msg::LoginFail{"Invalid account name or password"})})
//    .on<client_msg::Chat>([](const client_msg::Chat& m, Session&) {
//      return Actions{send(server_msg::Chat{"Echo", m.text, 0, false}), close()};
//    });
//
// Handlers run on the server's thread, one message at a time, in arrival order.
#pragma once

#include "proto/client_message.hpp"
#include "proto/server_message.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velkrin::test_server {

// Encode the message and send it as one frame.
struct SendMessage {
  ServerMessage message;
};
// Send these bytes as they are (a broken or partial frame).
struct SendBytes {
  std::vector<std::uint8_t> bytes;
};
// Close the connection once everything before has been written; later actions and messages are ignored.
struct CloseConnection {};
// Run the actions after this one only once this much time has passed (messages that arrive meanwhile are
// answered at once).
struct Wait {
  std::chrono::milliseconds duration{0};
};

using Action = std::variant<SendMessage, SendBytes, CloseConnection, Wait>;
using Actions = std::vector<Action>;

inline Action send(ServerMessage message) {
  return SendMessage{std::move(message)};
}
inline Action send_bytes(std::vector<std::uint8_t> bytes) {
  return SendBytes{std::move(bytes)};
}
inline Action close() {
  return CloseConnection{};
}
inline Action wait(std::chrono::milliseconds duration) {
  return Wait{duration};
}

// What the server remembers of one connection; handlers may read and change it.
struct Session {
  std::size_t connection = 0; // 0 for the first accepted connection, then 1, 2 ...
  std::string account;        // set by the game preset's login
  std::string character;      // set by the game preset's character selection
};

template <class M, class Variant> struct VariantIndex;
template <class M, class... Ts> struct VariantIndex<M, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr std::array<bool, sizeof...(Ts)> kSame = {std::is_same_v<M, Ts>...};
    for (std::size_t i = 0; i < kSame.size(); ++i) {
      if (kSame[i]) {
        return i;
      }
    }
    return sizeof...(Ts);
  }();
};

class Script {
public:
  using Handler = std::function<Actions(const ClientMessage&, Session&)>;

  // Actions for a newly accepted connection.
  Script& on_connect(Actions actions);

  // The handler of every message of type M; replaces an earlier one.
  template <class M> Script& on(std::function<Actions(const M&, Session&)> handler) {
    constexpr std::size_t kIndex = VariantIndex<M, ClientMessage>::value;
    static_assert(kIndex < std::variant_size_v<ClientMessage>, "M must be a client message");
    handlers_[kIndex] = [handler = std::move(handler)](const ClientMessage& msg, Session& session) {
      return handler(std::get<M>(msg), session);
    };
    return *this;
  }

  // A fixed answer to every message of type M.
  template <class M> Script& reply(Actions actions) {
    return on<M>([actions = std::move(actions)](const M& /*msg*/, Session& /*session*/) { return actions; });
  }

  // Listen but never accept; the listen queue is kept full so that new connection attempts never complete.
  Script& never_accept();

  [[nodiscard]] Actions connected(Session& session) const;
  [[nodiscard]] Actions handle(const ClientMessage& message, Session& session) const;
  [[nodiscard]] bool accepts() const { return accepts_; }

private:
  Actions on_connect_;
  std::array<Handler, std::variant_size_v<ClientMessage>> handlers_{};
  bool accepts_ = true;
};

// The small game behind `game_script`.
struct FakeAccount {
  std::string password;
  bool is_admin = false;
  std::vector<CharacterSummary> characters;
};

// Others around the spawn in every world snapshot, for measuring a busy scene: players in gear, mobs of every
// kind, houses on free grass by the roads, and corpses; all placed on land within `radius` tiles of the spawn.
struct Crowd {
  std::uint32_t characters = 0;
  std::uint32_t mobs = 0;
  std::uint32_t houses = 0;
  std::uint32_t corpses = 0;
  float radius = 30.0F;
};

// The crowd of the frame benchmark at `scale` times its base load (100 players, 300 mobs, 6 houses, 30 corpses).
Crowd crowd_at_scale(std::uint32_t scale);

struct FakeGame {
  std::string protocol_version = "0.19.0";
  bool account_creation_open = true;
  std::uint32_t max_characters = 4;
  std::vector<std::string> unlocked_classes = {"Warrior", "Rogue", "Priest"};
  std::map<std::string, FakeAccount> accounts; // by exact account name
  Vec2 spawn{160.0F, 500.0F};
  float run_speed = 6.0F;
  float walk_speed = 3.0F;
  Crowd crowd;
};

// Answers like a game server: ConnectOk on connect; CreateAccount, Login, ListCharacters, CreateCharacter,
// DeleteCharacter and SelectCharacter with their Ok or Fail answers; after SelectCharacterOk a PlayerData and a
// full world snapshot holding the player's character and the crowd; Chat echoed back from the character; Logout closes.
Script game_script(FakeGame game = {});

enum class Misbehaviour {
  WrongVersion,    // ConnectOk with protocol version "0.19.1"
  CloseMidFrame,   // half of a ConnectOk frame, then the connection closes
  OverCapLength,   // a frame length of 1,048,577
  Garbage,         // a frame whose message tag names no message
  NeverAccept,     // connection attempts never complete
  Silent,          // accepts and reads, never answers
  StopMidFrame,    // ConnectOk, then half of a Chat frame, and nothing more while the connection stays open
  RefuseThenClose, // ConnectOk; Login and CreateAccount refused, and the connection closed 300 ms later
};

Script misbehaving(Misbehaviour misbehaviour);

// The names the program takes: "wrong-version", "close-mid-frame", "over-cap", "garbage", "never-accept",
// "silent", "stop-mid-frame", "refuse-then-close".
std::optional<Misbehaviour> misbehaviour_from_name(std::string_view name);

} // namespace velkrin::test_server
