// The client's modules stand in levels, each including only its own and lower ones, so a reader knows from a
// folder what it may use. Reads every include line of client/src and names each one that reaches up.
#include "temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;

bool starts_with_any(const std::string& path, std::initializer_list<const char*> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const char* p) { return path.starts_with(p); });
}

// The level of a file by its path below client/src; none for a file no level names.
std::optional<int> level_of(const std::string& path) {
  if (path.starts_with("os/")) {
    return 0;
  }
  if (starts_with_any(path, {"main.cpp", "client_app.", "viewer/"})) {
    return 9; // the programs' composition roots
  }
  if (starts_with_any(path, {"world/rig_debug.", "world/toon."})) {
    return 8;
  }
  if (path.starts_with("dev/")) {
    return 7;
  }
  if (path.starts_with("ui/")) {
    return 6;
  }
  if (path.starts_with("world/weapon/")) {
    return 5;
  }
  if (starts_with_any(path, {"world/", "effects."})) {
    return 4;
  }
  if (starts_with_any(path, {"net.", "dispatch."})) {
    return 3;
  }
  if (starts_with_any(path, {"crashlog.", "panic.", "log_layer."})) {
    return 2;
  }
  if (path.find('/') == std::string::npos) {
    return 1; // state, options, env, text, theme, start-up, frame limiter
  }
  return std::nullopt;
}

struct Finding {
  std::string file; // below the source root
  int line = 0;
  std::string include;
  bool operator<(const Finding& o) const { return std::tie(file, line, include) < std::tie(o.file, o.line, o.include); }
};

std::string describe(const Finding& f) {
  return f.file + ":" + std::to_string(f.line) + " includes \"" + f.include + "\"";
}

struct Scan {
  std::vector<Finding> reaching_up;
  std::vector<std::string> unplaced; // files no level names
};

Scan scan(const fs::path& root) {
  static const std::regex include_line(R"re(^\s*#\s*include\s+"([^"]+)")re");
  Scan out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) {
      continue;
    }
    const std::string file = entry.path().lexically_relative(root).generic_string();
    const std::optional<int> level = level_of(file);
    if (!level) {
      out.unplaced.push_back(file);
      continue;
    }
    std::ifstream in(entry.path());
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
      std::smatch m;
      if (!std::regex_search(text, m, include_line)) {
        continue;
      }
      const std::string included = m[1].str();
      if (!fs::exists(root / included)) {
        continue; // a library's or the engine's header
      }
      const std::optional<int> included_level = level_of(included);
      if (included_level && *included_level > *level) {
        out.reaching_up.push_back({file, n, included});
      }
    }
  }
  std::sort(out.reaching_up.begin(), out.reaching_up.end());
  std::sort(out.unplaced.begin(), out.unplaced.end());
  return out;
}

TEST(IncludeLevels, NoIncludeReachesUp) {
  const Scan found = scan(VELKRIN_CLIENT_SRC);
  EXPECT_TRUE(found.unplaced.empty()) << "no level for " << found.unplaced.front() << "; place its folder in level_of";
  for (const Finding& f : found.reaching_up) {
    ADD_FAILURE() << describe(f) << ", a higher level";
  }
}

// The scan itself, on a small tree: a world file that includes the HUD and a core file that includes the log layer
// are found with their lines; includes downwards, sideways and of outside headers are not.
TEST(IncludeLevels, ScanNamesTheFileAndLineThatReachesUp) {
  const fs::path root = testing::temp_dir("include_levels");
  fs::remove_all(root);
  const auto write = [&](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  };
  write("state.hpp", "#pragma once\n#include <vector>\n#include \"log_layer.hpp\"\n");
  write("log_layer.hpp", "#pragma once\n#include \"state.hpp\"\n");
  write("ui/hud/hud.hpp", "#pragma once\n#include \"world/world.hpp\"\n");
  write("world/world.hpp", "#pragma once\n#include \"engine/app/app.hpp\"\n#include \"state.hpp\"\n");
  write("world/world.cpp", "#include \"world/world.hpp\"\n\n  #  include \"ui/hud/hud.hpp\"\n");
  write("world/weapon/rig.hpp", "#pragma once\n#include \"world/world.hpp\"\n");
  write("misc/loose.cpp", "\n");

  const Scan found = scan(root);
  std::vector<std::string> got;
  for (const Finding& f : found.reaching_up) {
    got.push_back(describe(f));
  }
  EXPECT_EQ(got, (std::vector<std::string>{R"(state.hpp:3 includes "log_layer.hpp")",
                                           R"(world/world.cpp:3 includes "ui/hud/hud.hpp")"}));
  EXPECT_EQ(found.unplaced, std::vector<std::string>{"misc/loose.cpp"});
  fs::remove_all(root);
}

} // namespace
} // namespace velkrin::client
