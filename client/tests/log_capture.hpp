// Every log message while a capture lives, for tests that check what the client reports.
#pragma once

#include "engine/log/log.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkrin::client::testing {

class LogCapture {
public:
  LogCapture() : layer_(std::make_shared<Layer>()) { engine::log::add_layer(layer_); }
  ~LogCapture() { engine::log::remove_layer(layer_.get()); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<std::string> lines() const {
    std::lock_guard lock(layer_->mutex);
    return layer_->lines;
  }
  // The lines so far; the next call starts afresh.
  [[nodiscard]] std::vector<std::string> take() {
    std::lock_guard lock(layer_->mutex);
    return std::exchange(layer_->lines, {});
  }
  // Lines that begin with `prefix`.
  [[nodiscard]] std::vector<std::string> starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& l : lines()) {
      if (l.starts_with(prefix)) {
        out.push_back(l);
      }
    }
    return out;
  }

private:
  struct Layer final : engine::log::Layer {
    void on_event(const engine::log::Event& event) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(event.message);
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Layer> layer_;
};

} // namespace velkrin::client::testing
