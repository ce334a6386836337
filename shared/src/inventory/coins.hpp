// Coin amounts are counts of copper: 100 copper make a silver, 100 silver a gold. These split and write them
// the way every window and tooltip shows them.
#pragma once

#include <cstdint>
#include <string>

namespace velkrin {

struct CoinSplit {
  std::int64_t gold = 0;
  std::int64_t silver = 0;
  std::int64_t copper = 0;

  bool operator==(const CoinSplit&) const = default;
};

// Amounts below 1 count as 0.
CoinSplit split_coins(std::int64_t copper);

// "1g 23s 45c"; "0c" for nothing.
std::string format_coins(std::int64_t copper);

} // namespace velkrin
