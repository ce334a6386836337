// SDL events in, engine input events out, without a display: events are built by hand.
#include "engine/window/sdl_events.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

namespace engine::detail {
namespace {

// Builds SDL events by hand, sends them through an EventTranslator and checks the engine events
// that come out. The small builders fill in just the fields a test needs, and run() plays one
// pump: it calls begin_pump, then translates the events in order into one list. The translator
// keeps state between calls, such as the cursor, a close request and which press may still take
// typed text, so a test that spans pumps passes the same translator again. Results are variants,
// and std::get throws on the wrong kind, which fails the test. The KeyMap tests call the lookup
// functions directly.
SDL_Event key(Uint32 type, SDL_Scancode sc, SDL_Keycode sym, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  return e;
}

// Sets the modifier bits on the event itself, which key() leaves at zero; the translator takes
// modifiers from there, so no separate press of Ctrl or Shift has to be sent.
SDL_Event key_with(Uint32 type, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod) {
  SDL_Event e = key(type, sc, sym);
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event text(const char* t) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The event holds its text in a fixed array, so the copy is bounded by that array and always
  // terminated.
  SDL_strlcpy(e.text.text, t, sizeof(e.text.text));
  return e;
}

// The list is taken by value and may already hold an earlier pump's events. begin_pump must see it
// before anything is added, as that is what separates old key presses from new ones.
std::vector<InputEvent> run(std::initializer_list<SDL_Event> events, EventTranslator& tr,
                            std::vector<InputEvent> out = {}) {
  tr.begin_pump(out);
  for (const SDL_Event& e : events) {
    tr.translate(e, out);
  }
  return out;
}

TEST(KeyMap, PhysicalKeysFollowThePosition) {
  struct Case {
    SDL_Scancode sc;
    KeyCode code;
  };
  // SDL numbers the digit 0 after 9, in the top row and on the keypad, so a mapping by offset from
  // 1 would get 0 wrong; both ends are listed for that reason. A key with no counterpart, here
  // mute, becomes Unidentified.
  const Case cases[] = {{SDL_SCANCODE_A, KeyCode::KeyA},
                        {SDL_SCANCODE_Z, KeyCode::KeyZ},
                        {SDL_SCANCODE_1, KeyCode::Digit1},
                        {SDL_SCANCODE_0, KeyCode::Digit0},
                        {SDL_SCANCODE_F1, KeyCode::F1},
                        {SDL_SCANCODE_F10, KeyCode::F10},
                        {SDL_SCANCODE_RETURN, KeyCode::Enter},
                        {SDL_SCANCODE_ESCAPE, KeyCode::Escape},
                        {SDL_SCANCODE_TAB, KeyCode::Tab},
                        {SDL_SCANCODE_LSHIFT, KeyCode::ShiftLeft},
                        {SDL_SCANCODE_UP, KeyCode::ArrowUp},
                        {SDL_SCANCODE_KP_9, KeyCode::Numpad9},
                        {SDL_SCANCODE_KP_0, KeyCode::Numpad0},
                        {SDL_SCANCODE_GRAVE, KeyCode::Backquote},
                        {SDL_SCANCODE_MUTE, KeyCode::Unidentified}};
  for (const Case& c : cases) {
    EXPECT_EQ(key_code_from_scancode(c.sc), c.code) << SDL_GetScancodeName(c.sc);
  }
}

TEST(KeyMap, LogicalKeysNameWhatPrintsNothingAndCarryWhatPrints) {
  // The outer parentheses keep the comma inside the braces from being read as a separator of macro
  // arguments.
  EXPECT_EQ(logical_key_from_keycode(SDLK_a, SDL_SCANCODE_A), (LogicalKey{NamedKey::Character, "a"}));
  // On a French layout the key at Q's place prints "a": the logical key follows the layout.
  EXPECT_EQ(logical_key_from_keycode(SDLK_a, SDL_SCANCODE_Q), (LogicalKey{NamedKey::Character, "a"}));
  // For a key that prints, SDL's keycode is the Unicode code point, so 0xE9 has to come out as the
  // two UTF-8 bytes of é.
  EXPECT_EQ(logical_key_from_keycode(0xE9, SDL_SCANCODE_2), (LogicalKey{NamedKey::Character, "\xC3\xA9"}));
  // Space prints a blank but is still reported by name, not as a Character.
  EXPECT_EQ(logical_key_from_keycode(SDLK_SPACE, SDL_SCANCODE_SPACE).named, NamedKey::Space);
  EXPECT_EQ(logical_key_from_keycode(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE).named, NamedKey::Backspace);
  EXPECT_EQ(logical_key_from_keycode(SDLK_RETURN, SDL_SCANCODE_RETURN).named, NamedKey::Enter);
  EXPECT_EQ(logical_key_from_keycode(SDLK_F8, SDL_SCANCODE_F8).named, NamedKey::F8);
  // Left and right are merged in the logical key; the physical key code is what tells them apart.
  EXPECT_EQ(logical_key_from_keycode(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT).named, NamedKey::Shift);
  EXPECT_EQ(logical_key_from_keycode(SDLK_LEFT, SDL_SCANCODE_LEFT).named, NamedKey::ArrowLeft);
}

// One sample for each encoded length from one to four bytes. What cannot be encoded gives an empty
// string: 0xD800 is the first surrogate, 0x110000 the first value past the end of Unicode.
TEST(KeyMap, Utf8EncodingCoversEveryLengthAndRefusesSurrogates) {
  EXPECT_EQ(utf8_encode(U'A'), "A");
  EXPECT_EQ(utf8_encode(U'\u00E9'), "\xC3\xA9");
  EXPECT_EQ(utf8_encode(U'\u20AC'), "\xE2\x82\xAC");
  EXPECT_EQ(utf8_encode(U'\U0001F600'), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_encode(0xD800), "");
  EXPECT_EQ(utf8_encode(0x110000), "");
}

TEST(Events, TypedTextJoinsItsKeyPressAndRepeatsAreMarked) {
  EventTranslator tr;
  const auto out = run(
      {key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a), text("A"), key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, true), text("A"),
       key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a), key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE), text(" ")},
      tr);
  // Seven SDL events become four: the three texts are folded into the presses before them, leaving
  // press, repeat, release and the space bar.
  ASSERT_EQ(out.size(), 4U);
  const auto& first = std::get<KeyboardInput>(out[0]);
  EXPECT_EQ(first.key_code, KeyCode::KeyA);
  // The key symbol sent was a lower-case a, so the capital can only have come from the text event,
  // which replaces the logical key's character as well as filling in the text.
  EXPECT_EQ(first.logical_key, (LogicalKey{NamedKey::Character, "A"})); // shifted: the layout's character
  EXPECT_EQ(first.text, "A");
  EXPECT_FALSE(first.repeat);
  EXPECT_TRUE(std::get<KeyboardInput>(out[1]).repeat);
  EXPECT_EQ(std::get<KeyboardInput>(out[2]).state, ButtonState::Released);
  EXPECT_TRUE(std::get<KeyboardInput>(out[2]).text.empty());
  // The space bar types a blank but stays a named key, so text fields can ignore it.
  const auto& space = std::get<KeyboardInput>(out[3]);
  EXPECT_EQ(space.logical_key.named, NamedKey::Space);
  EXPECT_EQ(space.text, " ");
}

// A shortcut needs Ctrl, Alt or Super, and AltGr cancels the first two but not Super. Left Ctrl
// with right Alt is how Windows reports AltGr: ctrl, alt and altgr are all set and shortcut() is
// false. Right Ctrl with right Alt is a real chord, so altgr stays unset and shortcut() is true.
// Shift and the lock keys never make a shortcut by themselves.
TEST(Events, KeysCarryTheirModifiersAndAltGrTypes) {
  struct Case {
    const char* held;
    Uint16 mod;
    Modifiers want;
    bool shortcut;
  };
  const Case cases[] = {
      {"nothing", KMOD_NONE, {}, false},
      {"shift", KMOD_LSHIFT, {.shift = true}, false},
      {"caps and num lock", KMOD_CAPS | KMOD_NUM, {}, false},
      {"left ctrl", KMOD_LCTRL, {.ctrl = true}, true},
      {"right ctrl", KMOD_RCTRL, {.ctrl = true}, true},
      {"left alt", KMOD_LALT, {.alt = true}, true},
      {"super", KMOD_LGUI, {.super = true}, true},
      {"ctrl and shift", KMOD_LCTRL | KMOD_LSHIFT, {.shift = true, .ctrl = true}, true},
      {"AltGr as X11 reports it", KMOD_MODE, {.altgr = true}, false},
      {"AltGr as Windows reports it", KMOD_LCTRL | KMOD_RALT, {.ctrl = true, .alt = true, .altgr = true}, false},
      {"right ctrl with right alt", KMOD_RCTRL | KMOD_RALT, {.ctrl = true, .alt = true}, true},
      {"super with AltGr", KMOD_MODE | KMOD_RGUI, {.super = true, .altgr = true}, true},
  };
  for (const Case& c : cases) {
    // A new translator for each row, so that no press or modifier carries over from the row
    // before.
    EventTranslator tr;
    const auto out = run({key_with(SDL_KEYDOWN, SDL_SCANCODE_V, SDLK_v, c.mod)}, tr);
    ASSERT_EQ(out.size(), 1U) << c.held;
    const Modifiers& got = std::get<KeyboardInput>(out[0]).modifiers;
    EXPECT_EQ(got, c.want) << c.held;
    EXPECT_EQ(got.shortcut(), c.shortcut) << c.held;
  }
}

// The right Alt is AltGr on some layouts and a plain Alt on others; what the key typed tells which it was.
TEST(Events, TheRightAltTypesOnlyACharacterThatIsNotTheKeysOwn) {
  struct Case {
    const char* what;
    Uint16 mod;
    SDL_Scancode sc;
    SDL_Keycode sym;
    const char* typed;
    bool shortcut;
  };
  // The right Alt counts as AltGr when it is held without left Alt, Ctrl or Super and the typed
  // character differs from the key's own, ignoring case. Q typing @ passes, so it is no shortcut.
  // V typing v or V is the key's own letter, so Alt+V stays one. The last four rows type @ too,
  // but another modifier or the wrong Alt keeps them shortcuts.
  const Case cases[] = {
      {"AltGr+Q on a German layout", KMOD_RALT, SDL_SCANCODE_Q, SDLK_q, "@", false},
      {"AltGr+E, a character of three bytes", KMOD_RALT, SDL_SCANCODE_E, SDLK_e, "\xE2\x82\xAC", false},
      {"AltGr+7", KMOD_RALT, SDL_SCANCODE_7, SDLK_7, "{", false},
      {"right Alt+V typing its own letter", KMOD_RALT, SDL_SCANCODE_V, SDLK_v, "v", true},
      {"right Alt+Shift+V typing its own capital", KMOD_RALT | KMOD_LSHIFT, SDL_SCANCODE_V, SDLK_v, "V", true},
      {"left Alt", KMOD_LALT, SDL_SCANCODE_Q, SDLK_q, "@", true},
      {"both Alts", KMOD_LALT | KMOD_RALT, SDL_SCANCODE_Q, SDLK_q, "@", true},
      {"right Alt with right Ctrl", KMOD_RALT | KMOD_RCTRL, SDL_SCANCODE_Q, SDLK_q, "@", true},
      {"right Alt with Super", KMOD_RALT | KMOD_LGUI, SDL_SCANCODE_Q, SDLK_q, "@", true},
  };
  for (const Case& c : cases) {
    EventTranslator tr;
    const auto out = run({key_with(SDL_KEYDOWN, c.sc, c.sym, c.mod), text(c.typed)}, tr);
    ASSERT_EQ(out.size(), 1U) << c.what;
    const auto& press = std::get<KeyboardInput>(out[0]);
    EXPECT_EQ(press.text, c.typed) << c.what;
    // The alt flag stays set even when the key turned out to be typing, so code that looks for
    // shortcuts must ask shortcut() and not test alt.
    EXPECT_TRUE(press.modifiers.alt) << c.what;
    EXPECT_EQ(press.modifiers.shortcut(), c.shortcut) << c.what;
  }
}

// Text joins the press of a key that types; after a modifier or Enter it came from an input method and stands alone,
// so a reader never loses it to a key that types nothing.
TEST(Events, TextJoinsOnlyAKeyThatTypes) {
  struct Case {
    const char* before;
    SDL_Event press;
    bool joined;
  };
  // A press with keycode 0 has no name in SDL but may still type, so it takes the text. A release
  // does not, even of a letter key: text belongs to a press.
  const Case cases[] = {
      {"a letter", key(SDL_KEYDOWN, SDL_SCANCODE_E, SDLK_e), true},
      {"a key SDL names nothing", key(SDL_KEYDOWN, SDL_SCANCODE_INTERNATIONAL1, 0), true},
      {"the space bar", key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE), true},
      {"shift", key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), false},
      {"enter", key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN), false},
      {"a release", key(SDL_KEYUP, SDL_SCANCODE_E, SDLK_e), false},
  };
  for (const Case& c : cases) {
    EventTranslator tr;
    const auto out = run({c.press, text("Ã«")}, tr);
    // Joined text leaves one event. Otherwise the key event stays first, with its text empty, and
    // a TextInput follows it.
    ASSERT_EQ(out.size(), c.joined ? 1U : 2U) << c.before;
    if (c.joined) {
      EXPECT_EQ(std::get<KeyboardInput>(out[0]).text, "Ã«") << c.before;
    } else {
      EXPECT_TRUE(std::get<KeyboardInput>(out[0]).text.empty()) << c.before;
      EXPECT_EQ(std::get<TextInput>(out[1]).text, "Ã«") << c.before;
    }
  }
}

// No motion event is sent between the clicks, so both positions must come from the button events
// themselves. Reading the cursor after the pump would give both clicks the last place.
TEST(Events, EachClickKeepsItsOwnPlace) {
  EventTranslator tr;
  // Factor from SDL's window coordinates to physical pixels: 10, 20 becomes 20, 40 and 300, 40
  // becomes 600, 80.
  tr.window_to_physical = 2.0F;
  SDL_Event first{};
  first.type = SDL_MOUSEBUTTONDOWN;
  first.button.button = SDL_BUTTON_LEFT;
  first.button.state = SDL_PRESSED;
  first.button.x = 10;
  first.button.y = 20;
  SDL_Event second = first;
  second.button.x = 300;
  second.button.y = 40;
  const auto out = run({first, second}, tr);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(std::get<MouseButtonInput>(out[0]).position, glm::vec2(20, 40));
  EXPECT_EQ(std::get<MouseButtonInput>(out[1]).position, glm::vec2(600, 80));
  // A click moves the known cursor too, so it ends at the second click.
  EXPECT_EQ(tr.cursor(), glm::vec2(600, 80));
}

TEST(Events, TextWithoutAKeyOfThisPumpStandsAlone) {
  EventTranslator tr;
  // The returned list is handed to the next run() as its starting content. The old press then
  // stands directly before the new text, and nothing but the start of a new pump keeps them apart.
  std::vector<InputEvent> earlier = run({key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a)}, tr);
  // A later pump's text never attaches to an earlier pump's key press.
  const auto out = run({text("\xE3\x81\x82")}, tr, earlier);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_TRUE(std::get<KeyboardInput>(out[0]).text.empty());
  EXPECT_EQ(std::get<TextInput>(out[1]).text, "\xE3\x81\x82");
}

TEST(Events, MouseButtonsMotionWheelAndCursor) {
  EventTranslator tr;
  tr.window_to_physical = 2.0F;
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_RIGHT;
  down.button.state = SDL_PRESSED;
  SDL_Event extra{};
  extra.type = SDL_MOUSEBUTTONUP;
  // SDL has no name for button 7. It is reported as Other, with SDL's number kept beside it so
  // that a binding can still tell such buttons apart.
  extra.button.button = 7;
  extra.button.state = SDL_RELEASED;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 10;
  motion.motion.y = 20;
  motion.motion.xrel = 3;
  motion.motion.yrel = -4;
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  // The precise fields carry fractions of a line. The whole-number fields stay zero here, so the
  // test also shows which ones the translator reads.
  wheel.wheel.preciseY = 1.0F;
  wheel.wheel.preciseX = 0.5F;
  SDL_Event flipped = wheel;
  // With a flipped direction SDL reports the values the other way round, so both axes change sign
  // to match a normal wheel.
  flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;

  auto out = run({down, extra, motion, wheel, flipped}, tr);
  // Five SDL events give six: one mouse motion yields a MouseMotion with the relative step, then a
  // CursorMoved with the position.
  ASSERT_EQ(out.size(), 6U);
  EXPECT_EQ(std::get<MouseButtonInput>(out[0]).button, MouseButton::Right);
  EXPECT_EQ(std::get<MouseButtonInput>(out[1]).button, MouseButton::Other);
  EXPECT_EQ(std::get<MouseButtonInput>(out[1]).other, 7);
  EXPECT_EQ(std::get<MouseButtonInput>(out[1]).state, ButtonState::Released);
  // The relative step is not scaled: 3, -4 stays as it is with a factor of 2, while the position
  // in the next event is doubled.
  EXPECT_EQ(std::get<MouseMotion>(out[2]).delta, glm::vec2(3, -4));
  EXPECT_EQ(std::get<CursorMoved>(out[3]).position, glm::vec2(20, 40)); // physical pixels
  EXPECT_EQ(std::get<MouseWheel>(out[4]).lines, glm::vec2(0.5F, 1.0F));
  EXPECT_EQ(std::get<MouseWheel>(out[5]).lines, glm::vec2(-0.5F, -1.0F));
  EXPECT_EQ(tr.cursor(), glm::vec2(20, 40));

  out = run({leave}, tr);
  ASSERT_EQ(out.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<CursorLeft>(out[0]));
  // Leaving the window empties the cursor instead of keeping its last place, so callers must
  // handle having no position.
  EXPECT_FALSE(tr.cursor().has_value());
}

// Closing the last window makes SDL send both a window close and a quit. The two are merged so
// that one user action gives one event, while the request itself stays set until
// clear_close_request() is called.
TEST(Events, CloseIsReportedOncePerPumpAndStaysRequested) {
  EventTranslator tr;
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  const auto out = run({close, quit}, tr);
  EXPECT_EQ(out.size(), 1U);
  EXPECT_TRUE(tr.close_requested());
  tr.clear_close_request();
  EXPECT_FALSE(tr.close_requested());
}

TEST(Events, ResizeAndFocusArePassedOn) {
  EventTranslator tr;
  SDL_Event resize{};
  resize.type = SDL_WINDOWEVENT;
  // SDL sends this event for a size change of either origin, by the user or by the program, with
  // width in data1 and height in data2.
  resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  resize.window.data1 = 640;
  resize.window.data2 = 480;
  SDL_Event blur{};
  blur.type = SDL_WINDOWEVENT;
  blur.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  const auto out = run({resize, blur}, tr);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(std::get<WindowResized>(out[0]).physical_size, glm::uvec2(640, 480));
  // Gaining and losing focus share one event type, and the flag tells them apart.
  EXPECT_FALSE(std::get<WindowFocused>(out[1]).focused);
}

} // namespace
} // namespace engine::detail
