/*
 * Splits a copper count by integer division and writes the non-zero units, separated by spaces.
 */
#include "inventory/coins.hpp"

#include <cinttypes>
#include <cstdio>

namespace velkrin {

CoinSplit split_coins(std::int64_t copper) {
  const std::int64_t c = copper < 1 ? 0 : copper;
  return CoinSplit{c / 10000, (c % 10000) / 100, c % 100};
}

std::string format_coins(std::int64_t copper) {
  const CoinSplit s = split_coins(copper);
  std::string out;
  char buf[32];
  const auto part = [&](std::int64_t n, char unit) {
    std::snprintf(buf, sizeof buf, "%" PRId64 "%c", n, unit);
    if (!out.empty()) {
      out += ' ';
    }
    out += buf;
  };
  if (copper >= 10000) {
    part(s.gold, 'g');
  }
  if (s.silver > 0) {
    part(s.silver, 's');
  }
  // Copper is also written when nothing else was, so 0 gives "0c" while 10000 gives just "1g".
  if (s.copper != 0 || out.empty()) {
    part(s.copper, 'c');
  }
  return out;
}

} // namespace velkrin
