// The developer auto-login driving a headless client app against the scripted game server over loopback TCP,
// and the dispatcher's own sends on a real connection.
#include "client_fixture.hpp"
#include "engine/log/log.hpp"
#include "net.hpp"
#include "test_server/describe.hpp"
#include "test_server/server.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace velkrin::client {
namespace {

using test_server::FakeAccount;
using test_server::FakeGame;
using test_server::TestServer;
using testing::ClientApp;
namespace cm = client_msg;
namespace sm = server_msg;
namespace lg = engine::log;
using namespace std::chrono_literals;

// Everything the log facade sees, spans and events, as text.
class Recorder final : public lg::Layer {
public:
  // Flattens a span into its name and " field=value" pairs, so a span "system" with the field
  // name=probe_span becomes "system name=probe_span". Field values are kept, so a password passed
  // as a field would be seen too.
  void on_new_span(const lg::SpanData& span) override {
    std::string text(span.name);
    for (const auto& f : span.fields) {
      text += fmt::format(" {}={}", f.name, f.value);
    }
    add(text);
  }
  void on_event(const lg::Event& event) override { add(std::string(event.message)); }
  // Returns a copy made under the lock, so a test can walk through it while further events arrive.
  std::vector<std::string> lines() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

private:
  // Spans and events both come through here, and the lock allows them to come from several
  // threads.
  void add(std::string s) {
    const std::lock_guard lock(mutex_);
    lines_.push_back(std::move(s));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The recorder is in place before a test makes its app, so start-up messages are caught as well.
// App and server are locals of the test body and are gone before TearDown removes the recorder.
class AutoLoginRun : public ::testing::Test {
protected:
  void SetUp() override {
    recorder_ = std::make_shared<Recorder>();
    lg::add_layer(recorder_);
  }
  void TearDown() override { lg::remove_layer(recorder_.get()); }

  // The credentials read "account:password", with an optional ":character" behind them. The
  // address is that of the scripted server, so each run talks to its own.
  static MapEnv env_for(const TestServer& server, std::string credentials) {
    return MapEnv{{"VELKRIN_AUTOLOGIN", std::move(credentials)}, {"VELKRIN_ADDR", server.address()}};
  }
  // The transcript also holds entries such as disconnects; messages() leaves just what the client
  // sent, in order.
  static std::vector<std::string> names(const TestServer& server) {
    std::vector<std::string> out;
    for (const auto& m : test_server::messages(server.transcript())) {
      out.emplace_back(test_server::message_name(m));
    }
    return out;
  }

  // Entering the character list asks for the roster once; the runs below are about everything else.
  template <class T> static std::vector<T> without_list_on_entry(std::vector<T> sent) {
    // Only the first request is dropped, and a second one stays visible to the comparison. The
    // loop must end right after the erase, which invalidates the iterator.
    for (auto it = sent.begin(); it != sent.end(); ++it) {
      if (is_list_request(*it)) {
        sent.erase(it);
        break;
      }
    }
    return sent;
  }
  // The two overloads let without_list_on_entry work on message names as well as on whole
  // messages.
  static bool is_list_request(const std::string& name) { return name == "ListCharacters"; }
  static bool is_list_request(const ClientMessage& m) { return std::holds_alternative<cm::ListCharacters>(m); }

  std::shared_ptr<Recorder> recorder_;
};

TEST_F(AutoLoginRun, NewAccountCreatesProfAndEntersTheWorld) {
  TestServer server(test_server::game_script());
  ClientApp app(env_for(server, "alice:hunter2-secret"));
  ASSERT_TRUE(app.update_until([&] { return app.state() == AppState::Game; }));
  // Reaching the game state does not mean that world data has arrived. The check for the character
  // in the snapshot below needs this second wait.
  ASSERT_TRUE(app.update_until([&] { return app.res<WorldState>().received; }));

  const std::vector<std::string> expected = {"CreateAccount", "Login", "CreateCharacter", "ListCharacters",
                                             "SelectCharacter"};
  EXPECT_EQ(without_list_on_entry(names(server)), expected);
  const auto msgs = without_list_on_entry(test_server::messages(server.transcript()));
  EXPECT_EQ(msgs[0], ClientMessage(cm::CreateAccount{"alice", "hunter2-secret"}));
  EXPECT_EQ(msgs[1], ClientMessage(cm::Login{"alice", "hunter2-secret"}));
  // The credentials name no character and the new account has none, so one is created with the
  // fixed name and class and a default look.
  EXPECT_EQ(msgs[2], ClientMessage(cm::CreateCharacter{"Prof", "Warrior", CharLook{}}));
  const Session& s = app.res<Session>();
  EXPECT_EQ(s.account, "alice");
  EXPECT_EQ(s.character, "Prof");
  EXPECT_EQ(s.selected, 0U);
  EXPECT_TRUE(app.res<WorldState>().snapshot.characters.contains(s.char_key()));

  bool probe = false;
  bool announced = false;
  // One pass checks that no line holds the password and looks for two lines that must be there.
  // Finding those shows that the recorder was really listening, without which the missing password
  // would prove nothing.
  for (const auto& line : recorder_->lines()) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    probe = probe || line == "system name=probe_span";
    announced = announced || line == "[dev] auto-connecting to " + server.address();
  }
  EXPECT_TRUE(probe);
  EXPECT_TRUE(announced);

  // Back in the list later in the process: only the list's own roster request is sent.
  app.enter(AppState::Characters);
  app.update(5);
  // The server reads on its own thread: give it the time to see what was sent, and a little more for a stray extra.
  app.update_until([&] { return names(server).size() >= expected.size() + 2; });
  app.update(5);
  EXPECT_EQ(names(server).size(), expected.size() + 2);
  // Were the auto-login to act again, a SelectCharacter or CreateCharacter would follow the list
  // request.
  EXPECT_EQ(names(server).back(), "ListCharacters");
}

TEST_F(AutoLoginRun, ExistingCharactersAreSelectedNotCreated) {
  FakeGame game;
  // The account exists before the client connects, so its CreateAccount is refused. The run must
  // go on to Login regardless and then select Bob instead of creating anyone.
  game.accounts["alice"] = FakeAccount{"pw", false, {CharacterSummary{"Bob", "Rogue", 2, {}, {}}}};
  TestServer server(test_server::game_script(game));
  ClientApp app(env_for(server, "alice:pw"));
  ASSERT_TRUE(app.update_until([&] { return app.state() == AppState::Game; }));
  const std::vector<std::string> expected = {"CreateAccount", "Login", "SelectCharacter"};
  EXPECT_EQ(without_list_on_entry(names(server)), expected);
  EXPECT_EQ(app.res<Session>().character, "Bob");
}

TEST_F(AutoLoginRun, NamesMatchExactlySoOtherCaseTriesCreation) {
  FakeGame game;
  game.accounts["alice"] = FakeAccount{"pw", false, {CharacterSummary{"Bob", "Rogue", 2, {}, {}}}};
  TestServer server(test_server::game_script(game));
  // "bob" is not found in a roster that holds "Bob", so the client tries to create it. The server
  // refuses the name, which leaves the player in the character list.
  ClientApp app(env_for(server, "alice:pw:bob"));
  ASSERT_TRUE(app.update_until([&] { return test_server::count<cm::CreateCharacter>(server.transcript()) == 1; }));
  // The status may still show the refusal of CreateAccount from the start of the run. That text is
  // left out, so the wait ends on the answer to CreateCharacter.
  const auto refused = [&] {
    const std::string& status = app.res<Session>().status;
    return !status.empty() && status != "Account already exists";
  };
  ASSERT_TRUE(app.update_until(refused)); // the name is taken
  // Further frames give a repeated creation or an unwanted selection the time to show up in the
  // transcript.
  app.update(20);
  EXPECT_EQ(app.state(), AppState::Characters);
  const std::vector<std::string> expected = {"CreateAccount", "Login", "CreateCharacter"};
  EXPECT_EQ(without_list_on_entry(names(server)), expected);
}

TEST_F(AutoLoginRun, WithoutCredentialsNothingConnects) {
  TestServer server(test_server::game_script());
  // An empty account name counts as no credentials, even with a password behind it and a server
  // ready to answer.
  ClientApp app(MapEnv{{"VELKRIN_AUTOLOGIN", ":pw"}, {"VELKRIN_ADDR", server.address()}});
  app.update(5);
  EXPECT_FALSE(app.res<NetClient>().connecting());
  EXPECT_FALSE(app.res<NetClient>().connected());
  EXPECT_EQ(app.state(), AppState::Intro);
  EXPECT_TRUE(server.transcript().empty());
  const auto lines = recorder_->lines();
  // The probe span appears here too, so the recorder worked and the client did run its frames.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "system name=probe_span"), lines.end());
}

// The dispatcher's own sends and the version check, on a real connection.
TEST(DispatchOnline, CreateCharacterOkAsksForTheListAndAMismatchLogsOut) {
  test_server::Script script;
  script.on_connect({test_server::send(sm::ConnectOk{"0.19.0", true})});
  TestServer server(std::move(script));
  ClientApp app;
  app.enter(AppState::CreateCharacter);
  app.res<NetClient>().connect(server.address());
  // Waits for the server's greeting to be handled, so that the messages queued by hand below are
  // the next to change the state.
  ASSERT_TRUE(app.update_until([&] { return app.res<Session>().status == "Connected."; }));
  // Put straight into the incoming queue, as if the server had sent it. The dispatcher handles it
  // during the updates that follow.
  app.res<NetClient>().incoming.emplace_back(sm::CreateCharacterOk{});
  app.update(2);
  EXPECT_EQ(app.state(), AppState::Characters);
  // The dispatcher's request and the character list's own on entry.
  ASSERT_TRUE(server.wait_for([](const auto& t) { return test_server::count<cm::ListCharacters>(t) == 2; }));

  // The second field is false this time, which makes the dispatcher refuse the connection whatever
  // came before.
  app.res<NetClient>().incoming.emplace_back(sm::ConnectOk{"1.0.0", false});
  app.update();
  EXPECT_FALSE(app.res<NetClient>().connected());
  EXPECT_EQ(app.res<Session>().status, "Version mismatch (server 1.0.0, client 0.19.0) — update the client");
  // The Logout must still reach the server although the client has already dropped the connection,
  // so it has to be sent before the close.
  ASSERT_TRUE(server.wait_for([](const auto& t) { return test_server::count<cm::Logout>(t) == 1; }));
  // The extra frames would let a lost connection be noticed, which would lead to the join screen.
  app.update(3);
  EXPECT_EQ(app.state(), AppState::Characters); // a version mismatch is no lost connection
}

TEST(DispatchOnline, ARefusalSentWithTheCloseShowsItsReason) {
  test_server::Script script;
  // Refusal and close belong to one reply, so the client may find both in the same frame and must
  // read the message before it acts on the close.
  script.reply<cm::Login>({test_server::send(sm::LoginFail{"Invalid account name or password"}), test_server::close()});
  TestServer server(std::move(script));
  ClientApp app;
  app.enter(AppState::Login);
  app.res<NetClient>().connect(server.address());
  ASSERT_TRUE(app.update_until([&] { return app.res<NetClient>().connected(); }));
  app.res<NetClient>().send(cm::Login{"alice", "pw"});
  // The app is not updated during this wait. When it runs again the server has already closed, and
  // the reason and the disconnect are both waiting.
  ASSERT_TRUE(server.wait_for([](const auto& t) {
    return std::any_of(t.begin(), t.end(),
                       [](const auto& e) { return std::holds_alternative<test_server::Disconnected>(e); });
  }));
  ::testing::internal::CaptureStderr();
  // The result is kept and asserted after the capture has ended. An ASSERT in between would return
  // from the test with stderr still captured.
  const bool left = app.update_until([&] { return app.state() == AppState::JoinServer; });
  app.update(2);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(left);
  EXPECT_EQ(app.state(), AppState::JoinServer);
  EXPECT_EQ(app.res<Session>().status, "Disconnected: Invalid account name or password");
}

TEST(DispatchOnline, ARefusalClosedFramesLaterShowsItsReason) {
  test_server::Script script;
  // Unlike the test above, the reply does not close the connection; the close is pushed by hand
  // further down.
  script.reply<cm::Login>({test_server::send(sm::LoginFail{"Invalid account name or password."})});
  TestServer server(std::move(script));
  ClientApp app;
  app.enter(AppState::Login);
  app.res<NetClient>().connect(server.address());
  ASSERT_TRUE(app.update_until([&] { return app.res<NetClient>().connected(); }));
  app.res<NetClient>().send(cm::Login{"alice", "pw"});
  ASSERT_TRUE(app.update_until([&] { return app.res<Session>().status == "Invalid account name or password."; }));
  // Lets frames pass between refusal and close, so the reason has to be remembered and not just
  // found in the same batch of messages.
  app.update(2);
  server.push({test_server::close()});
  ::testing::internal::CaptureStderr();
  const bool left = app.update_until([&] { return app.state() == AppState::JoinServer; });
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(left);
  EXPECT_EQ(app.res<Session>().status, "Disconnected: Invalid account name or password.");
}

// A server that never speaks, or stops in the middle of a frame, sends the player back to the join screen with
// the time-out, as a failed connection attempt does. The connection's clock is set back instead of waiting.
TEST(DispatchOnline, ASilentOrStuckServerTimesOutToTheJoinScreen) {
  // `ready` tells when the clock in question is running, and `set_back` then moves its start into
  // the past. The order matters, because set_back dereferences a time that may not be set earlier.
  struct Case {
    test_server::Misbehaviour how;
    std::function<bool(const NetClient&)> ready;
    std::function<void(NetClient&)> set_back;
  };
  // A silent server is caught by the time since the connection began, a half-sent frame by the
  // time since that frame began. Each start is moved back by its limit plus one second, so the
  // next check finds it exceeded.
  const Case cases[] = {
      {test_server::Misbehaviour::Silent, [](const NetClient& n) { return n.connected(); },
       [](NetClient& n) { *n.connect_started -= kConnectGiveUp + 1s; }},
      {test_server::Misbehaviour::StopMidFrame, [](const NetClient& n) { return n.frame_started.has_value(); },
       [](NetClient& n) { *n.frame_started -= kIncompleteFrameGiveUp + 1s; }},
  };
  for (const Case& c : cases) {
    // Each case gets a new server and app, so no clock or status carries over from the one before.
    TestServer server(test_server::misbehaving(c.how));
    ClientApp app(MapEnv{{"VELKRIN_AUTOLOGIN", "alice:pw"}, {"VELKRIN_ADDR", server.address()}});
    ASSERT_TRUE(app.update_until([&] { return app.state() == AppState::Login && c.ready(app.res<NetClient>()); }));
    c.set_back(app.res<NetClient>());
    ASSERT_TRUE(app.update_until([&] { return app.state() == AppState::JoinServer; }));
    // Both limits must end in the same words, whichever of them ran out.
    EXPECT_EQ(app.res<Session>().status, "Disconnected: connection timed out");
    EXPECT_FALSE(app.res<NetClient>().connected());
  }
}

} // namespace
} // namespace velkrin::client
