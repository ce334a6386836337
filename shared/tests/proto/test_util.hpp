// Helpers of the protocol tests: byte strings written as hex.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::test {

using Bytes = std::vector<std::uint8_t>;

// "FB 2C 01" -> {0xFB, 0x2C, 0x01}
inline Bytes hex(std::string_view text) {
  Bytes out;
  std::istringstream in{std::string(text)};
  std::string byte;
  while (in >> byte) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  }
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

} // namespace velkrin::test
