// The viewer program under Xvfb over the stand-in assets: a one-shot screenshot strip of two rigs and a tree with
// labels, compared with an empty studio (subjects and labels drawn) and with the same strip under toon shading (a
// thin outline along the tree's round silhouette; the floor keeps its light up to the fog); and the program's
// refusals and failing start. VELKRIN_VIEWER_TEST_SHOT=<folder> keeps the frames.
#include "child_process.hpp"
#include "engine/asset/image_loader.hpp"
#include "temp_dir.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkrin::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::read_file;

// A guard against a hung program only: every run below ends by itself long before it.
constexpr auto kHangGuard = 300s;

// Runs the viewer in `dir` with the environment changed by `set`; its output goes to "viewer.out". The exit code,
// or none when it had to be killed.
std::optional<int> run_viewer(const fs::path& dir, const std::vector<std::string>& args,
                              const std::map<std::string, std::optional<std::string>>& set) {
  return testing::run_program(VELKRIN_VIEWER_PROGRAM, args, dir, "viewer.out", set, kHangGuard).exit_code();
}

struct Shot {
  engine::Image image;
  [[nodiscard]] glm::vec3 at(std::size_t i) const {
    return glm::vec3(image.pixels[i * 4], image.pixels[i * 4 + 1], image.pixels[i * 4 + 2]) / 255.0F;
  }
  [[nodiscard]] std::size_t count() const { return static_cast<std::size_t>(image.width) * image.height; }
};

class DrawnViewer : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = testing::temp_dir("viewer_drawn");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::create_directory_symlink(VELKRIN_STANDIN_ASSETS, dir_ / "assets");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // One strip shot from a fixed camera, shot by a viewer of its own in the background; `subjects` are the model
  // arguments and their options. Its output goes to "<name>.out".
  std::unique_ptr<testing::ChildProcess> start_shot(const std::string& name, std::vector<std::string> subjects,
                                                    bool toon) {
    std::vector<std::string> args = std::move(subjects);
    // Seen almost side-on; the floor runs off toward the horizon behind the subjects.
    for (const char* a : {"--anims", "anims", "--clip", "idle", "--yaw", "80", "--pitch", "10", "--dist", "4.2",
                          "--center", "0,0.95,0", "--strip"}) {
      args.emplace_back(a);
    }
    args.push_back(name);
    return std::make_unique<testing::ChildProcess>(
        VELKRIN_VIEWER_PROGRAM, args, dir_, name + ".out",
        std::map<std::string, std::optional<std::string>>{
            {"VELKRIN_TOON", toon ? std::optional<std::string>("1") : std::nullopt}});
  }

  // The shot of a viewer started by `start_shot`, once it has ended.
  std::optional<Shot> finish_shot(const std::string& name, testing::ChildProcess& viewer) {
    const auto code = viewer.wait(kHangGuard).exit_code();
    const std::string log = read_file(dir_ / (name + ".out"));
    EXPECT_EQ(code, 0) << log;
    EXPECT_NE(log.find("[viewer] strip done (1/1 shots on disk)"), std::string::npos) << log;
    const fs::path file = dir_ / name / "shot_f000.png";
    const std::string bytes = read_file(file);
    auto image = engine::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(image.ok()) << file;
    if (!image.ok()) {
      return std::nullopt;
    }
    if (const char* keep = std::getenv("VELKRIN_VIEWER_TEST_SHOT"); keep != nullptr) {
      fs::copy_file(file, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing);
    }
    return Shot{std::move(image.value())};
  }

  fs::path dir_;
};

TEST_F(DrawnViewer, SubjectsLabelsAndToonOutline) {
  const std::vector<std::string> rigs = {"player",  "--pos",   "0,0,-0.8", "--label",  "Player", "skeleton",
                                         "--pos",   "0,0,0.8", "--label",  "Skeleton", "tree",   "--pos",
                                         "0,0,2.0", "--scale", "0.5",      "--label",  "Tree",   "--labels"};
  // The three viewers run side by side; each ends when its own shot is on disk.
  auto empty_run = start_shot("empty", {}, false);
  auto plain_run = start_shot("plain", rigs, false);
  auto toon_run = start_shot("toon", rigs, true);
  const auto empty = finish_shot("empty", *empty_run);
  const auto plain = finish_shot("plain", *plain_run);
  const auto toon = finish_shot("toon", *toon_run);
  ASSERT_TRUE(empty && plain && toon);
  ASSERT_EQ(plain->image.width, 1400U);
  ASSERT_EQ(plain->image.height, 900U);
  ASSERT_EQ(empty->count(), plain->count());
  ASSERT_EQ(toon->count(), plain->count());

  std::size_t subject_px = 0;
  std::size_t blue = 0;
  std::size_t white = 0;
  std::size_t empty_white = 0;
  std::size_t lit = 0;           // clearly lit surfaces of the rigs without toon shading
  std::size_t lit_toon_dark = 0; // of those, the ones the toon outline turns dark
  std::size_t toon_lit = 0;
  std::size_t toon_changed = 0; // subject pixels the toon material draws differently
  std::size_t floor_lit = 0;    // floor clearly lit without toon shading
  std::size_t floor_toon_black = 0;
  for (std::size_t i = 0; i < plain->count(); ++i) {
    const glm::vec3 p = plain->at(i);
    const glm::vec3 e = empty->at(i);
    const glm::vec3 t = toon->at(i);
    const bool subject = glm::length(p - e) > 0.08F;
    if (glm::length(p - e) < 0.02F && std::min({p.r, p.g, p.b}) > 0.12F && p.r > p.b) { // the brown floor
      ++floor_lit;
      floor_toon_black += std::max({t.r, t.g, t.b}) < 0.04F ? 1 : 0;
    }
    toon_changed += (subject && glm::length(t - p) > 0.08F) ? 1 : 0;
    subject_px += subject ? 1 : 0;
    blue += (p.b > p.r + 0.15F && p.b > 0.3F) ? 1 : 0; // the player's blue outfit; the floor is brown
    white += (p.r > 0.88F && p.g > 0.88F && p.b > 0.88F) ? 1 : 0;
    empty_white += (e.r > 0.88F && e.g > 0.88F && e.b > 0.88F) ? 1 : 0;
    const bool white_label = p.r > 0.8F && p.g > 0.8F && p.b > 0.8F;
    if (subject && !white_label && std::max({p.r, p.g, p.b}) > 0.3F) {
      ++lit;
      lit_toon_dark += std::max({t.r, t.g, t.b}) < 0.08F ? 1 : 0;
      toon_lit += std::max({t.r, t.g, t.b}) > 0.3F ? 1 : 0;
    }
  }
  RecordProperty("subject_px", static_cast<int>(subject_px));
  RecordProperty("lit", static_cast<int>(lit));
  RecordProperty("lit_toon_dark", static_cast<int>(lit_toon_dark));
  RecordProperty("floor_lit", static_cast<int>(floor_lit));
  RecordProperty("floor_toon_black", static_cast<int>(floor_toon_black));
  EXPECT_GT(subject_px, plain->count() / 50) << "the two rigs cover a good part of the frame";
  EXPECT_GT(blue, 2000U) << "the player's outfit";
  EXPECT_GT(white, 300U) << "the white labels";
  EXPECT_EQ(empty_white, 0U);
  EXPECT_GT(toon_changed, subject_px / 4) << "the toon material replaces the standard one on the rigs";
  // The tree's trunk and crown are round: along their silhouettes a line a few pixels wide turns dark. The rigs are
  // boxes, whose flat faces have no such edge.
  EXPECT_GT(lit_toon_dark, 150U) << "the outline along the round silhouettes (" << lit_toon_dark << " of " << lit
                                 << ")";
  EXPECT_LT(lit_toon_dark, lit / 20) << "only a line, not whole faces";
  EXPECT_GT(toon_lit, lit / 4) << "the faces toward the eye stay lit, in bands";
  // A flat floor seen at a grazing angle is no silhouette: it keeps its banded light toward the horizon.
  EXPECT_GT(floor_lit, plain->count() / 4);
  EXPECT_LT(floor_toon_black, floor_lit / 100) << floor_toon_black << " of " << floor_lit << " floor pixels black";
}

// The program without an X server: no window, an error and a failing exit code.
TEST(ViewerProgram, NoDisplayExitsWithAnError) {
  const fs::path dir = testing::temp_dir("viewer_nodisplay");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto code =
      run_viewer(dir, {"player"},
                 {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}});
  const std::string output = read_file(dir / "viewer.out");
  EXPECT_TRUE(code.has_value() && *code != 0) << output;
  EXPECT_NE(output.find("could not start"), std::string::npos) << output;
  fs::remove_all(dir);
}

// Strip yaws whose file names would be the same are refused before any window opens.
TEST(ViewerProgram, CollidingStripYawsAreRefused) {
  const fs::path dir = testing::temp_dir("viewer_clash");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto code = run_viewer(dir, {"player", "--strip", "out", "--frames", "2", "--yaws", "10.2,10.4"}, {});
  const std::string output = read_file(dir / "viewer.out");
  EXPECT_EQ(code, 2) << output;
  EXPECT_NE(output.find("yaws 10.2 and 10.4 would both write shot_yaw10_f000.png"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(dir / "out"));
  fs::remove_all(dir);
}

} // namespace
} // namespace velkrin::client
