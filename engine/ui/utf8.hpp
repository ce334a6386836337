// UTF-8 decoding for text that may come from outside (the server, typed input): malformed bytes never fail, they
// decode as U+FFFD one maximal invalid run at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine::ui {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Utf8Step {
  char32_t code_point = 0;
  std::size_t length = 0; // bytes consumed, at least 1 while bytes remain
};

// Decodes the code point starting at byte `pos` (pos < text.size()).
[[nodiscard]] Utf8Step decode_utf8(std::string_view text, std::size_t pos);

// Decodes a whole string.
[[nodiscard]] std::u32string decode_utf8(std::string_view text);

} // namespace engine::ui
