// From the title screen through the join screen to login and account creation, against the scripted server over
// loopback TCP, pressing buttons and typing as a player would.
#include "refusing_port.hpp"
#include "temp_dir.hpp"
#include "test_server/server.hpp"
#include "ui/screens/join.hpp"
#include "ui/screens/login.hpp"
#include "ui/screens/screen_driver.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
using test_server::FakeAccount;
using test_server::FakeGame;
using test_server::TestServer;
using testing::ClientApp;
using testing::display_of;
using testing::field_text;
using testing::fill_field;
using testing::notice;
using testing::press_button;

// One account without characters. Passing false makes the server announce that account creation is
// closed, while logging in as alice works the same.
FakeGame game_with_alice(bool creation_open = true) {
  FakeGame game;
  game.account_creation_open = creation_open;
  game.accounts["alice"] = FakeAccount{.password = "correct horse", .is_admin = false, .characters = {}};
  return game;
}

// The app on the title screen, run in a scratch folder so that saved options land there.
class ScreensFlow : public ::testing::Test {
protected:
  // The app is a member and so already constructed when this runs; its first frame comes after the
  // change of folder. Options use a relative path, so whatever is saved from here on lands in the
  // scratch folder.
  void SetUp() override {
    dir_ = testing::temp_dir("screens");
    std::filesystem::create_directories(dir_);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    app_.update();
    ASSERT_EQ(app_.state(), AppState::Intro);
  }
  void TearDown() override {
    // The old folder is restored before the scratch one is deleted: some systems refuse to remove
    // the current folder, and the next test records the current folder as the one to return to.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  // Title screen -> join screen -> the typed address, connected and on the login screen.
  void join(const TestServer& server, bool by_enter = false) {
    press_button(app_, MenuAction::OpenJoinServer);
    ASSERT_EQ(app_.state(), AppState::JoinServer);
    fill_field<IpField>(app_, server.address());
    // Makes sure that every typed character arrived, so that a later connection failure is not
    // caused by a shortened address.
    ASSERT_EQ(field_text<IpField>(app_.world()), server.address());
    if (by_enter) {
      testing::press_enter(app_);
    } else {
      press_button(app_, MenuAction::Connect);
    }
    // Reaching the login screen means only that the connection stands. The server's greeting may
    // still be on its way, which is why most tests then wait for "Connected." or the create
    // button. A failure here returns from join alone.
    ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Login; }));
  }
  bool wait_for_notice(const std::string& text) {
    return app_.update_until([&] { return notice(app_.world()) == text; });
  }
  // The client's messages in the order the server got them. Tests that take front() first wait for
  // an effect of the server's answer, so the list is not empty by then, and they also prove that
  // nothing was sent earlier.
  std::vector<ClientMessage> received(const TestServer& server) { return test_server::messages(server.transcript()); }

  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
  ClientApp app_;
};

TEST_F(ScreensFlow, TitleShowsItsButtonsAndTheJoinScreenItsAddressField) {
  const auto shown = testing::texts(app_.world());
  for (const char* label : {"VelkrinGame", "Join Server", "Info", "Settings", "Quit Game"}) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), label), shown.end()) << label;
  }
  press_button(app_, MenuAction::OpenJoinServer);
  const auto join = testing::texts(app_.world());
  for (const std::string& label : {std::string(kDefaultPublicHost), std::string("Local Server"),
                                   std::string("server ip (e.g. 127.0.0.1)"), std::string("Connect")}) {
    EXPECT_NE(std::find(join.begin(), join.end(), label), join.end()) << label;
  }
  EXPECT_EQ(testing::all_with<MenuRoot>(app_.world()).size(), 1U) << "the title screen went with its state";
}

TEST_F(ScreensFlow, JoinConnectsAndTheLoginScreenShowsTheServerAndTheCreateButton) {
  TestServer server(test_server::game_script());
  join(server, /*by_enter=*/true);
  EXPECT_EQ(app_.res<Session>().server_addr, server.address());
  ASSERT_TRUE(wait_for_notice("Connected."));
  const auto shown = testing::texts(app_.world());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Server: " + server.address()), shown.end());
  // Polled, since the button appears only when the greeting has told the client that account
  // creation is open.
  ASSERT_TRUE(
      app_.update_until([&] { return display_of<CreateAccountButton>(app_.world()) == engine::ui::Display::Flex; }));
}

TEST_F(ScreensFlow, VersionMismatchStaysOnTheLoginScreenWithTheText) {
  TestServer server(test_server::misbehaving(test_server::Misbehaviour::WrongVersion));
  join(server);
  ASSERT_TRUE(wait_for_notice("Version mismatch (server 0.19.1, client 0.19.0) \xE2\x80\x94 update the client"));
  // More frames would reveal a late move to another screen. Unlike a connection lost at login,
  // which leads back to the join screen, a version mismatch keeps the player here with the text,
  // although the client is no longer connected.
  app_.update(3);
  EXPECT_EQ(app_.state(), AppState::Login);
  EXPECT_FALSE(app_.res<NetClient>().connected());
}

TEST_F(ScreensFlow, LoginAcceptedMovesToTheCharacterList) {
  TestServer server(test_server::game_script(game_with_alice()));
  join(server);
  ASSERT_TRUE(wait_for_notice("Connected."));
  fill_field<AccountField>(app_, "alice");
  fill_field<PasswordField>(app_, "correct horse"); // the space bar types into a password
  press_button(app_, MenuAction::LoginSubmit);
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
  EXPECT_EQ(app_.res<Session>().account, "alice");
  // Compares the whole message, so the space inside the password must have come through the field
  // unchanged.
  EXPECT_EQ(received(server).front(), ClientMessage(cm::Login{"alice", "correct horse"}));
}

TEST_F(ScreensFlow, LoginRefusedShowsTheReasonAndStays) {
  TestServer server(test_server::game_script(game_with_alice()));
  join(server);
  ASSERT_TRUE(wait_for_notice("Connected."));
  fill_field<AccountField>(app_, "alice");
  fill_field<PasswordField>(app_, "wrong");
  testing::press_enter(app_);
  ASSERT_TRUE(wait_for_notice("Invalid account name or password"));
  EXPECT_EQ(app_.state(), AppState::Login);
  EXPECT_EQ(field_text<AccountField>(app_.world()), "alice") << "the fields keep their text";
}

TEST_F(ScreensFlow, LoginPressedTogetherWithEnterSendsOnceAndAnEmptyNameSendsNothing) {
  TestServer server(test_server::game_script(game_with_alice()));
  join(server);
  ASSERT_TRUE(wait_for_notice("Connected."));
  // Nothing visible happens, so the proof comes at the end: one login was counted, and the first
  // message already carries the name alice.
  press_button(app_, MenuAction::LoginSubmit); // empty account name: nothing
  fill_field<AccountField>(app_, "alice");
  const auto login = testing::button_for(app_.world(), MenuAction::LoginSubmit);
  // Only sets the state of the button and runs no frame itself. The Enter press that follows runs
  // it, so both triggers are seen together and must lead to one request.
  testing::set_interaction(app_.world(), *login, engine::ui::Interaction::Pressed);
  testing::press_enter(app_);
  // The refusal shows that the server has handled the request, so the count below is not taken too
  // early. An empty password is sent; only an empty account name holds the request back.
  ASSERT_TRUE(wait_for_notice("Invalid account name or password"));
  EXPECT_EQ(test_server::count<cm::Login>(server.transcript()), 1U);
  EXPECT_EQ(received(server).front(), ClientMessage(cm::Login{"alice", ""}));
}

TEST_F(ScreensFlow, AccountCreationOpenCreatesAndMovesOn) {
  TestServer server(test_server::game_script());
  join(server);
  // The button is hidden until the greeting is read, so the test waits for it as a player would
  // have to.
  ASSERT_TRUE(
      app_.update_until([&] { return display_of<CreateAccountButton>(app_.world()) == engine::ui::Display::Flex; }));
  fill_field<AccountField>(app_, "newbie");
  fill_field<PasswordField>(app_, "pw");
  press_button(app_, MenuAction::CreateAccountSubmit);
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
  EXPECT_EQ(received(server).front(), ClientMessage(cm::CreateAccount{"newbie", "pw"}));
}

TEST_F(ScreensFlow, AccountCreationClosedKeepsTheButtonHidden) {
  TestServer server(test_server::game_script(game_with_alice(/*creation_open=*/false)));
  join(server);
  ASSERT_TRUE(wait_for_notice("Connected."));
  // The greeting is already shown; two further frames give a button that reacts late the chance to
  // appear.
  app_.update(2);
  EXPECT_EQ(display_of<CreateAccountButton>(app_.world()), engine::ui::Display::None);
  EXPECT_FALSE(app_.res<Session>().account_creation_open);
}

TEST_F(ScreensFlow, BackFromLoginLogsOutAndShowsTheJoinScreen) {
  TestServer server(test_server::game_script());
  join(server);
  ASSERT_TRUE(wait_for_notice("Connected."));
  press_button(app_, MenuAction::Back);
  EXPECT_EQ(app_.state(), AppState::JoinServer);
  EXPECT_FALSE(app_.res<NetClient>().connected());
  // The client has already dropped its connection at this point, yet the logout must have been
  // sent before that. It travels over a real socket, so the server's side is waited for.
  EXPECT_TRUE(server.wait_for([](const auto& t) { return test_server::count<cm::Logout>(t) == 1; }));
  EXPECT_EQ(field_text<IpField>(app_.world()), "") << "the address field is empty on every entry";
}

TEST_F(ScreensFlow, RefusedConnectionShowsTheFailureOnTheJoinScreen) {
  const testing::RefusingPort refusing;
  const std::string address = refusing.address();
  press_button(app_, MenuAction::OpenJoinServer);
  fill_field<IpField>(app_, address);
  press_button(app_, MenuAction::Connect);
  // A loopback refusal can come back before the press's own frame ends.
  const std::string first = notice(app_.world());
  EXPECT_TRUE(first == "Connecting..." || first.starts_with("Connection failed: ")) << first;
  ASSERT_TRUE(app_.update_until([&] { return notice(app_.world()).starts_with("Connection failed: "); }))
      << notice(app_.world());
  EXPECT_EQ(app_.state(), AppState::JoinServer);
}

// Waits on the server's transcript and runs no client frame. Tests use this to let data pile up
// unread at the client. The entry may stand anywhere in the transcript, and false means that it
// did not turn up.
bool server_closed(const TestServer& server) {
  return server.wait_for([](const test_server::Transcript& t) {
    return std::any_of(t.begin(), t.end(),
                       [](const auto& e) { return std::holds_alternative<test_server::Disconnected>(e); });
  });
}

// The frames a server sends right before it closes are read together with the close: whatever they say, the player
// ends on the join screen with the disconnection, and a refusal among them names the reason.
TEST_F(ScreensFlow, WhatArrivesWithTheCloseCannotOutlastIt) {
  struct Case {
    std::string what;
    test_server::Actions on_login;
    std::string notice;
  };
  // In the first case the refusal's text becomes the reason in the notice. In the second the
  // acceptance must not leave the player on the character list, and with no reason given the
  // notice falls back to "Connection lost".
  const Case cases[] = {
      {"a refusal, then the close",
       {test_server::send(server_msg::LoginFail{"Invalid account name or password"}), test_server::close()},
       "Disconnected: Invalid account name or password"},
      {"an acceptance, then the close",
       {test_server::send(server_msg::LoginOk{{}, false, 4}), test_server::close()},
       "Disconnected: Connection lost"},
  };
  for (const Case& c : cases) {
    // Each case gets its own app, so no notice, session or connection of the case before can
    // satisfy its checks.
    ClientApp app;
    app.update();
    TestServer server(test_server::Script()
                          .on_connect({test_server::send(server_msg::ConnectOk{"0.19.0", true})})
                          .reply<cm::Login>(c.on_login));
    press_button(app, MenuAction::OpenJoinServer);
    fill_field<IpField>(app, server.address());
    press_button(app, MenuAction::Connect);
    // The greeting has to be read before the login is sent; otherwise it would arrive in the same
    // read as the answer and the close, which is another situation.
    ASSERT_TRUE(app.update_until([&] { return notice(app.world()) == "Connected."; })) << c.what;
    ASSERT_EQ(app.state(), AppState::Login);
    // Sent without a frame in between, so the client's next read finds the answer and the close together.
    ASSERT_TRUE(app.res<NetClient>().send(cm::Login{"alice", "pw"}));
    // Waits without updating the app, so the answer and the close are both at the client before
    // its next frame reads anything. A frame run in between could split them.
    ASSERT_TRUE(server_closed(server)) << c.what;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(app.update_until([&] { return app.state() == AppState::JoinServer; })) << c.what;
    app.update(3); // nothing waits to overwrite it
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(notice(app.world()), c.notice) << c.what;
    EXPECT_EQ(app.state(), AppState::JoinServer) << c.what;
    EXPECT_FALSE(app.res<NetClient>().connected()) << c.what;
  }
}

TEST_F(ScreensFlow, AConnectOkReadWithTheCloseOrBeforeItEndsDisconnected) {
  struct Case {
    std::string what;
    bool close_at_once; // the server closes right after its greeting, else only once the client has shown it
  };
  // In the first case the greeting and the close are waiting together when the client first reads.
  // In the second the player has already seen "Connected." when the connection goes.
  const Case cases[] = {{"read with the close", true}, {"read before the close", false}};
  for (const Case& c : cases) {
    ClientApp app;
    app.update();
    test_server::Actions greeting = {test_server::send(server_msg::ConnectOk{"0.19.0", true})};
    if (c.close_at_once) {
      greeting.push_back(test_server::close());
    }
    TestServer server(test_server::Script().on_connect(greeting));
    press_button(app, MenuAction::OpenJoinServer);
    fill_field<IpField>(app, server.address());
    press_button(app, MenuAction::Connect);
    if (c.close_at_once) {
      ASSERT_TRUE(server_closed(server)); // the client reads only from the frame after it holds the connection
    } else {
      ASSERT_TRUE(app.update_until([&] { return notice(app.world()) == "Connected."; }));
      // Sent only after the notice was seen, so the client has certainly handled the greeting on
      // its own.
      server.push({test_server::close()});
    }
    ::testing::internal::CaptureStderr();
    // The state alone would not do: right after Connect is pressed the app may still be on the
    // join screen, and the wait would end before anything happened. The other conditions demand
    // that no attempt or connection is left and that no status or message waits to be handled.
    ASSERT_TRUE(app.update_until([&] {
      const NetClient& net = app.res<NetClient>();
      return app.state() == AppState::JoinServer && !net.connecting() && !net.connected() && !net.status &&
             net.incoming.empty();
    })) << c.what;
    app.update(3);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.state(), AppState::JoinServer) << c.what;
    EXPECT_EQ(notice(app.world()), "Disconnected: Connection lost") << c.what;
  }
}

TEST_F(ScreensFlow, BackWhileConnectingAbandonsTheAttempt) {
  // This server leaves the attempt undecided, so Back is pressed while the client is still
  // connecting.
  TestServer server(test_server::misbehaving(test_server::Misbehaviour::NeverAccept));
  press_button(app_, MenuAction::OpenJoinServer);
  fill_field<IpField>(app_, server.address());
  press_button(app_, MenuAction::Connect);
  press_button(app_, MenuAction::Back);
  EXPECT_EQ(app_.state(), AppState::Intro);
  EXPECT_FALSE(app_.res<NetClient>().connecting());
  // A result that arrives after the attempt was given up must not pull the player off the title
  // screen, so some frames are run before the state is checked again.
  app_.update(5);
  EXPECT_EQ(app_.state(), AppState::Intro);
}

// The last keys of an address or a password arrive in the same frame as the click on the button that uses them.
TEST_F(ScreensFlow, KeysTypedInTheFrameOfTheClickReachTheServerWhole) {
  TestServer server(test_server::game_script());
  press_button(app_, MenuAction::OpenJoinServer);
  const std::string address = server.address();
  // Holds back the last three characters for the frame of the click. An address ending in ":54321"
  // is typed up to ":54", and "321" comes together with the press.
  const std::size_t split = address.size() - 3;
  fill_field<IpField>(app_, address.substr(0, split));
  // The pointer is put on the button beforehand, so the frame under test holds only the last keys
  // and the click.
  testing::point_at(app_, *testing::button_for(app_.world(), MenuAction::Connect));
  testing::type_then_click(app_, address.substr(split));
  // The session must hold the complete address. If the click were handled before the keys of its
  // frame, the last three characters would be missing.
  EXPECT_EQ(app_.res<Session>().server_addr, address);
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Login; }));

  ASSERT_TRUE(
      app_.update_until([&] { return display_of<CreateAccountButton>(app_.world()) == engine::ui::Display::Flex; }));
  fill_field<AccountField>(app_, "newbie");
  fill_field<PasswordField>(app_, "secr");
  testing::point_at(app_, *testing::button_for(app_.world(), MenuAction::CreateAccountSubmit));
  testing::type_then_click(app_, "et99");
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
  // "secr" was typed earlier and "et99" came with the click; the server must see the two as one
  // password.
  EXPECT_EQ(received(server).front(), ClientMessage(cm::CreateAccount{"newbie", "secret99"}));
}

TEST(JoinAddress, EmptyIsLocalAndAMissingPortIsAdded) {
  EXPECT_EQ(join_address(""), "127.0.0.1:25000");
  EXPECT_EQ(join_address("10.0.0.5"), "10.0.0.5:25000");
  EXPECT_EQ(join_address("10.0.0.5:4000"), "10.0.0.5:4000");
  EXPECT_EQ(join_address("host:"), "host:") << "an address with a colon is used as typed";
}

TEST_F(ScreensFlow, LocalAndPublicButtonsConnectToTheirAddresses) {
  press_button(app_, MenuAction::OpenJoinServer);
  press_button(app_, MenuAction::ConnectLocal);
  EXPECT_EQ(app_.res<Session>().server_addr, "127.0.0.1:25000");
  app_.res<JoinSettings>().public_host = "127.0.0.1"; // the setting decides; nothing listens on 25000 in tests
  // The host in the settings has no port, so the default one is added on this way too. The attempt
  // made by the local button may still be running at this point.
  press_button(app_, MenuAction::ConnectPublic);
  EXPECT_EQ(app_.res<Session>().server_addr, "127.0.0.1:25000");
  // An attempt was made: nothing listens there, and a fast refusal may already have come back.
  const std::string status = app_.res<Session>().status;
  EXPECT_TRUE(status == "Connecting..." || status.starts_with("Connection failed: ")) << status;
}

// Reads the raw text by the same relative name, so it finds the scratch folder's file only while
// the fixture has that folder as the current one. A file that cannot be opened gives an empty
// string.
std::string read_options_file() {
  std::ifstream in(kOptionsFile.data());
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(ScreensFlow, RememberNameSavesWithTheLoginAndPrefillsNextTime) {
  TestServer server(test_server::game_script(game_with_alice()));
  join(server);
  ASSERT_TRUE(wait_for_notice("Connected."));
  EXPECT_EQ(display_of<RememberDot>(app_.world()), engine::ui::Display::None);
  press_button(app_, MenuAction::ToggleRememberName);
  EXPECT_TRUE(app_.res<Options>().remember_name);
  EXPECT_EQ(display_of<RememberDot>(app_.world()), engine::ui::Display::Flex);
  // Reads the file again instead of the resource in memory, which shows that the toggle itself
  // saves and does not wait for a login.
  EXPECT_EQ(Options::load().saved_name, "") << "turning it on saves no name yet";
  EXPECT_TRUE(Options::load().remember_name);

  fill_field<AccountField>(app_, "alice");
  fill_field<PasswordField>(app_, "correct horse");
  press_button(app_, MenuAction::LoginSubmit);
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
  // Submitting the login is what writes the name; before it the file held only the switch.
  EXPECT_EQ(Options::load().saved_name, "alice");

  // Back on the login screen later: the name is there, the password is not.
  app_.enter(AppState::Login);
  EXPECT_EQ(field_text<AccountField>(app_.world()), "alice");
  EXPECT_EQ(field_text<PasswordField>(app_.world()), "");
  press_button(app_, MenuAction::ToggleRememberName);
  const Options saved = Options::load();
  EXPECT_FALSE(saved.remember_name);
  EXPECT_EQ(saved.saved_name, "") << "switching it off forgets the name at once";
  // Looks at the raw file: the key is still written but with an empty value, so the old name does
  // not stay on the disk.
  EXPECT_NE(read_options_file().find("\"saved_name\": \"\""), std::string::npos);
}

// A saved name edited by hand may hold characters a one-line field cannot show: only the rest is pre-filled, and
// the field's limit applies to that rest.
TEST_F(ScreensFlow, ASavedNamePrefillsOnlyItsPrintablePart) {
  struct Case {
    std::string saved;
    std::string shown;
  };
  // The row with the NUL passes its length, as the string would otherwise end at "al". The literal
  // ending in "b" is split because the hex escape would take the b as another digit. Removal comes
  // before the limit: a newline and 40 x give 32 x, where cutting first would leave 31. Letters of
  // several bytes stay whole, and only the two-byte control character goes.
  const Case cases[] = {
      {"alice\n", "alice"},
      {"\talice", "alice"},
      {"ali\nce", "alice"},
      {std::string("al\0ice", 6), "alice"},
      {"a\r\x7f\x1b"
       "b",
       "ab"},
      {"zo\xC3\xAB\xC2\x85", "zo\xC3\xAB"}, // NEL, a control character of two bytes
      {"\n\t", ""},
      {"Zo\xC3\xAB \xE6\x9D\x8E", "Zo\xC3\xAB \xE6\x9D\x8E"},
      {"\n" + std::string(40, 'x'), std::string(32, 'x')},
  };
  for (const Case& c : cases) {
    app_.res<Options>().remember_name = true;
    app_.res<Options>().saved_name = c.saved;
    // The options are set in memory first, because the field takes the saved name when the login
    // screen is entered.
    app_.enter(AppState::Login);
    app_.update();
    EXPECT_EQ(field_text<AccountField>(app_.world()), c.shown) << ::testing::PrintToString(c.saved);
    // When nothing printable is left the field is empty and shows its placeholder, so that text is
    // expected on the screen instead of a blank.
    const std::string want = c.shown.empty() ? std::string("account name") : c.shown;
    bool found = false;
    for (const std::string& t : testing::texts(app_.world())) {
      found = found || t == want;
    }
    EXPECT_TRUE(found) << "the field shows " << ::testing::PrintToString(want);
    // Leaves the login screen so that the next case enters it from another state and gets a newly
    // filled field.
    app_.enter(AppState::Intro);
  }
}

} // namespace
} // namespace velkrin::client
