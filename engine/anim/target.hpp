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
  // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 takes a defaulted <=> for a literal 0
  auto operator<=>(const AnimationTargetId&) const = default;
};

// A target's path built one element at a time, so a node's id extends its parent's path instead of walking the
// whole path again: from_names of a list equals pushing its names in order.
class AnimationTargetPath {
public:
  AnimationTargetPath& push(std::string_view name);
  // An element that also carries the node's index, for a node that its name does not tell apart from its siblings
  // (it has none, or a sibling has the same). It never equals an element pushed by name alone.
  AnimationTargetPath& push_indexed(std::string_view name, std::uint32_t index);
  [[nodiscard]] AnimationTargetId id() const;

private:
  void byte(std::uint8_t v);
  void length(std::uint64_t n);

  // FNV-1a with two different starting points; the length of each name goes in first so ("ab","c") != ("a","bc").
  std::uint64_t a_ = 0xcbf29ce484222325ULL;
  std::uint64_t b_ = 0x84222325cbf29ce4ULL;
};

} // namespace engine

template <> struct std::hash<engine::AnimationTargetId> {
  std::size_t operator()(const engine::AnimationTargetId& id) const noexcept {
    return static_cast<std::size_t>(id.lo ^ (id.hi * 0x9E3779B97F4A7C15ULL));
  }
};
