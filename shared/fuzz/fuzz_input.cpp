/*
 * Turns the payload of a fuzz input into a receive buffer, adding a length prefix unless kRaw is
 * set.
 */
#include "fuzz_input.hpp"

namespace velkrin::fuzz {

std::vector<std::uint8_t> buffer_of(std::uint8_t mode, std::span<const std::uint8_t> rest) {
  std::vector<std::uint8_t> buffer;
  buffer.reserve(rest.size() + 4);
  if ((mode & kRaw) == 0) {
    const auto n = static_cast<std::uint32_t>(rest.size());
    // Most significant byte first: 300 bytes give 0, 0, 1, 44.
    for (int shift = 24; shift >= 0; shift -= 8) {
      buffer.push_back(static_cast<std::uint8_t>(n >> shift));
    }
  }
  buffer.insert(buffer.end(), rest.begin(), rest.end());
  return buffer;
}

} // namespace velkrin::fuzz
