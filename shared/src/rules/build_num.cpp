/*
 * Strips one leading "0.0.", so "0.0.57" gives "57" and "1.0.3" stays whole.
 */
#include "rules/build_num.hpp"

namespace velkrin {

std::string build_num(std::string_view version) {
  constexpr std::string_view kPrefix = "0.0.";
  if (version.starts_with(kPrefix)) {
    version.remove_prefix(kPrefix.size());
  }
  return std::string(version);
}

} // namespace velkrin
