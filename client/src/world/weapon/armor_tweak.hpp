// Fit values of one armour model, per model stem; written by the tuning window and the developer switch,
// applied by the armour fitting (world/weapon/fit.hpp).
#pragma once

#include <array>
#include <map>
#include <string>

namespace velkrin::client {

struct ArmorTweak {
  float inflate = 0.0F;          // along each vertex normal, in mesh units
  float scale = 1.0F;            // uniform, about the pivot
  std::array<float, 3> offset{}; // added after scaling and rotating
  std::array<float, 3> rotate{}; // degrees about x, y, z

  // Exact float comparison: an unchanged value must not count as a change.
  bool operator==(const ArmorTweak&) const = default;
};

// What a stem without an entry gets.
inline constexpr ArmorTweak kNeutralArmorTweak{};

// Fit values per armour model stem; empty at start.
struct ArmorTweaks {
  std::map<std::string, ArmorTweak> by_stem;
};

} // namespace velkrin::client
