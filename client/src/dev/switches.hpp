// The developer switches read from the environment: timed exit and screenshot, initial zoom, the in-game
// switches that open windows and the character view, armour-fit overrides, profiling and the test model.
// Each is a pure function over an `Env`, so the systems that act on them stay thin.
#pragma once

#include "env.hpp"
#include "equipment/slots.hpp"
#include "world/weapon/armor_tweak.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkrin::client {

inline constexpr std::string_view kCrashTestVar = "VELKRIN_CRASH_TEST";
inline constexpr std::string_view kQuitAfterVar = "VELKRIN_QUIT_AFTER";
inline constexpr std::string_view kScreenshotVar = "VELKRIN_SCREENSHOT";
inline constexpr std::string_view kZoomVar = "VELKRIN_ZOOM";
inline constexpr std::string_view kTuneVar = "VELKRIN_TUNE";
inline constexpr std::string_view kOpenVar = "VELKRIN_OPEN";
inline constexpr std::string_view kCharViewVar = "VELKRIN_CHARVIEW";
inline constexpr std::string_view kTPoseVar = "VELKRIN_TPOSE";
inline constexpr std::string_view kArmorTweakVar = "VELKRIN_ARMOR_TWEAK";
inline constexpr std::string_view kProfileVar = "VELKRIN_PROFILE";
inline constexpr std::string_view kSysTimingVar = "VELKRIN_SYS_TIMING";
inline constexpr std::string_view kYBotVar = "VELKRIN_YBOT";

inline constexpr float kZoomMin = 0.2F;
inline constexpr float kZoomMax = 1.8F;

// Start-up panics with "crash test" when this is set (any value, the empty one included).
bool crash_test_requested(const Env& env);

// Seconds after which the process exits; 0 (off) when unset or unreadable.
float quit_after_from_env(const Env& env);

// Seconds after which one screenshot is taken; 0 (off) when unset or unreadable.
float shot_after_from_env(const Env& env);

// The initial zoom clamped to 0.2..1.8; nothing (keep the default) when unset or unreadable.
std::optional<float> zoom_from_env(const Env& env);

// The windows that VELKRIN_OPEN names (pieces split at "," and trimmed, matched exactly).
struct OpenWindows {
  bool admin = false;
  bool inventory = false;
  bool player = false;

  bool operator==(const OpenWindows&) const = default;
};
OpenWindows parse_open(std::string_view value);

// The slot key VELKRIN_TUNE names: the value with its first character raised when that is an ASCII lower-case
// letter ("chest" gives "Chest", "mainhand" gives "Mainhand").
std::string tune_slot_key(std::string_view value);

// The slot whose key that is, matched exactly; nothing when it names none.
std::optional<EquipSlot> parse_tune(std::string_view value);

// The four in-game switches as read in one frame.
struct InGameSwitches {
  bool tune = false;                  // open the tuning window
  std::optional<EquipSlot> tune_slot; // and select this slot's armour-fit tab
  std::optional<OpenWindows> open;    // open these windows
  bool charview = false;              // enter the character view when it is not active
  bool tpose = false;                 // set the character view's T-pose

  // The frame that applies TUNE or OPEN is the last one that applies any of the four.
  [[nodiscard]] bool ends_switches() const { return tune || open.has_value(); }
};
InGameSwitches in_game_switches_from_env(const Env& env);

// Entries separated by ";", each a stem, ":" and up to eight comma-separated numbers; a missing or unreadable
// number counts as 0 (scale as 1). Entries come back in order, so a later one for the same stem wins when they
// are applied in turn.
std::vector<std::pair<std::string, ArmorTweak>> parse_armor_tweaks(std::string_view value);
std::vector<std::pair<std::string, ArmorTweak>> armor_tweaks_from_env(const Env& env);

// Profile reports run while VELKRIN_PROFILE is set.
bool profile_enabled(const Env& env);

// The per-system timing layer is wanted when profiling is on and VELKRIN_SYS_TIMING is not exactly "0".
bool sys_timing_enabled(const Env& env);

// The test model walks beside the player while VELKRIN_YBOT is set.
bool ybot_enabled(const Env& env);

} // namespace velkrin::client
