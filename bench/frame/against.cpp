/*
 * Runs bench binaries as shell commands and compares what they print. Each round parses the
 * "result" lines of both builds into per-scene figures, and these gather in one series per scene,
 * from which the closing table takes medians and ranges. A second stage has this build dump a
 * frame, both builds' frame_replay draw it, and this build's frame_replay compare the two
 * pictures. All child processes go through one helper, which returns nothing on failure: that ends
 * the timing stage at once, but in the picture stage costs only the scale at hand.
 */
#include "against.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velkrin::bench {
namespace {

// The figures of one scene in a child run's "result" line.
enum Figure : std::size_t { kFrame, kIssuing, kRaster, kFigures };
// Indexed by Figure, so the order here must follow the enum.
constexpr std::array<const char*, kFigures> kFigureNames = {"frame time", "issuing thread CPU", "rasterizer CPU"};

// One child run of a bench binary: its stdout, and the figures of each scene from its "result" lines.
struct ChildRun {
  std::string output;
  std::map<std::string, std::array<double, kFigures>> figures; // by scene, ms
};

// Waits for the command to finish. A non-zero exit status discards the run, figures included,
// after its output is copied to stderr.
std::optional<ChildRun> run_child(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  ChildRun run;
  char buffer[4096];
  // A line longer than the buffer arrives in pieces, which appending joins again; parsing
  // therefore waits for the whole output.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    run.output += buffer;
  }
  if (::pclose(pipe) != 0) {
    std::fprintf(stderr, "failed: %s\n%s", command.c_str(), run.output.c_str());
    return std::nullopt;
  }
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string tag;
    std::string scene;
    double median = 0.0;
    double p95 = 0.0;
    double engine = 0.0;
    double issuing = 0.0;
    double raster = 0.0;
    // Ordinary report lines fail either the number reads or the tag check and are skipped. The p95
    // and engine figures are read only to reach the two columns after them.
    if (in >> tag >> scene >> median >> p95 >> engine >> issuing >> raster && tag == "result") {
      run.figures[scene] = {median, issuing, raster};
    }
  }
  return run;
}

std::string directory_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// Takes a copy because it sorts, leaving the caller's round order alone. An even count averages
// the middle pair: 0.9, 1.0, 1.1, 1.2 gives 1.05.
double median_of(std::vector<double> v) {
  if (v.empty()) {
    return 0.0;
  }
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

} // namespace

int against(const std::string& other, int rounds, const std::string& child_args,
            const std::vector<std::string>& scales) {
  // Resolved here because /proc/self/exe inside the child's shell command would name the shell.
  // The path also locates this build's frame_replay.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Series {
    std::array<std::vector<double>, kFigures> ours;
    std::array<std::vector<double>, kFigures> theirs;
    std::array<std::vector<double>, kFigures> ratios;
  };
  std::map<std::string, Series> series;
  std::printf("alternating %d rounds: this build (%s) against %s\n", rounds, self.c_str(), other.c_str());
  std::fflush(stdout);
  for (int round = 0; round < rounds; ++round) {
    std::map<std::string, std::array<double, kFigures>> a;
    std::map<std::string, std::array<double, kFigures>> b;
    for (int k = 0; k < 2; ++k) {
      // Round 0 runs other then self, round 1 self then other, so a steady drift in machine load
      // does not always favour the same build.
      const bool self_turn = (round % 2 == 0) == (k == 1);
      const std::optional<ChildRun> run = run_child((self_turn ? self : other) + " " + child_args + " 2>/dev/null");
      if (!run) {
        return 1;
      }
      (self_turn ? a : b) = run->figures;
    }
    // Only scenes reported by both builds are kept, so a series in the map has at least one sample
    // and the range lookups below never see an empty vector.
    for (const auto& [scene, ours] : a) {
      if (!b.contains(scene)) {
        continue;
      }
      const std::array<double, kFigures>& theirs = b[scene];
      Series& s = series[scene];
      for (std::size_t f = 0; f < kFigures; ++f) {
        s.ours[f].push_back(ours[f]);
        s.theirs[f].push_back(theirs[f]);
        // Paired within the round, so load shared by both runs largely cancels. The lower bound
        // keeps a figure printed as 0.000 from dividing by zero.
        s.ratios[f].push_back(ours[f] / std::max(theirs[f], 1e-6));
      }
      std::printf("  round %d %-10s frame: this %7.2f ms, other %7.2f ms, ratio %.3f; issuing CPU ratio %.3f; "
                  "rasterizer CPU ratio %.3f\n",
                  round + 1, scene.c_str(), ours[kFrame], theirs[kFrame], s.ratios[kFrame].back(),
                  s.ratios[kIssuing].back(), s.ratios[kRaster].back());
      std::fflush(stdout);
    }
  }
  std::printf("\n%-10s %-20s %12s %12s %15s %14s\n", "scene", "figure", "this (med)", "other (med)", "ratio (median)",
              "ratio range");
  for (const auto& [scene, s] : series) {
    for (std::size_t f = 0; f < kFigures; ++f) {
      // The median of the rounds' ratios can differ from the ratio of the medians: 10, 12, 20 ms
      // against 10, 10, 25 ms gives ratios 1.0, 1.2, 0.8 with median 1.0, while the medians give
      // 1.2.
      const std::vector<double>& r = s.ratios[f];
      std::printf("%-10s %-20s %9.2f ms %9.2f ms %15.3f %7.3f..%.3f\n", scene.c_str(), kFigureNames[f],
                  median_of(s.ours[f]), median_of(s.theirs[f]), median_of(r), *std::min_element(r.begin(), r.end()),
                  *std::max_element(r.begin(), r.end()));
    }
  }

  // The same frame through both renderers.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("frame_bench_cmp_" + std::to_string(::getpid()));
  // The process id in the name keeps simultaneous comparisons apart; the scales reuse the same
  // three file names in it.
  std::filesystem::create_directories(dir);
  const std::string replay_self = directory_of(self) + "/frame_replay";
  const std::string replay_other = directory_of(other) + "/frame_replay";
  bool all = true;
  const auto command = [](std::initializer_list<std::string_view> parts) {
    std::string line;
    for (const std::string_view part : parts) {
      line.append(part);
    }
    return line;
  };
  for (const std::string& scale : scales) {
    const std::string frame = (dir / "frame.bin").string();
    const std::string ours_png = (dir / "this.png").string();
    const std::string theirs_png = (dir / "other.png").string();
    // Each step starts only if the one before it succeeded, so a failure leaves the rest of the
    // chain empty.
    const std::optional<ChildRun> dumped =
        run_child(command({self, " --scenes game --scales ", scale, " --frames 30 --dump ", frame, " 2>/dev/null"}));
    const std::optional<ChildRun> drawn_self =
        dumped ? run_child(command({replay_self, " ", frame, " ", ours_png, " 2>&1"})) : std::nullopt;
    const std::optional<ChildRun> drawn_other =
        drawn_self ? run_child(command({replay_other, " ", frame, " ", theirs_png, " 2>&1"})) : std::nullopt;
    const std::optional<ChildRun> compared =
        drawn_other ? run_child(command({replay_self, " --diff ", ours_png, " ", theirs_png, " 2>&1"})) : std::nullopt;
    if (compared) {
      std::printf("\nthe same frame of game x%s drawn by both builds: %s", scale.c_str(), compared->output.c_str());
    } else {
      std::printf("\nthe frame of game x%s could not be drawn by both builds (frame_replay beside each bench?)\n",
                  scale.c_str());
      // The remaining scales are still tried; the exit code reports the failure at the end.
      all = false;
    }
  }
  std::error_code ignored;
  // The error_code overload does not throw on a filesystem error, so a failed cleanup leaves the
  // result unchanged.
  std::filesystem::remove_all(dir, ignored);
  return all ? 0 : 1;
}

} // namespace velkrin::bench
