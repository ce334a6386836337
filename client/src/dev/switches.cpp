/*
 * Turns environment variables into the typed values of the developer switches. Some switches count
 * as on by being set at all, whatever their value; the others have their text parsed, and text
 * that cannot be read falls back to a default or to nothing. The `parse_` functions work on the
 * text alone, and the `_from_env` functions fetch it and call them.
 */
#include "dev/switches.hpp"

#include "text.hpp"

#include <algorithm>

namespace velkrin::client {
bool crash_test_requested(const Env& env) {
  return env.is_set(kCrashTestVar);
}

float quit_after_from_env(const Env& env) {
  return env_f32(env, kQuitAfterVar).value_or(0.0F);
}

float shot_after_from_env(const Env& env) {
  return env_f32(env, kScreenshotVar).value_or(0.0F);
}

std::optional<float> zoom_from_env(const Env& env) {
  const auto zoom = env_f32(env, kZoomVar);
  if (!zoom) {
    return std::nullopt;
  }
  // 3.0 becomes 1.8 and 0.05 becomes 0.2.
  return std::clamp(*zoom, kZoomMin, kZoomMax);
}

// Unknown names are passed over and repeated ones change nothing. " admin ,Player" opens only the
// admin window, since case matters.
OpenWindows parse_open(std::string_view value) {
  OpenWindows out;
  split_each(value, ',', [&](std::string_view raw) {
    const std::string_view name = trim_unicode(raw);
    if (name == "admin") {
      out.admin = true;
    } else if (name == "inventory") {
      out.inventory = true;
    } else if (name == "player") {
      out.player = true;
    }
  });
  return out;
}

std::string tune_slot_key(std::string_view value) {
  std::string key(value);
  if (!key.empty() && key[0] >= 'a' && key[0] <= 'z') {
    key[0] = static_cast<char>(key[0] - 'a' + 'A');
  }
  return key;
}

std::optional<EquipSlot> parse_tune(std::string_view value) {
  return from_key(tune_slot_key(value));
}

InGameSwitches in_game_switches_from_env(const Env& env) {
  InGameSwitches out;
  if (const auto tune = env.get(kTuneVar)) {
    out.tune = true;
    // `tune` is on even when the value names no slot; the slot is then empty.
    out.tune_slot = parse_tune(*tune);
  }
  if (const auto open = env.get(kOpenVar)) {
    // A value that names no window still fills `open`, so `ends_switches` holds for it as well.
    out.open = parse_open(*open);
  }
  out.charview = env.is_set(kCharViewVar);
  out.tpose = env.is_set(kTPoseVar);
  return out;
}

std::vector<std::pair<std::string, ArmorTweak>> parse_armor_tweaks(std::string_view value) {
  std::vector<std::pair<std::string, ArmorTweak>> out;
  split_each(value, ';', [&](std::string_view raw) {
    const std::string_view piece = trim_unicode(raw);
    // The first colon ends the stem. A piece without one is skipped, and the other entries still
    // count.
    const std::size_t colon = piece.find(':');
    if (piece.empty() || colon == std::string_view::npos) {
      return;
    }
    std::vector<std::optional<float>> parts;
    split_each(piece.substr(colon + 1), ',',
               [&](std::string_view part) { parts.push_back(read_f32(trim_unicode(part))); });
    // One fallback covers both a number that is missing and one that cannot be read; numbers past
    // the eighth are ignored. "helm:0.02,x,0,0.1" gives inflate 0.02, scale 1, offset (0, 0.1, 0)
    // and no rotation.
    const auto part = [&](std::size_t i, float fallback) {
      return i < parts.size() && parts[i] ? *parts[i] : fallback;
    };
    ArmorTweak tweak;
    tweak.inflate = part(0, 0.0F);
    tweak.scale = part(1, 1.0F);
    tweak.offset = {part(2, 0.0F), part(3, 0.0F), part(4, 0.0F)};
    tweak.rotate = {part(5, 0.0F), part(6, 0.0F), part(7, 0.0F)};
    out.emplace_back(std::string(piece.substr(0, colon)), tweak);
  });
  return out;
}

std::vector<std::pair<std::string, ArmorTweak>> armor_tweaks_from_env(const Env& env) {
  const auto value = env.get(kArmorTweakVar);
  return value ? parse_armor_tweaks(*value) : std::vector<std::pair<std::string, ArmorTweak>>{};
}

bool profile_enabled(const Env& env) {
  return env.is_set(kProfileVar);
}

bool sys_timing_enabled(const Env& env) {
  // An unset variable is an empty optional, which compares unequal to "0", so timing is on by
  // default while profiling.
  return profile_enabled(env) && env.get(kSysTimingVar) != "0";
}

bool ybot_enabled(const Env& env) {
  return env.is_set(kYBotVar);
}

} // namespace velkrin::client
