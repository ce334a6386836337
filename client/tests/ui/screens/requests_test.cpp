// The screens' requests against a server that answers late: a button pressed again while its request waits sends
// nothing more, the answer ends the wait, and what the answer says is what the player reads.
#include "ui/screens/accounts.hpp"
#include "ui/screens/characters.hpp"
#include "ui/screens/create.hpp"
#include "ui/screens/menu_flow.hpp"

#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
namespace sm = server_msg;
using testing::character;
using testing::fill_field;
using testing::notice;
using testing::press_button;

// Greets and lists the account's characters at once; every other request is answered only when the test pushes the
// answer, as a slow server would.
test_server::Script late_server() {
  test_server::Script s;
  // The connection is accepted without waiting for the test, so only the requests made from the
  // menus are left hanging.
  s.on_connect({test_server::send(sm::ConnectOk{"0.19.0", true})});
  s.on<cm::ListCharacters>([](const cm::ListCharacters&, test_server::Session&) {
    return test_server::Actions{
        test_server::send(sm::CharacterList{{character("Bob", "Warrior", 3)}, 4, {"Warrior", "Rogue", "Priest"}})};
  });
  return s;
}

// The helpers are public because kLateCases takes the address of some of them from outside the
// class.
class LateServer : public testing::MenuFlow {
public:
  using MenuFlow::app_;

  // Only hands the message to the server; the client acts on it in later frames, so callers follow
  // up with update_until.
  void answer(ServerMessage message) { server_->push({test_server::send(std::move(message))}); }

  void login_fields() {
    fill_field<AccountField>(app_, "alice");
    fill_field<PasswordField>(app_, "pw");
  }
  // Logged in (the answer pushed by hand) and on the character list with its one row selected.
  void on_character_list() {
    // The account name alone is enough for the request to go out, so the password is left empty.
    fill_field<AccountField>(app_, "alice");
    press_button(app_, MenuAction::LoginSubmit);
    answer(sm::LoginOk{{character("Bob", "Warrior", 3)}, false, 4});
    ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
    // The row is looked up only after this wait, once the roster has settled. Both rosters the
    // server sends here hold just Bob, which one_with needs, as it finds nothing when there are
    // two rows.
    wait_for_revision(2);
    const auto row = testing::one_with<CharacterRow>(app_.world());
    ASSERT_TRUE(row);
    testing::set_interaction(app_.world(), *row, engine::ui::Interaction::Pressed);
    app_.update();
  }
  void creation_form() {
    on_character_list();
    press_button(app_, MenuAction::NewCharacter);
    // Opening the form needs no answer from the server, so the two frames run by press_button are
    // enough.
    ASSERT_EQ(app_.state(), AppState::CreateCharacter);
    fill_field<CharNameField>(app_, "Zed");
  }

  // Everything the client sent before this call has reached the server once a message sent now has.
  void sync_with_server() {
    // Markers from earlier calls stay in the transcript, so the wait is for one more than there
    // were, not for the first. Without the marker, a count of 1 could just mean that a second
    // request was still on its way.
    const std::size_t before = sent_count<cm::Chat>();
    ASSERT_TRUE(app_.res<NetClient>().send(cm::Chat{"marker"}));
    ASSERT_TRUE(app_.update_until([&] { return sent_count<cm::Chat>() > before; }));
  }
  [[nodiscard]] const std::string& status() { return app_.res<Session>().status; }
};

// One button with one possible answer. The request type differs from row to row, so the row
// carries a function that counts it in the server's transcript.
struct LateCase {
  std::string what;
  void (LateServer::*reach)(); // from the login screen, connected, to the button with its inputs filled
  MenuAction button;
  std::size_t (*sent)(const test_server::Transcript&);
  ServerMessage answer;
  AppState then_state;     // where the answer leads
  std::string then_status; // and what the status line says there
  bool press_again_sends;  // the answer leaves the player on the screen, whose button then sends again
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it the parameter would be shown as raw bytes.
void PrintTo(const LateCase& c, std::ostream* os) {
  *os << c.what;
}

// Has exactly the signature of LateCase::sent, so count_of<cm::Login> can be stored there as a
// plain function pointer.
template <class M> std::size_t count_of(const test_server::Transcript& t) {
  return test_server::count<M>(t);
}

// An accepted request leads to another screen with an empty status line, and the button is not
// tried again. A refused one stays on the screen it was sent from, shows the server's own words
// and lets the button send again. A new row needs a name that stays unique once its spaces are
// dropped.
const LateCase kLateCases[] = {
    {"Login refused", &LateServer::login_fields, MenuAction::LoginSubmit, count_of<cm::Login>,
     sm::LoginFail{"Invalid account name or password"}, AppState::Login, "Invalid account name or password", true},
    {"Login accepted", &LateServer::login_fields, MenuAction::LoginSubmit, count_of<cm::Login>,
     sm::LoginOk{{character("Bob", "Warrior", 3)}, false, 4}, AppState::Characters, "", false},
    {"Create Account accepted", &LateServer::login_fields, MenuAction::CreateAccountSubmit, count_of<cm::CreateAccount>,
     sm::CreateAccountOk{{}, false, 4}, AppState::Characters, "", false},
    {"Create Account refused", &LateServer::login_fields, MenuAction::CreateAccountSubmit, count_of<cm::CreateAccount>,
     sm::CreateAccountFail{"That account name is taken."}, AppState::Login, "That account name is taken.", true},
    {"Create accepted", &LateServer::creation_form, MenuAction::ConfirmCreate, count_of<cm::CreateCharacter>,
     sm::CreateCharacterOk{}, AppState::Characters, "", false},
    {"Create refused", &LateServer::creation_form, MenuAction::ConfirmCreate, count_of<cm::CreateCharacter>,
     sm::CreateCharacterFail{"That name is taken."}, AppState::CreateCharacter, "That name is taken.", true},
    {"Join Server accepted", &LateServer::on_character_list, MenuAction::EnterWorld, count_of<cm::SelectCharacter>,
     sm::SelectCharacterOk{}, AppState::Game, "", false},
    {"Join Server refused", &LateServer::on_character_list, MenuAction::EnterWorld, count_of<cm::SelectCharacter>,
     sm::SelectCharacterFail{"Already in the world"}, AppState::Characters, "Already in the world", true},
    {"Delete Selected refused", &LateServer::on_character_list, MenuAction::DeleteSelected,
     count_of<cm::DeleteCharacter>, sm::DeleteCharacterFail{"No such character"}, AppState::Characters,
     "No such character", true},
};

// LateServer already brings the GoogleTest fixture, so only the parameter interface is added here.
class LateAnswers : public LateServer, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateAnswers, ADoubleClickSendsOnceAndTheAnswerDecides) {
  const LateCase& c = GetParam();
  start(late_server());
  (this->*c.reach)();
  // Remembered so that the refused cases can check that the player has not been moved.
  const AppState screen = app_.state();

  press_button(app_, c.button);
  // The first press has had its two frames by now, so its request is already waiting when the
  // second press comes.
  press_button(app_, c.button);
  // On the login screen Enter submits too, so this is a third try at the same request and must be
  // held back like the second.
  if (c.button == MenuAction::LoginSubmit) {
    testing::press_enter(app_); // the same request
  }
  sync_with_server();
  EXPECT_EQ(c.sent(server_->transcript()), 1U) << "what the server received";

  answer(c.answer);
  // In a refused case the screen already matches before the answer arrives and the status decides;
  // in an accepted one the change of screen does. Waiting for both fits every row.
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == c.then_state && status() == c.then_status; }))
      << debug_name(app_.state()) << " / " << status();
  sync_with_server();
  // Still 1 after the answer: the extra presses were dropped, not kept back to be sent once the
  // wait ended.
  EXPECT_EQ(c.sent(server_->transcript()), 1U);

  if (c.press_again_sends) {
    ASSERT_EQ(app_.state(), screen);
    press_button(app_, c.button);
    sync_with_server();
    // One request from before the answer and one from this press.
    EXPECT_EQ(c.sent(server_->transcript()), 2U) << "the answer ended the wait";
  }
}

// GoogleTest takes only letters, digits and underscores in these names, so "Login refused" becomes
// "Loginrefused".
INSTANTIATE_TEST_SUITE_P(Buttons, LateAnswers, ::testing::ValuesIn(kLateCases),
                         [](const ::testing::TestParamInfo<LateCase>& param) {
                           std::string name;
                           for (const char ch : param.param.what) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char may hold.
                             if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
                               name += ch;
                             }
                           }
                           return name;
                         });

// A connection that goes while a request waits owes no answer: after connecting again the button sends.
TEST_F(LateServer, AWaitEndsWithItsConnection) {
  start(late_server());
  fill_field<AccountField>(app_, "alice");
  press_button(app_, MenuAction::LoginSubmit);
  // The first login must be in the transcript before the connection closes, or the final count
  // could miss it.
  sync_with_server();
  ::testing::internal::CaptureStderr();
  server_->push({test_server::close()});
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::JoinServer; }));
  ::testing::internal::GetCapturedStderr();
  fill_field<IpField>(app_, server_->address());
  press_button(app_, MenuAction::Connect);
  ASSERT_TRUE(app_.update_until([&] { return notice(app_.world()) == "Connected."; }));
  // The login form is filled in again after the reconnect.
  fill_field<AccountField>(app_, "alice");
  press_button(app_, MenuAction::LoginSubmit);
  sync_with_server();
  // The transcript spans both connections: one login before the close and one after it.
  EXPECT_EQ(sent_count<cm::Login>(), 2U);
}

// Walking the menus as a player: each success replaces the error the step before left in the status line, so no
// screen goes on showing a complaint about something that has since worked.
TEST_F(LateServer, ASuccessReplacesTheErrorBeforeIt) {
  // One error and the success that follows it, with the status text expected after each. The steps
  // share one app and run in order, so each starts on the screen the step before it ended on.
  struct Step {
    std::string what;
    std::function<void()> fail;
    std::string error;
    std::function<void()> succeed;
    std::string then;
  };
  const auto press = [&](MenuAction action) { press_button(app_, action); };
  const Step steps[] = {
      {"account created",
       [&] {
         login_fields();
         press(MenuAction::CreateAccountSubmit);
         answer(sm::CreateAccountFail{"That account name is taken."});
       },
       "That account name is taken.",
       [&] {
         // The refusal leaves the fields filled, so pressing again is enough.
         press(MenuAction::CreateAccountSubmit);
         answer(sm::CreateAccountOk{{}, true, 4});
       },
       ""},
      {"character created",
       [&] {
         // The step before ends as soon as the status line is empty, which can be before the
         // roster has arrived, so the wait is done here.
         wait_for_revision(2);
         press(MenuAction::NewCharacter);
         fill_field<CharNameField>(app_, "Zed");
         press(MenuAction::ConfirmCreate);
         answer(sm::CreateCharacterFail{"That name is taken."});
       },
       "That name is taken.",
       [&] {
         press(MenuAction::ConfirmCreate);
         answer(sm::CreateCharacterOk{});
       },
       ""},
      {"account created by an administrator",
       [&] {
         // The empty status can likewise come before the change of screen, and the accounts button
         // exists only on the character list.
         ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
         press(MenuAction::OpenAccounts);
         fill_field<AcctNameField>(app_, "carol");
         // The password is still missing and no answer is pushed, so this error comes from the
         // client itself.
         press(MenuAction::AdminCreate);
       },
       "Name and password required.",
       [&] {
         // The account name typed before is still in its field, so only the password is added.
         fill_field<AcctPassField>(app_, "secret");
         press(MenuAction::AdminCreate); // the server answers only a refusal
       },
       ""},
      {"password changed",
       [&] {
         press(MenuAction::Back);
         EXPECT_EQ(notice(app_.world()), "") << "the character list shows nothing stale";
         // Pushed without any request from the test, as only the effect of the answer on the
         // status line matters here.
         answer(sm::PasswordChangeFail{"Wrong password"});
       },
       "Wrong password", [&] { answer(sm::PasswordChangeOk{}); }, "Password changed."},
      {"logged in",
       [&] {
         press(MenuAction::Back);
         login_fields();
         press(MenuAction::LoginSubmit);
         answer(sm::LoginFail{"Invalid account name or password"});
       },
       "Invalid account name or password",
       [&] {
         press(MenuAction::LoginSubmit);
         answer(sm::LoginOk{{}, false, 4});
       },
       ""},
      {"a new connection",
       [&] {
         ::testing::internal::CaptureStderr();
         // Here the lost connection is itself the error, and connecting again is the success that
         // has to replace it.
         server_->push({test_server::close()});
         ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::JoinServer; }));
         ::testing::internal::GetCapturedStderr();
       },
       "Disconnected: Connection lost",
       [&] {
         fill_field<IpField>(app_, server_->address());
         press(MenuAction::Connect);
       },
       "Connected."},
  };
  start(late_server());
  for (const Step& step : steps) {
    step.fail();
    // Waiting for the error first proves that there is something for the success to replace.
    ASSERT_TRUE(app_.update_until([&] { return status() == step.error; })) << step.what << ": " << status();
    step.succeed();
    // Both the session's status and the line drawn on the screen must change; a correct status
    // alone would not show that the player sees it.
    ASSERT_TRUE(app_.update_until([&] { return status() == step.then && notice(app_.world()) == step.then; }))
        << step.what << ": " << status();
  }
}

} // namespace
} // namespace velkrin::client
