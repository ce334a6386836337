// Cutting each rigid worn copy down to its mount: the copy on a left mount keeps the left pauldron, the spine copy
// the torso without the arm parts, and so on, by the side markers and part-name keywords of the armour models.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ecs/name.hpp"
#include "world/weapon/grips.hpp"
#include "world/weapon/rig.hpp"

#include <string_view>

namespace velkrin::client {

// Whether `name` holds "_" + `letter` followed by its end or a character that is not an ASCII letter.
bool marked(std::string_view name, char letter);

// Whether a copy on a mount of `side` keeps a node of that name (outside a kept marked subtree); `child_marked`
// says a direct child of the node is marked for the copy's side.
bool keeps(MountSide side, std::string_view name, bool child_marked);

void worn_prune_system(engine::Commands commands, engine::Query<engine::Entity, engine::Mut<WornPiece>> pieces,
                       engine::Query<const engine::Children&> children, engine::Query<const engine::Name&> names);

} // namespace velkrin::client
