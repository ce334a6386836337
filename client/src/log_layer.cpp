/*
 * Writes each log event as one line of text to the file handed over by crashlog, and can pass the
 * same calls on to a second layer. A span's name and fields are rendered once, when it opens, and
 * kept in a slot under its id; events look the text up for each id in their scope. Closing a span
 * frees its slot for reuse. The slots are shared, so new spans, closes and events lock
 * spans_mutex_ around them.
 */
#include "log_layer.hpp"

#include "os/local_time.hpp"

#include <fmt/format.h>

namespace velkrin::client {

// Callers must hold spans_mutex_ for as long as they use the returned slot. Id 0 marks a free
// slot, so asking for 0 finds one to reuse.
FileLayer::OpenSpan* FileLayer::find_open(engine::log::SpanId id) {
  // Spans nest, so the one asked for is most often the last opened.
  for (auto it = spans_.rbegin(); it != spans_.rend(); ++it) {
    if (it->id == id) {
      return &*it;
    }
  }
  return nullptr;
}

void FileLayer::on_new_span(const engine::log::SpanData& span) {
  const std::lock_guard lock(spans_mutex_);
  // Reusing a closed slot keeps the list no longer than the largest number of spans open at once.
  OpenSpan* slot = find_open(0);
  if (slot == nullptr) {
    slot = &spans_.emplace_back();
  }
  slot->id = span.id;
  std::string& text = slot->text;
  text.assign(span.name);
  if (!span.fields.empty()) {
    text += '{';
    bool first = true;
    for (const auto& field : span.fields) {
      if (!first) {
        text += ' ';
      }
      first = false;
      text += field.name;
      text += '=';
      text += field.value;
    }
    text += '}';
  }
}

void FileLayer::on_close(engine::log::SpanId id) {
  const std::lock_guard lock(spans_mutex_);
  // Without the test for 0, find_open would return a slot that is already free.
  if (OpenSpan* slot = id != 0 ? find_open(id) : nullptr) {
    slot->id = 0;
  }
}

void FileLayer::on_event(const engine::log::Event& event) {
  std::string line = format_event_time(event.time);
  line += fmt::format(" {:>5} ", engine::log::level_name(event.level));
  {
    // The lock covers only the span lookup, not the file write. For a span "load" with field n=3
    // around a span "parse", this block adds "load{n=3}:parse: " to the line.
    const std::lock_guard lock(spans_mutex_);
    bool any = false;
    for (const engine::log::SpanId id : event.scope) {
      const OpenSpan* open = id != 0 ? find_open(id) : nullptr;
      // An id without an open slot is skipped along with its separator.
      if (open == nullptr) {
        continue;
      }
      if (any) {
        line += ':';
      }
      line += open->text;
      any = true;
    }
    if (any) {
      line += ": ";
    }
  }
  if (!event.target.empty()) {
    line += event.target;
    line += ": ";
  }
  line += event.message;
  line += '\n';
  file_->write(line);
}

void JoinedLayer::on_new_span(const engine::log::SpanData& span) {
  a_->on_new_span(span);
  b_->on_new_span(span);
}
void JoinedLayer::on_enter(engine::log::SpanId id) {
  a_->on_enter(id);
  b_->on_enter(id);
}
void JoinedLayer::on_exit(engine::log::SpanId id) {
  a_->on_exit(id);
  b_->on_exit(id);
}
void JoinedLayer::on_close(engine::log::SpanId id) {
  a_->on_close(id);
  b_->on_close(id);
}
void JoinedLayer::on_event(const engine::log::Event& event) {
  a_->on_event(event);
  b_->on_event(event);
}

std::string format_event_time(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  // Rounding down keeps the microseconds from going negative before the epoch: -0.25 s becomes
  // second -1 and 750000 microseconds.
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - secs).count();
  const auto t = static_cast<std::time_t>(secs.count());
  const auto utc = os::utc_time(t);
  if (!utc) {
    return "?";
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc->tm_year + 1900, utc->tm_mon + 1, utc->tm_mday,
                     utc->tm_hour, utc->tm_min, utc->tm_sec, micros);
}

// Takes the log file over from crashlog. Without one the result is null and extra is never called;
// an extra maker that is empty or returns null leaves the file layer alone.
std::shared_ptr<engine::log::Layer> log_layer(LayerMaker extra) {
  std::unique_ptr<crashlog::LogFileWriter> file = crashlog::take_log_file();
  if (!file) {
    return nullptr;
  }
  auto layer = std::make_shared<FileLayer>(std::move(file));
  if (auto joined = extra ? extra() : nullptr) {
    return std::make_shared<JoinedLayer>(std::move(layer), std::move(joined));
  }
  return layer;
}

} // namespace velkrin::client
