// Diagnostics: measurements stored by path ("fps", "frame_time", "render/shadow/elapsed_cpu"), each with a
// bounded history of samples, their mean and a smoothed value. Producers register a path once and add
// measurements; readers (an FPS overlay, a profiler) take Res<DiagnosticsStore>.
#pragma once

#include "engine/app/app.hpp"
#include "engine/time/time.hpp"

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct DiagnosticSample {
  Instant time;
  double value;
};

class Diagnostic {
public:
  static constexpr std::size_t kDefaultMaxHistory = 120;

  explicit Diagnostic(std::string path, std::size_t max_history = kDefaultMaxHistory);

  // Smoothing factor of the exponential moving average; default 2 / (max_history + 1).
  Diagnostic& with_smoothing_factor(double factor);
  // Unit text for display ("ms").
  Diagnostic& with_suffix(std::string suffix);

  void add_measurement(double value, Instant time = now());

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::string& suffix() const { return suffix_; }
  [[nodiscard]] std::optional<double> value() const;
  // Mean of the held samples.
  [[nodiscard]] std::optional<double> average() const;
  [[nodiscard]] std::optional<double> smoothed() const { return has_ema_ ? std::optional(ema_) : std::nullopt; }
  [[nodiscard]] std::size_t history_len() const { return samples_.size(); }
  [[nodiscard]] std::size_t max_history() const { return max_history_; }
  [[nodiscard]] const std::deque<DiagnosticSample>& samples() const { return samples_; }

private:
  std::string path_;
  std::string suffix_;
  std::size_t max_history_;
  double smoothing_;
  std::deque<DiagnosticSample> samples_;
  double ema_ = 0.0;
  bool has_ema_ = false;
};

class DiagnosticsStore {
public:
  // Registers a diagnostic; an existing path is replaced.
  Diagnostic& add(Diagnostic diagnostic);
  // Measurements for an unregistered path are dropped (the producer's plugin was not added).
  void add_measurement(std::string_view path, double value, Instant time = now());
  [[nodiscard]] const Diagnostic* get(std::string_view path) const;
  [[nodiscard]] Diagnostic* get_mut(std::string_view path);
  // Every diagnostic, ordered by path.
  [[nodiscard]] const std::map<std::string, Diagnostic, std::less<>>& all() const { return diagnostics_; }

private:
  std::map<std::string, Diagnostic, std::less<>> diagnostics_;
};

inline constexpr std::string_view kFpsDiagnostic = "fps";
inline constexpr std::string_view kFrameTimeDiagnostic = "frame_time"; // milliseconds
inline constexpr std::string_view kFrameCountDiagnostic = "frame_count";

struct DiagnosticsPlugin {
  void build(App& app) const;
};

// "fps", "frame_time" (ms) and "frame_count" from Time, each frame in First after the time update.
struct FrameTimeDiagnosticsPlugin {
  std::size_t max_history = Diagnostic::kDefaultMaxHistory;
  double smoothing_factor = 2.0 / (static_cast<double>(Diagnostic::kDefaultMaxHistory) + 1.0);

  void build(App& app) const;
};

void frame_time_diagnostics_system(ResMut<DiagnosticsStore> store, Res<Time> time);

} // namespace engine
