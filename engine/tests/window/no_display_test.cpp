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
  const base::Result<std::unique_ptr<Window>> result = Window::create({});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("no display"), std::string::npos) << result.error().message;
}

} // namespace
} // namespace engine
