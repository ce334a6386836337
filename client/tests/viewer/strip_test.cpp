// The screenshot strip: file names, the plan of shots, and the driver's frame-by-frame course (warm-up, pose,
// settle, capture, wait, next) with its endings, on a headless viewer whose screenshots go nowhere.
#include "engine/render/render_plugin.hpp"
#include "temp_dir.hpp"
#include "viewer/strip.hpp"
#include "viewer_fixture.hpp"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace velkrin::client::viewer {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::ViewerApp;

// The expected values are those of a yaw rounded to tenths, held in 32 bits, then divided by 10
// with the remainder dropped. 359.96 becomes 3600 tenths and so 360, while 22.5 is 225 tenths and
// gives 22. 1e10 stops at 2147483647 tenths, hence 214748364. NaN must give 0, because converting
// it to an integer has no defined result.
TEST(ViewerStripNames, YawsAndIndices) {
  const struct {
    float yaw;
    std::int32_t whole;
  } yaws[] = {{22.5F, 22},
              {-22.5F, -22},
              {0.04F, 0},
              {359.96F, 360},
              {90.0F, 90},
              {-0.04F, 0},
              {std::numeric_limits<float>::quiet_NaN(), 0},
              {1e10F, 214748364},
              {-1e10F, -214748364}};
  for (const auto& y : yaws) {
    EXPECT_EQ(yaw_whole(y.yaw), y.whole) << y.yaw;
  }
  // Without a yaw the name has no yaw part at all, so a strip from one angle differs from a strip
  // at yaw 0.
  EXPECT_EQ(shot_file_name(std::nullopt, 0), "shot_f000.png");
  EXPECT_EQ(shot_file_name(90.0F, 2), "shot_yaw90_f002.png");
  EXPECT_EQ(shot_file_name(-22.5F, 12), "shot_yaw-22_f012.png");
  EXPECT_EQ(shot_file_name(std::nullopt, 1000), "shot_f1000.png") << "three digits are a minimum";
}

// Two yaws times three frames make six shots. The yaw is the outer loop, so one angle is finished
// before the next begins. Times run from 0 to the clip's end in frames - 1 steps: 1.2 / 2 = 0.6,
// giving 0, 0.6 and 1.2 for both yaws.
TEST(ViewerStripPlan, YawsTimesAndOrder) {
  const auto shots = plan_shots(StripCfg{{0.0F, 90.0F}, "out", 3}, 1.2F);
  ASSERT_EQ(shots.size(), 6U);
  const char* names[] = {"shot_yaw0_f000.png",  "shot_yaw0_f001.png",  "shot_yaw0_f002.png",
                         "shot_yaw90_f000.png", "shot_yaw90_f001.png", "shot_yaw90_f002.png"};
  const float times[] = {0.0F, 0.6F, 1.2F, 0.0F, 0.6F, 1.2F};
  for (std::size_t i = 0; i < shots.size(); ++i) {
    EXPECT_EQ(shots[i].path, fs::path("out") / names[i]);
    EXPECT_NEAR(shots[i].t, times[i], 1e-6F);
    EXPECT_EQ(shots[i].yaw, i < 3 ? 0.0F : 90.0F);
  }

  // One frame has no span to divide, as frames - 1 is 0, so its time is pinned to 0 whatever the
  // clip length. An empty yaw list still plans one pass, with no yaw set.
  const auto single = plan_shots(StripCfg{{}, "o", 1}, 5.0F);
  ASSERT_EQ(single.size(), 1U);
  EXPECT_EQ(single[0], (ShotSpec{fs::path("o") / "shot_f000.png", std::nullopt, 0.0F}));

  // A clip length of 0 is planned as if it were 0.001 s, so the three times stay distinct: 0,
  // 0.0005 and 0.001.
  const auto no_clip = plan_shots(StripCfg{{}, "o", 3}, 0.0F);
  ASSERT_EQ(no_clip.size(), 3U);
  EXPECT_FLOAT_EQ(no_clip[1].t, 0.0005F);
  EXPECT_FLOAT_EQ(no_clip[2].t, 0.001F);

  // 1001 frames end at index 1000, the first index that needs a fourth digit.
  EXPECT_EQ(plan_shots(StripCfg{{}, "o", 1001}, 1.0F).back().path, fs::path("o") / "shot_f1000.png");
}

class ViewerStripRun : public ::testing::Test {
protected:
  // Leftovers of an aborted run would count as files on disk, so the folder goes before the test
  // as well as after it. Its absence also lets a test prove that the strip makes the folder
  // itself.
  void SetUp() override {
    dir_ = testing::temp_dir("viewer_strip");
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Builds the viewer without running a frame. The plan is made in the first update, so a test can
  // still add a subject or files beforehand.
  std::unique_ptr<ViewerApp> start(std::vector<float> yaws, std::uint32_t frames) {
    ViewerCfg cfg;
    cfg.strip = StripCfg{std::move(yaws), dir_, frames};
    return std::make_unique<ViewerApp>(std::move(cfg));
  }
  // The screenshots the last frame asked for.
  static std::vector<std::string> shots(ViewerApp& v) { return v.res<engine::RenderFrame>().frame.screenshots; }

  fs::path dir_;
};

// Walks through the whole course by frame count. The warm-up takes 150 frames; then a shot takes
// one frame to pose, two to settle, one to capture, one to wait and one to move on. The state is
// checked at each of these borders, so a change to any step's length shows up here.
TEST_F(ViewerStripRun, EveryShotTakesSixFramesAfterTheWarmUp) {
  LogCapture log;
  auto viewer = start({45.0F}, 2);
  engine::World& w = viewer->world();
  // A subject with one clip of 2 s playing on a player.
  auto& clips = w.resource_mut<engine::Assets<engine::AnimationClip>>();
  engine::AnimationClip clip{"swing"};
  // The length fixes the planned times: with two frames the shots fall at 0 and 2.0 s.
  clip.duration = 2.0F;
  const auto handle = clips.add(std::move(clip));
  SubjectAnim anim;
  engine::AnimationPlayer player;
  // Animation 1 must be the same number as the last value of the ClipEntry below, which ties the
  // listed clip to what the player runs.
  player.start(1).repeat();
  // The player is spawned first because SubjectAnim refers to it by entity.
  anim.player = w.spawn(std::move(player));
  anim.clips = {ClipEntry{"swing", handle, 1}};
  w.spawn(std::move(anim));

  viewer->update(); // plans, logs, sets the warm-up
  // Held by reference, so the checks below see the state as it is after each update.
  const auto& strip = viewer->res<StripState>();
  ASSERT_TRUE(strip.planned);
  EXPECT_TRUE(fs::is_directory(dir_)) << "the output folder is made";
  ASSERT_EQ(strip.shots.size(), 2U);
  EXPECT_FLOAT_EQ(strip.shots[1].t, 2.0F) << "the last moment is the whole clip";
  EXPECT_EQ(log.starting("[viewer] strip:"),
            std::vector<std::string>{fmt::format("[viewer] strip: 2 shots -> {}", dir_.string())});
  EXPECT_EQ(strip.warmup, 149U) << "the planning frame already counts one warm-up frame";
  viewer->update(149);
  EXPECT_EQ(strip.warmup, 0U);
  EXPECT_FALSE(strip.posed);

  const auto* p = w.get<engine::AnimationPlayer>(w.query<const SubjectAnim&>().single()->player);
  for (std::size_t shot = 0; shot < 2; ++shot) {
    viewer->update(); // pose
    EXPECT_TRUE(strip.posed);
    EXPECT_TRUE(viewer->res<ViewerRt>().listed);
    EXPECT_TRUE(viewer->res<Orbit>().manual);
    // 45 degrees in radians. The yaw is set at the pose, ahead of the settling frames, so the
    // picture is taken from the new angle.
    EXPECT_NEAR(viewer->res<Orbit>().yaw, 0.7853982F, 1e-6F);
    // The pose leaves the animation unpaused; the pause is seen only once the capture frame has
    // run.
    EXPECT_FALSE(p->animation(1)->is_paused());
    viewer->update(2); // settling
    // Only the last frame's requests can be read, so this looks at the second settling frame.
    EXPECT_TRUE(shots(*viewer).empty());
    viewer->update(); // capture
    EXPECT_EQ(shots(*viewer), std::vector<std::string>{strip.shots[shot].path.string()});
    EXPECT_TRUE(p->animation(1)->is_paused());
    EXPECT_FALSE(strip.posed);
    viewer->update(); // waiting
    // The index moves on one frame after this, so the shot just captured is still the current one
    // here.
    EXPECT_EQ(strip.next, shot);
    viewer->update(); // the shot is done
    EXPECT_EQ(strip.next, shot + 1);
  }
  // No renderer reports the writes: the strip waits 600 frames and reports what is on disk.
  viewer->update(600);
  EXPECT_EQ(viewer->exits(), 0);
  // The 600 waiting frames have passed in full; it is the 601st that gives up.
  viewer->update();
  EXPECT_EQ(viewer->exits(), 1);
  EXPECT_EQ(log.starting("[viewer] strip done"), std::vector<std::string>{"[viewer] strip done (0/2 shots on disk)"});
  EXPECT_EQ(viewer->last_exit_code(), kStripIncomplete) << "fewer shots than asked for is a failure";
  EXPECT_EQ(
      log.starting("[viewer] strip failed"),
      std::vector<std::string>{"[viewer] strip failed: 2 of 2 shots missing; 2 writes not reported within 600 frames"});
}

// The renderer's report of one written (or failed) file.
void report_written(ViewerApp& v, const fs::path& path, bool ok) {
  // The path is written as the same string the capture frame put in its screenshot list. The error
  // text turns up again in the strip's failure line.
  v.res<engine::Messages<engine::ScreenshotResult>>().write(
      engine::ScreenshotResult{path.string(), ok, ok ? "" : "cannot write"});
}

// A shot counts as done by its own report, not by what lies in the folder. Fifteen old images
// outnumber the two shots, so a plain count of files would end the strip too early.
TEST_F(ViewerStripRun, WaitsForItsOwnWritesAndCountsOnlyItsOwnFiles) {
  LogCapture log;
  fs::create_directories(dir_);
  for (int i = 0; i < 15; ++i) {
    std::ofstream(dir_ / fmt::format("old{}.png", i)) << "x"; // an earlier run's images
  }
  auto viewer = start({}, 2);
  // 150 warm-up frames and 2 x 6 frames for the shots bring the strip to the point where it waits
  // for its writes.
  viewer->update(150 + 12); // warm-up and both shots
  const StripState& strip = viewer->res<StripState>();
  ASSERT_EQ(strip.next, 2U);
  EXPECT_EQ(strip.writing.size(), 2U);
  // Five frames are far below the limit of 600, so an exit here could not come from the timeout.
  viewer->update(5);
  EXPECT_EQ(viewer->exits(), 0) << "images of another run do not stand for the strip's own";

  // The first file is written; the second is still being written.
  std::ofstream(strip.shots[0].path) << "png";
  // An empty file exists on disk but has no report yet, as with a write in progress.
  std::ofstream(strip.shots[1].path) << "";
  report_written(*viewer, strip.shots[0].path, true);
  viewer->update(3);
  EXPECT_EQ(viewer->exits(), 0) << "a file that exists is not yet a written file";
  // The second write fails and leaves nothing.
  fs::remove(strip.shots[1].path);
  report_written(*viewer, strip.shots[1].path, false);
  viewer->update();
  EXPECT_EQ(viewer->exits(), 1);
  EXPECT_EQ(viewer->last_exit_code(), kStripIncomplete);
  EXPECT_EQ(log.starting("[viewer] strip done"), std::vector<std::string>{"[viewer] strip done (1/2 shots on disk)"});
  // Both writes were reported, so the line gives the failed path and its reason and has no part
  // about unreported writes.
  EXPECT_EQ(log.starting("[viewer] strip failed"),
            std::vector<std::string>{fmt::format("[viewer] strip failed: 1 of 2 shots missing; could not write {}: "
                                                 "cannot write",
                                                 strip.shots[1].path.string())});
}

// The file exists when the strip ends, yet the count must be 0/1: a failed report outweighs a file
// left at the same path.
TEST_F(ViewerStripRun, AFailedWriteOverAnEarlierRunsFileIsMissing) {
  LogCapture log;
  auto viewer = start({}, 1);
  viewer->update(150 + 6);
  const StripState& strip = viewer->res<StripState>();
  ASSERT_EQ(strip.next, 1U);
  std::ofstream(strip.shots[0].path) << "an earlier run's png"; // a failed write leaves the file it would replace
  report_written(*viewer, strip.shots[0].path, false);
  viewer->update();
  EXPECT_EQ(viewer->exits(), 1);
  EXPECT_EQ(viewer->last_exit_code(), kStripIncomplete);
  EXPECT_EQ(log.starting("[viewer] strip done"), std::vector<std::string>{"[viewer] strip done (0/1 shots on disk)"});
}

// The only ending here with exit code 0: the write is reported as good and the file is there. One
// update after the report is enough, without waiting out the 600 frames.
TEST_F(ViewerStripRun, EveryShotOnDiskEndsWithZero) {
  LogCapture log;
  auto viewer = start({}, 1);
  viewer->update(150 + 6);
  const StripState& strip = viewer->res<StripState>();
  ASSERT_EQ(strip.next, 1U);
  std::ofstream(strip.shots[0].path) << "png";
  report_written(*viewer, strip.shots[0].path, true);
  viewer->update();
  EXPECT_EQ(viewer->exits(), 1);
  EXPECT_EQ(viewer->last_exit_code(), 0);
  EXPECT_TRUE(log.starting("[viewer] strip failed").empty());
}

// A regular file stands where a parent folder is needed, so making the output folder must fail.
// The strip still plans and runs its shots, and the cause is named in the closing failure line.
TEST_F(ViewerStripRun, AFolderThatCannotBeMadeIsNamed) {
  LogCapture log;
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "not a folder";
  // Configured by hand because start() uses dir_ itself as the output folder.
  ViewerCfg cfg;
  cfg.strip = StripCfg{{}, dir_ / "file" / "shots", 1};
  ViewerApp viewer(std::move(cfg));
  viewer.update(150 + 6);
  report_written(viewer, viewer.res<StripState>().shots[0].path, false);
  viewer.update();
  EXPECT_EQ(viewer.exits(), 1);
  EXPECT_EQ(viewer.last_exit_code(), kStripIncomplete);
  const auto failed = log.starting("[viewer] strip failed");
  ASSERT_EQ(failed.size(), 1U);
  // Only this part of the line is compared, so the wording around it may vary.
  EXPECT_NE(failed[0].find("cannot make the folder " + (dir_ / "file" / "shots").string()), std::string::npos)
      << failed[0];
}

// Yaws clash when their whole degrees match, since the file name holds nothing finer: 22.5 and
// 22.44 both give 22, and 359.96 rounds up to meet 360. The two 45s with 90 between them show that
// comparing neighbours alone is not enough.
TEST(ViewerStripNames, YawsWhoseFileNamesCollide) {
  const struct {
    std::vector<float> yaws;
    bool clash;
  } cases[] = {
      {{}, false},
      {{0.0F, 90.0F, -22.5F}, false},
      {{10.0F, 11.0F}, false},
      {{10.2F, 10.4F}, true},
      {{22.5F, 22.44F}, true},
      {{-0.04F, 0.04F}, true},
      {{359.96F, 360.0F}, true},
      {{45.0F, 90.0F, 45.0F}, true},
  };
  for (const auto& c : cases) {
    const auto clash = strip_name_clash(StripCfg{c.yaws, "out", 1});
    EXPECT_EQ(clash.has_value(), c.clash) << ::testing::PrintToString(c.yaws);
  }
  // The message names the first file both would write, frame 000, even though three frames are
  // asked for.
  EXPECT_EQ(strip_name_clash(StripCfg{{10.2F, 10.4F}, "out", 3}),
            "the strip's yaws 10.2 and 10.4 would both write shot_yaw10_f000.png: its file names keep whole degrees "
            "only");
}

// Had it gone on, the second yaw's images would have replaced the first's. The refusal comes in
// the first frame, before planning, and has its own exit code, apart from that of an incomplete
// strip.
TEST_F(ViewerStripRun, CollidingYawsAreRefusedBeforeAnyShot) {
  LogCapture log;
  auto viewer = start({10.2F, 10.4F}, 2);
  viewer->update();
  EXPECT_EQ(viewer->exits(), 1);
  EXPECT_EQ(viewer->last_exit_code(), kStripRefused);
  EXPECT_FALSE(viewer->res<StripState>().planned);
  EXPECT_EQ(log.starting("[viewer] strip refused:").size(), 1U);
}

// With nothing to shoot, the viewer exits at once instead of running the warm-up, and no plan is
// made.
TEST_F(ViewerStripRun, NoFramesEndsInTheFirstFrame) {
  auto viewer = start({0.0F}, 0);
  viewer->update();
  EXPECT_EQ(viewer->exits(), 1);
  EXPECT_FALSE(viewer->res<StripState>().planned);
}

TEST(ViewerQuit, QuitsOnceTheFrameTimeAddsUp) {
  ViewerCfg never;
  ViewerApp a(never);
  a.update(200);
  EXPECT_EQ(a.exits(), 0);
  EXPECT_FLOAT_EQ(a.res<ViewerRt>().elapsed, 0.0F) << "nothing counted when off";

  ViewerCfg soon;
  soon.quit_after = 0.1F;
  ViewerApp b(soon);
  // 16.667 ms per frame: the frame whose delta takes the sum to 0.1 s ends it, not one before.
  int frames = 0;
  // The cap of 100 frames keeps the test from hanging if the viewer never asks to exit.
  while (b.exits() == 0 && frames < 100) {
    b.update();
    ++frames;
  }
  EXPECT_EQ(b.exits(), 1);
  const float step = std::chrono::duration<float>(testing::kFrameStep).count();
  EXPECT_GE(b.res<ViewerRt>().elapsed, 0.1F);
  // Taking off the last step must fall below the limit, which proves that the previous frame had
  // not reached it.
  EXPECT_LT(b.res<ViewerRt>().elapsed - step, 0.1F);
  // Six steps of 16.667 ms make about 0.1 s; the seventh frame leaves room for rounding.
  EXPECT_LE(frames, 7);
}

} // namespace
} // namespace velkrin::client::viewer
