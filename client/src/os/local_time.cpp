/*
 * Converts a time stamp with the system calls that fill a caller's own struct instead of a shared
 * static one, and turns their failure into an empty optional.
 */
#include "os/local_time.hpp"

namespace velkrin::client::os {

#ifdef _WIN32
std::optional<std::tm> local_time(std::time_t t) {
  std::tm out{};
  // The Microsoft call takes the result first and returns an error code.
  if (localtime_s(&out, &t) != 0) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::tm> utc_time(std::time_t t) {
  std::tm out{};
  if (gmtime_s(&out, &t) != 0) {
    return std::nullopt;
  }
  return out;
}
#else
std::optional<std::tm> local_time(std::time_t t) {
  tzset(); // localtime_r need not read the zone itself
  std::tm out{};
  if (localtime_r(&t, &out) == nullptr) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::tm> utc_time(std::time_t t) {
  std::tm out{};
  if (gmtime_r(&t, &out) == nullptr) {
    return std::nullopt;
  }
  return out;
}
#endif

} // namespace velkrin::client::os
