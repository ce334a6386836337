// The viewer's unattended screenshot strip: once every subject is wired it plans, for each requested yaw, evenly
// spaced moments of the subjects' current clips, poses them one after another, saves one window screenshot per
// shot into the strip's folder, waits for the files and ends the process.
#pragma once

#include "engine/anim/plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/components.hpp"
#include "viewer/viewer.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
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

// Entries of the folder whose extension is exactly "png"; 0 when it cannot be read.
std::size_t count_pngs(const std::filesystem::path& dir);

void strip_driver(engine::ResMut<StripState> strip, engine::ResMut<ViewerRt> rt, engine::ResMut<Orbit> orbit,
                  engine::Query<const SubjectAnim&> anims, engine::Query<engine::AnimationPlayer&> players,
                  engine::Res<engine::Assets<engine::AnimationClip>> clips,
                  engine::ResMut<engine::ScreenshotRequests> shots, engine::Res<ViewerExit> exit);

} // namespace velkrin::client::viewer
