// The viewer's unattended screenshot strip: once every subject is wired it plans, for each requested yaw, evenly
// spaced moments of the subjects' current clips, poses them one after another, saves one window screenshot per
// shot into the strip's folder, waits until each of its files is written and ends the process.
#pragma once

#include "engine/anim/plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/components.hpp"
#include "engine/render/renderer.hpp"
#include "viewer/viewer.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkrin::client::viewer {

inline constexpr std::uint32_t kStripWarmup = 150;   // frames before the first shot
inline constexpr std::uint32_t kPoseSettle = 3;      // frames the clips run from the shot's time
inline constexpr std::uint32_t kCaptureSettle = 2;   // frames after the capture request
inline constexpr std::uint32_t kFinishWaitMax = 600; // frames to wait for the files after the last shot

StripState strip_state(const std::optional<StripCfg>& cfg);

// The whole-number part of a yaw for file names: x10 rounded half away from zero, saturated to 32 bits (NaN 0),
// divided by 10 toward zero. 22.5 gives 22, 359.96 gives 360.
std::int32_t yaw_whole(float yaw);

// "shot{}_f{:03}.png": "_yaw<whole>" or nothing, then the moment's index with at least three digits.
std::string shot_file_name(std::optional<float> yaw, std::uint32_t index);

// Every yaw (or one pass at the current yaw), `frames` moments from 0 to the longest clip's duration each.
std::vector<ShotSpec> plan_shots(const StripCfg& cfg, float longest_clip);

// Why the strip cannot shoot: two of its shots would write the same file (yaws with the same whole degrees).
std::optional<std::string> strip_name_clash(const StripCfg& cfg);

// How many of the shots' own files are on disk, leaving out those whose write failed (a file of such a name is an
// earlier run's, as a failed write leaves the file that was there).
std::size_t count_own_files(const std::vector<ShotSpec>& shots, const std::set<std::filesystem::path>& failed);

inline constexpr int kStripRefused = 2;    // exit code of a strip whose file names collide
inline constexpr int kStripIncomplete = 3; // exit code of a strip that ends with fewer shots on disk than planned

// The strip's course frame by frame; after the last shot it waits until the renderer has reported every one of
// its own writes (at most kFinishWaitMax frames), then reports how many of its files are on disk and exits: with 0
// when all are, else with kStripIncomplete and the first failure named.
void strip_driver(engine::ResMut<StripState> strip, engine::ResMut<ViewerRt> rt, engine::ResMut<Orbit> orbit,
                  engine::Query<const SubjectAnim&> anims, engine::Query<engine::AnimationPlayer&> players,
                  engine::Res<engine::Assets<engine::AnimationClip>> clips,
                  engine::ResMut<engine::ScreenshotRequests> shots,
                  engine::MessageReader<engine::ScreenshotResult> written, engine::Res<ViewerExit> exit);

} // namespace velkrin::client::viewer
