// Per-pass timings: CPU time around each pass's command submission, GPU time from timestamp queries that are
// read back a few frames later, when they are ready, so the CPU never waits for the GPU.
#include "engine/log/log.hpp"
#include "engine/render/renderer_impl.hpp"

namespace engine {
namespace detail {

void GpuTimer::init() {
  GLint bits = 0;
  glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
  supported_ = bits > 0;
}

void GpuTimer::destroy() {
  for (auto& frame : frames_) {
    for (const Span& s : frame) {
      free_.push_back(s.start);
      free_.push_back(s.stop);
    }
    frame.clear();
  }
  if (!free_.empty()) {
    glDeleteQueries(static_cast<GLsizei>(free_.size()), free_.data());
  }
  free_.clear();
}

GLuint GpuTimer::take() {
  if (free_.empty()) {
    GLuint q[16];
    glGenQueries(16, q);
    free_.insert(free_.end(), q, q + 16);
  }
  const GLuint q = free_.back();
  free_.pop_back();
  return q;
}

void GpuTimer::begin_frame(std::vector<std::pair<std::uint32_t, double>>& out) {
  if (!supported_) {
    return;
  }
  current_ = (current_ + 1) % kFrames;
  // Read every older frame whose last query has finished; the slot about to be reused is read regardless.
  for (std::size_t age = kFrames - 1; age >= 1; --age) {
    std::vector<Span>& frame = frames_[(current_ + kFrames - age) % kFrames];
    if (frame.empty()) {
      continue;
    }
    const bool must = age == kFrames - 1;
    if (!must) {
      GLint ready = 0;
      glGetQueryObjectiv(frame.back().stop, GL_QUERY_RESULT_AVAILABLE, &ready);
      if (ready == 0) {
        continue;
      }
    }
    for (const Span& s : frame) {
      GLuint64 a = 0;
      GLuint64 b = 0;
      glGetQueryObjectui64v(s.start, GL_QUERY_RESULT, &a);
      glGetQueryObjectui64v(s.stop, GL_QUERY_RESULT, &b);
      out.emplace_back(s.path, b > a ? static_cast<double>(b - a) / 1.0e6 : 0.0);
      free_.push_back(s.start);
      free_.push_back(s.stop);
    }
    frame.clear();
  }
  // Anything still in the current slot is from kFrames ago and was read above; start it fresh.
  frames_[current_].clear();
  timing_ = frames_begun_ % kEvery == 0;
  ++frames_begun_;
}

void GpuTimer::begin(std::uint32_t path_slot) {
  if (!supported_ || !timing_) {
    return;
  }
  pending_start_ = take();
  pending_path_ = path_slot;
  glQueryCounter(pending_start_, GL_TIMESTAMP);
  open_ = true;
}

void GpuTimer::end() {
  if (!supported_ || !open_) {
    return;
  }
  const GLuint stop = take();
  glQueryCounter(stop, GL_TIMESTAMP);
  frames_[current_].push_back({pending_path_, pending_start_, stop});
  open_ = false;
}

} // namespace detail

std::uint32_t Renderer::Impl::timing_slot(std::string_view prefix) {
  if (auto it = timing_slots.find(prefix); it != timing_slots.end()) {
    return it->second;
  }
  const auto slot = static_cast<std::uint32_t>(timing_paths.size() / 2);
  timing_paths.push_back(std::string(prefix) + "/elapsed_cpu");
  timing_paths.push_back(std::string(prefix) + "/elapsed_gpu");
  timing_slots.emplace(std::string(prefix), slot);
  return slot;
}

void Renderer::Impl::record_cpu(std::uint32_t slot, double ms) {
  samples.push_back({timing_paths[2 * std::size_t{slot}], ms});
}

} // namespace engine
