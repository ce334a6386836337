// Profiling: with VELKRIN_PROFILE set, a report every two seconds (frame rate and time, entity counts, the most
// expensive render passes and systems) to the log and to "profile.txt". The per-system times come from
// `SysTimeLayer`, a layer of the log facade that times the "system" and "system_commands" spans the engine opens
// around each system run and its commands.
#pragma once

#include "engine/app/app.hpp"
#include "engine/diag/diagnostics.hpp"
#include "engine/log/log.hpp"
#include "env.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkrin::client {

inline constexpr std::string_view kProfileFile = "profile.txt";
inline constexpr float kProfileInterval = 2.0F;
inline constexpr std::size_t kReportedPasses = 8;
inline constexpr std::size_t kReportedSystems = 15;

// Times system spans into the process-wide totals. Filters nothing.
class SysTimeLayer final : public engine::log::Layer {
public:
  void on_new_span(const engine::log::SpanData& span) override;
  void on_enter(engine::log::SpanId id) override;
  void on_exit(engine::log::SpanId id) override;
  void on_close(engine::log::SpanId id) override;
};

// The timing layer when VELKRIN_PROFILE is set and VELKRIN_SYS_TIMING is not exactly "0"; else nothing.
std::shared_ptr<engine::log::Layer> timing_layer(const Env& env = process_env());

struct SystemTime {
  double total_secs = 0.0;
  std::uint64_t count = 0;
};

// Takes every total out of the process-wide table, leaving it empty.
std::vector<std::pair<std::string, SystemTime>> take_system_times();

// What follows the last "::" of a system name (the whole name when it has none).
std::string_view short_system_name(std::string_view name);

// The nine entity counts of the summary line, in its order.
struct EntityCensus {
  std::size_t entities = 0;
  std::size_t cameras = 0;
  std::size_t point_lights = 0;
  std::size_t directional_lights = 0;
  std::size_t meshes = 0;
  std::size_t visible = 0;
  std::size_t texts = 0;
  std::size_t ui_nodes = 0;
  std::size_t animation_players = 0;
};

EntityCensus take_census(engine::World& world);

// The summary's frame rate and frame time: over the frames measured after `since` (every frame held when there is
// none, or none came since), the mean frame time and the rate that many frames in that time make, so the two
// always agree. Zeros without frames.
struct FrameSummary {
  double fps = 0.0;
  double ms = 0.0;
};
FrameSummary frame_summary(const engine::DiagnosticsStore& store, std::optional<engine::Instant> since = {});

// The report's lines, in order: summary (frames after `since`, see frame_summary), up to 8 render passes, up to 15
// systems (the totals are consumed).
std::vector<std::string> profile_report(const engine::DiagnosticsStore& store, const EntityCensus& census,
                                        std::vector<std::pair<std::string, SystemTime>> times,
                                        std::optional<engine::Instant> since = {});

// One report line to the log (info) and to "profile.txt" in the working directory (created or emptied on the
// first call; left out when it cannot be opened).
void prof(std::string_view line);

// Every frame while profiling is on: a report once two seconds of frame time have added up, its summary over the
// frames since the last report (`last_report`: the frame clock's instant then).
void profile_dump(engine::World& world, engine::Local<float> accumulated,
                  engine::Local<std::optional<engine::Instant>> last_report);

} // namespace velkrin::client
