/*
 * Sends each message that passes one global level to spdlog and then to the registered layers,
 * which are also told when spans open and close. Threads share a single state object: the level
 * and the layer count are atomics read without a lock, the layer list is replaced as a whole under
 * a mutex, and the sink list has a reader-writer lock. Open span ids are kept per thread and go
 * out with that thread's events.
 */
#include "engine/log/log.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <vector>

namespace engine::log {
namespace {

using LayerList = std::vector<std::shared_ptr<Layer>>;

struct Facade {
  Facade() {
    console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    logger = std::make_shared<spdlog::logger>("engine", console);
    logger->set_level(spdlog::level::trace); // the facade filters
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%f %^%l%$ %v");
    // Starts as an empty list, not null, since adding and removing layers copy it without a check.
    layers = std::make_shared<const LayerList>();
  }
  std::atomic<Level> level{Level::Info};
  // Mirrors layers->size() so that logging without layers skips the mutex; update both under
  // layers_mutex.
  std::atomic<int> layer_count{0};
  std::mutex layers_mutex;
  std::shared_ptr<const LayerList> layers;
  std::shared_mutex sinks_mutex; // the logger's sink list is not safe to change while it writes
  std::shared_ptr<spdlog::sinks::sink> console;
  std::shared_ptr<spdlog::logger> logger;
  std::atomic<SpanId> next_span{1};
};

Facade& facade() {
  static Facade f;
  return f;
}

thread_local std::vector<SpanId> t_scope;

// Hands out the current list, which is never modified once published. A caller holding the pointer
// can run layer callbacks without the mutex, so a callback may itself add or remove layers.
std::shared_ptr<const LayerList> current_layers() {
  Facade& f = facade();
  std::lock_guard lock(f.layers_mutex);
  return f.layers;
}

spdlog::level::level_enum to_spdlog(Level l) {
  switch (l) {
  case Level::Trace:
    return spdlog::level::trace;
  case Level::Debug:
    return spdlog::level::debug;
  case Level::Info:
    return spdlog::level::info;
  case Level::Warn:
    return spdlog::level::warn;
  case Level::Error:
    return spdlog::level::err;
  case Level::Off:
    break;
  }
  return spdlog::level::off;
}

} // namespace

std::string_view level_name(Level level) {
  switch (level) {
  case Level::Trace:
    return "TRACE";
  case Level::Debug:
    return "DEBUG";
  case Level::Info:
    return "INFO";
  case Level::Warn:
    return "WARN";
  case Level::Error:
    return "ERROR";
  case Level::Off:
    break;
  }
  return "OFF";
}

void set_level(Level level) {
  facade().level.store(level, std::memory_order_relaxed);
}
Level level() {
  return facade().level.load(std::memory_order_relaxed);
}
// Off is the highest value and would pass the comparison, so it is excluded by name. With the
// level at Warn, Warn and Error pass and Info does not.
bool enabled(Level l) {
  return l != Level::Off && l >= level();
}

void add_layer(std::shared_ptr<Layer> layer) {
  if (!layer)
    return;
  Facade& f = facade();
  std::lock_guard lock(f.layers_mutex);
  auto next = std::make_shared<LayerList>(*f.layers);
  next->push_back(std::move(layer));
  f.layers = std::move(next);
  f.layer_count.store(static_cast<int>(f.layers->size()), std::memory_order_release);
}

// A thread still walking an older list can call the layer after this returns.
void remove_layer(const Layer* layer) {
  Facade& f = facade();
  std::lock_guard lock(f.layers_mutex);
  auto next = std::make_shared<LayerList>(*f.layers);
  std::erase_if(*next, [&](const auto& l) { return l.get() == layer; });
  f.layers = std::move(next);
  f.layer_count.store(static_cast<int>(f.layers->size()), std::memory_order_release);
}

bool spans_wanted(Level l) {
  return facade().layer_count.load(std::memory_order_acquire) > 0 && enabled(l);
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
  if (!sink)
    return;
  Facade& f = facade();
  std::unique_lock lock(f.sinks_mutex);
  f.logger->sinks().push_back(std::move(sink));
}

void remove_sink(const spdlog::sinks::sink* sink) {
  Facade& f = facade();
  std::unique_lock lock(f.sinks_mutex);
  std::erase_if(f.logger->sinks(), [&](const auto& s) { return s.get() == sink; });
}

// Erasing first keeps repeated calls with true from adding the console twice. The facade's own
// pointer keeps the sink alive while it is off.
void set_console(bool on) {
  Facade& f = facade();
  std::unique_lock lock(f.sinks_mutex);
  auto& sinks = f.logger->sinks();
  std::erase(sinks, f.console);
  if (on)
    sinks.insert(sinks.begin(), f.console);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level))
    return;
  Facade& f = facade();
  {
    // Shared, so several threads can log at once while sink changes wait. The block releases it
    // before the layers run.
    std::shared_lock lock(f.sinks_mutex);
    if (target.empty()) {
      // The message is passed as an argument, so braces in it are printed and not parsed as a
      // format.
      f.logger->log(to_spdlog(level), "{}", message);
    } else {
      f.logger->log(to_spdlog(level), "{}: {}", target, message);
    }
  }
  if (f.layer_count.load(std::memory_order_acquire) == 0)
    return;
  const Event event{std::chrono::system_clock::now(), level, target, message, t_scope};
  for (const auto& layer : *current_layers())
    layer->on_event(event);
}

// An unwanted span keeps id 0, which the counter starting at 1 does not hand out at first, and its
// destructor then does nothing. The id joins the scope after the callbacks, so events logged from
// them do not list this span.
Span::Span(Level level, std::string_view name, std::initializer_list<Field> fields) {
  if (!spans_wanted(level))
    return;
  id_ = facade().next_span.fetch_add(1, std::memory_order_relaxed);
  const SpanData data{id_, name, level, std::span<const Field>(fields.begin(), fields.size())};
  const auto layers = current_layers();
  for (const auto& layer : *layers)
    layer->on_new_span(data);
  for (const auto& layer : *layers)
    layer->on_enter(id_);
  t_scope.push_back(id_);
}

Span::~Span() {
  if (id_ == 0)
    return;
  // Searches from the innermost end, where the id normally is, but also copes with spans ending
  // out of order: {1, 2, 3} without 2 becomes {1, 3}. std::next(it).base() is the forward iterator
  // to the element found.
  const auto it = std::find(t_scope.rbegin(), t_scope.rend(), id_);
  if (it != t_scope.rend())
    t_scope.erase(std::next(it).base());
  // The list is fetched anew, so a layer added while the span was open gets its exit and close
  // without having seen it start.
  const auto layers = current_layers();
  for (const auto& layer : *layers)
    layer->on_exit(id_);
  for (const auto& layer : *layers)
    layer->on_close(id_);
}

} // namespace engine::log
