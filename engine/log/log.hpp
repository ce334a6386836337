// The logging facade: levelled messages to spdlog (console plus any added sinks), and spans with text fields
// that pluggable layers observe (a log-file layer, a system-timing layer). Safe to call from any thread.
//
//   log::info("loaded {} meshes", n);
//   log::Span span(log::Level::Info, "system", {{"name", "dispatch_net"}});   // open and entered until scope end
//   log::add_layer(std::make_shared<MyLayer>());
#pragma once

#include <chrono>
#include <cstdint>
#include <fmt/format.h>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace spdlog::sinks {
class sink;
}

namespace engine::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

std::string_view level_name(Level level);

// A text field of a span.
struct Field {
  std::string_view name;
  std::string_view value;
};

using SpanId = std::uint64_t;

struct SpanData {
  SpanId id;
  std::string_view name;
  Level level;
  std::span<const Field> fields;
};

struct Event {
  std::chrono::system_clock::time_point time;
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const SpanId> scope; // spans entered on this thread, outermost first
};

// Sees every span and every event that passes the level. Called on the thread that logs; must be thread-safe.
class Layer {
public:
  virtual ~Layer() = default;
  virtual void on_new_span(const SpanData& span) { (void)span; }
  virtual void on_enter(SpanId id) { (void)id; }
  virtual void on_exit(SpanId id) { (void)id; }
  virtual void on_close(SpanId id) { (void)id; }
  virtual void on_event(const Event& event) { (void)event; }
};

void set_level(Level level);
[[nodiscard]] Level level();
[[nodiscard]] bool enabled(Level level);

void add_layer(std::shared_ptr<Layer> layer);
void remove_layer(const Layer* layer);
// True when a span at this level would reach a layer; lets callers skip building fields.
[[nodiscard]] bool spans_wanted(Level level);

// Extra output next to the console (a per-run file, say).
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const spdlog::sinks::sink* sink);
// Console output on or off (tests and tools that print their own output).
void set_console(bool on);

void write(Level level, std::string_view target, std::string_view message);

template <class... A> void trace(fmt::format_string<A...> f, A&&... args) {
  if (enabled(Level::Trace))
    write(Level::Trace, {}, fmt::format(f, std::forward<A>(args)...));
}
template <class... A> void debug(fmt::format_string<A...> f, A&&... args) {
  if (enabled(Level::Debug))
    write(Level::Debug, {}, fmt::format(f, std::forward<A>(args)...));
}
template <class... A> void info(fmt::format_string<A...> f, A&&... args) {
  if (enabled(Level::Info))
    write(Level::Info, {}, fmt::format(f, std::forward<A>(args)...));
}
template <class... A> void warn(fmt::format_string<A...> f, A&&... args) {
  if (enabled(Level::Warn))
    write(Level::Warn, {}, fmt::format(f, std::forward<A>(args)...));
}
template <class... A> void error(fmt::format_string<A...> f, A&&... args) {
  if (enabled(Level::Error))
    write(Level::Error, {}, fmt::format(f, std::forward<A>(args)...));
}

// A span, created and entered on construction, exited and closed on destruction. Costs one check when no
// layer wants it.
class Span {
public:
  Span(Level level, std::string_view name, std::initializer_list<Field> fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  Span(Span&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Span& operator=(Span&&) = delete;
  [[nodiscard]] bool active() const { return id_ != 0; }
  [[nodiscard]] SpanId id() const { return id_; }

private:
  SpanId id_ = 0;
};

} // namespace engine::log
