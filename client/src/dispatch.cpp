/*
 * Applies what the network poll left in `NetClient` to the client's state. `dispatch_net` takes
 * the failure status and the queued messages out, visits the messages in order of arrival, bounds
 * the snapshot if one came, and handles the failure last. Names, texts and looks pass through the
 * clipping and sanitizing helpers before they are stored. Chat is kept in two lists: the log on
 * show, and the private lines in `ChatExtras`, which are merged back whenever a full snapshot
 * replaces the log.
 */
#include "dispatch.hpp"

#include "proto/version.hpp"
#include "rules/looks.hpp"
#include "snapshot_bounds.hpp"
#include "text.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <utility>

namespace velkrin::client {
namespace {

namespace sm = server_msg;

// Joins several lambdas into one visitor by inheriting their call operators, so the message's type
// picks the handler. `std::visit` needs a handler for each alternative, so a new message type
// without one does not compile.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
// Lets the lambda types be deduced from the braces, as they have no names to write out.
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

constexpr std::string_view kServerSender = "[SERVER]";

// Drops the oldest lines, which stand at the front. The size check also keeps the unsigned
// subtraction from wrapping.
void trim_front(std::vector<ChatEntry>& lines) {
  if (lines.size() > kChatLines) {
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - kChatLines));
  }
}

// Wall-clock time and not a steady clock, because these lines are sorted among the server's by
// their time. A clock set before the epoch gives 0.
std::int64_t wall_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

void sanitize_looks(std::vector<CharacterSummary>& characters) {
  for (CharacterSummary& c : characters) {
    sanitize_look(c.look);
  }
}

// Server chat, snapshot lines and the client's own lines are all built here, so the length limits
// hold for each line in either list.
ChatEntry chat_line(std::string sender, std::string text, std::int64_t time) {
  clip_text(sender, kMaxShownName);
  clip_text(text, kMaxShownText);
  return ChatEntry{std::move(sender), std::move(text), time};
}

// The names the HUD shows; keys, accounts and owners, which identify, stay whole.
void clip_shown_names(WorldSnapshot& snap) {
  for (auto& [key, c] : snap.characters) {
    clip_text(c.name, kMaxShownName);
  }
  for (auto& [id, m] : snap.mobs) {
    clip_text(m.name, kMaxShownName);
  }
  for (auto& [key, n] : snap.npcs) {
    clip_text(n.name, kMaxShownName);
  }
  for (auto& [id, c] : snap.corpses) {
    clip_text(c.name, kMaxShownName);
  }
  for (HouseSnapshot& h : snap.houses) {
    clip_text(h.placed_by, kMaxShownName);
  }
}

// A delta leaves the chat log alone, not even marked changed: every mark rebuilds the whole chat box.
void store_snapshot(WorldSnapshot snap, WorldState& world, DepletedNodes& depleted, engine::ResMut<ChatLog>& chat_log,
                    const ChatExtras& chat_extras) {
  for (auto& entry : snap.characters) {
    sanitize_look(entry.second.look);
  }
  clip_shown_names(snap);
  // A full snapshot brings its own chat log and replaces the one on show. The private lines are
  // not taken from it but added from `chat_extras`, or they would vanish from the screen here.
  if (snap.full) {
    std::vector<ChatEntry> lines = std::move(snap.chat_log);
    // A moved-from vector has no specified content; clearing it means the stored snapshot carries
    // no second chat log.
    snap.chat_log.clear();
    for (ChatEntry& line : lines) {
      line = chat_line(std::move(line.sender), std::move(line.text), line.time);
    }
    lines.insert(lines.end(), chat_extras.entries.begin(), chat_extras.entries.end());
    // Stable, so lines of the same second keep their order, with the snapshot's before the private
    // ones. Snapshot lines at 10 and 12 and a private line at 12 end up as 10, 12, private 12.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const ChatEntry& a, const ChatEntry& b) { return a.time < b.time; });
    trim_front(lines);
    chat_log->entries = std::move(lines);
  } else {
    // An equal revision means the houses have not changed, so the list held so far is carried
    // over. It has to be moved out before the old snapshot is overwritten below. With another
    // revision the delta's own list stands. The chest follows the same rule.
    if (snap.houses_rev == world.snapshot.houses_rev) {
      snap.houses = std::move(world.snapshot.houses);
    }
    if (snap.chest_rev == world.snapshot.chest_rev) {
      snap.chest = std::move(world.snapshot.chest);
    }
  }
  // Built anew from each snapshot, full or delta, so a tile that is no longer listed stops
  // counting as depleted.
  depleted.tiles.clear();
  for (const DepletedNode& node : snap.depleted_nodes) {
    depleted.tiles.emplace(node.tx, node.ty);
  }
  world.snapshot = std::move(snap);
  world.received = true;
  // `dispatch_net` compares this count to learn whether a snapshot came in.
  ++world.revision;
}

} // namespace

std::string version_mismatch_text(std::string_view server_version) {
  return fmt::format("Version mismatch (server {}, client {}) — update the client", server_version, kProtocolVersion);
}

// Adds a line under the server's name to both lists: to the log so that it shows at once, and to
// the extras so that the next full snapshot does not wipe it.
void push_private(ChatLog& chat_log, ChatExtras& chat_extras, std::string_view text) {
  // One byte past the limit is enough for the cut to see that it must cut.
  ChatEntry line =
      chat_line(std::string(kServerSender), std::string(text.substr(0, kMaxShownText + 1)), wall_seconds());
  // Cut here too: a server may answer refusal after refusal without ever sending a chat line or a full snapshot.
  chat_extras.entries.push_back(line);
  trim_front(chat_extras.entries);
  chat_log.entries.push_back(std::move(line));
  trim_front(chat_log.entries);
}

void dispatch_net(engine::ResMut<NetClient> net, engine::ResMut<Session> session, engine::ResMut<WorldState> world,
                  engine::ResMut<PlayerData> player, engine::ResMut<ChatLog> chat_log,
                  engine::ResMut<ChatExtras> chat_extras, engine::MessageWriter<FxEvent> fx,
                  engine::ResMut<GatherProgress> gather, engine::ResMut<DepletedNodes> depleted,
                  engine::NextState<AppState>& next, engine::State<AppState> state, engine::ResMut<TextFocus> focus,
                  engine::ResMut<HudFlags> hud, engine::ResMut<AdminAccounts> admin, ContainerPushes containers,
                  engine::Local<PendingRefusal> refusal) {
  // The state as this run begins. Handlers change screens only when the player is still on the
  // screen that asked, so a late answer does not pull them away from another one.
  const AppState current = state.get();

  // A status comes with the frames read before the connection failed. Those are applied first so that the
  // failure has the last word: no screen may go on claiming a connection that is gone.
  std::optional<std::string> failure;
  // Looked at through const access, so a frame with nothing to take does not mark the client as
  // changed.
  if (std::as_const(net)->status) {
    failure = std::move(*net->status);
    net->status.reset();
  }
  std::vector<ServerMessage> messages;
  if (!std::as_const(net)->incoming.empty()) {
    // The queue is moved out before it is walked, so handlers can send or disconnect through `net`
    // without touching the list being iterated.
    messages = std::move(net->incoming);
    net->incoming.clear();
  }

  // The reason of the last refusal while it is still the status: it says why the server closed, also when the
  // close comes frames later.
  auto say = [&](std::string text) {
    // For any status that is not a refusal: it clears the remembered reason, which would no longer
    // match what is shown.
    session->status = std::move(text);
    refusal->reason.reset();
  };
  auto refuse = [&](std::string reason) {
    // Clipped before it is copied, so status and reason hold the same text. The failure branch at
    // the end compares the two.
    clip_text(reason, kMaxShownText);
    session->status = reason;
    refusal->reason = std::move(reason);
  };
  auto private_line = [&](std::string_view text) { push_private(*chat_log, *chat_extras, text); };
  // Shared by login and account creation: a new account is logged in at once, with no separate
  // login step.
  auto login_accepted = [&](std::vector<CharacterSummary>& characters, bool is_admin, std::uint32_t max_characters) {
    sanitize_looks(characters);
    session->characters = std::move(characters);
    session->is_admin = is_admin;
    session->max_characters = max_characters;
    ++session->revision;
    say("");
    if (current == AppState::Login) {
      next.set(AppState::Characters);
    }
  };

  const std::uint64_t revision = std::as_const(world)->revision;
  const std::string own_key = session.get().char_key();
  // Where the own character stood before these messages, kept for the case that the new snapshot
  // does not list it.
  const std::optional<Vec2> was_at = own_position(std::as_const(world)->snapshot, own_key);
  for (ServerMessage& message : messages) {
    // Chat is the exception, so a chat line that arrives between a refusal and the close does not
    // lose the reason.
    if (!std::holds_alternative<sm::Chat>(message)) {
      refusal->reason.reset(); // the session went on after it; a refusal sets it again below
    }
    // A return inside a handler leaves only that lambda, so this flag carries the wish to stop out
    // to the loop.
    bool stop = false;
    std::visit(
        Overloaded{
            [&](sm::ConnectOk& m) {
              gather->active.reset(); // a new connection: the gathering of the one before never ends on it
              // Only an identical version is accepted. On any difference the client hangs up by
              // itself and clears the pending requests, as their answers will not come.
              if (m.protocol_version == kProtocolVersion) {
                session->account_creation_open = m.account_creation_open;
                say("Connected.");
              } else {
                net->disconnect();
                session->awaiting = {};
                refuse(version_mismatch_text(m.protocol_version));
                stop = true;
              }
            },
            [&](sm::ConnectFail& m) { refuse(std::move(m.reason)); },
            [&](sm::LoginOk& m) {
              session->awaiting.login = false;
              login_accepted(m.characters, m.is_admin, m.max_characters);
            },
            [&](sm::LoginFail& m) {
              session->awaiting.login = false;
              refuse(std::move(m.reason));
            },
            [&](sm::CreateAccountOk& m) {
              session->awaiting.create_account = false;
              login_accepted(m.characters, m.is_admin, m.max_characters);
            },
            [&](sm::CreateAccountFail& m) {
              session->awaiting.create_account = false;
              refuse(std::move(m.reason));
            },
            [&](sm::AdminStatus& m) {
              session->is_admin = m.is_admin;
              // Losing the rights closes the admin window; gaining them does not open it.
              if (!m.is_admin) {
                hud->admin = false;
              }
            },
            [&](sm::PasswordChangeOk&) {
              hud->pw_change = false;
              say("Password changed.");
              private_line("Password changed.");
            },
            [&](sm::PasswordChangeFail& m) {
              // Passed as a copy and not moved, because the chat line below needs the same text.
              refuse(m.reason);
              private_line(m.reason);
            },
            [&](sm::AdminAccounts& m) {
              admin->accounts = std::move(m.accounts);
              ++admin->revision;
            },
            [&](sm::AdminActionFail& m) {
              refuse(m.reason);
              private_line(m.reason);
            },
            [&](sm::CharacterList& m) {
              sanitize_looks(m.characters);
              session->characters = std::move(m.characters);
              session->max_characters = m.max_characters;
              session->unlocked_classes = std::move(m.unlocked_classes);
              ++session->revision;
            },
            [&](sm::CreateCharacterOk&) {
              session->awaiting.create_character = false;
              say("");
              // The roster held here does not yet contain the new character; it appears once the
              // list asked for here arrives.
              net->send(client_msg::ListCharacters{});
              if (current == AppState::CreateCharacter) {
                next.set(AppState::Characters);
              }
            },
            [&](sm::CreateCharacterFail& m) {
              session->awaiting.create_character = false;
              refuse(std::move(m.reason));
            },
            [&](sm::SelectCharacterOk&) {
              session->awaiting.select_character = false;
              if (current == AppState::Characters) {
                next.set(AppState::Game);
              }
            },
            [&](sm::SelectCharacterFail& m) {
              session->awaiting.select_character = false;
              refuse(std::move(m.reason));
            },
            [&](sm::DeleteCharacterOk&) {
              session->awaiting.delete_character = false;
              say("Character deleted");
              // The roster still lists the deleted character: drop the selection (and with it the preview) and
              // ask for the roster again, so nothing offers a character that is gone.
              session->selected = kNoRow;
              net->send(client_msg::ListCharacters{});
            },
            [&](sm::DeleteCharacterFail& m) {
              session->awaiting.delete_character = false;
              refuse(std::move(m.reason));
            },
            [&](sm::WorldState& m) { store_snapshot(std::move(m.data), *world, *depleted, chat_log, *chat_extras); },
            [&](sm::Chat& m) {
              ChatEntry line = chat_line(std::move(m.sender), std::move(m.text), m.time);
              // Only private lines go into the extras as well. Public ones are left to the log
              // that a full snapshot brings, and keeping them here would show them twice after the
              // merge.
              if (m.is_private) {
                chat_extras->entries.push_back(line);
                trim_front(chat_extras->entries);
              }
              chat_log->entries.push_back(std::move(line));
              trim_front(chat_log->entries);
            },
            [&](sm::Attack& m) {
              // Combat results are not stored but passed on as effect messages, for other systems
              // to read.
              fx.write(FxEvent{FxEvent::Attack{m.attacker_type, std::move(m.attacker_id), m.target_type, m.damage,
                                               m.attacker_pos, m.target_pos}});
            },
            [&](sm::Heal& m) {
              fx.write(FxEvent{FxEvent::Heal{m.target_pos, m.amount}});
            },
            [&](sm::Xp& m) {
              fx.write(FxEvent{FxEvent::Xp{m.target_pos, m.amount}});
            },
            [&](sm::PlayerData& m) {
              player->inventory = std::move(m.inventory);
              player->equipment = std::move(m.equipment);
              player->stats = std::move(m.stats);
              player->coins = m.coins;
              player->dirty = true;
            },
            [&](sm::BuyItemFail& m) { private_line(m.reason); },
            [&](sm::GatherStart& m) {
              // The start is the client's own clock at the moment the message is handled, so
              // progress is measured without comparing it with the server's clock.
              gather->active = GatherAction{engine::now(), m.tx, m.ty, m.duration_secs};
            },
            [&](sm::PlaceHouseFail& m) { private_line(m.reason); },
            [&](sm::DemolishHouseFail& m) { private_line(m.reason); },
            [&](sm::GatherEnd&) { gather->active.reset(); },
            [&](sm::VendorStock& m) {
              VendorShop& shop = *containers.shop;
              shop.npc_id = std::move(m.npc_id);
              shop.stock = std::move(m.stock);
              shop.buyback = std::move(m.buyback);
              ++shop.revision;
            },
            [&](sm::CorpseLoot& m) {
              CorpseLootState& loot = *containers.corpse_loot;
              loot.corpse_id = m.corpse_id;
              loot.items = std::move(m.items);
              loot.coins = m.coins;
              ++loot.revision;
              // The window follows the server's answer: the contents are stored above, then the
              // HUD is pointed at this corpse. The house chest below works the same way.
              hud->corpse = m.corpse_id;
            },
            [&](sm::CorpseLootFail& m) { private_line(m.reason); },
            [&](sm::HouseChest& m) {
              HouseChestState& chest = *containers.house_chest;
              chest.tile = Tile{m.tx, m.ty};
              chest.items = std::move(m.items);
              chest.coins = m.coins;
              ++chest.revision;
              hud->house_chest = Tile{m.tx, m.ty};
            },
            [&](sm::HouseChestFail& m) { private_line(m.reason); },
        },
        message);
    if (stop) {
      break; // the rest of this frame's messages belong to a connection that is gone
    }
  }

  // A snapshot that lists more than the client builds is cut down around the own character.
  if (std::as_const(world)->revision != revision) {
    // Done once after all messages, so several snapshots in one frame are bounded only in their
    // final form. The centre is the character's new position, or the earlier one when the new
    // snapshot lacks it; without either, it is empty.
    const std::optional<Vec2> at = own_position(std::as_const(world)->snapshot, own_key);
    bound_snapshot(world->snapshot, at ? at : was_at);
  }

  if (failure) {
    // On the intro and join screens there is nothing to leave, so only the status text tells of
    // the failure there.
    const bool past_join = current != AppState::Intro && current != AppState::JoinServer;
    // The join screen saw the connection open before this frame's poll lost it.
    const bool leaving_join = current == AppState::JoinServer && next.pending() == AppState::Login;
    if (past_join || leaving_join) {
      // Replaces a move to the login screen requested earlier in the same frame, which would
      // otherwise open it without a connection.
      next.set(AppState::JoinServer);
    }
    // The reason counts only while it is still the status on show; once something else has
    // replaced that text, the poll's own failure is reported. A refusal "Server full" followed by
    // the close reads "Disconnected: Server full".
    const bool refused = refusal->reason && *refusal->reason == session->status;
    session->status = "Disconnected: " + (refused ? *refusal->reason : *failure);
    refusal->reason.reset();
    // Admin rights and open account creation were granted by the lost connection, and the next one
    // has to grant them again.
    session->is_admin = false;
    session->account_creation_open = false;
    session->awaiting = {}; // no answer comes on a connection that is gone
    gather->active.reset(); // nor the end of a gathering
    hud->admin = false;
    // The focused text field may belong to the screen being left, so it gives up the keyboard.
    focus->entity.reset();
  }
}

} // namespace velkrin::client
