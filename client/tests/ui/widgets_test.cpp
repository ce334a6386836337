// The text field's editing rules, and the widget systems in a small app: focus by click, typing from key events,
// labels, borders, button colours and the notice line.
#include "engine/input/input.hpp"
#include "state.hpp"
#include "theme.hpp"
#include "ui/widgets.hpp"

#include <gtest/gtest.h>
#include <string>

namespace velkrin::client {
namespace {

namespace ui = engine::ui;
using engine::Entity;

// ---- editing rules

struct TypeCase {
  const char* name;
  TextFieldKind kind;
  // Counted in bytes, not characters: 22 letters and one two-byte character fill a limit of 24.
  std::size_t max_len;
  std::string before;
  std::string typed;
  std::string after;
};

// type_into takes the typed text one character at a time. Each is added whole or refused, and a
// refusal does not end the run, so later characters still get their turn.
TEST(TextFieldRules, TypingFiltersAndKeepsCharactersWholeWithinTheLimit) {
  const std::string a_uml = "\xC3\xA4";        // a with diaeresis, 2 bytes
  const std::string four = "\xF0\x9F\x98\x80"; // a 4-byte character
  // In the host row the blank and the slash are dropped while letters, digits and the colon stay.
  // In the row with the 4-byte character, 23 + 4 = 27 is over 24, so it is refused, and the "y"
  // after it brings the text to exactly 24.
  const TypeCase cases[] = {
      {"plain takes everything", TextFieldKind::Plain, 24, "", "a b" + a_uml, "a b" + a_uml},
      {"host filter", TextFieldKind::Host, 64, "", "my server:25000/x", "myserver:25000x"},
      {"host refuses letters beyond ASCII", TextFieldKind::Host, 64, "", a_uml + "-.:", "-.:"},
      {"password takes spaces", TextFieldKind::Password, 32, "", "pass word", "pass word"},
      {"ASCII stops at the limit", TextFieldKind::Plain, 24, std::string(23, 'x'), "yz", std::string(23, 'x') + "y"},
      // A character that does not fit whole is refused; a shorter one after it may still fit.
      {"multi-byte never passes the limit", TextFieldKind::Plain, 24, std::string(23, 'x'), four + "y",
       std::string(23, 'x') + "y"},
      {"two-byte fits exactly", TextFieldKind::Plain, 24, std::string(22, 'x'), a_uml, std::string(22, 'x') + a_uml},
      {"malformed bytes are dropped", TextFieldKind::Plain, 24, "", "a\xFF\xC3z", "az"},
  };
  for (const TypeCase& c : cases) {
    TextField field{.text = c.before, .placeholder = "p", .max_len = c.max_len, .kind = c.kind};
    type_into(field, c.typed);
    EXPECT_EQ(field.text, c.after) << c.name;
    // The larger of the two bounds is used because a text already over its limit need not be
    // shortened, just not grow.
    EXPECT_LE(field.text.size(), std::max(c.max_len, c.before.size())) << c.name;
  }
}

// The return value tells whether something was removed. The accented letter goes with both its
// bytes in one call, and an empty string gives false and stays empty.
TEST(TextFieldRules, BackspaceRemovesWholeCharacters) {
  std::string text = "a\xC3\xA9"; // a, e with acute accent
  EXPECT_TRUE(erase_last_char(text));
  EXPECT_EQ(text, "a");
  EXPECT_TRUE(erase_last_char(text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(erase_last_char(text));
  std::string emoji = "x\xF0\x9F\x98\x80";
  erase_last_char(emoji);
  EXPECT_EQ(emoji, "x");
}

TEST(TextFieldRules, LabelShowsMaskCursorOrPlaceholder) {
  // The literal is split because a hex escape takes in every hex digit that follows: written
  // together, the "1" would become part of the escape before it.
  TextField pw{.text = "\xC3\xA4"
                       "1",
               .placeholder = "password",
               .max_len = 32,
               .kind = TextFieldKind::Password};
  // The mask has one star per character, not per byte: three bytes here, two stars.
  EXPECT_EQ(label_text(pw, false), "**");
  EXPECT_EQ(label_text(pw, true), "**_");
  TextField empty{.text = "", .placeholder = "account name", .max_len = 24, .kind = TextFieldKind::Plain};
  // An empty field shows its placeholder even when focused, and no cursor is added to it.
  EXPECT_EQ(label_text(empty, true), "account name");
  TextField plain{.text = "bob", .placeholder = "x", .max_len = 24, .kind = TextFieldKind::Plain};
  EXPECT_EQ(label_text(plain, true), "bob_");
}

// ---- systems in a small app

class WidgetApp : public ::testing::Test {
protected:
  // There is no window and no layout here, so nothing sets Interaction by itself: the helpers
  // below write it, along with the input events, by hand. The two resources are added before the
  // first update because the widget systems run in it.
  void SetUp() override {
    app_.add_plugins(engine::InputPlugin{});
    app_.init_resource<TextFocus>();
    app_.init_resource<Session>();
    app_.add_systems(engine::Update, engine::systems(engine::sys<text_field_system>, engine::sys<button_hover_system>,
                                                     engine::sys<update_notice>));
    app_.update();
  }

  engine::World& w() { return app_.world(); }

  // Builds a field as the systems expect it: the text on the parent, the visible label on a child.
  // The label is the first child, which label_of relies on. The field starts without the focus.
  Entity spawn_field(TextFieldKind kind, std::size_t max_len, const std::string& placeholder = "type here") {
    const Entity field = w().spawn(ui::Interaction::None,
                                   TextField{.text = {}, .placeholder = placeholder, .max_len = max_len, .kind = kind},
                                   ui::Style{}, ui::BorderColor{});
    const Entity label = w().spawn(ui::Style{}, ui::Text{.text = placeholder}, TextFieldLabel{});
    w().add_child(field, label);
    return field;
  }
  // Takes two frames, one with the button down and one with it up, so that the next click is a new
  // press. A default Entity stands for a click on nothing: the mouse button goes down but no
  // widget becomes Pressed.
  void click(Entity e) {
    w().resource_mut<engine::ButtonInput<engine::MouseButton>>().press(engine::MouseButton::Left);
    if (e != Entity{}) {
      *w().get_mut<ui::Interaction>(e) = ui::Interaction::Pressed;
    }
    // The mouse button and the Interaction are both set before this update, so the field system
    // sees them in the same frame.
    app_.update();
    w().resource_mut<engine::ButtonInput<engine::MouseButton>>().release(engine::MouseButton::Left);
    if (e != Entity{}) {
      *w().get_mut<ui::Interaction>(e) = ui::Interaction::None;
    }
    app_.update();
  }
  // A key press as the window writes it: a printable key carries the text it typed, the space bar its blank.
  void key(engine::NamedKey named, std::string character = {}, bool repeat = false) {
    // Backspace, Enter and Tab pass no character, so their typed text is empty. The event is just
    // queued here: nothing reaches a field until the caller updates the app.
    const std::string typed = named == engine::NamedKey::Space ? " " : character;
    engine::write_input_event(
        w(), engine::KeyboardInput{
                 engine::KeyCode::Unidentified, {named, character}, engine::ButtonState::Pressed, repeat, typed});
  }
  // Queues the whole string and then runs one frame, so several keys arrive together. It goes byte
  // by byte, so it suits ASCII; a longer character has to go through key() in one piece.
  void type(std::string_view text) {
    for (char c : text) {
      if (c == ' ') {
        key(engine::NamedKey::Space);
      } else {
        key(engine::NamedKey::Character, std::string(1, c));
      }
    }
    app_.update();
  }
  std::string text_of(Entity field) { return w().get<TextField>(field)->text; }
  const ui::Text& label_of(Entity field) { return *w().get<ui::Text>(w().children_of(field)[0]); }
  std::optional<Entity> focus() { return w().resource<TextFocus>().entity; }

  engine::App app_;
};

TEST_F(WidgetApp, ClickFocusesOneFieldAndKeysTypeOnlyThere) {
  const Entity name = spawn_field(TextFieldKind::Plain, 24);
  const Entity host = spawn_field(TextFieldKind::Host, 64);
  app_.update();

  // These keys must be used up in this frame. If they were kept, they would show up in the name
  // field after the click below.
  type("ignored"); // no field has the focus: typed nowhere
  click(name);
  EXPECT_EQ(focus(), name);
  type("a b");
  EXPECT_EQ(text_of(name), "a b") << "the space bar types a space in a plain field";
  EXPECT_EQ(text_of(host), "");

  click(host);
  EXPECT_EQ(focus(), host);
  type("my host:1");
  EXPECT_EQ(text_of(host), "myhost:1") << "the host filter refuses the space";
  EXPECT_EQ(text_of(name), "a b");

  // Released keys do nothing; auto-repeats type again; Enter and Tab type nothing.
  engine::write_input_event(
      w(), engine::KeyboardInput{
               engine::KeyCode::KeyZ, {engine::NamedKey::Character, "z"}, engine::ButtonState::Released, false, {}});
  // Two characters go, the second by an auto-repeat: "myhost:1" becomes "myhost". The released "z"
  // before them and the Enter and Tab after them leave no trace.
  key(engine::NamedKey::Backspace);
  key(engine::NamedKey::Backspace, {}, true);
  key(engine::NamedKey::Enter);
  key(engine::NamedKey::Tab);
  app_.update();
  EXPECT_EQ(text_of(host), "myhost");
}

// A key with the modifiers held and the text the platform says it typed, on a focused field holding `before`.
TEST_F(WidgetApp, ShortcutsTypeNothingAndEditingKeysLeaveNoStrayCharacter) {
  using engine::KeyCode;
  using engine::NamedKey;
  // Ctrl, Alt and Super each stop a letter from being typed, even when the platform reports text
  // for it; Shift does not. AltGr wins over them: a key reported with Ctrl, Alt and AltGr together
  // still types its "@".
  struct Case {
    const char* name;
    TextFieldKind kind;
    const char* before;
    KeyCode code;
    NamedKey named;
    const char* character; // of a printable key
    // This decides what is typed, not `character`: the dead-key row has "[" there but no text, and
    // the field keeps "abc". A control character reported here, as in one Delete row, is dropped.
    const char* text;      // what the platform says the key typed
    engine::Modifiers modifiers;
    const char* after;
  };
  constexpr auto kChar = NamedKey::Character;
  constexpr auto kBack = NamedKey::Backspace;
  constexpr engine::Modifiers kCtrl{.ctrl = true};
  constexpr TextFieldKind kPlain = TextFieldKind::Plain;
  constexpr TextFieldKind kPassword = TextFieldKind::Password;
  // Ctrl+Backspace first removes trailing blanks, then the word before them, and keeps the blank
  // in front of that word: "hello world" with two blanks after it becomes "hello " with one. In a
  // password it clears the whole text instead of leaving "two ". Alt+Backspace does nothing, while
  // Shift+Backspace removes one character. The keys that would move a cursor, and Delete, leave
  // the text alone, as editing happens at the end.
  const Case cases[] = {
      {"Ctrl+V", kPassword, "pw", KeyCode::KeyV, kChar, "v", "", kCtrl, "pw"},
      {"Ctrl+V where the platform reports the letter", kPassword, "pw", KeyCode::KeyV, kChar, "v", "v", kCtrl, "pw"},
      {"Ctrl+A", kPlain, "pw", KeyCode::KeyA, kChar, "a", "a", kCtrl, "pw"},
      {"Ctrl+C", kPlain, "pw", KeyCode::KeyC, kChar, "c", "c", kCtrl, "pw"},
      {"Ctrl+Shift+V", kPlain, "pw", KeyCode::KeyV, kChar, "v", "V", {.shift = true, .ctrl = true}, "pw"},
      {"Alt+V", kPlain, "pw", KeyCode::KeyV, kChar, "v", "v", {.alt = true}, "pw"},
      {"Super+V", kPlain, "pw", KeyCode::KeyV, kChar, "v", "v", {.super = true}, "pw"},
      {"Shift+V", kPlain, "pw", KeyCode::KeyV, kChar, "V", "V", {.shift = true}, "pwV"},
      {"AltGr+Q", kPassword, "pw", KeyCode::KeyQ, kChar, "@", "@", {.altgr = true}, "pw@"},
      {"AltGr+Q reported as Ctrl and Alt",
       kPassword,
       "pw",
       KeyCode::KeyQ,
       kChar,
       "@",
       "@",
       {.ctrl = true, .alt = true, .altgr = true},
       "pw@"},
      {"Ctrl+Backspace takes the last word", kPlain, "hello big world", KeyCode::Backspace, kBack, "", "", kCtrl,
       "hello big "},
      {"Ctrl+Backspace takes the blanks and the word before them", kPlain, "hello world  ", KeyCode::Backspace, kBack,
       "", "", kCtrl, "hello "},
      {"Ctrl+Backspace on one word", kPlain, "h\xC3\xA9llo", KeyCode::Backspace, kBack, "", "", kCtrl, ""},
      {"Ctrl+Backspace in a password takes it all", kPassword, "two words", KeyCode::Backspace, kBack, "", "", kCtrl,
       ""},
      {"Alt+Backspace", kPlain, "abc", KeyCode::Backspace, kBack, "", "", {.alt = true}, "abc"},
      {"Shift+Backspace is Backspace", kPlain, "abc", KeyCode::Backspace, kBack, "", "", {.shift = true}, "ab"},
      {"Home", kPlain, "abc", KeyCode::Home, NamedKey::Home, "", "", {}, "abc"},
      {"End", kPlain, "abc", KeyCode::End, NamedKey::End, "", "", {}, "abc"},
      {"Delete", kPlain, "abc", KeyCode::Delete, NamedKey::Delete, "", "", {}, "abc"},
      {"Delete that reports its control character",
       kPlain,
       "abc",
       KeyCode::Delete,
       NamedKey::Delete,
       "",
       "\x7F",
       {},
       "abc"},
      {"Left", kPlain, "abc", KeyCode::ArrowLeft, NamedKey::ArrowLeft, "", "", {}, "abc"},
      {"Right", kPlain, "abc", KeyCode::ArrowRight, NamedKey::ArrowRight, "", "", {}, "abc"},
      {"Up", kPlain, "abc", KeyCode::ArrowUp, NamedKey::ArrowUp, "", "", {}, "abc"},
      {"Ctrl+Left", kPlain, "abc", KeyCode::ArrowLeft, NamedKey::ArrowLeft, "", "", kCtrl, "abc"},
      {"a letter with no text of its own (a dead key)", kPlain, "abc", KeyCode::BracketLeft, kChar, "[", "", {}, "abc"},
  };
  for (const Case& c : cases) {
    const Entity field = spawn_field(c.kind, 32);
    w().get_mut<TextField>(field)->text = c.before;
    // Focus is given directly, so no click frames come before the key under test.
    w().resource_mut<TextFocus>().entity = field;
    engine::KeyboardInput press{
        c.code, {c.named, c.named == kChar ? c.character : ""}, engine::ButtonState::Pressed, false, c.text};
    // Set apart because the list above ends at the text, which leaves the modifiers at their
    // defaults.
    press.modifiers = c.modifiers;
    engine::write_input_event(w(), press);
    app_.update();
    EXPECT_EQ(text_of(field), c.after) << c.name;
    // No update runs between this and the next row's focus assignment, so the systems never see
    // the focus on a despawned field in this loop.
    w().despawn(field);
  }
}

// Text that came without a key (an input method's commit, a compose or dead-key result, a key the platform does not
// know) is typed once, in its place among the keys and clicks, a character only when it fits whole.
TEST_F(WidgetApp, TextEventsTypeOnceInArrivalOrder) {
  const Entity name = spawn_field(TextFieldKind::Plain, 24);
  const Entity host = spawn_field(TextFieldKind::Host, 64);
  // Six bytes are few enough for the last part to reach the limit in the middle of a text.
  const Entity short_field = spawn_field(TextFieldKind::Plain, 6);
  // Queues text that belongs to no key. Like key(), it needs an update before a field changes.
  const auto text = [&](std::string t) { engine::write_input_event(w(), engine::TextInput{std::move(t)}); };

  text("lost"); // nothing has the focus: typed nowhere, and not kept for later
  app_.update();
  click(name);
  // Keys and text events alternate within one frame. Handling all keys first and all texts
  // afterwards would put the "o" behind the second key's letter, so the expected string proves the
  // arrival order.
  key(engine::NamedKey::Character, "Z"); // a key that typed its text: once
  text("o");
  key(engine::NamedKey::Character, "\xC3\xAB");
  text("\xE6\x9D\x8E");
  app_.update();
  EXPECT_EQ(text_of(name), "Zo\xC3\xAB\xE6\x9D\x8E");

  // A click between two texts of one frame: each lands where the focus was when it came.
  text("!");
  // The event marks where the click falls among the texts, and the Interaction on the next line
  // tells which field it hit. Both are needed: "!" still goes to the name field, the text after
  // the click to the host field.
  engine::write_input_event(w(), engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Pressed});
  *w().get_mut<ui::Interaction>(host) = ui::Interaction::Pressed;
  // The blank and the two-byte letter fail the host filter, and the rest goes in: "myhst:1".
  text("my h\xC3\xB6st:1");
  app_.update();
  engine::write_input_event(w(), engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Released});
  *w().get_mut<ui::Interaction>(host) = ui::Interaction::None;
  app_.update();
  EXPECT_EQ(text_of(name), "Zo\xC3\xAB\xE6\x9D\x8E!");
  EXPECT_EQ(text_of(host), "myhst:1") << "the host filter holds for text events too";

  click(short_field);
  // The tab and the line break are dropped and the letters around them kept, which leaves 4 bytes
  // in the field.
  text("ab\tc\nd");
  text("\xE6\x9D\x8E\xE6\x9D\x8E"); // 4 bytes held, 6 allowed: neither 3-byte character fits
  // 4 + 2 = 6 fills the limit exactly, although the two characters before it were refused.
  text("\xC3\xA9");                 // a 2-byte one does
  app_.update();
  EXPECT_EQ(text_of(short_field), "abcd\xC3\xA9") << "control characters are never typed";
}

TEST_F(WidgetApp, KeysTypedWithoutFocusDoNotReachAFieldFocusedLater) {
  const Entity field = spawn_field(TextFieldKind::Plain, 24);
  app_.update();
  key(engine::NamedKey::Character, "q");
  // The click lands one frame after the key: the key was not meant for the field.
  w().resource_mut<engine::ButtonInput<engine::MouseButton>>().press(engine::MouseButton::Left);
  // The mouse button is down but the field is not Pressed yet, so the key is handled while nothing
  // has the focus, and is used up.
  app_.update();
  *w().get_mut<ui::Interaction>(field) = ui::Interaction::Pressed;
  // The field turns Pressed one frame after the mouse button went down, and this must still move
  // the focus to it.
  app_.update();
  EXPECT_EQ(focus(), field);
  EXPECT_EQ(text_of(field), "");
}

// Keys and a click in one frame, in the order the window delivered them: each key lands in the field that had the
// focus when it was typed, and only then does the click move the focus.
TEST_F(WidgetApp, KeysAndAClickInOneFrameGoWhereTheyWereTyped) {
  // A row gives the keys before and after one click, then the text expected in both fields and
  // whether the second ends up focused.
  struct Case {
    const char* name;
    std::string before_click; // "<" stands for Backspace
    bool on_second_field;     // else the click lands on no field (a button, say)
    std::string after_click;
    std::string first, second;
    bool second_focused;
  };
  // The first field holds "ab" before each row. With keys on both sides, "cd" makes it "abcd" and
  // "xy" goes to the second field. The backspace takes the "b" from the first field, though the
  // focus has moved by the end of the frame. In the last row the click hits no field, so the focus
  // ends and "xy" is typed nowhere.
  const Case cases[] = {
      {"keys, then a click on the next field", "cd", true, "", "abcd", "", true},
      {"a click on the next field, then keys", "", true, "xy", "ab", "xy", true},
      {"keys on both sides of the click", "cd", true, "xy", "abcd", "xy", true},
      {"a backspace just before the click", "<", true, "", "a", "", true},
      {"keys, then a click on a button", "cd", false, "xy", "abcd", "", false},
  };
  for (const Case& c : cases) {
    const Entity first = spawn_field(TextFieldKind::Plain, 24);
    const Entity second = spawn_field(TextFieldKind::Plain, 24);
    click(first);
    // Runs its own frame, so "ab" is in place before the mixed frame is put together.
    type("ab");
    // Unlike type(), this does not update, so both runs of keys and the click between them stay in
    // one frame.
    const auto keys = [&](const std::string& text) {
      for (const char ch : text) {
        if (ch == '<') {
          key(engine::NamedKey::Backspace);
        } else {
          key(engine::NamedKey::Character, std::string(1, ch));
        }
      }
    };
    keys(c.before_click);
    // Queued between the two runs of keys: its place in the queue is what separates them.
    engine::write_input_event(w(),
                              engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Pressed});
    // Without this the press is the same but hits no field, which must clear the focus.
    if (c.on_second_field) {
      *w().get_mut<ui::Interaction>(second) = ui::Interaction::Pressed;
    }
    keys(c.after_click);
    app_.update();
    engine::write_input_event(w(),
                              engine::MouseButtonInput{engine::MouseButton::Left, 0, engine::ButtonState::Released});
    *w().get_mut<ui::Interaction>(second) = ui::Interaction::None;
    app_.update();
    EXPECT_EQ(text_of(first), c.first) << c.name;
    EXPECT_EQ(text_of(second), c.second) << c.name;
    EXPECT_EQ(focus(), c.second_focused ? std::optional(second) : std::nullopt) << c.name;
    w().despawn(first);
    w().despawn(second);
    // Gives the systems a frame to let go of the despawned fields before the next row spawns new
    // ones.
    app_.update();
  }
}

TEST_F(WidgetApp, ClickElsewhereEndsTypingAndKeepsTheText) {
  const Entity field = spawn_field(TextFieldKind::Plain, 24);
  click(field);
  type("abc");
  // A press that hits no field takes the focus away. The text stays, and the "d" typed afterwards
  // is lost.
  click(Entity{});
  EXPECT_FALSE(focus().has_value());
  type("d");
  EXPECT_EQ(text_of(field), "abc");
  EXPECT_EQ(label_of(field).text, "abc") << "no cursor without focus";
}

TEST_F(WidgetApp, DespawnedFieldLosesFocusAndItsHandleNeverTypesIntoAnother) {
  const Entity password = spawn_field(TextFieldKind::Password, 32);
  click(password);
  type("secret");
  w().despawn(password);
  // Nothing clears the focus at the despawn itself; the field system finds in this frame that the
  // entity is gone.
  app_.update();
  EXPECT_FALSE(focus().has_value());

  // A new field, possibly in the freed slot: the old handle must not reach it.
  const Entity other = spawn_field(TextFieldKind::Plain, 24);
  w().resource_mut<TextFocus>().entity = password; // a stale handle, as a late writer might leave it
  // The same frame finds the stale handle, drops the keys and clears the focus, so none of the
  // text reaches the new field.
  type("typed");
  EXPECT_EQ(text_of(other), "");
  EXPECT_FALSE(focus().has_value());
}

TEST_F(WidgetApp, LabelAndBorderFollowTextAndFocus) {
  const Entity pw = spawn_field(TextFieldKind::Password, 32, "password");
  app_.update();
  EXPECT_EQ(label_of(pw).text, "password");
  // The placeholder is drawn in the text colour at 0.4 opacity; the full colour returns once the
  // field holds something.
  EXPECT_EQ(label_of(pw).color, theme::kText.with_alpha(0.4F));
  EXPECT_EQ(w().get<ui::BorderColor>(pw)->left, theme::kTransparent);

  click(pw);
  EXPECT_EQ(label_of(pw).text, "password") << "a focused empty field shows its placeholder, no cursor";
  // Focus colours all four sides, even while the field is empty.
  EXPECT_EQ(*w().get<ui::BorderColor>(pw), ui::BorderColor::all(theme::kFocusBorder));

  key(engine::NamedKey::Character, "\xC3\xA4"); // one character, two bytes
  key(engine::NamedKey::Character, "1");
  app_.update();
  // Three bytes but two characters, so two stars, then the cursor.
  EXPECT_EQ(label_of(pw).text, "**_");
  EXPECT_EQ(label_of(pw).color, theme::kText);
}

TEST_F(WidgetApp, MenuButtonsTakeTheColourOfTheirState) {
  const Entity button =
      w().spawn(ui::Interaction::None, MenuButton{}, ui::Style{}, ui::BackgroundColor{theme::kTransparent});
  // The same parts without MenuButton, to show that the hover system leaves other clickable
  // entities alone.
  const Entity plain = w().spawn(ui::Interaction::None, ui::Style{}, ui::BackgroundColor{theme::kTransparent});
  // Interaction has stayed None since the spawn, so the system must colour a new button without
  // waiting for a change of state.
  app_.update();
  EXPECT_EQ(w().get<ui::BackgroundColor>(button)->color, theme::kButton) << "coloured from its first frame";
  EXPECT_EQ(w().get<ui::BackgroundColor>(plain)->color, theme::kTransparent) << "only menu buttons";

  // The steps run in order on one button. The last goes back to None, so the pressed colour must
  // not stick.
  const std::pair<ui::Interaction, engine::Color> steps[] = {{ui::Interaction::Hovered, theme::kButtonHovered},
                                                             {ui::Interaction::Pressed, theme::kButtonPressed},
                                                             {ui::Interaction::None, theme::kButton}};
  for (const auto& [state, colour] : steps) {
    *w().get_mut<ui::Interaction>(button) = state;
    app_.update();
    EXPECT_EQ(w().get<ui::BackgroundColor>(button)->color, colour);
  }
}

// update_notice copies the session's status into the line, but compares first: the text component
// must not be marked as changed in a frame where the status is the same.
TEST_F(WidgetApp, NoticeLineMirrorsTheStatusAndIsWrittenOnlyWhenItDiffers) {
  const Entity line = w().spawn(ui::Style{}, ui::Text{}, NoticeText{});
  w().resource_mut<Session>().status = "Disconnected: Connection lost";
  app_.update();
  EXPECT_EQ(w().get<ui::Text>(line)->text, "Disconnected: Connection lost");
  // The tick of the last write to the text. A second write in the next frame would move it even
  // with an equal string, which comparing the text alone could not show.
  const auto written = w().component_ticks<ui::Text>(line)->changed;
  app_.update();
  EXPECT_EQ(w().component_ticks<ui::Text>(line)->changed, written);
}

} // namespace
} // namespace velkrin::client
