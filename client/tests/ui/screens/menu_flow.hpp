// A headless client logged in to the scripted server and standing on the character list, for the tests of the
// screens behind the login: the join screen connects, the login screen logs in, both driven as a player would.
#pragma once

#include "test_server/server.hpp"
#include "ui/screens/join.hpp"
#include "ui/screens/login.hpp"
#include "ui/screens/screen_driver.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velkrin::client::testing {

inline CharacterSummary character(std::string name, std::string class_name, std::uint32_t level) {
  return CharacterSummary{std::move(name), std::move(class_name), level, {}, CharLook{.body = "m"}};
}

// One account "alice" (password "pw") with the given characters.
inline test_server::FakeGame game_for_alice(std::vector<CharacterSummary> characters, bool admin = false) {
  test_server::FakeGame game;
  game.accounts["alice"] =
      test_server::FakeAccount{.password = "pw", .is_admin = admin, .characters = std::move(characters)};
  return game;
}

class MenuFlow : public ::testing::Test {
protected:
  void start(test_server::Script script) {
    server_ = std::make_unique<test_server::TestServer>(std::move(script));
    ASSERT_TRUE(server_->listening()) << server_->error();
    app_.update();
    press_button(app_, MenuAction::OpenJoinServer);
    fill_field<IpField>(app_, server_->address());
    press_button(app_, MenuAction::Connect);
    ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Login; }));
    ASSERT_TRUE(app_.update_until([&] { return app_.res<Session>().status == "Connected."; }));
  }

  // Logs in as alice and waits for the roster that the character list asks for on entry.
  void log_in(test_server::Script script) {
    start(std::move(script));
    fill_field<AccountField>(app_, "alice");
    fill_field<PasswordField>(app_, "pw");
    press_button(app_, MenuAction::LoginSubmit);
    ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
    // LoginOk is the first roster, the answer to the list's own request the second.
    wait_for_revision(2);
  }

  void wait_for_revision(std::uint64_t at_least) {
    ASSERT_TRUE(app_.update_until([&] { return app_.res<Session>().revision >= at_least; }))
        << "roster revision " << app_.res<Session>().revision;
    app_.update(); // the list is built from it in this frame at the latest
  }

  std::vector<ClientMessage> received() { return test_server::messages(server_->transcript()); }
  template <class M> std::size_t sent_count() { return test_server::count<M>(server_->transcript()); }
  template <class M> bool wait_sent(std::size_t n) {
    return server_->wait_for([n](const test_server::Transcript& t) { return test_server::count<M>(t) >= n; });
  }
  template <class M> M last_sent() {
    M found{};
    for (const ClientMessage& m : received()) {
      if (const M* x = std::get_if<M>(&m)) {
        found = *x;
      }
    }
    return found;
  }
  bool shows(const std::string& text) {
    const auto all = texts(app_.world());
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  ClientApp app_;
  std::unique_ptr<test_server::TestServer> server_;
};

} // namespace velkrin::client::testing
