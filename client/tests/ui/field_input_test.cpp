// The keyboard and the pointer on the menu screens' text fields as a quick player (or a password manager) uses them
// at a low frame rate: several clicks, keys and typed texts in one frame, Tab between fields, the keypad's Enter,
// shortcuts and input-method text from the window, and what the scripted server receives over loopback TCP.
#include "options.hpp"
#include "sdl_input.hpp"
#include "temp_dir.hpp"
#include "test_server/server.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/pause.hpp"
#include "ui/screens/accounts.hpp"
#include "ui/screens/join.hpp"
#include "ui/screens/login.hpp"
#include "ui/screens/screen_driver.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
namespace ui = engine::ui;
using testing::ClientApp;
using testing::field_text;
using testing::one_with;

// The app in a scratch folder, so that saved options land there.
class FieldInput : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = testing::temp_dir("fields");
    std::filesystem::create_directories(dir_);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    app_.update();
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  engine::World& w() { return app_.world(); }

  // Enters the screen afresh, with no field focused, and lets the layout place it.
  void show(AppState state) {
    app_.enter(AppState::Intro);
    app_.enter(state);
    app_.res<TextFocus>().entity.reset();
    app_.update();
  }

  // The pointer moves to the middle of `e` as the last layout placed it and the left button goes down and up there,
  // in the frame being gathered.
  void click_on(engine::Entity e) {
    const auto* node = w().get<ui::Node>(e);
    ASSERT_NE(node, nullptr) << "not laid out";
    const float scale = app_.res<ui::UiScale>().value * app_.res<ui::UiViewport>().scale_factor;
    engine::write_input_event(w(), engine::CursorMoved{(node->global + node->size / 2.0F) * scale});
    engine::write_input_event(w(),
                              engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Pressed});
    engine::write_input_event(w(),
                              engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Released});
  }
  template <class Marker> void click_on() {
    const auto e = one_with<Marker>(w());
    ASSERT_TRUE(e) << "no single " << engine::type_name<Marker>();
    click_on(*e);
  }
  void click_on(MenuAction action) {
    const auto e = testing::button_for(w(), action);
    ASSERT_TRUE(e);
    click_on(*e);
  }
  void key(engine::KeyCode code, engine::NamedKey named, engine::Modifiers modifiers = {}) {
    engine::KeyboardInput press{code, {named, {}}, engine::ButtonState::Pressed, false, {}};
    press.modifiers = modifiers;
    engine::write_input_event(w(), press);
    press.state = engine::ButtonState::Released;
    engine::write_input_event(w(), press);
  }
  void tab(bool shift = false) { key(engine::KeyCode::Tab, engine::NamedKey::Tab, {.shift = shift}); }
  void keypad_enter() {
    testing::write_sdl(w(), {testing::sdl_key(true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER),
                             testing::sdl_key(false, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)});
  }
  std::optional<engine::Entity> focus() { return app_.res<TextFocus>().entity; }

  // Title -> join screen -> connected to `server` by its typed address and the keypad's Enter -> login screen, with
  // the server's greeting seen and the creation button shown.
  void join(const test_server::TestServer& server) {
    show(AppState::JoinServer);
    click_on<IpField>();
    testing::write_text(w(), server.address());
    keypad_enter();
    app_.update();
    ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Login; }));
    ASSERT_TRUE(app_.update_until([&] {
      return app_.res<Session>().status == "Connected." &&
             testing::display_of<CreateAccountButton>(w()) == ui::Display::Flex;
    }));
    app_.update(); // the shown button is laid out
  }

  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
  ClientApp app_;
};

// One frame on the login screen holding clicks, keys and Tabs in this order; each key lands in the field that had
// the focus when it was typed.
TEST_F(FieldInput, EveryClickAndTabOfAFrameMovesTheFocusAtItsPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> steps; // "@A", "@P": a click on the account or password field; "@S": on the server
                                    // line (no field); "\t", "\b": Tab, Shift+Tab; anything else is typed
    std::string account, password;
    char focused; // 'A', 'P' or 0
  };
  const Case cases[] = {
      {"click, type, click, type", {"@A", "bob", "@P", "pw"}, "bob", "pw", 'P'},
      {"the other way round", {"@P", "pw", "@A", "bob"}, "bob", "pw", 'A'},
      {"four clicks", {"@A", "b", "@P", "p", "@A", "o", "@P", "w"}, "bo", "pw", 'P'},
      {"typed before any click goes nowhere", {"x", "@A", "bob"}, "bob", "", 'A'},
      {"a click beside the fields ends typing", {"@A", "bob", "@S", "pw"}, "bob", "", 0},
      {"Tab to the password", {"@A", "bob", "\t", "pw"}, "bob", "pw", 'P'},
      {"Shift+Tab back to the account", {"@P", "pw", "\b", "bob"}, "bob", "pw", 'A'},
      {"Tab goes round", {"@A", "bob", "\t", "\t", "by"}, "bobby", "", 'A'},
      {"Tab from no field takes the first", {"\t", "bob", "\t", "pw"}, "bob", "pw", 'P'},
      {"Shift+Tab from no field takes the last", {"\b", "pw"}, "", "pw", 'P'},
      {"a click and a Tab", {"@P", "p", "@A", "bob", "\t", "w"}, "bob", "pw", 'P'},
  };
  for (const Case& c : cases) {
    show(AppState::Login);
    for (const std::string& step : c.steps) {
      if (step == "@A") {
        click_on<AccountField>();
      } else if (step == "@P") {
        click_on<PasswordField>();
      } else if (step == "@S") {
        bool found = false;
        for (auto [e, text] : w().query<engine::Entity, const ui::Text&>()) {
          if (text.text.starts_with("Server: ")) {
            click_on(e);
            found = true;
          }
        }
        ASSERT_TRUE(found);
      } else if (step == "\t" || step == "\b") {
        tab(step == "\b");
      } else {
        testing::write_text(w(), step);
      }
    }
    app_.update();
    EXPECT_EQ(field_text<AccountField>(w()), c.account) << c.name;
    EXPECT_EQ(field_text<PasswordField>(w()), c.password) << c.name;
    const auto want = c.focused == 'A'   ? one_with<AccountField>(w())
                      : c.focused == 'P' ? one_with<PasswordField>(w())
                                         : std::nullopt;
    EXPECT_EQ(focus(), want) << c.name;
  }
}

// Every screen with more than one field: Tab and Shift+Tab walk its fields in their order and go round; a Tab held
// with Ctrl, Alt or Super moves nothing. On the character list the fields are those of the password dialog.
TEST_F(FieldInput, TabWalksTheFieldsOfEveryScreenThatHasSeveral) {
  struct Screen {
    const char* name;
    AppState state;
    bool admin;
    bool password_dialog;
    std::function<std::optional<engine::Entity>(engine::World&)> first, second;
  };
  const Screen screens[] = {
      {"login", AppState::Login, false, false, one_with<AccountField>, one_with<PasswordField>},
      {"account management", AppState::Accounts, true, false, one_with<AcctNameField>, one_with<AcctPassField>},
      {"password dialog on the character list", AppState::Characters, false, true, one_with<PwOldField>,
       one_with<PwNewField>},
  };
  for (const Screen& s : screens) {
    app_.res<Session>().is_admin = s.admin;
    show(s.state);
    if (s.password_dialog) {
      app_.res<HudFlags>().pw_change = true;
      app_.update(2);
    }
    const auto first = s.first(w());
    const auto second = s.second(w());
    ASSERT_TRUE(first && second) << s.name;
    click_on(*first);
    testing::write_text(w(), "one");
    tab();
    testing::write_text(w(), "two");
    tab(true);
    testing::write_text(w(), "1");
    tab();
    tab();
    testing::write_text(w(), "2");
    key(engine::KeyCode::Tab, engine::NamedKey::Tab, {.ctrl = true});
    key(engine::KeyCode::Tab, engine::NamedKey::Tab, {.alt = true});
    testing::write_text(w(), "3");
    app_.update();
    EXPECT_EQ(w().get<TextField>(*first)->text, "one123") << s.name;
    EXPECT_EQ(w().get<TextField>(*second)->text, "two") << s.name;
    EXPECT_EQ(focus(), first) << s.name;
  }
}

// A password manager at 5 frames per second: account field, name, password field, password and the button, all in
// one frame. The server creates the account with exactly that name and password.
TEST_F(FieldInput, TwoClicksInOneFrameCreateTheAccountAsTyped) {
  test_server::TestServer server(test_server::game_script());
  ASSERT_TRUE(server.listening()) << server.error();
  join(server);
  click_on<AccountField>();
  testing::write_text(w(), "bob");
  click_on<PasswordField>();
  testing::write_text(w(), "s3cret pw");
  click_on(MenuAction::CreateAccountSubmit);
  app_.update();
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
  const auto sent = test_server::messages(server.transcript());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), ClientMessage(cm::CreateAccount{"bob", "s3cret pw"}));
  EXPECT_EQ(test_server::count<cm::CreateAccount>(server.transcript()), 1U);
}

// With "Remember Name" on, the password typed after Tab is sent as the password and never saved as the name; the
// keypad's Enter logs in as Enter does.
TEST_F(FieldInput, TabAndTheKeypadEnterLogInAndOnlyTheNameIsRemembered) {
  test_server::FakeGame game;
  game.accounts["alice"] = test_server::FakeAccount{.password = "correct horse", .is_admin = false, .characters = {}};
  test_server::TestServer server(test_server::game_script(game));
  ASSERT_TRUE(server.listening()) << server.error();
  join(server);
  testing::press_button(app_, MenuAction::ToggleRememberName);
  ASSERT_TRUE(app_.res<Options>().remember_name);
  click_on<AccountField>();
  testing::write_text(w(), "alice");
  tab();
  testing::write_text(w(), "correct horse");
  keypad_enter();
  app_.update();
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
  EXPECT_EQ(test_server::messages(server.transcript()).front(), ClientMessage(cm::Login{"alice", "correct horse"}));
  EXPECT_EQ(Options::load().saved_name, "alice");
}

// What the window delivers for a name typed with an input method and a dead key, and for shortcuts in the password:
// the server gets the name whole and the password without a stray letter.
TEST_F(FieldInput, ShortcutsTypeNothingAndInputMethodTextArrivesWhole) {
  using testing::sdl_key;
  using testing::sdl_letter;
  using testing::sdl_text;
  test_server::TestServer server(test_server::game_script());
  ASSERT_TRUE(server.listening()) << server.error();
  join(server);

  std::vector<SDL_Event> name = sdl_letter('z', KMOD_LSHIFT, "Z");
  for (const auto& e : sdl_letter('o')) {
    name.push_back(e);
  }
  // A dead key (no text of its own) and the letter it changes; then an input method's commit, with no key at all.
  name.push_back(sdl_key(true, SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET));
  name.push_back(sdl_key(false, SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET));
  name.push_back(sdl_key(true, SDL_SCANCODE_E, SDLK_e));
  name.push_back(sdl_text("\xC3\xAB"));
  name.push_back(sdl_key(false, SDL_SCANCODE_E, SDLK_e));
  name.push_back(sdl_text("\xE6\x9D\x8E"));

  std::vector<SDL_Event> password = testing::sdl_letters("pw");
  const auto add = [&](const std::vector<SDL_Event>& events) {
    password.insert(password.end(), events.begin(), events.end());
  };
  add({sdl_key(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL)});
  add(sdl_letter('v', KMOD_LCTRL));
  add(sdl_letter('a', KMOD_LCTRL));
  add(sdl_letter('c', KMOD_LCTRL));
  add({sdl_key(false, SDL_SCANCODE_LCTRL, SDLK_LCTRL)});
  // Alt+v, where the platform still reports the letter as text.
  add({sdl_key(true, SDL_SCANCODE_V, SDLK_v, KMOD_LALT), sdl_text("v"), sdl_key(false, SDL_SCANCODE_V, SDLK_v)});
  add(sdl_letter('q', KMOD_MODE, "@")); // AltGr+Q on a German layout
  // Keys a text field has no use for without a cursor to move, the keypad's 7 without Num Lock among them.
  const std::pair<SDL_Scancode, SDL_Keycode> editing[] = {
      {SDL_SCANCODE_HOME, SDLK_HOME}, {SDL_SCANCODE_END, SDLK_END},     {SDL_SCANCODE_DELETE, SDLK_DELETE},
      {SDL_SCANCODE_LEFT, SDLK_LEFT}, {SDL_SCANCODE_RIGHT, SDLK_RIGHT}, {SDL_SCANCODE_UP, SDLK_UP},
      {SDL_SCANCODE_DOWN, SDLK_DOWN}, {SDL_SCANCODE_KP_7, SDLK_KP_7}};
  for (const auto& [sc, sym] : editing) {
    add({sdl_key(true, sc, sym), sdl_key(false, sc, sym)});
  }

  click_on<AccountField>();
  testing::write_sdl(w(), name);
  click_on<PasswordField>();
  testing::write_sdl(w(), password);
  app_.update();
  EXPECT_EQ(field_text<AccountField>(w()), "Zo\xC3\xAB\xE6\x9D\x8E");
  EXPECT_EQ(field_text<PasswordField>(w()), "pw@");
  testing::press_button(app_, MenuAction::CreateAccountSubmit);
  ASSERT_TRUE(app_.update_until([&] { return app_.state() == AppState::Characters; }));
  EXPECT_EQ(test_server::messages(server.transcript()).front(),
            ClientMessage(cm::CreateAccount{"Zo\xC3\xAB\xE6\x9D\x8E", "pw@"}));
}

// On the character list Escape closes the password dialog, as it does in the game, also while its field has the
// keyboard; without the dialog it does nothing there.
TEST_F(FieldInput, EscapeClosesThePasswordDialogOnTheCharacterList) {
  show(AppState::Characters);
  app_.res<HudFlags>().pw_change = true;
  app_.update(2);
  click_on<PwOldField>();
  testing::write_text(w(), "old");
  app_.update();
  ASSERT_EQ(focus(), one_with<PwOldField>(w()));
  key(engine::KeyCode::Escape, engine::NamedKey::Escape);
  app_.update(2);
  EXPECT_FALSE(app_.res<HudFlags>().pw_change);
  EXPECT_TRUE(testing::all_with<PwChangeRoot>(w()).empty());
  EXPECT_FALSE(focus());
  key(engine::KeyCode::Escape, engine::NamedKey::Escape);
  app_.update();
  EXPECT_EQ(app_.state(), AppState::Characters);
}

} // namespace
} // namespace velkrin::client
