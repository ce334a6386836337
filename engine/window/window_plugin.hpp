// The window in the app: WindowPlugin opens the primary window and installs the runner, which turns each event
// loop turn into one app.update(). Systems read and change the window through the PrimaryWindow resource (plain
// data, so headless tests can insert their own) and put text on the clipboard through Clipboard.
#pragma once

#include "engine/app/app.hpp"
#include "engine/window/window.hpp"

#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// The primary window as systems see it. Title, mode, vsync and a requested size written here are applied to the
// real window right after the frame; size, scale factor and focus are refreshed before each frame.
struct PrimaryWindow {
  std::string title;
  glm::uvec2 physical_size{0};
  float scale_factor = 1.0F;
  WindowMode mode = WindowMode::Windowed;
  bool vsync = true;
  bool focused = true;
  std::optional<glm::uvec2> requested_size; // physical pixels; cleared once applied

  [[nodiscard]] glm::vec2 logical_size() const {
    return glm::vec2(physical_size) / (scale_factor > 0.0F ? scale_factor : 1.0F);
  }
};

// Text for the system clipboard, handed over after the frame. A writer that wants the outcome passes `done`; it is
// called on the main thread after the hand-over, with no error or with the platform's reason for refusing.
struct Clipboard {
  using Done = std::function<void(const std::optional<std::string>& error)>;
  std::optional<std::string> pending;
  std::vector<Done> waiting; // the frame's last text wins; every writer of that frame hears how it went
  void set_text(std::string text, Done done = {}) {
    pending = std::move(text);
    if (done) {
      waiting.push_back(std::move(done));
    }
  }
};

// The real window; only the runner and the render plugin touch it. Shared so that the renderer can keep the
// window (and its GL context) alive until the renderer itself is gone, whatever order resources are dropped in.
struct NativeWindow {
  std::shared_ptr<Window> window;
};

// Set when the window could not be opened; the runner then ends at once with exit code 1.
struct WindowStartupError {
  std::string message;
};

struct WindowPlugin {
  WindowDesc primary;
  void build(App& app) const;
};

// One turn: pump events into the input messages, update the app, apply window changes, present. Returns the
// app's exit code; closing the window ends with 0.
int run_window_loop(App& app);

} // namespace engine
