/*
 * Checks how the client finds its asset folder, names its version and words its start-up banner.
 * The asset search is tested twice: with a fake existence check that pins the order of the
 * candidates, then with real folders, links and files in a scratch directory. The remaining tests
 * compare the program's own folder with what the system reports and the version, title and banner
 * strings with exact text.
 */
#include "startup.hpp"
#include "temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;

TEST(Startup, AssetDirCandidatesInOrder) {
  // Each row lists the paths that exist and the folder that must win. A candidate counts when its
  // "models" entry exists, so the last row, with only "textures" there, falls through to plain
  // "assets".
  struct Case {
    std::set<std::string> existing;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "assets"},
      {{"/x/bin/assets/models"}, "/x/bin/assets"},
      {{"/x/bin/../../client/assets/models", "client/assets/models"}, "/x/bin/../../client/assets"},
      {{"client/assets/models", "assets/models"}, "client/assets"},
      {{"assets/models"}, "assets"},
      {{"/x/bin/assets/textures"}, "assets"},
  };
  for (const auto& c : cases) {
    const fs::path got =
        choose_asset_dir("/x/bin", [&](const fs::path& p) { return c.existing.count(p.generic_string()) > 0; });
    EXPECT_EQ(got.generic_string(), c.expected);
  }
}

// With nothing found, all four candidates are asked in order and "assets" comes back although its
// own probe failed, so a caller gets a path in every case. The first and last probes coincide here
// because the folder is empty.
TEST(Startup, EmptyExeDirMakesCandidatesRelative) {
  std::vector<std::string> asked;
  const fs::path got = choose_asset_dir("", [&](const fs::path& p) {
    asked.push_back(p.generic_string());
    return false;
  });
  EXPECT_EQ(got, fs::path("assets"));
  EXPECT_EQ(asked, (std::vector<std::string>{"assets/models", "../../client/assets/models", "client/assets/models",
                                             "assets/models"}));
}

TEST(Startup, AssetDirOnDisk) {
  const fs::path root = testing::temp_dir("startup");
  // temp_dir only builds a path, so leftovers from an earlier process with the same id are cleared
  // first.
  fs::remove_all(root);
  const fs::path bin = root / "target" / "release";
  fs::create_directories(bin / "assets");
  fs::create_directories(root / "client" / "assets" / "models");
  // A broken link named "models" is no entry to follow; the next candidate wins.
  fs::create_symlink(root / "missing", bin / "assets" / "models");
  // The result keeps its "../.." unresolved; paths compare by their elements, so a normalised form
  // would not be equal.
  EXPECT_EQ(choose_asset_dir(bin), bin / "../../client/assets");
  // A plain file named "models" is enough.
  fs::remove(bin / "assets" / "models");
  std::ofstream(bin / "assets" / "models") << "x";
  EXPECT_EQ(choose_asset_dir(bin), bin / "assets");
  fs::remove_all(root);
}

TEST(Startup, ExecutableDirIsThisProgramsFolder) {
  EXPECT_EQ(executable_dir(), fs::canonical("/proc/self/exe").parent_path());
}

TEST(Startup, VersionTagTitleAndBanner) {
  // One leading "0.0." is cut from each version and no more: "0.0.0.0.7" becomes "0.0.7", while
  // "0.0" lacks the last dot and stays whole.
  EXPECT_EQ(version_tag(), "C155S62");
  EXPECT_EQ(version_tag("1.0.155", "0.0."), "C1.0.155S");
  EXPECT_EQ(version_tag("0.0", "0.0.0.0.7"), "C0.0S0.0.7");
  EXPECT_EQ(window_title("C155S62"), "VelkrinGame (C155S62)");
  EXPECT_EQ(banner_text("C155S62", "/opt/game", "assets"),
            "VelkrinGame client build C155S62 starting\nexe_dir: /opt/game\nasset_dir: assets\nplatform: linux x86_64");
  EXPECT_EQ(banner_text("C1S2", "", "assets"),
            "VelkrinGame client build C1S2 starting\nexe_dir: \nasset_dir: assets\nplatform: linux x86_64");
}

} // namespace
} // namespace velkrin::client
