#include "engine/window/window.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace engine {
namespace {

// A player without a display must get a clear failure, not an invisible game.
TEST(WindowWithoutDisplay, CreationFailsWithAClearError) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  const WindowCreateResult result = Window::create({});
  EXPECT_FALSE(result);
  EXPECT_EQ(result.window, nullptr);
  EXPECT_NE(result.error.find("no display"), std::string::npos) << result.error;
}

} // namespace
} // namespace engine
