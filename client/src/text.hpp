// Small text helpers for outside input (environment values, file names): UTF-8 validity and the Unicode trim
// that the developer switches apply to their pieces.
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
