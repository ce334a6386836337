/*
 * Keeps a bounded sample history and a running average per path, and feeds three such paths from
 * the frame clock. Building the frame time plugin registers the paths in the store; the system
 * then adds samples by path each frame. A path must be registered first, since the store skips
 * measurements it finds no entry for.
 */
#include "engine/diag/diagnostics.hpp"

namespace engine {

// A history of 0 becomes 1, so there is room for the newest sample. The smoothing default uses the
// clamped size: 120 gives 2 / 121, about 0.0165.
Diagnostic::Diagnostic(std::string path, std::size_t max_history)
    : path_(std::move(path)), max_history_(max_history == 0 ? 1 : max_history),
      smoothing_(2.0 / (static_cast<double>(max_history_) + 1.0)) {}

Diagnostic& Diagnostic::with_smoothing_factor(double factor) {
  smoothing_ = factor;
  return *this;
}

Diagnostic& Diagnostic::with_suffix(std::string suffix) {
  suffix_ = std::move(suffix);
  return *this;
}

void Diagnostic::add_measurement(double value, Instant time) {
  if (samples_.size() == max_history_)
    samples_.pop_front();
  samples_.push_back({time, value});
  // The first value seeds the average, which would otherwise climb from 0. With factor 0.5, 10
  // then 20 gives 15. Samples dropped from the history still weigh in.
  if (!has_ema_) {
    ema_ = value;
    has_ema_ = true;
  } else {
    ema_ += (value - ema_) * smoothing_;
  }
}

std::optional<double> Diagnostic::value() const {
  if (samples_.empty())
    return std::nullopt;
  return samples_.back().value;
}

std::optional<double> Diagnostic::average() const {
  if (samples_.empty())
    return std::nullopt;
  double s = 0.0;
  for (const auto& x : samples_)
    s += x.value;
  return s / static_cast<double>(samples_.size());
}

Diagnostic& DiagnosticsStore::add(Diagnostic diagnostic) {
  // Copied out first, because the diagnostic is moved from in the next call.
  auto path = diagnostic.path();
  auto [it, fresh] = diagnostics_.insert_or_assign(std::move(path), std::move(diagnostic));
  return it->second;
}

void DiagnosticsStore::add_measurement(std::string_view path, double value, Instant time) {
  if (auto* d = get_mut(path))
    d->add_measurement(value, time);
}

const Diagnostic* DiagnosticsStore::get(std::string_view path) const {
  auto it = diagnostics_.find(path);
  return it == diagnostics_.end() ? nullptr : &it->second;
}

Diagnostic* DiagnosticsStore::get_mut(std::string_view path) {
  auto it = diagnostics_.find(path);
  return it == diagnostics_.end() ? nullptr : &it->second;
}

void DiagnosticsPlugin::build(App& app) const {
  app.init_resource<DiagnosticsStore>();
}

void frame_time_diagnostics_system(ResMut<DiagnosticsStore> store, Res<Time> time) {
  const Instant at = time->last_update().value_or(now());
  store->add_measurement(kFrameCountDiagnostic, static_cast<double>(time->frame_count()), at);
  const double secs = time->delta_secs_f64();
  // Returning here also avoids dividing by zero; the frame count is already stored. A step of
  // 0.016 s gives 16 ms and 62.5 fps.
  if (secs <= 0.0)
    return; // the first frame has no step
  store->add_measurement(kFrameTimeDiagnostic, secs * 1000.0, at);
  store->add_measurement(kFpsDiagnostic, 1.0 / secs, at);
}

void FrameTimeDiagnosticsPlugin::build(App& app) const {
  if (!app.is_plugin_added<TimePlugin>())
    app.add_plugins(TimePlugin{});
  if (!app.is_plugin_added<DiagnosticsPlugin>())
    app.add_plugins(DiagnosticsPlugin{});
  // The store must exist by now, hence the plugin check above.
  auto& store = app.world().resource_mut<DiagnosticsStore>();
  for (std::string_view p : {kFpsDiagnostic, kFrameTimeDiagnostic, kFrameCountDiagnostic}) {
    // The plugin's own factor replaces the one derived from max_history, so changing max_history
    // alone leaves the smoothing as it was.
    store.add(Diagnostic(std::string(p), max_history).with_smoothing_factor(smoothing_factor))
        .with_suffix(p == kFrameTimeDiagnostic ? "ms" : "");
  }
  app.add_systems(First, sys<frame_time_diagnostics_system>.after(TimeSystems::Advance));
}

} // namespace engine
