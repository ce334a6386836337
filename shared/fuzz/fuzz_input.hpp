// Layout of one fuzz input, shared by the fuzz target and the seed corpus writer.
//   byte 0, bit 0: 0 = ServerMessage, 1 = ClientMessage
//   byte 0, bit 1: 0 = the rest is one payload, framed by the target; 1 = the rest is a raw receive buffer
// Framing the payload itself lets the fuzzer reach the message decoder without first guessing a length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velkrin::fuzz {

inline constexpr std::uint8_t kClient = 1;
inline constexpr std::uint8_t kRaw = 2;

// The receive buffer an input stands for.
std::vector<std::uint8_t> buffer_of(std::uint8_t mode, std::span<const std::uint8_t> rest);

} // namespace velkrin::fuzz
