// Window plugin and the event-loop runner.
#include "engine/window/window_plugin.hpp"

#include "engine/input/input.hpp"
#include "engine/log/log.hpp"

#include <utility>
#include <variant>
#include <vector>

namespace engine {
namespace {

void refresh(PrimaryWindow& pw, const Window& w) {
  pw.physical_size = w.physical_size();
  pw.scale_factor = w.scale_factor();
}

// Applies what systems asked for; a request the platform refuses is written back so it is not retried forever.
void apply_requests(PrimaryWindow& pw, Window& w, Clipboard* clipboard) {
  if (pw.title != w.title()) {
    w.set_title(pw.title);
  }
  if (pw.mode != w.mode()) {
    w.set_mode(pw.mode);
    pw.mode = w.mode();
  }
  if (pw.vsync != w.vsync()) {
    w.set_vsync(pw.vsync);
    pw.vsync = w.vsync();
  }
  if (pw.requested_size) {
    w.set_size(pw.requested_size->x, pw.requested_size->y);
    pw.requested_size.reset();
  }
  if (clipboard != nullptr && clipboard->pending) {
    std::string error;
    const bool ok = w.set_clipboard_text(*clipboard->pending, clipboard->waiting.empty() ? nullptr : &error);
    clipboard->pending.reset();
    for (const Clipboard::Done& done : std::exchange(clipboard->waiting, {})) {
      done(ok ? std::nullopt : std::optional<std::string>(error));
    }
  }
}

} // namespace

void WindowPlugin::build(App& app) const {
  if (!app.is_plugin_added<InputPlugin>()) {
    app.add_plugins(InputPlugin{});
  }
  app.init_resource<Clipboard>();
  base::Result<std::unique_ptr<Window>> created = Window::create(primary);
  if (!created) {
    log::error("window: cannot open the game window: {}", created.error().message);
    app.insert_resource(WindowStartupError{created.error().message});
    app.set_runner([](App&) { return 1; });
    return;
  }
  PrimaryWindow pw;
  pw.title = (*created)->title();
  pw.mode = (*created)->mode();
  // Keep the asked-for vsync: a driver that refused it is asked again only when a system changes the value.
  pw.vsync = (*created)->vsync();
  refresh(pw, **created);
  app.insert_resource(std::move(pw));
  app.insert_resource(NativeWindow{std::move(created).value()});
  app.set_runner(run_window_loop);
}

int run_window_loop(App& app) {
  std::vector<InputEvent> events;
  for (;;) {
    World& world = app.world();
    auto* native = world.get_resource_mut<NativeWindow>();
    if (native == nullptr || native->window == nullptr) {
      log::error("window: the runner found no window");
      return 1;
    }
    Window& window = *native->window;
    events.clear();
    window.poll_events(events);
    auto* pw = world.get_resource_mut<PrimaryWindow>();
    for (const InputEvent& e : events) {
      if (const auto* f = std::get_if<WindowFocused>(&e); f != nullptr && pw != nullptr) {
        pw->focused = f->focused;
      }
      write_input_event(world, e);
    }
    if (window.close_requested()) {
      return 0;
    }
    if (pw != nullptr) {
      refresh(*pw, window);
    }
    app.update();
    if (const auto code = app.exit_code()) {
      return *code;
    }
    // The app may have replaced resources during the frame; look them up again.
    if (auto* after = app.world().get_resource_mut<PrimaryWindow>()) {
      apply_requests(*after, window, app.world().get_resource_mut<Clipboard>());
    }
    window.swap_buffers();
  }
}

} // namespace engine
