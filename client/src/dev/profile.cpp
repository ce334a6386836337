/*
 * Measures how long named engine spans run and turns those totals, the frame times and the entity
 * counts into a text report. The span hooks fill two process-wide tables: open spans by id, then
 * finished time by name. `profile_dump` drives the other half: once enough frame time has added
 * up, it drains the totals, has `profile_report` format them and passes each line to `prof`.
 * Because the state lives in function-local statics and not in the layer, the report needs no
 * pointer to the layer.
 */
#include "dev/profile.hpp"

#include "dev/switches.hpp"
#include "engine/time/time.hpp"
#include "os/file_handle.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace velkrin::client {
namespace {

// The name is kept here because the later hooks receive only the span's id. `start` is filled
// between enter and exit; empty means the span is open but not running.
struct OpenSpan {
  std::string name;
  std::optional<engine::Instant> start;
};

// Each table has its own mutex; no code holds two of them at once.
struct SpanTable {
  std::mutex mutex;
  std::unordered_map<engine::log::SpanId, OpenSpan> spans;
};
// The static is built on first use, and C++ makes that construction thread-safe, so it does not
// matter which hook or thread comes first.
SpanTable& span_table() {
  static SpanTable table;
  return table;
}

struct TimeTable {
  std::mutex mutex;
  std::unordered_map<std::string, SystemTime> times;
};
TimeTable& time_table() {
  static TimeTable table;
  return table;
}

struct ProfFile {
  std::mutex mutex;
  // Set by the first call whether or not the file opens: a failed open is not tried again for each
  // line, and a later call cannot empty the file a second time.
  bool tried = false;
  os::FileHandle file;
};
ProfFile& prof_file() {
  static ProfFile file;
  return file;
}

// Only the end of the path counts, so a pass measured on both CPU and GPU yields two entries in
// the report.
bool is_render_pass(std::string_view path) {
  return path.ends_with("/elapsed_cpu") || path.ends_with("/elapsed_gpu");
}

} // namespace

void SysTimeLayer::on_new_span(const engine::log::SpanData& span) {
  // Spans of other names never enter the table, so the later hooks find nothing under their ids
  // and do no work.
  if (span.name != "system" && span.name != "system_commands") {
    return;
  }
  std::string name;
  for (const auto& field : span.fields) {
    if (field.name == "name") {
      // The loop runs on after a match: with several such fields the last one wins.
      name = field.value;
    }
  }
  if (name.empty()) {
    return;
  }
  SpanTable& t = span_table();
  const std::lock_guard lock(t.mutex);
  t.spans[span.id] = OpenSpan{std::move(name), std::nullopt};
}

void SysTimeLayer::on_enter(engine::log::SpanId id) {
  SpanTable& t = span_table();
  const std::lock_guard lock(t.mutex);
  if (const auto it = t.spans.find(id); it != t.spans.end()) {
    it->second.start = engine::now();
  }
}

// Ends one run and books its time. The inner block gives up the span table's lock before the
// totals' lock is taken, which keeps to one mutex at a time.
void SysTimeLayer::on_exit(engine::log::SpanId id) {
  std::string name;
  std::optional<engine::Instant> start;
  {
    SpanTable& t = span_table();
    const std::lock_guard lock(t.mutex);
    const auto it = t.spans.find(id);
    if (it == t.spans.end() || !it->second.start) {
      return;
    }
    // Taking the start out makes an exit without a new enter add nothing. The entry itself stays,
    // so a span can be entered again and each enter and exit pair counts as one run.
    start = std::exchange(it->second.start, std::nullopt);
    name = it->second.name;
  }
  const double secs = std::chrono::duration<double>(engine::now() - *start).count();
  TimeTable& t = time_table();
  const std::lock_guard lock(t.mutex);
  // A name seen for the first time starts from zeros. Spans with equal names share a total: runs
  // of 2 ms and 0.5 ms under one name give 2.5 ms and a count of 2.
  SystemTime& total = t.times[name];
  total.total_secs += secs;
  ++total.count;
}

// Without this the table would grow with every span opened.
void SysTimeLayer::on_close(engine::log::SpanId id) {
  SpanTable& t = span_table();
  const std::lock_guard lock(t.mutex);
  t.spans.erase(id);
}

std::shared_ptr<engine::log::Layer> timing_layer(const Env& env) {
  if (!sys_timing_enabled(env)) {
    return nullptr;
  }
  return std::make_shared<SysTimeLayer>();
}

std::vector<std::pair<std::string, SystemTime>> take_system_times() {
  std::unordered_map<std::string, SystemTime> taken;
  {
    TimeTable& t = time_table();
    const std::lock_guard lock(t.mutex);
    // The swap holds the lock only briefly; the entries are moved into the result after the hooks
    // can go on. Their order is unspecified, so `profile_report` sorts them.
    taken.swap(t.times);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

// "game::ui::draw" gives "draw". The result points into the argument, which must outlive it.
std::string_view short_system_name(std::string_view name) {
  const std::size_t at = name.rfind("::");
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

FrameSummary frame_summary(const engine::DiagnosticsStore& store, std::optional<engine::Instant> since) {
  // The rate is worked out from the frame times rather than averaged from the per-frame rates: a mean of rates
  // over frames of very different lengths (menu frames before a heavy scene) is no rate at all.
  const engine::Diagnostic* d = store.get(engine::kFrameTimeDiagnostic);
  if (d == nullptr) {
    return {};
  }
  auto sum_after = [&](std::optional<engine::Instant> after) {
    std::pair<double, std::size_t> sum{0.0, 0};
    for (const engine::DiagnosticSample& s : d->samples()) {
      // Strictly later, so a sample taken at the very instant of the last report is not counted
      // again.
      if (!after || s.time > *after) {
        sum.first += s.value;
        ++sum.second;
      }
    }
    return sum;
  };
  auto [total_ms, frames] = sum_after(since);
  if (frames == 0) {
    std::tie(total_ms, frames) = sum_after(std::nullopt);
  }
  // Written as a negation so that a NaN total is turned away too, along with the zero that would
  // break the division.
  if (frames == 0 || !(total_ms > 0.0)) {
    return {};
  }
  // Four frames of 50 ms in total give 1000 * 4 / 50 = 80 fps and 50 / 4 = 12.5 ms.
  return {1000.0 * static_cast<double>(frames) / total_ms, total_ms / static_cast<double>(frames)};
}

std::vector<std::string> profile_report(const engine::DiagnosticsStore& store, const EntityCensus& census,
                                        std::vector<std::pair<std::string, SystemTime>> times,
                                        std::optional<engine::Instant> since) {
  const FrameSummary frames = frame_summary(store, since);
  std::vector<std::string> lines;
  lines.push_back(fmt::format("[profile] {:.0f} fps {:.2f} ms | ents {} cam {} pl {} dl {} mesh {} vis {} text {} "
                              "uinode {} anim {}",
                              frames.fps, frames.ms, census.entities, census.cameras, census.point_lights,
                              census.directional_lights, census.meshes, census.visible, census.texts, census.ui_nodes,
                              census.animation_players));

  std::vector<std::pair<double, const std::string*>> passes;
  for (const auto& [path, diagnostic] : store.all()) {
    if (is_render_pass(path)) {
      if (const auto avg = diagnostic.average()) {
        // The averages are taken as milliseconds: 0.25 is shown as 250 us.
        passes.emplace_back(*avg * 1000.0, &path);
      }
    }
  }
  std::stable_sort(passes.begin(), passes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < passes.size() && i < kReportedPasses; ++i) {
    lines.push_back(fmt::format("[profile]   {:10.0f} us  {}", passes[i].first, *passes[i].second));
  }

  // Ranked by total and not by time per run: 1000 runs of 0.01 ms stand above a single run of 8
  // ms.
  std::stable_sort(times.begin(), times.end(),
                   [](const auto& a, const auto& b) { return a.second.total_secs > b.second.total_secs; });
  for (std::size_t i = 0; i < times.size() && i < kReportedSystems; ++i) {
    lines.push_back(fmt::format("[profile]   {:7.1f} ms total {:4}x {}", times[i].second.total_secs * 1000.0,
                                times[i].second.count, short_system_name(times[i].first)));
  }
  return lines;
}

void prof(std::string_view line) {
  engine::log::info("{}", line);
  ProfFile& f = prof_file();
  const std::lock_guard lock(f.mutex);
  if (!f.tried) {
    f.tried = true;
    f.file = os::FileHandle::create_truncate(std::string(kProfileFile));
  }
  if (f.file.valid()) {
    std::string text(line);
    text += '\n';
    f.file.write_all(text);
  }
}

void profile_dump(engine::World& world, engine::Local<float> accumulated,
                  engine::Local<std::optional<engine::Instant>> last_report) {
  const auto* time = world.get_resource<engine::Time>();
  *accumulated += time != nullptr ? time->delta_secs() : 0.0F;
  // The sum goes back to zero afterwards and is not lowered by the interval: at 2.03 s the extra
  // 0.03 s is dropped, and one frame of 5 s gives one report, not two.
  if (*accumulated < kProfileInterval) {
    return;
  }
  *accumulated = 0.0F;
  // Stands in when the world has no diagnostics, so the report still goes out, with zeros for the
  // frame figures.
  static const engine::DiagnosticsStore kEmpty;
  const auto* store = world.get_resource<engine::DiagnosticsStore>();
  for (const std::string& line :
       profile_report(store != nullptr ? *store : kEmpty, take_census(world), take_system_times(), *last_report)) {
    prof(line);
  }
  *last_report = time != nullptr ? time->last_update() : std::nullopt;
}

} // namespace velkrin::client
