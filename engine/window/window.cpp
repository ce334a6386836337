// SDL2 window and GL context. epoxy must come before any SDL header (SDL_opengl.h is never used).
#include "engine/window/window.hpp"

#include "engine/log/log.hpp"
#include "engine/window/sdl_events.hpp"

#include <SDL.h>
#include <cstdlib>
#include <epoxy/gl.h>
#include <string>

namespace engine {

// SDL handles plus the event translator, which lives as long as the window because it carries
// cursor and key state from one poll to the next. The struct has no destructor of its own: ~Window
// releases the handles, and create does so by hand on its failure paths.
struct Window::Native {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  detail::EventTranslator translator;
};

namespace {

// A null name becomes an empty string and so counts as a visible driver.
bool invisible_driver(const char* name) {
  const std::string driver = name != nullptr ? name : "";
  return driver == "offscreen" || driver == "dummy";
}

// SDL_VIDEODRIVER may hold a comma-separated list, hence the substring search: "x11,dummy" counts
// as asking for "dummy".
bool driver_requested(const char* name) {
  const char* env = std::getenv("SDL_VIDEODRIVER");
  return env != nullptr && name != nullptr && std::string(env).find(name) != std::string::npos;
}

std::string sdl_error(const char* what) {
  return std::string(what) + ": " + SDL_GetError();
}

} // namespace

// Each failure after the video init undoes the steps already taken, in reverse, and resets native_
// so that ~Window does not release them a second time.
base::Result<std::unique_ptr<Window>> Window::create(const WindowDesc& desc) {
  // Keeps a fullscreen window on screen when focus moves to another monitor or program.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return base::Error{sdl_error("no display available (video init failed)")};
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  // Without a display SDL may quietly fall back to a driver that shows nothing; a player would then face an
  // invisible game, so only accept it when asked for by name.
  if (invisible_driver(driver) && !driver_requested(driver)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return base::Error{std::string("no display available (only the invisible '") + driver +
                       "' video driver could start; set DISPLAY, or SDL_VIDEODRIVER to run without one)"};
  }

  // GL attributes are global to SDL and are read when the window and context are created, so they
  // are reset and filled in before both.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (desc.resizable) {
    flags |= SDL_WINDOW_RESIZABLE;
  }
  flags |= desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (desc.mode == WindowMode::BorderlessFullscreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  // A zero dimension becomes 1. The same adjusted values go into windowed_size_ below, so a later
  // return from fullscreen restores a usable size.
  const int w = static_cast<int>(desc.width == 0 ? 1 : desc.width);
  const int h = static_cast<int>(desc.height == 0 ? 1 : desc.height);

  // The constructor is private, out of reach for std::make_unique.
  std::unique_ptr<Window> win(new Window());
  win->native_ = std::make_unique<Native>();
  win->native_->window =
      SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (win->native_->window == nullptr) {
    // The message is built before the cleanup, since further SDL calls may replace the error text.
    std::string error = sdl_error("window creation failed");
    win->native_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return base::Error{std::move(error)};
  }
  win->native_->context = SDL_GL_CreateContext(win->native_->window);
  if (win->native_->context == nullptr) {
    std::string error = sdl_error("OpenGL 3.3 core context creation failed");
    SDL_DestroyWindow(win->native_->window);
    win->native_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return base::Error{std::move(error)};
  }
  // The swap interval and the glGetString calls below act on the current context.
  SDL_GL_MakeCurrent(win->native_->window, win->native_->context);
  win->title_ = desc.title;
  win->mode_ = desc.mode;
  win->scale_factor_override_ = desc.scale_factor_override;
  win->windowed_size_ = {static_cast<unsigned>(w), static_cast<unsigned>(h)};
  if (SDL_GL_SetSwapInterval(desc.vsync ? 1 : 0) != 0) {
    log::warn("window: swap interval {} refused: {}", desc.vsync ? 1 : 0, SDL_GetError());
  }
  // Reads back what the driver really uses instead of trusting the request. A refusal is only
  // logged and does not fail creation; any nonzero interval counts as vsync.
  win->vsync_ = SDL_GL_GetSwapInterval() != 0;
  // Typed text comes as the platform's text events (input methods, compose and dead keys included); most desktop
  // platforms send them from the start, none should be left without.
  SDL_StartTextInput();
  log::info("window: {}x{} on '{}', GL {} ({})", w, h, driver != nullptr ? driver : "?",
            reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  return win;
}

// The context goes before its window, and the video subsystem last. SDL counts subsystem inits, so
// this quit balances the one init in create. native_ is null when create failed and had already
// cleaned up.
Window::~Window() {
  if (native_) {
    SDL_GL_DeleteContext(native_->context);
    SDL_DestroyWindow(native_->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

void Window::set_title(std::string_view title) {
  title_ = std::string(title);
  SDL_SetWindowTitle(native_->window, title_.c_str());
}

void Window::set_size(std::uint32_t width, std::uint32_t height) {
  windowed_size_ = {width == 0 ? 1 : width, height == 0 ? 1 : height};
  if (mode_ == WindowMode::Windowed) {
    SDL_SetWindowSize(native_->window, static_cast<int>(windowed_size_.x), static_cast<int>(windowed_size_.y));
  }
}

// mode_ changes only after SDL accepts, so a caller can compare mode() with its request to detect
// a refusal. Going back to windowed applies windowed_size_, including a size set while fullscreen.
void Window::set_mode(WindowMode mode) {
  if (mode == mode_) {
    return;
  }
  const Uint32 flag = mode == WindowMode::BorderlessFullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
  if (SDL_SetWindowFullscreen(native_->window, flag) != 0) {
    log::warn("window: mode change refused: {}", SDL_GetError());
    return;
  }
  mode_ = mode;
  if (mode == WindowMode::Windowed) {
    SDL_SetWindowSize(native_->window, static_cast<int>(windowed_size_.x), static_cast<int>(windowed_size_.y));
  }
}

// An unchanged value returns true without asking the driver.
bool Window::set_vsync(bool on) {
  if (on == vsync_) {
    return true;
  }
  if (SDL_GL_SetSwapInterval(on ? 1 : 0) != 0) {
    log::warn("window: swap interval {} refused: {}", on ? 1 : 0, SDL_GetError());
    return false;
  }
  vsync_ = on;
  return true;
}

glm::uvec2 Window::physical_size() const {
  int w = 0;
  int h = 0;
  SDL_GL_GetDrawableSize(native_->window, &w, &h);
  return {static_cast<unsigned>(w), static_cast<unsigned>(h)};
}

// An override of zero or less is ignored. Otherwise the ratio of widths decides: 2560 drawable
// pixels over a 1280 wide window give 2. A zero width gives 1, so logical_size never divides by
// zero.
float Window::scale_factor() const {
  if (scale_factor_override_ && *scale_factor_override_ > 0.0F) {
    return *scale_factor_override_;
  }
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(native_->window, &w, &h);
  const glm::uvec2 px = physical_size();
  return w > 0 && px.x > 0 ? static_cast<float>(px.x) / static_cast<float>(w) : 1.0F;
}

void Window::poll_events(std::vector<InputEvent>& out) {
  auto& tr = native_->translator;
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(native_->window, &w, &h);
  const glm::uvec2 px = physical_size();
  // Measured anew at each poll, as the ratio can change when the window moves to another monitor.
  // The scale override is left out on purpose: mouse positions must match real pixels. With 2400
  // pixels over a width of 1600 the factor is 1.5, and x = 100 becomes 150.
  tr.window_to_physical = w > 0 && px.x > 0 ? static_cast<float>(px.x) / static_cast<float>(w) : 1.0F;
  // Must come before the first translate: it records the current length of `out`, so typed text
  // cannot join a key press left there by an earlier poll.
  tr.begin_pump(out);
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    tr.translate(event, out);
  }
  // The request moves from the translator to the window and stays there until clear_close_request.
  // Clearing the translator's flag keeps the next poll from raising an already dismissed request
  // again.
  if (tr.close_requested()) {
    close_requested_ = true;
    tr.clear_close_request();
  }
}

bool Window::set_clipboard_text(std::string_view text, std::string* error) {
  // SDL needs a terminated string, which a string_view does not guarantee.
  const std::string copy(text);
  if (SDL_SetClipboardText(copy.c_str()) != 0) {
    if (error != nullptr) {
      *error = SDL_GetError();
    } else {
      log::warn("window: clipboard write failed: {}", SDL_GetError());
    }
    return false;
  }
  return true;
}

std::string Window::clipboard_text() const {
  char* text = SDL_GetClipboardText();
  std::string result = text != nullptr ? text : "";
  // SDL allocated the text, so SDL_free must release it, after the copy into result.
  SDL_free(text);
  return result;
}

void Window::make_current() {
  SDL_GL_MakeCurrent(native_->window, native_->context);
}

// With vsync on this may block until the display refreshes, which paces the loop in
// run_window_loop.
void Window::swap_buffers() {
  SDL_GL_SwapWindow(native_->window);
}

} // namespace engine
