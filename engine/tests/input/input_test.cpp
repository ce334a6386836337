/*
 * Turns window events into button state, a cursor position and numbered messages, and checks each
 * of these. Most tests go through frame(), which writes the events into the app's world, runs one
 * update and returns what a recording system saw in it. State carries over from one frame to the
 * next, so the order of the calls within a test matters. The cursor and numbering tests run no
 * update and read the world straight after write_input_event, and the last test uses a ButtonInput
 * without an app.
 */
#include "engine/input/input.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace engine {
namespace {

// What the recording system saw in the latest frame; frame() empties it before each update.
struct Seen {
  std::vector<std::string> lines;
};

class InputTest : public ::testing::Test {
protected:
  InputTest() {
    app.add_plugins(InputPlugin{});
    app.init_resource<Seen>();
    // Records in a fixed order: just pressed, held, released, then texts. The expected lists
    // follow this order and not the order of the events, so a press with text gives "just Q",
    // "held Q", "text q".
    app.add_systems(Update, [](Res<ButtonInput<KeyCode>> keys, MessageReader<KeyboardInput> events, ResMut<Seen> seen) {
      if (keys->just_pressed(KeyCode::KeyQ))
        seen->lines.emplace_back("just Q");
      if (keys->pressed(KeyCode::KeyQ))
        seen->lines.emplace_back("held Q");
      if (keys->just_released(KeyCode::KeyQ))
        seen->lines.emplace_back("released Q");
      for (const auto& e : events.read()) {
        // Releases and keys built without text leave no line here.
        if (!e.text.empty())
          seen->lines.push_back("text " + e.text + (e.repeat ? " repeat" : ""));
      }
    });
  }
  // Runs one frame with the given events and returns a copy of its lines. The events must be
  // written before the update, or the systems would see them a frame late.
  std::vector<std::string> frame(const std::vector<InputEvent>& events = {}) {
    for (const auto& e : events)
      write_input_event(app.world(), e);
    // The system only appends, so without this the lines of earlier frames would come back again.
    app.world().resource_mut<Seen>().lines.clear();
    app.update();
    return app.world().resource<Seen>().lines;
  }
  // Uses the same text for the logical key and for the typed text. It sets no sequence number; the
  // numbering tests read that from the messages after write_input_event.
  static KeyboardInput key(KeyCode k, ButtonState s, const std::string& text = {}, bool repeat = false) {
    return KeyboardInput{k, LogicalKey{NamedKey::Character, text}, s, repeat, text};
  }
  App app;
};

using Lines = std::vector<std::string>;

TEST_F(InputTest, PressHoldReleaseFromEvents) {
  EXPECT_EQ(frame({key(KeyCode::KeyQ, ButtonState::Pressed, "q")}), (Lines{"just Q", "held Q", "text q"}));
  // A repeat types its text again but is not a new press, so "just Q" stays away.
  EXPECT_EQ(frame({key(KeyCode::KeyQ, ButtonState::Pressed, "q", true)}), (Lines{"held Q", "text q repeat"}));
  EXPECT_EQ(frame({key(KeyCode::KeyQ, ButtonState::Released)}), (Lines{"released Q"}));
  // The release was news for one frame only.
  EXPECT_EQ(frame(), Lines{});
}

TEST_F(InputTest, TestsMayPressDirectlyBeforeAFrame) {
  // No message is written, so no text line is expected. The update must not wipe the press before
  // the Update systems have run, and must have wiped "just" by the frame after.
  app.world().resource_mut<ButtonInput<KeyCode>>().press(KeyCode::KeyQ);
  EXPECT_EQ(frame(), (Lines{"just Q", "held Q"}));
  EXPECT_EQ(frame(), (Lines{"held Q"}));
}

TEST_F(InputTest, PressAndReleaseInOneFrameAreBothSeen) {
  // Held is the state after all events of the frame, so "held Q" is absent, while the press and
  // the release are both still reported.
  EXPECT_EQ(frame({key(KeyCode::KeyQ, ButtonState::Pressed), key(KeyCode::KeyQ, ButtonState::Released)}),
            (Lines{"just Q", "released Q"}));
}

TEST_F(InputTest, LosingFocusReleasesHeldButtons) {
  frame({key(KeyCode::KeyQ, ButtonState::Pressed), MouseButtonInput{MouseButton::Left, 0, ButtonState::Pressed}});
  // No release event is sent: the focus loss alone lets go of the key and of the mouse button,
  // which the recorded lines do not cover.
  EXPECT_EQ(frame({WindowFocused{false}}), (Lines{"released Q"}));
  EXPECT_FALSE(app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButton::Left));
}

// One event pump holding presses and a focus loss: the loss releases what was pressed before it, not after.
TEST_F(InputTest, LosingFocusReleasesThePressesBeforeItInTheSamePump) {
  const MouseButtonInput left{MouseButton::Left, 0, ButtonState::Pressed};
  struct Case {
    const char* what;
    std::vector<InputEvent> events;
    Lines lines;
    bool left_held;
  };
  // The first two cases hold the same press and click and differ in where the loss stands. The
  // third starts with the focus still lost from the clean-up frame before it, so it also shows
  // that a press counts without the focus coming back first.
  const Case cases[] = {
      {"a key and a click, then the loss",
       {key(KeyCode::KeyQ, ButtonState::Pressed), left, WindowFocused{false}},
       {"just Q", "released Q"},
       false},
      {"the loss, the focus back, then a key and a click",
       {WindowFocused{false}, WindowFocused{true}, key(KeyCode::KeyQ, ButtonState::Pressed), left},
       {"just Q", "held Q"},
       true},
      {"a key pressed and released before the loss",
       {key(KeyCode::KeyQ, ButtonState::Pressed), key(KeyCode::KeyQ, ButtonState::Released), WindowFocused{false}},
       {"just Q", "released Q"},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame(c.events), c.lines) << c.what;
    EXPECT_EQ(app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButton::Left), c.left_held) << c.what;
    frame({WindowFocused{false}}); // nothing held into the next case
    EXPECT_TRUE(app.world().resource<ButtonInput<KeyCode>>().get_pressed().empty()) << c.what;
  }
}

TEST_F(InputTest, CursorFollowsEventOrder) {
  write_input_event(app.world(), CursorLeft{});
  write_input_event(app.world(), CursorMoved{{10.0F, 20.0F}});
  // No update has run: the position changes as soon as the event is written.
  EXPECT_EQ(app.world().resource<CursorPosition>().position, glm::vec2(10.0F, 20.0F));
  write_input_event(app.world(), CursorLeft{});
  EXPECT_FALSE(app.world().resource<CursorPosition>().position);
  // A close request is not input, and the return value says so.
  EXPECT_FALSE(write_input_event(app.world(), CloseRequested{}));
}

// Keys and buttons travel as separate messages; their numbers keep the order in which they arrived.
TEST_F(InputTest, KeysAndButtonsAreNumberedInArrivalOrder) {
  // The numbers run on across kinds and rounds: A is 1, the click 2, B 3, then 4, 5 and 6. The
  // motion takes no number, otherwise the first B would be 4.
  for (int round = 0; round < 2; ++round) {
    write_input_event(app.world(), key(KeyCode::KeyA, ButtonState::Pressed, "a"));
    write_input_event(app.world(), MouseButtonInput{MouseButton::Left, 0, ButtonState::Pressed});
    write_input_event(app.world(), MouseMotion{{1.0F, 0.0F}});
    write_input_event(app.world(), key(KeyCode::KeyB, ButtonState::Pressed, "b"));
  }
  std::vector<std::uint64_t> keys;
  for (const auto& e : app.world().resource<Messages<KeyboardInput>>().newer())
    keys.push_back(e.value.seq);
  std::vector<std::uint64_t> buttons;
  for (const auto& e : app.world().resource<Messages<MouseButtonInput>>().newer())
    buttons.push_back(e.value.seq);
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{1, 3, 4, 6}));
  EXPECT_EQ(buttons, (std::vector<std::uint64_t>{2, 5}));
}

// Text that came without a key is numbered among the keys and clicks; each click knows where the pointer was.
TEST_F(InputTest, TextAndClicksKeepTheirOrderAndPlace) {
  // The move takes no number, so the key is 1, the text 2, the click 3 and the second text 4. It
  // does set the place that the first click, which brings none of its own, is given.
  write_input_event(app.world(), CursorMoved{{5.0F, 6.0F}});
  write_input_event(app.world(), key(KeyCode::KeyZ, ButtonState::Pressed, "z"));
  write_input_event(app.world(), TextInput{"\xC3\xAB"});
  write_input_event(app.world(), MouseButtonInput{MouseButton::Left, 0, ButtonState::Pressed});
  write_input_event(app.world(), TextInput{"\xE6\x9D\x8E"});
  MouseButtonInput placed{.button = MouseButton::Left, .state = ButtonState::Released};
  // A position that comes with the click is kept and also moves the cursor.
  placed.position = glm::vec2(70.0F, 80.0F);
  write_input_event(app.world(), placed);

  std::vector<std::uint64_t> texts;
  for (const auto& e : app.world().resource<Messages<TextInput>>().newer())
    texts.push_back(e.value.seq);
  EXPECT_EQ(texts, (std::vector<std::uint64_t>{2, 4}));
  std::vector<std::optional<glm::vec2>> places;
  for (const auto& e : app.world().resource<Messages<MouseButtonInput>>().newer())
    places.push_back(e.value.position);
  EXPECT_EQ(places, (std::vector<std::optional<glm::vec2>>{glm::vec2(5.0F, 6.0F), glm::vec2(70.0F, 80.0F)}));
  EXPECT_EQ(app.world().resource<CursorPosition>().position, glm::vec2(70.0F, 80.0F)) << "the click moved it";
}

// The three answers about KeyQ for one frame; the system replaces the whole value, so nothing
// needs clearing between frames.
struct QSeen {
  std::size_t presses = 0;
  bool in_frame = false;
  bool held = false;
};

// A slow frame may hold several presses of one key, or a press and its release: none of them is lost.
TEST_F(InputTest, EveryPressOfAFrameCounts) {
  app.init_resource<QSeen>();
  app.add_systems(Update, [](Res<ButtonInput<KeyCode>> keys, ResMut<QSeen> seen) {
    *seen = QSeen{keys->times_pressed(KeyCode::KeyQ), keys->pressed_this_frame(KeyCode::KeyQ),
                  keys->pressed(KeyCode::KeyQ)};
  });
  struct Case {
    const char* what;
    std::vector<InputEvent> events;
    std::size_t presses;
    bool in_frame;
    bool held;
  };
  const auto q = [](ButtonState s, bool repeat = false) { return key(KeyCode::KeyQ, s, {}, repeat); };
  const InputEvent down = q(ButtonState::Pressed);
  const InputEvent up = q(ButtonState::Released);
  // The cases share one app and build on each other: "held on" needs the key left down by the case
  // before it. in_frame is true if the key was down at the end or was pressed during the frame, so
  // a tap gives true with held false, while a frame with just the release gives false.
  const Case cases[] = {
      {"nothing", {}, 0, false, false},
      {"a tap", {down, up}, 1, true, false},
      {"three taps", {down, up, down, up, down, up}, 3, true, false},
      {"two taps, then held", {down, up, down}, 2, true, true},
      {"held on: no new press", {}, 0, true, true},
      {"repeats of the held key", {q(ButtonState::Pressed, true), q(ButtonState::Pressed, true)}, 0, true, true},
      {"released", {up}, 0, false, false},
  };
  for (const Case& c : cases) {
    frame(c.events);
    const auto& seen = app.world().resource<QSeen>();
    EXPECT_EQ(seen.presses, c.presses) << c.what;
    EXPECT_EQ(seen.in_frame, c.in_frame) << c.what;
    EXPECT_EQ(seen.held, c.held) << c.what;
  }
}

TEST(ButtonInput, ClearJustPressedConsumesAPress) {
  ButtonInput<MouseButton> b;
  b.press(MouseButton::Left);
  // Pressing a button that is already down adds nothing.
  b.press(MouseButton::Left);
  EXPECT_EQ(b.get_just_pressed().size(), 1u);
  // Takes away the news of the press but leaves the button held.
  EXPECT_TRUE(b.clear_just_pressed(MouseButton::Left));
  EXPECT_FALSE(b.just_pressed(MouseButton::Left));
  EXPECT_TRUE(b.pressed(MouseButton::Left));
  b.release(MouseButton::Right); // never pressed: no release
  EXPECT_FALSE(b.just_released(MouseButton::Right));
}

} // namespace
} // namespace engine
