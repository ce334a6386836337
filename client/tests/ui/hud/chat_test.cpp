// The chat box: the lines it shows, the input bar opened with Enter and the Chat messages it sends, the focus and
// keyboard capture around it, wheel scrolling with pinning to the newest line, and the scrollbar.
#include "dispatch.hpp"
#include "sdl_input.hpp"
#include "ui/hud/hud_fixture.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

namespace cm = client_msg;
namespace ui = engine::ui;
using testing::HudApp;

// Collects the texts in child order, which is the order on screen. A log node without a Children
// component gives an empty list, which lets a test check an empty log; children that are not
// ChatLine are skipped.
std::vector<std::string> shown_lines(HudApp& hud) {
  std::vector<std::string> out;
  const auto* children = hud.world().get<engine::Children>(hud.one<ChatLogText>());
  if (children != nullptr) {
    for (const engine::Entity c : *children) {
      if (hud.world().has<ChatLine>(c)) {
        out.push_back(hud.world().get<ui::Text>(c)->text);
      }
    }
  }
  return out;
}

// Reads the text stored in the field, not what is drawn: ChatInputText shows a prompt when the bar
// is empty and adds an underscore while typing, so the two differ.
std::string bar_text(HudApp& hud) {
  return hud.world().get<TextField>(hud.one<ChatBar>())->text;
}

void fill_log(HudApp& hud, int lines) {
  auto& log = hud.res<ChatLog>().entries;
  for (int i = 0; i < lines; ++i) {
    log.push_back({"p", fmt::format("line {}", i), i});
  }
}

// With 150 entries numbered 0 to 149, the last 100 begin at 150 - 100 = 50, so checking the size
// and both ends pins down the window and its direction.
TEST(ChatLog, ShowsTheLast100LinesOldestFirst) {
  HudApp hud;
  fill_log(hud, 150);
  hud.update();
  const auto lines = shown_lines(hud);
  ASSERT_EQ(lines.size(), 100U);
  EXPECT_EQ(lines.front(), "p: line 50");
  EXPECT_EQ(lines.back(), "p: line 149");

  // The game state is left and entered again, so the log box is looked up afresh and must hold
  // none of the 150 earlier lines.
  hud.enter(AppState::Characters);
  hud.enter(AppState::Game);
  hud.update();
  EXPECT_TRUE(shown_lines(hud).empty()) << "leaving the game emptied the log";
}

TEST(ChatLog, ShowsServerLinesThroughTheTemplate) {
  HudApp hud;
  // Both messages are queued before the first frame, so the expected list also checks that they
  // are shown in order of arrival. The password confirmation carries no text of its own; its line
  // is made on the client.
  auto& net = hud.res<NetClient>();
  net.incoming.emplace_back(server_msg::PasswordChangeOk{});
  net.incoming.emplace_back(server_msg::Chat{"Bob", "hello there", 5, false});
  hud.update(2);
  EXPECT_EQ(shown_lines(hud), (std::vector<std::string>{"[SERVER]: Password changed.", "Bob: hello there"}));
}

// Returns the line entities instead of their texts, so a caller can tell a line that was kept from
// one rebuilt with the same text. Unlike shown_lines, it needs the log node to have Children, so
// call it only once lines exist.
std::vector<engine::Entity> line_nodes(HudApp& hud) {
  std::vector<engine::Entity> out;
  for (const engine::Entity c : *hud.world().get<engine::Children>(hud.one<ChatLogText>())) {
    if (hud.world().has<ChatLine>(c)) {
      out.push_back(c);
    }
  }
  return out;
}

TEST(ChatLog, OnlyAFullSnapshotRebuildsTheLines) {
  HudApp hud;
  WorldSnapshot full;
  full.full = true;
  for (int i = 0; i < 100; ++i) {
    full.chat_log.push_back({"p", fmt::format("line {}", i), i});
  }
  hud.res<NetClient>().incoming.emplace_back(server_msg::WorldState{full});
  hud.update(2);
  const std::vector<engine::Entity> built = line_nodes(hud);
  ASSERT_EQ(built.size(), 100U);

  // The delta leaves `full` at its default and still carries a chat line. That line must not
  // appear, and the 100 existing entities must stay the same ones.
  WorldSnapshot delta;
  delta.chat_log = {{"p", "not shown", 200}};
  for (int i = 0; i < 3; ++i) {
    hud.res<NetClient>().incoming.emplace_back(server_msg::WorldState{delta});
    hud.update();
  }
  // One more frame gives the last delta the two frames that the full snapshots get from update(2).
  hud.update();
  EXPECT_EQ(line_nodes(hud), built) << "a delta leaves the lines as they were built";

  full.chat_log.erase(full.chat_log.begin());
  hud.res<NetClient>().incoming.emplace_back(server_msg::WorldState{full});
  hud.update(2);
  const std::vector<engine::Entity> rebuilt = line_nodes(hud);
  ASSERT_EQ(rebuilt.size(), 99U);
  EXPECT_EQ(shown_lines(hud).front(), "p: line 1");
}

TEST(ChatInput, EnterOpensSendsAndAnEmptyEnterCloses) {
  HudApp hud;
  hud.enter_key();
  hud.update();
  EXPECT_TRUE(hud.res<HudFlags>().chat_open);
  EXPECT_TRUE(hud.shown<ChatBar>());
  EXPECT_EQ(hud.res<TextFocus>().entity, hud.one<ChatBar>());
  EXPECT_TRUE(hud.res<KeyboardCaptured>().value);
  EXPECT_EQ(hud.text_of<ChatInputText>(), "Say something...");

  // The typed text ends in a space and the Space key adds another, so the bar holds "hi" and two
  // spaces. The trailing underscore in the shown text is not part of the message, as the sent Chat
  // proves.
  hud.type("hi ");
  hud.key_event(engine::KeyCode::Space, {engine::NamedKey::Space, {}}, " ");
  hud.update();
  EXPECT_EQ(hud.text_of<ChatInputText>(), "hi  _");
  hud.enter_key();
  hud.update();
  EXPECT_TRUE(hud.res<HudFlags>().chat_open) << "the chat stays open for the next line";
  EXPECT_EQ(bar_text(hud), "");
  hud.update();
  EXPECT_EQ(hud.text_of<ChatInputText>(), "Say something...");

  // The bar was emptied by sending, so this Enter finds nothing to send and closes the chat. The
  // final check on sent messages shows that it added no empty Chat.
  hud.enter_key();
  hud.update();
  EXPECT_FALSE(hud.res<HudFlags>().chat_open);
  EXPECT_FALSE(hud.shown<ChatBar>());
  EXPECT_FALSE(hud.res<KeyboardCaptured>().value);
  EXPECT_EQ(hud.sent(), std::vector<ClientMessage>{cm::Chat{"hi  "}}) << "sent exactly as typed, untrimmed";
}

// The keypad's Enter, as the window reports it, is Enter to the chat: it opens the bar, sends and closes.
TEST(ChatInput, TheKeypadEnterDoesWhatEnterDoes) {
  HudApp hud;
  const std::vector<SDL_Event> keypad_enter = {testing::sdl_key(true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER),
                                               testing::sdl_key(false, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)};
  testing::write_sdl(hud.world(), keypad_enter);
  hud.update();
  ASSERT_TRUE(hud.res<HudFlags>().chat_open);
  testing::write_sdl(hud.world(), testing::sdl_letters("hi"));
  // The letters and this Enter fall into one frame; the Enter must send "hi" and leave the chat
  // open, so that the next one, on an empty bar, closes it.
  testing::write_sdl(hud.world(), keypad_enter);
  hud.update();
  EXPECT_TRUE(hud.res<HudFlags>().chat_open);
  testing::write_sdl(hud.world(), keypad_enter);
  hud.update();
  EXPECT_FALSE(hud.res<HudFlags>().chat_open);
  EXPECT_EQ(hud.sent(), std::vector<ClientMessage>{cm::Chat{"hi"}});
}

TEST(ChatInput, EscapeCancelsAndEnterWithEscapeSendsThenCloses) {
  HudApp hud;
  hud.enter_key();
  hud.update();
  hud.type("abc");
  // Text and Escape share a frame. The text is dropped, not sent: the list checked at the end of
  // the test holds only "bye".
  hud.escape_key();
  hud.update();
  EXPECT_FALSE(hud.res<HudFlags>().chat_open);
  EXPECT_FALSE(hud.shown<ChatBar>());
  EXPECT_EQ(bar_text(hud), "");
  EXPECT_FALSE(hud.res<HudFlags>().paused) << "Escape belonged to the chat";

  hud.enter_key();
  hud.update();
  hud.type("bye");
  hud.update();
  // Enter comes first and sends the line, then Escape closes the chat. Only the Escape explains
  // the closing, since an Enter that sends leaves the chat open.
  hud.enter_key();
  hud.escape_key();
  hud.update();
  EXPECT_FALSE(hud.res<HudFlags>().chat_open);
  EXPECT_EQ(hud.sent(), std::vector<ClientMessage>{cm::Chat{"bye"}});
}

// Walking with W and D after the chat closed must not fill the hidden bar and go out with the next Enter, Enter.
TEST(ChatInput, AClosedChatCollectsNothing) {
  struct Case {
    const char* how;
    const char* typed_while_open;
    bool by_escape; // else an Enter on the empty bar
  };
  const Case cases[] = {{"closed by Escape", "abc", true}, {"closed by an empty Enter", "", false}};
  for (const Case& c : cases) {
    HudApp hud;
    hud.enter_key();
    hud.update();
    hud.type(c.typed_while_open);
    c.by_escape ? hud.escape_key() : hud.enter_key();
    hud.update(2);
    ASSERT_FALSE(hud.res<HudFlags>().chat_open) << c.how;
    EXPECT_FALSE(hud.res<TextFocus>().entity) << c.how << ": the focus left the hidden bar";
    EXPECT_FALSE(hud.res<KeyboardCaptured>().value) << c.how;
    // The inventory hot key works only if the keyboard is no longer captured, so this checks the
    // effect of the flag and not just its value.
    hud.press(engine::KeyCode::KeyI); // a hot key works again
    EXPECT_TRUE(hud.res<HudFlags>().inventory) << c.how;

    // Thirty frames with two letters each would leave 60 characters in the bar if the closed chat
    // still took text.
    for (int step = 0; step < 30; ++step) {
      hud.key_event(engine::KeyCode::KeyW, {engine::NamedKey::Character, "w"}, "w");
      hud.key_event(engine::KeyCode::KeyD, {engine::NamedKey::Character, "d"}, "d");
      hud.update();
    }
    EXPECT_EQ(bar_text(hud), "") << c.how;
    // The first Enter opens the bar and the second must find it empty and close it. Any leftover
    // text would be sent by the second Enter, and the chat would stay open.
    hud.enter_key();
    hud.update();
    EXPECT_EQ(hud.text_of<ChatInputText>(), "Say something...") << c.how << ": it opens empty";
    hud.enter_key();
    hud.update();
    EXPECT_FALSE(hud.res<HudFlags>().chat_open) << c.how;
    // The taps walked (each one a press), but nothing of them was said.
    const std::vector<ClientMessage> sent = hud.sent();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const ClientMessage& m) { return std::holds_alternative<client_msg::Chat>(m); }),
              0)
        << c.how;
  }
}

// At a low frame rate one frame holds what was typed before and after an Enter, an Escape or a click: each key
// counts where it was typed, never in the line an earlier Enter already ended.
TEST(ChatInput, KeysOfOneFrameCountInTypingOrder) {
  // The expected messages are compared as a whole list, so a case fails on an extra message or a
  // wrong order as well as on a missing one.
  struct Case {
    const char* how;
    std::function<void(HudApp&)> frame; // the keys and clicks of one frame, the chat open and empty before it
    std::vector<ClientMessage> sent;
    bool open_after;
    const char* bar_after;
  };
  const auto left = [](engine::ButtonState state) {
    return engine::MouseButtonInput{.button = engine::MouseButton::Left, .state = state};
  };
  const Case cases[] = {
      {"a line, Enter, the next line's start",
       [](HudApp& h) {
         h.type("hello");
         h.enter_key();
         h.type("wo");
       },
       {cm::Chat{"hello"}},
       true,
       "wo"},
      {"two lines in one frame",
       [](HudApp& h) {
         // Each Enter must take only the text typed since the one before: the first sends "a", the
         // second "b", and neither finds the bar empty, so the chat stays open.
         h.type("a");
         h.enter_key();
         h.type("b");
         h.enter_key();
       },
       {cm::Chat{"a"}, cm::Chat{"b"}},
       true,
       ""},
      {"an empty Enter closes, the walking keys after it stay out",
       [](HudApp& h) {
         // The bar is empty at this Enter, so it closes the chat in the middle of the frame, and
         // the letters after it must not reach the bar.
         h.enter_key();
         h.type("wd");
       },
       {},
       false,
       ""},
      {"a line, Enter, Enter: sent and closed, nothing after it kept",
       [](HudApp& h) {
         // The first Enter sends and empties the bar, so the second one, still in the same frame,
         // counts as an empty Enter and closes it.
         h.type("hi");
         h.enter_key();
         h.enter_key();
         h.type("w");
       },
       {cm::Chat{"hi"}},
       false,
       ""},
      {"Escape drops the line and what follows",
       [](HudApp& h) {
         h.type("abc");
         h.escape_key();
         h.type("w");
       },
       {},
       false,
       ""},
      {"a click on the world between keys keeps the bar typing",
       [&](HudApp& h) {
         // The button events carry no pointer movement, and the click sits between two letters, so
         // "ab" shows that the bar kept the focus on both sides of it.
         h.type("a");
         engine::write_input_event(h.world(), left(engine::ButtonState::Pressed));
         engine::write_input_event(h.world(), left(engine::ButtonState::Released));
         h.type("b");
       },
       {},
       true,
       "ab"},
  };
  for (const Case& c : cases) {
    HudApp hud;
    hud.enter_key();
    hud.update();
    ASSERT_TRUE(hud.res<HudFlags>().chat_open) << c.how;
    c.frame(hud);
    // Exactly one update follows the events, which makes them all belong to one frame; an update
    // inside a case would defeat its purpose.
    hud.update();
    EXPECT_EQ(hud.sent(), c.sent) << c.how;
    EXPECT_EQ(hud.res<HudFlags>().chat_open, c.open_after) << c.how;
    EXPECT_EQ(bar_text(hud), c.bar_after) << c.how;
    // Reopening reveals text that was kept out of sight. This runs only for cases that end closed,
    // because on an open chat the same Enter would send or close.
    if (!c.open_after) {
      hud.enter_key();
      hud.update();
      EXPECT_EQ(bar_text(hud), "") << c.how << ": it opens empty";
    }
  }
}

TEST(ChatInput, AnotherFieldClickedWhileOpenGivesTheFocusBackToTheBar) {
  HudApp hud;
  hud.enter_key();
  hud.update();
  const engine::Entity bar = hud.one<ChatBar>();
  // A bare text field outside the chat, spawned only to compete for the focus. By the end of the
  // update after the click, the focus must be on the bar again.
  const engine::Entity other = hud.world().spawn(ui::Style{}, ui::Interaction::None, TextField{.max_len = 10});
  hud.click(other);
  hud.update();
  EXPECT_EQ(hud.res<TextFocus>().entity, bar);
}

TEST(ChatScroll, WheelScrollsOnlyWhileOpenAndHoveredAndPinsAtTheBottom) {
  HudApp hud;
  fill_log(hud, 60);
  hud.update(3); // lines laid out
  const engine::Entity view = hud.one<ChatLogText>();
  // Node and scroll offset are fetched anew on each call, because every added line changes the
  // layout and the values read earlier go stale.
  const auto node = [&] { return *hud.world().get<ui::Node>(view); };
  const auto offset = [&] { return hud.world().get<ui::ScrollPosition>(view)->y; };
  // Kept as a plain number from before any line is added, so the later checks can compare the
  // grown range with it.
  const float max = node().max_scroll_y();
  ASSERT_GT(max, 200.0F) << "60 lines overflow the log";
  EXPECT_FLOAT_EQ(offset(), max) << "the view follows the newest line";

  const auto wheel = [&](float lines) {
    engine::write_input_event(hud.world(), engine::MouseWheel{{0.0F, lines}});
    hud.update();
  };
  hud.hover(hud.one<ChatBox>());
  wheel(1); // closed: no scroll
  EXPECT_FLOAT_EQ(offset(), max);

  hud.enter_key();
  hud.update();
  hud.hover(std::nullopt);
  wheel(1); // open, but the pointer is elsewhere
  EXPECT_FLOAT_EQ(offset(), max);

  hud.hover(hud.one<ChatBox>());
  wheel(1);
  // One wheel line moves the view by 48 units. Scrolling up lowers the offset and releases the
  // pin, so the line added next lengthens the range without moving the view.
  EXPECT_FLOAT_EQ(offset(), max - 48.0F);
  EXPECT_FALSE(hud.res<ChatPinned>().value);
  hud.res<ChatLog>().entries.push_back({"p", "newer", 200});
  hud.update(2);
  EXPECT_FLOAT_EQ(offset(), max - 48.0F) << "a scrolled-up view stays where it is";
  ASSERT_GT(node().max_scroll_y(), max);

  wheel(1000); // never above the top
  EXPECT_FLOAT_EQ(offset(), 0.0F);
  // Both wheel steps overshoot on purpose: 1000 lines of 48 units go far past either end, and the
  // offset must stop at 0 and at the current maximum. Reaching the bottom sets the pin again.
  wheel(-1000); // back down: pinned again
  EXPECT_TRUE(hud.res<ChatPinned>().value);
  EXPECT_FLOAT_EQ(offset(), node().max_scroll_y());
  const float before = node().max_scroll_y();
  hud.res<ChatLog>().entries.push_back({"p", "newest", 201});
  hud.update(3);
  ASSERT_GT(node().max_scroll_y(), before);
  EXPECT_TRUE(hud.res<ChatPinned>().value) << "new lines under the hovered, open chat keep the view pinned";
  EXPECT_FLOAT_EQ(offset(), node().max_scroll_y());

  // Unpins the view first, so that the closing of the chat has something to undo.
  wheel(2);
  EXPECT_FALSE(hud.res<ChatPinned>().value);
  hud.escape_key(); // closing the chat snaps back to the newest line
  hud.update(2);
  EXPECT_TRUE(hud.res<ChatPinned>().value);
  EXPECT_FLOAT_EQ(offset(), node().max_scroll_y());
}

TEST(ChatScrollbar, ThumbGeometry) {
  struct Case {
    float track, visible, content, offset;
    float top, height;
  };
  // The height is track * visible / content, at least 16 but never more than the track: 100 * 200
  // / 800 = 25, content 10000 would give 2 and becomes 16, and a track of 10 caps it at 10. The
  // top shares out the free track: offset 300 of 600 gives 75 * 0.5 = 37.5, and offset 900 counts
  // as 600.
  const Case cases[] = {
      {100, 200, 800, 0, 0, 25},    {100, 200, 800, 300, 37.5F, 25}, {100, 200, 800, 600, 75, 25},
      {100, 200, 800, 900, 75, 25}, {100, 200, 10000, 0, 0, 16},     {10, 200, 800, 300, 0, 10},
  };
  for (const Case& c : cases) {
    const ThumbGeometry g = chat_thumb(c.track, c.visible, c.content, c.offset);
    EXPECT_FLOAT_EQ(g.height, c.height) << c.track << " " << c.content << " " << c.offset;
    EXPECT_FLOAT_EQ(g.top, c.top) << c.track << " " << c.content << " " << c.offset;
  }
}

TEST(ChatScrollbar, ShownWhileOpenHoveredAndOverflowing) {
  HudApp hud;
  hud.update();
  hud.enter_key();
  hud.update();
  // Open and hovered already hold here and the log is empty, so overflow is the one condition
  // lacking until the 100 lines are added.
  hud.hover(hud.one<ChatBox>());
  hud.update();
  EXPECT_FALSE(hud.shown<ChatScrollTrack>()) << "no overflow";
  fill_log(hud, 100);
  hud.update(3);
  EXPECT_TRUE(hud.shown<ChatScrollTrack>());
  hud.update(2);
  const ui::Style& thumb = hud.style_of<ChatScrollThumb>();
  const float track = hud.world().get<ui::Node>(hud.one<ChatScrollTrack>())->size.y;
  EXPECT_FLOAT_EQ(thumb.top.value + thumb.height.value, track) << "pinned to the bottom: the thumb ends the track";
  // The chat is still open and overflowing; losing the pointer alone must hide the track.
  hud.hover(std::nullopt);
  hud.update();
  EXPECT_FALSE(hud.shown<ChatScrollTrack>());
}

} // namespace
} // namespace velkrin::client
