// The one game window: an SDL2 window with an OpenGL 3.3 core context current on the creating thread.
// The app creates it at start-up, pumps its events once per frame and presents after the renderer has drawn.
#pragma once

#include "base/result.hpp"
#include "engine/window/input_event.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class WindowMode : std::uint8_t { Windowed, BorderlessFullscreen };

struct WindowDesc {
  std::string title = "engine";
  std::uint32_t width = 1280; // physical pixels
  std::uint32_t height = 720;
  WindowMode mode = WindowMode::Windowed;
  bool vsync = true;
  std::optional<float> scale_factor_override;
  bool resizable = true;
  bool visible = true;
};

class Window;

class Window {
public:
  // Fails without a usable display (outside input: the failure is a value, not a crash). SDL's invisible
  // "offscreen" and "dummy" drivers count as no display unless SDL_VIDEODRIVER names them explicitly (headless
  // tests do that on purpose).
  static base::Result<std::unique_ptr<Window>> create(const WindowDesc& desc);

  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void set_title(std::string_view title);
  // Takes effect in windowed mode; in fullscreen the size is remembered for the next switch back.
  void set_size(std::uint32_t width, std::uint32_t height);
  // Borderless fullscreen covers the monitor the window is on.
  void set_mode(WindowMode mode);
  // Returns false when the driver refused the swap interval (the previous one stays).
  bool set_vsync(bool on);

  [[nodiscard]] WindowMode mode() const { return mode_; }
  [[nodiscard]] bool vsync() const { return vsync_; }
  [[nodiscard]] const std::string& title() const { return title_; }
  // Size of the drawable surface in physical pixels.
  [[nodiscard]] glm::uvec2 physical_size() const;
  // Physical pixels per logical pixel (the override when one is set).
  [[nodiscard]] float scale_factor() const;
  void set_scale_factor_override(std::optional<float> factor) { scale_factor_override_ = factor; }
  [[nodiscard]] glm::vec2 logical_size() const { return glm::vec2(physical_size()) / scale_factor(); }

  // Appends this turn's events to `out` (the vector is not cleared) and updates the close state.
  void poll_events(std::vector<InputEvent>& out);
  [[nodiscard]] bool close_requested() const { return close_requested_; }
  void clear_close_request() { close_requested_ = false; }

  // Returns false when the platform refused; its reason goes to `error` when given, else to the log.
  bool set_clipboard_text(std::string_view text, std::string* error = nullptr);
  [[nodiscard]] std::string clipboard_text() const;

  void make_current();
  void swap_buffers();

private:
  Window() = default;

  struct Native;
  std::unique_ptr<Native> native_;
  std::string title_;
  WindowMode mode_ = WindowMode::Windowed;
  bool vsync_ = true;
  std::optional<float> scale_factor_override_;
  bool close_requested_ = false;
  glm::uvec2 windowed_size_{0};
};

} // namespace engine
