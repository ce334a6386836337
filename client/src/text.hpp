// Small text helpers for outside input (environment values, file names, the server's texts): UTF-8 validity, the
// Unicode trim that the developer switches apply to their pieces, and the cut of overlong texts.
#pragma once

#include "proto/wire.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace velkrin::client {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
using wire::valid_utf8;

// Removes leading and trailing Unicode white space (the White_Space property), for valid UTF-8 input.
std::string_view trim_unicode(std::string_view s);

// The Unicode default lower-case mapping of valid UTF-8 text (a final capital sigma becomes the final form); bytes
// that are not valid UTF-8 are kept as they are.
std::string unicode_lower(std::string_view s);

// Texts from the server that the player reads are kept to these many bytes where they enter the client's state:
// far above what the game's server sends (names of at most 24 bytes, chat lines of at most 120), small enough that
// a hostile one costs next to nothing to keep, lay out and draw.
inline constexpr std::size_t kMaxShownName = 64;  // character, mob, NPC, corpse and chat sender names
inline constexpr std::size_t kMaxShownText = 512; // chat lines and the server's reasons
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Cuts a longer `text` to at most `max_bytes` bytes (at least 4): whole UTF-8 characters, then an ellipsis, and
// gives the memory beyond back. A text that fits stays as it is.
void clip_text(std::string& text, std::size_t max_bytes);

// Calls `fn` with every piece of `text` split at `sep`, empty pieces included (",a," gives "", "a", "").
template <typename Fn> void split_each(std::string_view text, char sep, Fn&& fn) {
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    fn(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) {
      return;
    }
    start = at + 1;
  }
}

} // namespace velkrin::client
