// The run's log file as a layer of the engine's log facade: every event the facade passes on is written to the
// file as one full line (time, level, span context, target, message). Start-up hands `log_layer` to the log
// plugin only when the log file opened.
#pragma once

#include "crashlog.hpp"
#include "engine/log/log.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velkrin::client {

class FileLayer final : public engine::log::Layer {
public:
  explicit FileLayer(std::unique_ptr<crashlog::LogFileWriter> file) : file_(std::move(file)) {}

  void on_new_span(const engine::log::SpanData& span) override;
  void on_close(engine::log::SpanId id) override;
  void on_event(const engine::log::Event& event) override;

private:
  struct OpenSpan {
    engine::log::SpanId id = 0; // 0: a free slot whose text keeps its capacity
    std::string text;           // "name{field=value ...}"
  };
  // Every system opens and closes spans each frame: slots are reused so that costs no allocation.
  OpenSpan* find_open(engine::log::SpanId id);

  std::mutex spans_mutex_;
  std::vector<OpenSpan> spans_;
  std::unique_ptr<crashlog::LogFileWriter> file_;
};

// Passes every span and event to both layers, first `a` then `b`.
class JoinedLayer final : public engine::log::Layer {
public:
  JoinedLayer(std::shared_ptr<engine::log::Layer> a, std::shared_ptr<engine::log::Layer> b)
      : a_(std::move(a)), b_(std::move(b)) {}

  void on_new_span(const engine::log::SpanData& span) override;
  void on_enter(engine::log::SpanId id) override;
  void on_exit(engine::log::SpanId id) override;
  void on_close(engine::log::SpanId id) override;
  void on_event(const engine::log::Event& event) override;

private:
  std::shared_ptr<engine::log::Layer> a_;
  std::shared_ptr<engine::log::Layer> b_;
};

// "2025-03-07T14:05:09.123456Z" (UTC, microseconds).
std::string format_event_time(std::chrono::system_clock::time_point time);

// Makes a further layer, or nothing; the program passes the system-timing layer, which profiling asks for.
using LayerMaker = std::shared_ptr<engine::log::Layer> (*)();

// The file layer over the log file `crashlog::init` opened, joined with the layer `extra` makes when that is
// something; nothing when there is no log file (or it was taken already), and then `extra` is not called.
std::shared_ptr<engine::log::Layer> log_layer(LayerMaker extra = nullptr);

} // namespace velkrin::client
