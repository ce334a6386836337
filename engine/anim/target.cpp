#include "engine/anim/target.hpp"

#include <cstdio>

namespace engine {
namespace {

// FNV-1a with two different starting points; the length of each name goes in first so ("ab","c") != ("a","bc").
struct PathHasher {
  std::uint64_t a = 0xcbf29ce484222325ULL;
  std::uint64_t b = 0x84222325cbf29ce4ULL;

  void byte(std::uint8_t v) {
    a = (a ^ v) * 0x100000001b3ULL;
    b = (b ^ v) * 0x100000001b3ULL;
    b ^= b >> 29;
  }
  void name(std::string_view s) {
    auto n = static_cast<std::uint64_t>(s.size());
    for (int i = 0; i < 8; ++i) {
      byte(static_cast<std::uint8_t>(n >> (8 * i)));
    }
    for (char c : s) {
      byte(static_cast<std::uint8_t>(c));
    }
  }
  [[nodiscard]] static std::uint64_t finish(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
  }
};

} // namespace

AnimationTargetId AnimationTargetId::from_names(std::span<const std::string> names) {
  PathHasher h;
  for (const auto& n : names) {
    h.name(n);
  }
  return {PathHasher::finish(h.a), PathHasher::finish(h.b)};
}

AnimationTargetId AnimationTargetId::from_names(std::span<const std::string_view> names) {
  PathHasher h;
  for (auto n : names) {
    h.name(n);
  }
  return {PathHasher::finish(h.a), PathHasher::finish(h.b)};
}

std::string AnimationTargetId::to_string() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xffffU), static_cast<unsigned>(hi & 0xffffU),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xffffffffffffULL));
  return buf;
}

} // namespace engine
