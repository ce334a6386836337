// The dispatcher in a headless client app: server messages and connection statuses in, resources, state, chat
// lines and effect messages out.
#include "client_fixture.hpp"
#include "dispatch.hpp"
#include "proto/frame.hpp"
#include "proto/version.hpp"
#include "test_server/server.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace velkrin::client {
namespace {

namespace sm = server_msg;
using testing::ClientApp;

// A new app for each test, driven through the same queue the dispatcher reads. The accessors fetch
// the resource on each call, so an assertion after another update sees the current value.
class Dispatch : public ::testing::Test {
protected:
  // Queues the messages behind whatever is already waiting and runs one frame. A state change
  // requested by the dispatcher shows a frame later, so the tests that look at the state run
  // another update first.
  void feed(std::vector<ServerMessage> messages) {
    auto& net = app.res<NetClient>();
    for (auto& m : messages) {
      net.incoming.push_back(std::move(m));
    }
    app.update();
  }
  Session& session() { return app.res<Session>(); }
  std::vector<ChatEntry>& chat() { return app.res<ChatLog>().entries; }
  // Messages are held in two buffers that change places as frames go by. Reading the older one
  // first gives them in the order they were written, whichever buffer they are in by now.
  std::vector<FxEvent> effects() {
    std::vector<FxEvent> out;
    const auto& m = app.world().resource<engine::Messages<FxEvent>>();
    for (const auto& e : m.older()) {
      out.push_back(e.value);
    }
    for (const auto& e : m.newer()) {
      out.push_back(e.value);
    }
    return out;
  }

  ClientApp app;
};

ChatEntry line(std::string sender, std::string text, std::int64_t time) {
  return ChatEntry{std::move(sender), std::move(text), time};
}

CharacterSummary testing_character() {
  return CharacterSummary{"Bob", "Warrior", 3, {}, CharLook{.body = "m"}};
}

// A lost connection leads back to the join screen from each state that needs a server, while the
// intro and the join screen stay where they are. It also takes away what the old session granted:
// administrator rights, open account creation and the text focus.
TEST_F(Dispatch, StatusReturnsToJoinFromLoginAndLaterStates) {
  struct Case {
    AppState from;
    AppState expected;
  };
  const Case cases[] = {
      {AppState::Intro, AppState::Intro},
      {AppState::JoinServer, AppState::JoinServer},
      {AppState::Login, AppState::JoinServer},
      {AppState::Characters, AppState::JoinServer},
      {AppState::CreateCharacter, AppState::JoinServer},
      {AppState::Settings, AppState::JoinServer},
      {AppState::Info, AppState::JoinServer},
      {AppState::Accounts, AppState::JoinServer},
      {AppState::Game, AppState::JoinServer},
  };
  for (const auto& c : cases) {
    ClientApp fresh;
    fresh.enter(c.from);
    fresh.res<Session>().is_admin = true;
    fresh.res<Session>().account_creation_open = true;
    fresh.res<HudFlags>().admin = true;
    // Set beside the administrator flag to show that a disconnection closes that one window and
    // not the others.
    fresh.res<HudFlags>().inventory = true;
    fresh.res<TextFocus>().entity = fresh.world().spawn_empty();
    fresh.res<NetClient>().status = "Connection lost";
    // The first update handles the status and requests the state, the second makes the change
    // visible.
    fresh.update(2);
    EXPECT_EQ(fresh.state(), c.expected) << debug_name(c.from);
    EXPECT_FALSE(fresh.res<NetClient>().status.has_value());
    if (c.from == AppState::JoinServer) {
      continue; // the join screen may take a failed attempt's status before the dispatcher sees it
    }
    const Session& s = fresh.res<Session>();
    EXPECT_EQ(s.status, "Disconnected: Connection lost");
    EXPECT_FALSE(s.is_admin);
    EXPECT_FALSE(s.account_creation_open);
    EXPECT_FALSE(fresh.res<HudFlags>().admin);
    if (c.from != AppState::Game) {
      EXPECT_TRUE(fresh.res<HudFlags>().inventory); // only the administrator window closes
    }                                               // leaving the game tears the HUD down, which closes every window
    EXPECT_FALSE(fresh.res<TextFocus>().entity.has_value());
  }
}

// Messages waiting beside a status were read before the connection failed: they are applied first, and the
// disconnection has the last word, naming a refusal among them when there is one.
TEST_F(Dispatch, MessagesReadBeforeTheFailureAreAppliedAndTheFailureHasTheLastWord) {
  struct Case {
    std::string what;
    std::vector<ServerMessage> messages;
    std::string status;
  };
  // The escaped bytes are the UTF-8 form of the long dash in the dispatcher's text.
  const std::string mismatch = "Version mismatch (server 0.19.1, client 0.19.0) \xE2\x80\x94 update the client";
  // A refusal is remembered as the cause of a disconnection until something supersedes it. A later
  // greeting does, and so does the end of a gathering, which shows the game going on; a chat line
  // does not, since a server may say goodbye before it closes.
  const Case cases[] = {
      {"a greeting", {sm::ConnectOk{std::string(kProtocolVersion), true}}, "Disconnected: Connection lost"},
      {"an accepted login", {sm::LoginOk{{testing_character()}, true, 4}}, "Disconnected: Connection lost"},
      {"a refusal",
       {sm::LoginFail{"Invalid account name or password"}},
       "Disconnected: Invalid account name or password"},
      {"a refusal, then an answer that replaces it",
       {sm::LoginFail{"Invalid account name or password"}, sm::ConnectOk{std::string(kProtocolVersion), false}},
       "Disconnected: Connection lost"},
      {"a refusal, then a parting chat line",
       {sm::LoginFail{"Invalid account name or password"}, sm::Chat{"[SERVER]", "Bye", 0, false}},
       "Disconnected: Invalid account name or password"},
      {"a refusal, then the game going on",
       {sm::PasswordChangeFail{"Wrong password"}, sm::GatherEnd{}},
       "Disconnected: Connection lost"},
      {"a version mismatch", {sm::ConnectOk{"0.19.1", true}}, "Disconnected: " + mismatch},
  };
  for (const Case& c : cases) {
    ClientApp fresh;
    fresh.enter(AppState::Login);
    auto& net = fresh.res<NetClient>();
    // The status and the messages are set before the same update, so the dispatcher meets both in
    // one frame and their order of handling is what is tested.
    net.status = "Connection lost";
    net.incoming = c.messages;
    fresh.update();
    const Session& s = fresh.res<Session>();
    EXPECT_EQ(s.status, c.status) << c.what;
    // The greeting opens account creation and the accepted login grants administrator rights, so
    // false here proves that the disconnection was applied after them.
    EXPECT_FALSE(s.is_admin) << c.what;
    EXPECT_FALSE(s.account_creation_open) << c.what;
    EXPECT_TRUE(fresh.res<NetClient>().incoming.empty()) << c.what;
    // More frames with an empty queue: the state change arrives, and the status must not be
    // replaced by a message handled late.
    fresh.update(2);
    EXPECT_EQ(fresh.state(), AppState::JoinServer) << c.what;
    EXPECT_EQ(fresh.res<Session>().status, c.status) << c.what << ": nothing is left to overwrite it";
  }
}

// A server that refuses and closes a moment later: the close comes in a later frame than the refusal.
TEST_F(Dispatch, ACloseFramesAfterARefusalStillNamesIt) {
  struct Case {
    std::string what;
    std::function<void(ClientApp&)> between; // what happens in the frames between the refusal and the close
    std::string status;
  };
  // The remembered refusal counts only while the session still shows it. A chat line leaves the
  // status alone, but a new character list or a status written by a screen means that the player
  // has moved on.
  const Case cases[] = {
      {"nothing", [](ClientApp&) {}, "Disconnected: Invalid account name or password"},
      {"a chat line",
       [](ClientApp& a) {
         a.res<NetClient>().incoming.emplace_back(sm::Chat{"[SERVER]", "Bye", 0, false});
         a.update();
       },
       "Disconnected: Invalid account name or password"},
      {"an answer that replaces it",
       [](ClientApp& a) {
         a.res<NetClient>().incoming.emplace_back(sm::CharacterList{{}, 4, {}});
         a.update();
       },
       "Disconnected: Connection lost"},
      {"a screen's own status", [](ClientApp& a) { a.res<Session>().status = "Connecting..."; },
       "Disconnected: Connection lost"},
  };
  for (const Case& c : cases) {
    ClientApp fresh;
    fresh.enter(AppState::Login);
    fresh.res<NetClient>().incoming.emplace_back(sm::LoginFail{"Invalid account name or password"});
    // Quiet frames alone must not make the dispatcher forget the refusal.
    fresh.update(3);
    ASSERT_EQ(fresh.res<Session>().status, "Invalid account name or password");
    c.between(fresh);
    fresh.update(2);
    fresh.res<NetClient>().status = "Connection lost";
    fresh.update();
    EXPECT_EQ(fresh.res<Session>().status, c.status) << c.what;
    // Used once: a later failure of another connection names its own cause.
    fresh.enter(AppState::Login);
    // Puts the old text back on purpose. If the refusal were still remembered it would match the
    // status again and be named for a connection it had nothing to do with.
    fresh.res<Session>().status = "Invalid account name or password";
    fresh.res<NetClient>().status = "connection timed out";
    fresh.update();
    EXPECT_EQ(fresh.res<Session>().status, "Disconnected: connection timed out") << c.what;
  }
}

// The join screen asks for the login screen as soon as it sees the connection open, which may be earlier in the
// same frame in which the poll finds it closed.
void ask_for_login(engine::NextState<AppState>& next) {
  next.set(AppState::Login);
}

TEST_F(Dispatch, AFailureOnTheJoinScreenUndoesItsSwitchToLogin) {
  app.enter(AppState::JoinServer);
  // The order is fixed so that the switch to the login screen is already requested when the
  // dispatcher runs. Both write the same NextState, so the later one decides and the dispatcher
  // has to overwrite the request.
  app.app().add_systems(engine::Update, engine::sys<ask_for_login>.before(engine::sys<dispatch_net>));
  auto& net = app.res<NetClient>();
  net.status = "Connection lost";
  net.incoming.emplace_back(sm::ConnectOk{std::string(kProtocolVersion), true}); // the join screen leaves both to us
  app.update(2);
  EXPECT_EQ(app.state(), AppState::JoinServer);
  EXPECT_EQ(session().status, "Disconnected: Connection lost");
}

TEST_F(Dispatch, ConnectOk) {
  feed({sm::ConnectOk{std::string(kProtocolVersion), true}});
  EXPECT_EQ(session().status, "Connected.");
  EXPECT_TRUE(session().account_creation_open);
}

// After a mismatch the other messages of the frame cannot be relied on to mean what this client
// thinks, so the chat line and the refusal behind the greeting are dropped and account creation
// stays closed.
TEST_F(Dispatch, VersionMismatchDiscardsTheRestOfTheFrame) {
  app.enter(AppState::Login);
  feed({sm::ConnectOk{"0.19.1", true}, sm::Chat{"bob", "hi", 5, false}, sm::LoginFail{"late"}});
  EXPECT_EQ(session().status, "Version mismatch (server 0.19.1, client 0.19.0) — update the client");
  EXPECT_FALSE(session().account_creation_open);
  EXPECT_TRUE(chat().empty());
  EXPECT_EQ(app.state(), AppState::Login);
  // One more frame shows that the dropped messages were discarded and not merely put off.
  app.update();
  EXPECT_EQ(app.state(), AppState::Login);
  EXPECT_EQ(session().status, "Version mismatch (server 0.19.1, client 0.19.0) — update the client");
}

// These answers belong to the screens before the game, which show the session's status, so none of
// them may add a chat line. The confirmed deletion takes the same path with a fixed text.
TEST_F(Dispatch, RefusalsSetTheStatusOnly) {
  const std::vector<std::pair<ServerMessage, std::string>> cases = {
      {sm::ConnectFail{"full"}, "full"},
      {sm::LoginFail{"bad password"}, "bad password"},
      {sm::CreateAccountFail{"taken"}, "taken"},
      {sm::CreateCharacterFail{"name taken"}, "name taken"},
      {sm::SelectCharacterFail{"no such character"}, "no such character"},
      {sm::DeleteCharacterOk{}, "Character deleted"},
      {sm::DeleteCharacterFail{"cannot"}, "cannot"},
  };
  for (const auto& [message, status] : cases) {
    feed({message});
    EXPECT_EQ(session().status, status);
  }
  EXPECT_TRUE(chat().empty());
  EXPECT_TRUE(app.res<ChatExtras>().entries.empty());
}

// In the game a refusal is told in the chat, in the order received, and the session's status stays
// untouched. The line goes into ChatExtras as well, from which a full snapshot puts it back into
// the rebuilt log.
TEST_F(Dispatch, InGameRefusalsAddAServerLineOnly) {
  session().status = "kept";
  const std::vector<ServerMessage> cases = {
      sm::BuyItemFail{"a"},    sm::PlaceHouseFail{"b"}, sm::DemolishHouseFail{"c"},
      sm::CorpseLootFail{"d"}, sm::HouseChestFail{"e"},
  };
  feed(cases);
  ASSERT_EQ(chat().size(), 5U);
  const char* texts[] = {"a", "b", "c", "d", "e"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(chat()[i].sender, "[SERVER]");
    EXPECT_EQ(chat()[i].text, texts[i]);
    EXPECT_EQ(app.res<ChatExtras>().entries[i], chat()[i]);
  }
  EXPECT_EQ(session().status, "kept");
}

// These two can be asked for both in and out of the game, so the text goes to the status and to
// the chat.
TEST_F(Dispatch, PasswordAndAdminRefusalsSetStatusAndChat) {
  feed({sm::PasswordChangeFail{"wrong password"}});
  EXPECT_EQ(session().status, "wrong password");
  feed({sm::AdminActionFail{"not allowed"}});
  EXPECT_EQ(session().status, "not allowed");
  ASSERT_EQ(chat().size(), 2U);
  EXPECT_EQ(chat()[0].text, "wrong password");
  EXPECT_EQ(chat()[1].text, "not allowed");
}

// An accepted login and a created account carry the same data and are handled alike: roster,
// rights and limit are stored in any state and the old status is cleared. Only the login screen is
// left for the character list; an answer that arrives on the join screen moves nothing.
TEST_F(Dispatch, LoginAcceptedMovesOnOnlyFromLogin) {
  const std::vector<CharacterSummary> chars = {CharacterSummary{"Bob", "Rogue", 3, {}, CharLook{.body = "m"}}};
  for (const bool account_created : {false, true}) {
    for (const AppState from : {AppState::Login, AppState::JoinServer}) {
      ClientApp fresh;
      fresh.enter(from);
      fresh.res<Session>().status = "old";
      fresh.res<NetClient>().incoming.push_back(account_created ? ServerMessage{sm::CreateAccountOk{chars, true, 4}}
                                                                : ServerMessage{sm::LoginOk{chars, true, 4}});
      fresh.update(2);
      const Session& s = fresh.res<Session>();
      EXPECT_EQ(s.characters, chars);
      EXPECT_TRUE(s.is_admin);
      EXPECT_EQ(s.max_characters, 4U);
      EXPECT_EQ(s.revision, 1U);
      EXPECT_EQ(s.status, "");
      EXPECT_EQ(fresh.state(), from == AppState::Login ? AppState::Characters : AppState::JoinServer);
    }
  }
}

// Deleting a character is followed by a request for the roster, so the answer must not wipe the
// "Character deleted" the player is still reading. The revision goes up all the same, because the
// list has changed.
TEST_F(Dispatch, CharacterListKeepsTheStatus) {
  session().status = "Character deleted";
  feed({sm::CharacterList{{CharacterSummary{"A", "Priest", 1, {}, {}}}, 2, {"Warrior"}}});
  EXPECT_EQ(session().characters.size(), 1U);
  EXPECT_EQ(session().max_characters, 2U);
  EXPECT_EQ(session().unlocked_classes, std::vector<std::string>{"Warrior"});
  EXPECT_EQ(session().revision, 1U);
  EXPECT_EQ(session().status, "Character deleted");
}

TEST_F(Dispatch, CreateCharacterOkReturnsToTheList) {
  app.enter(AppState::CreateCharacter);
  session().status = "x";
  feed({sm::CreateCharacterOk{}});
  app.update();
  EXPECT_EQ(session().status, "");
  EXPECT_EQ(app.state(), AppState::Characters);
}

// The confirmation counts only on the character list. Anywhere else, as on the login screen here,
// it is ignored and does not pull the player into the game.
TEST_F(Dispatch, SelectCharacterOkEntersTheGameFromTheList) {
  app.enter(AppState::Login);
  feed({sm::SelectCharacterOk{}});
  app.update();
  EXPECT_EQ(app.state(), AppState::Login);
  app.enter(AppState::Characters);
  feed({sm::SelectCharacterOk{}});
  app.update();
  EXPECT_EQ(app.state(), AppState::Game);
}

// Gaining the right leaves the window as it is; losing it has to close the window, which would
// otherwise stay open for a player who may no longer use it.
TEST_F(Dispatch, AdminStatusClosesTheAdminWindowOnlyWhenFalse) {
  app.res<HudFlags>().admin = true;
  feed({sm::AdminStatus{true}});
  EXPECT_TRUE(session().is_admin);
  EXPECT_TRUE(app.res<HudFlags>().admin);
  feed({sm::AdminStatus{false}});
  EXPECT_FALSE(session().is_admin);
  EXPECT_FALSE(app.res<HudFlags>().admin);
}

TEST_F(Dispatch, PasswordChangeOkClosesTheDialog) {
  app.res<HudFlags>().pw_change = true;
  feed({sm::PasswordChangeOk{}});
  EXPECT_FALSE(app.res<HudFlags>().pw_change);
  EXPECT_EQ(session().status, "Password changed.");
  ASSERT_EQ(chat().size(), 1U);
  EXPECT_EQ(chat()[0].sender, "[SERVER]");
  EXPECT_EQ(chat()[0].text, "Password changed.");
  // The time is in Unix seconds, the scale that lets local lines be sorted among the server's, and
  // not in seconds since the program started.
  EXPECT_GT(chat()[0].time, 1'600'000'000);
}

// The revision counts messages, not differences: the same list sent twice in one frame still gives
// 2.
TEST_F(Dispatch, AdminAccountsRaiseTheirRevision) {
  const std::vector<AdminAccountInfo> accounts = {{"alice", true, 2}, {"bob", false, 0}};
  feed({sm::AdminAccounts{accounts}, sm::AdminAccounts{accounts}});
  EXPECT_EQ(app.res<AdminAccounts>().accounts, accounts);
  EXPECT_EQ(app.res<AdminAccounts>().revision, 2U);
}

TEST_F(Dispatch, ChatKeepsTheNewestHundredAndPrivateLinesInBothLists) {
  std::vector<ServerMessage> lines;
  lines.reserve(101);
  for (int i = 0; i < 101; ++i) {
    // Only the last of the 101 lines is private. It must appear in both lists, while the oldest,
    // "0", is pushed out of the log by the limit of 100.
    lines.emplace_back(sm::Chat{"bob", std::to_string(i), i, i == 100});
  }
  feed(std::move(lines));
  ASSERT_EQ(chat().size(), 100U);
  EXPECT_EQ(chat().front().text, "1");
  EXPECT_EQ(chat().back(), line("bob", "100", 100));
  ASSERT_EQ(app.res<ChatExtras>().entries.size(), 1U);
  EXPECT_EQ(app.res<ChatExtras>().entries[0], line("bob", "100", 100));
}

// Texts the player reads arrive whole from the codec and are kept cut where they enter the client.
TEST_F(Dispatch, LongTextsFromTheServerAreCutWhereTheyArrive) {
  const std::string ellipsis = "\xE2\x80\xA6";
  // The limit is in bytes and includes the three bytes of the ellipsis, so a cut text is never
  // longer than the limit.
  const auto cut = [&](const std::string& s, std::size_t max) {
    return s.size() <= max && s.ends_with(ellipsis) ? ::testing::AssertionSuccess()
                                                    : ::testing::AssertionFailure() << s.size() << " bytes";
  };
  // A chat line as large as one frame takes, through the codec and back: the codec keeps every byte.
  std::vector<std::uint8_t> frame =
      encode(ServerMessage{sm::Chat{std::string(300, 's'), std::string(kMaxFramePayload - 400, 't'), 5, true}});
  auto decoded = decode_frames<ServerMessage>(frame);
  ASSERT_TRUE(decoded && decoded->size() == 1U);
  ASSERT_EQ(std::get<sm::Chat>(decoded->front()).text.size(), kMaxFramePayload - 400);
  feed(std::move(*decoded));
  ASSERT_EQ(chat().size(), 1U);
  EXPECT_TRUE(cut(chat()[0].sender, kMaxShownName));
  EXPECT_TRUE(cut(chat()[0].text, kMaxShownText));
  EXPECT_TRUE(chat()[0].text.starts_with("ttt"));
  EXPECT_EQ(app.res<ChatExtras>().entries.at(0), chat()[0]);

  const std::string reason(100'000, 'r');
  // One refusal ends in the status and the other in the chat, so both ways in are checked for
  // cutting.
  feed({sm::LoginFail{reason}, sm::BuyItemFail{reason}});
  EXPECT_TRUE(cut(session().status, kMaxShownText));
  EXPECT_TRUE(cut(chat().back().text, kMaxShownText));

  const std::string name(200'000, 'n');
  WorldSnapshot snap;
  snap.full = true;
  // The same long name is used as a shown name and inside the identifiers, to prove that only the
  // shown one is cut. A shortened key, account or owner would no longer match the one the server
  // uses.
  const std::string key = "acc:" + name;
  snap.characters[key] = CharacterSnapshot{.key = key, .account = name, .name = name};
  snap.mobs[1] = MobSnapshot{.id = 1, .name = name};
  snap.npcs["npc"] = NpcSnapshot{.id = "npc", .name = name};
  snap.corpses[2] = CorpseSnapshot{.id = 2, .name = name};
  snap.houses.push_back(HouseSnapshot{.owner = name, .placed_by = name});
  // The time 9 marks this line: the snapshot is merged with local lines already held, so its place
  // in the log is not known in advance.
  snap.chat_log.push_back(line(name, name, 9));
  feed({sm::WorldState{snap}});
  const WorldSnapshot& held = app.res<WorldState>().snapshot;
  ASSERT_TRUE(held.characters.contains(key)) << "keys identify: they stay whole";
  EXPECT_TRUE(cut(held.characters.at(key).name, kMaxShownName));
  EXPECT_EQ(held.characters.at(key).account, name);
  EXPECT_TRUE(cut(held.mobs.at(1).name, kMaxShownName));
  EXPECT_TRUE(cut(held.npcs.at("npc").name, kMaxShownName));
  EXPECT_TRUE(cut(held.corpses.at(2).name, kMaxShownName));
  EXPECT_TRUE(cut(held.houses.at(0).placed_by, kMaxShownName));
  EXPECT_EQ(held.houses.at(0).owner, name);
  const auto from_snapshot = std::find_if(chat().begin(), chat().end(), [](const ChatEntry& e) { return e.time == 9; });
  ASSERT_NE(from_snapshot, chat().end());
  EXPECT_TRUE(cut(from_snapshot->sender, kMaxShownName));
  EXPECT_TRUE(cut(from_snapshot->text, kMaxShownText));
}

// Calls the function on its own, without a dispatcher. Both lists are limited separately to 100,
// so after 250 lines each holds numbers 150 to 249.
TEST_F(Dispatch, PushPrivateKeepsTheNewestLines) {
  ChatLog log;
  ChatExtras extras;
  for (int i = 0; i < 250; ++i) {
    push_private(log, extras, fmt::format("refused {}", i));
  }
  for (const auto* lines : {&log.entries, &extras.entries}) {
    ASSERT_EQ(lines->size(), 100U);
    EXPECT_EQ(lines->front().text, "refused 150");
    EXPECT_EQ(lines->back().text, "refused 249");
  }
}

// The log is rebuilt from the snapshot's lines and the local ones, sorted by time and cut to the
// newest 100. Of 110 lines the ten oldest go, those at seconds 0 and 2 to 10, so the first one
// kept is "l5" at second 11.
TEST_F(Dispatch, FullSnapshotRebuildsTheChatLogByTime) {
  // 90 server lines at even seconds and 20 local lines at odd seconds (one sharing a server line's second).
  WorldSnapshot snap;
  snap.full = true;
  for (int i = 0; i < 90; ++i) {
    snap.chat_log.push_back(line("srv", fmt::format("s{}", i), std::int64_t{2} * i));
  }
  auto& extras = app.res<ChatExtras>().entries;
  // Added first although it has the latest time, so the local list is out of order and simply
  // appending it would not give a sorted log.
  extras.push_back(line("[SERVER]", "same second", 178)); // the second of the last server line
  for (int i = 1; i < 20; ++i) {
    extras.push_back(line("[SERVER]", fmt::format("l{}", i), 2 * i + 1));
  }
  feed({sm::WorldState{snap}});
  ASSERT_EQ(chat().size(), 100U);
  EXPECT_EQ(chat().back(), line("[SERVER]", "same second", 178));
  EXPECT_EQ(chat()[98], line("srv", "s89", 178)); // server line first within the same second
  EXPECT_TRUE(std::is_sorted(chat().begin(), chat().end(),
                             [](const ChatEntry& a, const ChatEntry& b) { return a.time < b.time; }));
  // The local lines are copied, not used up, because the next full snapshot needs them again.
  EXPECT_EQ(extras.size(), 20U);
  // The lines now live in the chat log, so the stored snapshot does not keep a second copy.
  EXPECT_TRUE(app.res<WorldState>().snapshot.chat_log.empty());
}

// Houses and chest are resent only when their revision changes. An empty list under a known
// revision means "as before", while under a new revision it means that there are none.
TEST_F(Dispatch, DeltaSnapshotKeepsHousesAndChestOfAnUnchangedRevision) {
  WorldSnapshot full;
  full.full = true;
  full.houses_rev = 3;
  full.chest_rev = 7;
  full.houses = {HouseSnapshot{10, 20, HouseKind::Chapel, HouseFacing::East, "alice", "Alice"}};
  full.chest = ChestSnapshot{{1.0F, 2.0F}, {}, 50};
  full.depleted_nodes = {DepletedNode{4, 5, 30.0F}, DepletedNode{6, 7, 1.0F}};
  feed({sm::WorldState{full}});
  EXPECT_EQ(app.res<DepletedNodes>().tiles, (std::set<Tile>{{4, 5}, {6, 7}}));

  WorldSnapshot delta;
  delta.houses_rev = 3;
  delta.chest_rev = 7;
  // Only a full snapshot rebuilds the chat, so lines inside a delta are not shown.
  delta.chat_log = {line("x", "not shown", 1)};
  delta.move_run_speed = 6.0F;
  feed({sm::WorldState{delta}});
  const WorldState& w = app.res<WorldState>();
  EXPECT_EQ(w.snapshot.houses, full.houses);
  EXPECT_EQ(w.snapshot.chest, full.chest);
  EXPECT_EQ(w.snapshot.move_run_speed, 6.0F);
  // Depleted nodes have no revision of their own: each snapshot replaces the set, and this delta
  // names none.
  EXPECT_TRUE(app.res<DepletedNodes>().tiles.empty());
  EXPECT_TRUE(chat().empty());
  EXPECT_EQ(w.revision, 2U);
  EXPECT_TRUE(w.received);

  WorldSnapshot changed;
  // Both revisions differ from the stored 3 and 7, so the empty houses and the absent chest are
  // taken at their word.
  changed.houses_rev = 4;
  changed.chest_rev = 8;
  feed({sm::WorldState{changed}});
  EXPECT_TRUE(app.res<WorldState>().snapshot.houses.empty());
  EXPECT_FALSE(app.res<WorldState>().snapshot.chest.has_value());
  EXPECT_EQ(app.res<WorldState>().revision, 3U);
}

TEST_F(Dispatch, CombatMessagesBecomeEffects) {
  const Vec2 a{1.0F, 2.0F};
  const Vec2 b{3.0F, 4.0F};
  feed({sm::Attack{TargetType::Mob, "17", TargetType::Player, "alice:bob", 12, "sword", a, b},
        sm::Heal{TargetType::Player, "alice:bob", 5, b}, sm::Xp{40, a}});
  // The effects keep the order of the messages. An attack drops the second identifier and the
  // weapon's name; a heal keeps its place and amount but not who received it.
  const std::vector<FxEvent> expected = {
      FxEvent{FxEvent::Attack{TargetType::Mob, "17", TargetType::Player, 12, a, b}},
      FxEvent{FxEvent::Heal{b, 5}},
      FxEvent{FxEvent::Xp{a, 40}},
  };
  EXPECT_EQ(effects(), expected);
}

// The message describes the whole player, so the stored data is replaced and not merged. The
// second slot is empty and must remain so, since a slot's position in the list is its place in the
// bag.
TEST_F(Dispatch, PlayerDataReplacesEverythingAndMarksDirty) {
  Inventory inv;
  inv.row_length = 5;
  inv.slots = {ItemStack{"Bread", 2, 20, "Food"}, std::nullopt};
  Stats stats;
  stats.strength = 9;
  feed({sm::PlayerData{inv, {{"MainHand", "Sword"}}, stats, 1234}});
  const PlayerData& p = app.res<PlayerData>();
  EXPECT_EQ(p.inventory, inv);
  EXPECT_EQ(p.equipment, (EquipmentMap{{"MainHand", "Sword"}}));
  EXPECT_EQ(p.stats, stats);
  EXPECT_EQ(p.coins, 1234);
  EXPECT_TRUE(p.dirty);
}

// The server sends only a duration, so the start is taken from the client's own clock when the
// message is handled.
TEST_F(Dispatch, GatheringStartsAndEnds) {
  const auto before = engine::now();
  feed({sm::GatherStart{12, 34, 2.5F}});
  const auto& active = app.res<GatherProgress>().active;
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(active->tx, 12);
  EXPECT_EQ(active->ty, 34);
  EXPECT_EQ(active->duration_secs, 2.5F);
  EXPECT_GE(active->started, before);
  feed({sm::GatherEnd{"Log", 1}});
  EXPECT_FALSE(app.res<GatherProgress>().active.has_value());
  feed({sm::GatherEnd{"", 0}}); // also when nothing runs
  EXPECT_FALSE(app.res<GatherProgress>().active.has_value());
}

// The server ends a gathering; when its connection ends first, no end can come, and the bar and the pose must not
// wait for one into the next connection's world.
TEST(DispatchGathering, AConnectionThatEndsEndsItsGathering) {
  struct Case {
    const char* what;
    std::function<void(NetClient&)> end;
  };
  // The second case has no failure status at all: the greeting of a new connection is enough to
  // end what the old one had begun.
  const std::vector<Case> cases = {
      {"the connection is lost", [](NetClient& net) { net.status = "Connection lost"; }},
      {"a new connection greets",
       [](NetClient& net) {
         net.incoming.emplace_back(sm::ConnectOk{std::string(kProtocolVersion), true});
       }},
  };
  for (const Case& c : cases) {
    ClientApp app;
    app.enter(AppState::Game);
    app.res<NetClient>().incoming.emplace_back(sm::GatherStart{12, 34, 2.5F});
    app.update();
    // Makes sure that a gathering is running, as the check after the connection ends would
    // otherwise pass without testing anything.
    ASSERT_TRUE(app.res<GatherProgress>().active.has_value()) << c.what;
    c.end(app.res<NetClient>());
    app.update();
    EXPECT_FALSE(app.res<GatherProgress>().active.has_value()) << c.what;
  }
}

// All three messages replace their container and raise its revision, but only the corpse and the
// house chest also open a window, identified by the corpse's number or the chest's tile.
TEST_F(Dispatch, ContainersAreReplacedAndOpened) {
  const std::vector<StockEntry> stock = {StockEntry{"Bread", 5, true, {}}};
  const std::vector<BuybackEntry> buyback = {BuybackEntry{"Axe", 1, 30}};
  Inventory chest_items;
  chest_items.row_length = 4;
  feed({sm::VendorStock{"npc:anna", stock, buyback}, sm::CorpseLoot{9, {ItemStack{"Bone", 1, 10, "Material"}}, 77},
        sm::HouseChest{100, 200, chest_items, 5}});
  const VendorShop& shop = app.res<VendorShop>();
  EXPECT_EQ(shop.npc_id, "npc:anna");
  EXPECT_EQ(shop.stock, stock);
  EXPECT_EQ(shop.buyback, buyback);
  EXPECT_EQ(shop.revision, 1U);
  const CorpseLootState& loot = app.res<CorpseLootState>();
  EXPECT_EQ(loot.corpse_id, 9U);
  EXPECT_EQ(loot.items.size(), 1U);
  EXPECT_EQ(loot.coins, 77);
  EXPECT_EQ(loot.revision, 1U);
  const HouseChestState& chest = app.res<HouseChestState>();
  EXPECT_EQ(chest.tile, (Tile{100, 200}));
  EXPECT_EQ(chest.items, chest_items);
  EXPECT_EQ(chest.coins, 5);
  EXPECT_EQ(chest.revision, 1U);
  const HudFlags& hud = app.res<HudFlags>();
  EXPECT_EQ(hud.corpse, 9U);
  EXPECT_EQ(hud.house_chest, (Tile{100, 200}));
  EXPECT_FALSE(hud.vendor.has_value()); // the HUD decides which vendor window is open
}

// A colour from the server may hold NaN or infinity, which would spread through later arithmetic.
// Such a component becomes 1 and finite ones are kept, so {NaN, 0.5, inf} is stored as {1, 0.5,
// 1}.
TEST_F(Dispatch, LookColoursFromTheServerAreMadeFiniteWhereverLooksArrive) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  CharacterSummary summary = testing_character();
  summary.look.skin = {kNaN, 0.5F, kInf};
  summary.look.hair_color = {-kInf, 0.25F, kNaN};
  CharacterSnapshot seen;
  seen.key = "alice:bob";
  seen.look = summary.look;
  WorldSnapshot full;
  full.full = true;
  full.characters[seen.key] = seen;
  WorldSnapshot delta = full;
  delta.full = false;

  // Each row pairs a message with a function that reads the look back from where that message is
  // stored, the roster or the world, since the two are filled by different paths.
  struct Case {
    std::string what;
    ServerMessage message;
    std::function<CharLook(ClientApp&)> stored;
  };
  const auto roster = [](ClientApp& a) { return a.res<Session>().characters.at(0).look; };
  const auto world = [](ClientApp& a) { return a.res<WorldState>().snapshot.characters.at("alice:bob").look; };
  const Case cases[] = {
      {"login", sm::LoginOk{{summary}, false, 4}, roster},
      {"account creation", sm::CreateAccountOk{{summary}, false, 4}, roster},
      {"character list", sm::CharacterList{{summary}, 4, {"Warrior"}}, roster},
      {"full snapshot", sm::WorldState{full}, world},
      {"delta snapshot", sm::WorldState{delta}, world},
  };
  for (const Case& c : cases) {
    ClientApp fresh;
    fresh.res<NetClient>().incoming.push_back(c.message);
    fresh.update();
    const CharLook look = c.stored(fresh);
    EXPECT_EQ(look.skin, (std::array<float, 3>{1.0F, 0.5F, 1.0F})) << c.what;
    EXPECT_EQ(look.hair_color, (std::array<float, 3>{1.0F, 0.25F, 1.0F})) << c.what;
  }
}

TEST_F(Dispatch, DeletingACharacterDropsTheSelectionAndAsksForTheRoster) {
  // A real connection is needed because the request for the roster leaves through NetClient and
  // can only be observed at the other end.
  test_server::TestServer server{test_server::Script()};
  auto& net = app.res<NetClient>();
  net.connect(server.address());
  // Waits for the connection before the deletion is fed in, so that the request has somewhere to
  // go.
  ASSERT_TRUE(app.update_until([&] { return net.connected(); }));
  session().characters = {testing_character(), testing_character()};
  session().selected = 0;
  feed({sm::DeleteCharacterOk{}});
  EXPECT_EQ(session().status, "Character deleted");
  // The selection is an index. Kept after a deletion, 0 would point at whichever character moves
  // up into that row.
  EXPECT_EQ(session().selected, kNoRow);
  // The request crosses a socket, so the test waits for it to turn up in the server's transcript
  // instead of looking once.
  EXPECT_TRUE(server.wait_for(
      [](const test_server::Transcript& t) { return test_server::count<client_msg::ListCharacters>(t) == 1; }));
}

} // namespace
} // namespace velkrin::client
