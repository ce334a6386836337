// CPU time of this process's threads by kind, from the scheduler's counts.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace velkrin::bench {

// CPU time the process's threads ran (and the issuing thread waited for a core), from the scheduler's own counts:
// the main thread runs the app and issues every GL call (the software driver shades vertices and sorts triangles
// into tiles there), the driver's rasterizer threads shade the fragments.
struct ThreadTimes {
  double issuing = 0.0;      // ms on a core, the main thread
  double issuing_wait = 0.0; // ms waiting for a core, the main thread
  double raster = 0.0;       // ms on a core, the driver's threads together
  double other = 0.0;        // ms on a core, every other thread (the engine's workers, the server)
};

inline ThreadTimes thread_times() {
  ThreadTimes t;
  std::error_code ec;
  const std::string main_tid = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream stat(entry.path() / "schedstat");
    std::ifstream comm(entry.path() / "comm");
    double run_ns = 0.0;
    double wait_ns = 0.0;
    std::string name;
    if (!(stat >> run_ns >> wait_ns)) {
      continue;
    }
    std::getline(comm, name);
    if (entry.path().filename() == main_tid) {
      t.issuing += run_ns * 1e-6;
      t.issuing_wait += wait_ns * 1e-6;
    } else if (name.starts_with("llvmpipe")) {
      t.raster += run_ns * 1e-6;
    } else {
      t.other += run_ns * 1e-6;
    }
  }
  return t;
}

} // namespace velkrin::bench
