/*
 * Looks up environment variables as UTF-8 text and reads numbers from them strictly. Each get
 * returns nothing for a value that is not valid Unicode, so callers see it as unset. read_f32
 * first checks the whole text against a grammar and only then converts it; env_f32 and
 * parse_float_list both go through it and so accept the same notation.
 */
#include "env.hpp"

#include "text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velkrin::client {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal float grammar: [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits].
bool decimal_grammar(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    ++i;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and a
  // lone sign fail. Words such as "inf" and "nan" fail here too.
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) {
    ++i;
    ++digits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      ++i;
    }
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
      ++i;
      ++exp_digits;
    }
    // An exponent mark needs at least one digit after it: "1e5" passes, "1e" and "1e+" do not.
    if (exp_digits == 0) {
      return false;
    }
  }
  // Anything left over, such as the unit in "1.5x" or a trailing space, rejects the text.
  return i == s.size();
}

} // namespace

#ifdef _WIN32
// The Windows environment is UTF-16; a value with an unpaired surrogate is not valid Unicode.
std::optional<std::string> ProcessEnv::get(std::string_view name) const {
  const std::wstring key(name.begin(), name.end()); // switch names are ASCII
  // With no buffer the call returns the size including the terminator, so a variable with an empty
  // value gives 1 and 0 is left for failures.
  const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (size == 0) {
    return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>(std::string());
  }
  std::wstring wide(size, L'\0');
  const DWORD len = GetEnvironmentVariableW(key.c_str(), wide.data(), size);
  // On success the second call returns the length without the terminator, so this cuts the
  // terminator off.
  wide.resize(len);
  // An empty value must leave here: the conversion below fails on a length of 0, and the variable
  // would then count as unset.
  if (wide.empty()) {
    return std::string();
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(), bytes,
                      nullptr, nullptr);
  return text;
}
#else
// POSIX values are bytes; only well-formed UTF-8 counts as set.
std::optional<std::string> ProcessEnv::get(std::string_view name) const {
  // getenv needs a terminated string, which a string_view does not promise.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  std::string text(value);
  if (!valid_utf8(text)) {
    return std::nullopt;
  }
  return text;
}
#endif

std::optional<std::string> MapEnv::get(std::string_view name) const {
  const auto it = vars_.find(name);
  if (it == vars_.end() || !valid_utf8(it->second)) {
    return std::nullopt;
  }
  return it->second;
}

// The object is made at the first call, so it is also ready for a DevEnv constructed during static
// initialisation.
const Env& process_env() {
  static const ProcessEnv env;
  return env;
}

std::optional<float> read_f32(std::string_view text) {
  // The check must come first: from_chars would accept "inf" and "nan" and stop quietly at
  // trailing text, and front() below needs a text that is not empty.
  if (!decimal_grammar(text)) {
    return std::nullopt;
  }
  const bool negative = text.front() == '-';
  if (text.front() == '+' || negative) {
    text.remove_prefix(1); // from_chars takes no sign of its own beyond '-'; the sign is applied below
  }
  float value = 0.0F;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  if (ec == std::errc::result_out_of_range) {
    // Too large overflows to infinity (unreadable); too small rounds to zero, as a float parse does.
    double wide = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), wide, std::chars_format::general);
    if (std::fabs(wide) >= 1.0) {
      return std::nullopt;
    }
    value = 0.0F;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<float> env_f32(const Env& env, std::string_view name) {
  const auto value = env.get(name);
  if (!value) {
    return std::nullopt;
  }
  return read_f32(*value);
}

// Pieces that do not read leave no gap: "1, x,3" gives {1, 3}. Positions in the result therefore
// need not match those in the text, and the list may be empty.
std::vector<float> parse_float_list(std::string_view text) {
  std::vector<float> out;
  split_each(text, ',', [&](std::string_view piece) {
    if (const auto v = read_f32(trim_unicode(piece))) {
      out.push_back(*v);
    }
  });
  return out;
}

} // namespace velkrin::client
