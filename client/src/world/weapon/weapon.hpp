// The equipment on character rigs as one unit for the world plugin: its resources and its per-frame systems for the
// game and the two menu states with preview heroes.
#pragma once

#include "engine/app/app.hpp"

namespace velkrin::client {

// Creates, each only when absent: WeaponGrip, ShieldGrip, DaggerGrip, HeldGrips (built-ins), WornGrips,
// ArmorTweaks, ArmorOriginals, ArmorApplied.
void init_equipment_resources(engine::App& app);

// The resources above and the equipment group (attach, regrip, prune, wear spawn, skinned attach, armour fit, look
// parts, look tint, part tint), registered once and run while the state shows rigs (`shows_rigs`).
void add_equipment(engine::App& app);

} // namespace velkrin::client
