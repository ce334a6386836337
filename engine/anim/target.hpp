// Identity of an animated node: a 128-bit hash of the names on its path from the animated root. Two files whose
// rigs share those names share the ids, so a clip of one drives the rig of the other.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

struct AnimationTargetId {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;

  static AnimationTargetId from_names(std::span<const std::string> names);
  static AnimationTargetId from_names(std::span<const std::string_view> names);

  // Hyphenated hexadecimal, like "0123abcd-...", for reports.
  [[nodiscard]] std::string to_string() const;

  bool operator==(const AnimationTargetId&) const = default;
  auto operator<=>(const AnimationTargetId&) const = default;
};

} // namespace engine

template <> struct std::hash<engine::AnimationTargetId> {
  std::size_t operator()(const engine::AnimationTargetId& id) const noexcept {
    return static_cast<std::size_t>(id.lo ^ (id.hi * 0x9E3779B97F4A7C15ULL));
  }
};
