// The real window under Xvfb: modes, sizes, vsync, clipboard and the event pump.
#include "engine/window/window.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

namespace engine {
namespace {

// Forces 400 x 300 over whatever size the caller's description holds, so the tests can rely on
// those numbers. A failed creation is recorded as a non-fatal failure and gives null, so each
// caller asserts on the pointer before using it.
std::unique_ptr<Window> open(WindowDesc desc = {}) {
  desc.width = 400;
  desc.height = 300;
  base::Result<std::unique_ptr<Window>> r = Window::create(desc);
  EXPECT_TRUE(r) << r.error().message;
  return r ? std::move(r).value() : nullptr;
}

TEST(Window, OpensWithItsDescriptionAndChangesWhileRunning) {
  WindowDesc desc;
  desc.title = "VelkrinGame (test)";
  auto w = open(desc);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title(), "VelkrinGame (test)");
  EXPECT_EQ(w->physical_size(), glm::uvec2(400, 300));
  EXPECT_FLOAT_EQ(w->scale_factor(), 1.0F);
  w->set_scale_factor_override(2.0F);
  EXPECT_FLOAT_EQ(w->scale_factor(), 2.0F);
  // 400 x 300 physical pixels divided by the overriding factor 2 give 200 x 150.
  EXPECT_EQ(w->logical_size(), glm::vec2(200, 150));
  w->set_scale_factor_override(std::nullopt);

  w->set_title("other");
  EXPECT_EQ(w->title(), "other");
  w->set_size(500, 250);
  std::vector<InputEvent> events;
  // A resize can take effect some time after the request, so this pumps events up to 20 times, 10
  // ms apart, and stops early once the size matches; on a timeout the expectation below fails
  // instead of the loop hanging.
  for (int i = 0; i < 20 && w->physical_size() != glm::uvec2(500, 250); ++i) {
    w->poll_events(events);
    SDL_Delay(10);
  }
  EXPECT_EQ(w->physical_size(), glm::uvec2(500, 250));

  w->set_mode(WindowMode::BorderlessFullscreen);
  EXPECT_EQ(w->mode(), WindowMode::BorderlessFullscreen);
  for (int i = 0; i < 50 && w->physical_size().x < 1920; ++i) {
    w->poll_events(events);
    SDL_Delay(10);
  }
  EXPECT_EQ(w->physical_size(), glm::uvec2(1920, 1080)); // the Xvfb screen
  w->set_mode(WindowMode::Windowed);
  EXPECT_EQ(w->mode(), WindowMode::Windowed);
  // The size to return to is the 500 x 250 set above, not the 400 x 300 the window opened with.
  for (int i = 0; i < 50 && w->physical_size().x != 500; ++i) {
    w->poll_events(events);
    SDL_Delay(10);
  }
  EXPECT_EQ(w->physical_size(), glm::uvec2(500, 250)); // back to the windowed size
}

TEST(Window, ClipboardTextRoundTrips) {
  auto w = open();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->set_clipboard_text("grip 0.10, -0.25, 1.5"));
  EXPECT_EQ(w->clipboard_text(), "grip 0.10, -0.25, 1.5");
}

TEST(Window, PumpTurnsQueuedEventsIntoInputEvents) {
  auto w = open();
  ASSERT_NE(w, nullptr);
  std::vector<InputEvent> events;
  w->poll_events(events);
  // Drops events left over from opening the window, so the checks below look at what the second
  // poll delivers.
  events.clear();

  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_SCANCODE_W;
  e.key.keysym.sym = SDLK_w;
  SDL_PushEvent(&e);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  // Only the precise field is set; the integer y stays 0 from the zero initialisation, so the -2
  // expected below has to come from here.
  wheel.wheel.preciseY = -2.0F;
  SDL_PushEvent(&wheel);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  w->poll_events(events);

  bool key = false;
  bool scrolled = false;
  for (const InputEvent& ev : events) {
    if (const auto* k = std::get_if<KeyboardInput>(&ev)) {
      key = key || (k->key_code == KeyCode::KeyW && k->state == ButtonState::Pressed);
    }
    if (const auto* m = std::get_if<MouseWheel>(&ev)) {
      scrolled = scrolled || m->lines.y == -2.0F;
    }
  }
  EXPECT_TRUE(key);
  EXPECT_TRUE(scrolled);
  EXPECT_TRUE(w->close_requested());
  w->clear_close_request();
  EXPECT_FALSE(w->close_requested());
}

TEST(Window, VsyncSwitchReportsWhatTheDriverAccepted) {
  auto w = open();
  ASSERT_NE(w, nullptr);
  const bool before = w->vsync();
  // Some drivers (Xvfb's among them) refuse swap intervals; the window must then keep telling the truth.
  if (w->set_vsync(!before)) {
    EXPECT_EQ(w->vsync(), !before);
  } else {
    EXPECT_EQ(w->vsync(), before);
  }
  w->swap_buffers();
}

} // namespace
} // namespace engine
