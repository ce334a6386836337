/*
 * Builds the scripts that decide what the server answers. A script holds the actions for a new
 * connection and one handler slot per client message type, chosen by the message's position in the
 * variant. The game preset's handlers share one game state, so accounts and characters made on one
 * connection are visible to the others, while the login and chosen character live in each
 * connection's session. Requests about characters look up the session's account, so a login or
 * account creation has to come first. The misbehaving presets use fixed replies and deliberately
 * broken bytes.
 */
#include "test_server/script.hpp"

#include "proto/frame.hpp"
#include "test_server/crowd.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

namespace velkrin::test_server {
namespace {

// Changes just A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unaltered.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The match is exact, including case. The pointer refers into the account's vector and is invalid
// once a character is added or removed there.
const CharacterSummary* find_character(const FakeAccount& account, std::string_view name) {
  for (const auto& c : account.characters) {
    if (c.name == name) {
      return &c;
    }
  }
  return nullptr;
}

// Searches the characters of all accounts and ignores ASCII case, so "Alice" on one account blocks
// "ALICE" on another.
bool name_taken(const FakeGame& game, std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const auto& [account_name, account] : game.accounts) {
    for (const auto& c : account.characters) {
      if (ascii_lower(c.name) == lower) {
        return true;
      }
    }
  }
  return false;
}

WorldSnapshot snapshot_with(const FakeGame& game, const std::string& account, const CharacterSummary& c) {
  WorldSnapshot snap;
  CharacterSnapshot me;
  // Account "Bob" with character "Alice" gives the key "bob:alice", the same form the crowd's keys
  // have.
  me.key = ascii_lower(account) + ":" + ascii_lower(c.name);
  me.account = account;
  me.name = c.name;
  me.class_name = c.class_name;
  me.level = c.level;
  // Positions are not kept between selections: each one starts at the spawn.
  me.position = game.spawn;
  me.health = 100;
  me.max_health = 100;
  me.equipment = c.equipment;
  me.look = c.look;
  snap.characters.emplace(me.key, me);
  snap.full = true;
  snap.move_run_speed = game.run_speed;
  snap.move_walk_speed = game.walk_speed;
  add_crowd(snap, game.crowd, game.spawn);
  return snap;
}

} // namespace

Script& Script::on_connect(Actions actions) {
  on_connect_ = std::move(actions);
  return *this;
}

Script& Script::never_accept() {
  accepts_ = false;
  return *this;
}

Actions Script::connected(Session& /*session*/) const {
  return on_connect_;
}

Actions Script::handle(const ClientMessage& message, Session& session) const {
  const auto& handler = handlers_[message.index()];
  // A slot without a handler is an empty std::function, and calling it would throw. Such a message
  // gets no answer.
  return handler ? handler(message, session) : Actions{};
}

Script game_script(FakeGame game) {
  // Shared ownership keeps the state alive as long as a handler exists. Copies of the script, too,
  // share this one game rather than each getting their own.
  auto state = std::make_shared<FakeGame>(std::move(game));
  Script s;
  // Version and creation flag are read once, while the script is built, so each connection is
  // greeted with the same values.
  s.on_connect({send(server_msg::ConnectOk{state->protocol_version, state->account_creation_open})});

  s.on<client_msg::CreateAccount>([state](const client_msg::CreateAccount& m, Session& session) {
    if (!state->account_creation_open) {
      return Actions{send(server_msg::CreateAccountFail{"Account creation is closed"})};
    }
    // Account names compare exactly, so "Bob" and "bob" are two accounts, unlike character names.
    // An empty name gets the same answer as a taken one.
    if (m.account_name.empty() || state->accounts.count(m.account_name) > 0) {
      return Actions{send(server_msg::CreateAccountFail{"Account already exists"})};
    }
    state->accounts[m.account_name] = FakeAccount{m.password, false, {}};
    // Creating an account also logs this connection in; no separate login is needed before
    // creating a character.
    session.account = m.account_name;
    return Actions{send(server_msg::CreateAccountOk{{}, false, state->max_characters})};
  });

  s.on<client_msg::Login>([state](const client_msg::Login& m, Session& session) {
    const auto it = state->accounts.find(m.account_name);
    // An unknown account and a wrong password give the same answer, and a failed login leaves the
    // session's earlier account in place.
    if (it == state->accounts.end() || it->second.password != m.password) {
      return Actions{send(server_msg::LoginFail{"Invalid account name or password"})};
    }
    session.account = m.account_name;
    return Actions{send(server_msg::LoginOk{it->second.characters, it->second.is_admin, state->max_characters})};
  });

  s.on<client_msg::ListCharacters>([state](const client_msg::ListCharacters& /*m*/, Session& session) {
    const auto it = state->accounts.find(session.account);
    // A connection whose session names no known account gets silence here, not a failure message.
    if (it == state->accounts.end()) {
      return Actions{};
    }
    return Actions{
        send(server_msg::CharacterList{it->second.characters, state->max_characters, state->unlocked_classes})};
  });

  s.on<client_msg::CreateCharacter>([state](const client_msg::CreateCharacter& m, Session& session) {
    const auto it = state->accounts.find(session.account);
    const auto fail = [](std::string reason) {
      return Actions{send(server_msg::CreateCharacterFail{std::move(reason)})};
    };
    // The order of these checks decides which reason the client sees when several apply: a taken
    // name on a full account reports the name.
    if (it == state->accounts.end()) {
      return fail("Not logged in");
    }
    if (m.character_name.empty()) {
      return fail("Invalid name");
    }
    if (name_taken(*state, m.character_name)) {
      return fail("Name already taken");
    }
    // With the default maximum of 4, the fifth character is refused.
    if (it->second.characters.size() >= state->max_characters) {
      return fail("Character limit reached");
    }
    if (std::find(state->unlocked_classes.begin(), state->unlocked_classes.end(), m.class_name) ==
        state->unlocked_classes.end()) {
      return fail("Class not unlocked");
    }
    it->second.characters.push_back(CharacterSummary{m.character_name, m.class_name, 1, {}, m.look});
    return Actions{send(server_msg::CreateCharacterOk{})};
  });

  s.on<client_msg::DeleteCharacter>([state](const client_msg::DeleteCharacter& m, Session& session) {
    const auto it = state->accounts.find(session.account);
    // Deleting needs the exact spelling, although creation treats names that differ in case as the
    // same.
    if (it == state->accounts.end() || find_character(it->second, m.character_name) == nullptr) {
      return Actions{send(server_msg::DeleteCharacterFail{"No such character"})};
    }
    std::erase_if(it->second.characters, [&](const CharacterSummary& c) { return c.name == m.character_name; });
    return Actions{send(server_msg::DeleteCharacterOk{})};
  });

  s.on<client_msg::SelectCharacter>([state](const client_msg::SelectCharacter& m, Session& session) {
    const auto it = state->accounts.find(session.account);
    // Points into the account's character list, so nothing in this handler may change that list
    // before the snapshot has been built from it.
    const CharacterSummary* c = it == state->accounts.end() ? nullptr : find_character(it->second, m.character_name);
    if (c == nullptr) {
      return Actions{send(server_msg::SelectCharacterFail{"No such character"})};
    }
    session.character = c->name;
    server_msg::PlayerData data;
    // 20 slots in rows of 5 make four rows.
    data.inventory.slots.resize(20);
    data.inventory.row_length = 5;
    data.equipment = c->equipment;
    // The client gets three separate messages in this order: the confirmation, the player's own
    // data, then the world.
    return Actions{send(server_msg::SelectCharacterOk{}), send(std::move(data)),
                   send(server_msg::WorldState{snapshot_with(*state, session.account, *c)})};
  });

  s.on<client_msg::LeaveWorld>([](const client_msg::LeaveWorld& /*m*/, Session& session) {
    // The account stays logged in, so another character can be selected; until then chat is echoed
    // under the account name.
    session.character.clear();
    return Actions{};
  });

  s.on<client_msg::Chat>([](const client_msg::Chat& m, Session& session) {
    const std::string& sender = session.character.empty() ? session.account : session.character;
    return Actions{send(server_msg::Chat{sender, m.text, unix_now(), false})};
  });

  s.reply<client_msg::Logout>({close()});
  return s;
}

// Messages for which a case sets no handler are read and left unanswered.
Script misbehaving(Misbehaviour misbehaviour) {
  Script s;
  switch (misbehaviour) {
  case Misbehaviour::WrongVersion:
    s.on_connect({send(server_msg::ConnectOk{"0.19.1", true})});
    break;
  case Misbehaviour::CloseMidFrame: {
    std::vector<std::uint8_t> frame = encode(ServerMessage{server_msg::ConnectOk{"0.19.0", true}});
    // The frame's length still announces the full message, so the client is left waiting for bytes
    // when the connection closes.
    frame.resize(frame.size() / 2);
    s.on_connect({send_bytes(std::move(frame)), close()});
    break;
  }
  case Misbehaviour::OverCapLength:
    // Read as a big-endian number, these four bytes are 1,048,576 + 1. No body follows and the
    // connection is not closed.
    s.on_connect({send_bytes({0x00, 0x10, 0x00, 0x01})}); // 1,048,577
    break;
  case Misbehaviour::Garbage:
    // The length 5 covers the tag byte and the four bytes after it, so the frame itself is
    // complete and just its tag is wrong.
    s.on_connect({send_bytes({0x00, 0x00, 0x00, 0x05, 0xC8, 0xDE, 0xAD, 0xBE, 0xEF})}); // tag 200
    break;
  case Misbehaviour::NeverAccept:
    s.never_accept();
    break;
  // A default script already accepts and has neither connect actions nor handlers, so nothing
  // needs setting.
  case Misbehaviour::Silent:
    break;
  case Misbehaviour::StopMidFrame: {
    std::vector<std::uint8_t> frame = encode(ServerMessage{server_msg::Chat{"[SERVER]", "half a line", 0, false}});
    frame.resize(frame.size() / 2);
    // The complete greeting goes first, so the client is past the connection step when the stream
    // stalls.
    s.on_connect({send(server_msg::ConnectOk{"0.19.0", true}), send_bytes(std::move(frame))});
    break;
  }
  case Misbehaviour::RefuseThenClose: {
    constexpr std::chrono::milliseconds kLater{300};
    s.on_connect({send(server_msg::ConnectOk{"0.19.0", true})});
    // The wait separates the refusal from the close, so the client can handle the refusal while
    // still connected.
    s.reply<client_msg::Login>(
        {send(server_msg::LoginFail{"Invalid account name or password."}), wait(kLater), close()});
    s.reply<client_msg::CreateAccount>(
        {send(server_msg::CreateAccountFail{"Account creation is closed."}), wait(kLater), close()});
    break;
  }
  }
  return s;
}

std::optional<Misbehaviour> misbehaviour_from_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Misbehaviour>, 8> kNames = {{
      {"wrong-version", Misbehaviour::WrongVersion},
      {"close-mid-frame", Misbehaviour::CloseMidFrame},
      {"over-cap", Misbehaviour::OverCapLength},
      {"garbage", Misbehaviour::Garbage},
      {"never-accept", Misbehaviour::NeverAccept},
      {"silent", Misbehaviour::Silent},
      {"stop-mid-frame", Misbehaviour::StopMidFrame},
      {"refuse-then-close", Misbehaviour::RefuseThenClose},
  }};
  // Names must match exactly, including case; an unknown one gives nullopt, which the caller has
  // to handle.
  for (const auto& [n, m] : kNames) {
    if (n == name) {
      return m;
    }
  }
  return std::nullopt;
}

} // namespace velkrin::test_server
