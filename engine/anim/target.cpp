/*
 * Hashes a path of names into two 64-bit lanes that take the same bytes but mix them differently.
 * A push feeds a length word and then the name's bytes, so push order matters. id() only reads the
 * lanes, so a path can be extended after its id is taken.
 */
#include "engine/anim/target.hpp"

#include <cstdio>

namespace engine {
namespace {

// A name's length never reaches 2^63, so an element marked with this bit is told from every plain one.
constexpr std::uint64_t kIndexedElement = 1ULL << 63U;

// Each step can be undone (a shift-xor or an odd multiplier), so two different lane states never
// finish as the same value.
std::uint64_t finish(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

} // namespace

void AnimationTargetPath::byte(std::uint8_t v) {
  a_ = (a_ ^ v) * 0x100000001b3ULL;
  b_ = (b_ ^ v) * 0x100000001b3ULL;
  // Multiplying carries changes only towards higher bits; this folds high bits back down.
  b_ ^= b_ >> 29;
}

void AnimationTargetPath::length(std::uint64_t n) {
  for (int i = 0; i < 8; ++i) {
    // Low byte first on any machine: a length of 2 goes in as 2 and then seven zeros.
    byte(static_cast<std::uint8_t>(n >> (8 * i)));
  }
}

AnimationTargetPath& AnimationTargetPath::push(std::string_view name) {
  length(static_cast<std::uint64_t>(name.size()));
  for (char c : name) {
    byte(static_cast<std::uint8_t>(c));
  }
  return *this;
}

AnimationTargetPath& AnimationTargetPath::push_indexed(std::string_view name, std::uint32_t index) {
  length(kIndexedElement | static_cast<std::uint64_t>(name.size()));
  for (char c : name) {
    byte(static_cast<std::uint8_t>(c));
  }
  for (int i = 0; i < 4; ++i) {
    byte(static_cast<std::uint8_t>(index >> (8 * i)));
  }
  return *this;
}

AnimationTargetId AnimationTargetPath::id() const {
  return {finish(a_), finish(b_)};
}

AnimationTargetId AnimationTargetId::from_names(std::span<const std::string> names) {
  AnimationTargetPath path;
  for (const auto& n : names) {
    path.push(n);
  }
  return path.id();
}

AnimationTargetId AnimationTargetId::from_names(std::span<const std::string_view> names) {
  AnimationTargetPath path;
  for (auto n : names) {
    path.push(n);
  }
  return path.id();
}

std::string AnimationTargetId::to_string() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xffffU), static_cast<unsigned>(hi & 0xffffU),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xffffffffffffULL));
  return buf;
}

} // namespace engine
