/*
 * Plans a series of screenshots over yaws and clip times, takes them one by one and ends the
 * program with a code that tells whether they all arrived. strip_driver does a small step per call
 * and keeps its place in StripState: wait for the subjects, plan, warm up, then pose, wait,
 * capture and wait for each shot, and at last wait for the write reports. Shot paths tie these
 * steps together, since reports, failures and the final count are all matched by path.
 */
#include "viewer/strip.hpp"

#include "engine/log/log.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <numbers>
#include <system_error>

namespace velkrin::client::viewer {
namespace fs = std::filesystem;

StripState strip_state(const std::optional<StripCfg>& cfg) {
  StripState s;
  s.cfg = cfg;
  return s;
}

// Rounds to tenths, then drops the tenth towards zero: 45.96 gives 460 and so 46, 45.94 gives 459
// and so 45, and -0.5 gives 0. NaN becomes 0, and huge values are clamped first because converting
// them to an integer would be undefined.
std::int32_t yaw_whole(float yaw) {
  const double tenths = std::round(static_cast<double>(yaw) * 10.0);
  std::int32_t t = 0;
  if (std::isnan(tenths)) {
    t = 0;
  } else if (tenths >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    t = std::numeric_limits<std::int32_t>::max();
  } else if (tenths <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    t = std::numeric_limits<std::int32_t>::min();
  } else {
    t = static_cast<std::int32_t>(tenths);
  }
  return t / 10;
}

// Yaw 45 and index 7 give "shot_yaw45_f007.png"; without a yaw it is "shot_f007.png".
std::string shot_file_name(std::optional<float> yaw, std::uint32_t index) {
  return fmt::format("shot{}_f{:03}.png", yaw ? fmt::format("_yaw{}", yaw_whole(*yaw)) : std::string(), index);
}

// Spreads the frames over the clip with both ends included: 5 frames over 2 seconds give 0, 0.5,
// 1, 1.5 and 2. A single frame lands at 0, its divisor of 1 avoiding a division by zero. Without
// yaws there is one pass that leaves the orbit's yaw alone.
std::vector<ShotSpec> plan_shots(const StripCfg& cfg, float longest_clip) {
  std::vector<std::optional<float>> yaws;
  for (const float y : cfg.yaws) {
    yaws.emplace_back(y);
  }
  if (yaws.empty()) {
    yaws.emplace_back(std::nullopt);
  }
  const float span = std::max(longest_clip, 0.001F);
  const float divisor = cfg.frames > 1 ? static_cast<float>(cfg.frames - 1) : 1.0F;
  std::vector<ShotSpec> shots;
  for (const auto& yaw : yaws) {
    for (std::uint32_t i = 0; i < cfg.frames; ++i) {
      shots.push_back(ShotSpec{cfg.out_dir / shot_file_name(yaw, i), yaw, static_cast<float>(i) * span / divisor});
    }
  }
  return shots;
}

// Compares each yaw with those before it, so 30.2 and 30.7 clash, as both are named yaw30 and the
// later shot would replace the earlier.
std::optional<std::string> strip_name_clash(const StripCfg& cfg) {
  for (std::size_t i = 0; i < cfg.yaws.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (yaw_whole(cfg.yaws[i]) == yaw_whole(cfg.yaws[j])) {
        return fmt::format("the strip's yaws {} and {} would both write {}: its file names keep whole degrees only",
                           cfg.yaws[j], cfg.yaws[i], shot_file_name(cfg.yaws[i], 0));
      }
    }
  }
  return std::nullopt;
}

// A shot whose write failed is not counted even if a file of that name exists, perhaps from an
// earlier run. A path that cannot be checked counts as missing instead of throwing.
std::size_t count_own_files(const std::vector<ShotSpec>& shots, const std::set<fs::path>& failed) {
  std::size_t n = 0;
  for (const ShotSpec& shot : shots) {
    std::error_code ec;
    n += !failed.contains(shot.path) && fs::is_regular_file(shot.path, ec) ? 1 : 0;
  }
  return n;
}

void strip_driver(engine::ResMut<StripState> strip, engine::ResMut<ViewerRt> rt, engine::ResMut<Orbit> orbit,
                  engine::Query<const SubjectAnim&> anims, engine::Query<engine::AnimationPlayer&> players,
                  engine::Res<engine::Assets<engine::AnimationClip>> clips,
                  engine::ResMut<engine::ScreenshotRequests> shots,
                  engine::MessageReader<engine::ScreenshotResult> written, engine::Res<ViewerExit> exit) {
  if (!strip.get().cfg) {
    return;
  }
  StripState& s = *strip;
  // Reports are taken in before any of the early returns below, so they are handled in every
  // phase. Only the first failure's text is kept.
  for (const engine::ScreenshotResult& result : written.read()) {
    s.writing.erase(fs::path(result.path));
    if (!result.ok) {
      s.failed.insert(fs::path(result.path));
      if (s.failure.empty()) {
        s.failure = fmt::format("could not write {}: {}", result.path, result.error);
      }
    }
  }
  const StripCfg& cfg = *s.cfg;
  if (cfg.frames == 0) {
    exit->now(0);
    return;
  }
  // Planning waits until all subjects are wired, because the longest current clip sets the time
  // span.
  if (!s.planned) {
    if (!rt.get().all_wired()) {
      return;
    }
    if (const auto clash = strip_name_clash(cfg)) {
      engine::log::error("[viewer] strip refused: {}", *clash);
      exit->now(kStripRefused);
      return;
    }
    std::error_code ec;
    fs::create_directories(cfg.out_dir, ec); // a failure shows as missing files, the reason as the first failure
    if (ec) {
      s.failure = fmt::format("cannot make the folder {}: {}", cfg.out_dir.string(), ec.message());
    }
    float longest = 0.0F;
    for (const SubjectAnim& anim : anims) {
      if (anim.cur < anim.clips.size()) {
        if (const engine::AnimationClip* clip = clips->get(anim.clips[anim.cur].clip)) {
          longest = std::max(longest, clip->duration);
        }
      }
    }
    s.shots = plan_shots(cfg, longest);
    s.planned = true;
    s.warmup = kStripWarmup;
    engine::log::info("[viewer] strip: {} shots -> {}", s.shots.size(), cfg.out_dir.string());
  }
  if (s.warmup != 0) {
    --s.warmup;
    return;
  }
  if (s.next < s.shots.size()) {
    const ShotSpec& shot = s.shots[s.next];
    // Serves both waits, with posed telling which one has ended: true means capture now, false
    // means go on to the next shot. A settle of 3 returns twice and acts on the third call. Both
    // settle constants must be at least 1, or the same shot would be posed again and again.
    if (s.settle != 0) {
      --s.settle;
      if (s.settle != 0) {
        return;
      }
      if (!s.posed) {
        ++s.next;
        return;
      }
      for (const SubjectAnim& anim : anims) {
        if (auto player = players.get(anim.player)) {
          player->pause_all();
        }
      }
      // The path stays in writing until its report arrives, which the finish below waits for.
      shots->save_primary_window_to(shot.path.string());
      s.writing.insert(shot.path);
      s.posed = false;
      s.settle = kCaptureSettle;
      return;
    }
    if (shot.yaw) {
      orbit->yaw = *shot.yaw * std::numbers::pi_v<float> / 180.0F;
      orbit->manual = true;
    }
    // Resuming undoes the pause left by the previous capture.
    for (const SubjectAnim& anim : anims) {
      if (auto player = players.get(anim.player)) {
        for (auto& [node, active] : player->animations()) {
          active.resume().seek_to(shot.t);
        }
      }
    }
    rt->listed = true;
    s.posed = true;
    s.settle = kPoseSettle;
    return;
  }
  // Only the strip's own files count, once the renderer has reported each write: a file that exists may still be
  // half written, and other images in the folder are none of the strip's.
  ++s.finish_wait;
  if (s.writing.empty() || s.finish_wait > kFinishWaitMax) {
    const std::size_t on_disk = count_own_files(s.shots, s.failed);
    engine::log::info("[viewer] strip done ({}/{} shots on disk)", on_disk, s.shots.size());
    if (on_disk < s.shots.size()) {
      // The reason is the first recorded failure, else writes still unreported at the time limit,
      // else files missing although no failure was reported.
      const std::string why = !s.failure.empty()   ? s.failure
                              : !s.writing.empty() ? fmt::format("{} writes not reported within {} frames",
                                                                 s.writing.size(), kFinishWaitMax)
                                                   : std::string("the files are gone");
      engine::log::error("[viewer] strip failed: {} of {} shots missing; {}", s.shots.size() - on_disk, s.shots.size(),
                         why);
      exit->now(kStripIncomplete);
      return;
    }
    exit->now(0);
  }
}

} // namespace velkrin::client::viewer
