// Finding a rig's anchor bones: the fifteen named bones held and worn models hang on, under their game names or
// the joint names of the outside rigging convention ("mixamorig:..."), with the limits on how long to search.
#pragma once

#include "engine/ecs/commands.hpp"
#include "engine/ecs/name.hpp"
#include "world/weapon/rig.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace velkrin::client {

inline constexpr std::array<std::string_view, 15> kAnchorNames{
    "hips",   "neck",        "spine_pivot", "arm_l",  "arm_r",  "fore_l", "fore_r", "hand_l",
    "hand_r", "leg_l_pivot", "leg_r_pivot", "shin_l", "shin_r", "foot_l", "foot_r"};

// Walk limits: a rig with every anchor is done at once; with at least nine after this many walks; with any
// number after the last.
inline constexpr std::uint32_t kWalksForNine = 61;
inline constexpr std::uint32_t kWalksForAny = 241;

// The anchor name an outside rig's joint stands for (exact match), else none.
std::optional<std::string_view> bone_alias(std::string_view name);

// The anchor key of a bone name: the name itself when it is an anchor name, else its alias.
std::optional<std::string_view> anchor_key(std::string_view name);

using NameOf = std::function<const engine::Name*(engine::Entity)>;

// One walk of the rig's hierarchy while it is unresolved: stores the anchors found, hides built-in shield nodes
// and decides whether the search is finished (logging the result once). A rig without children is left as it is.
// Returns the rig's `resolved`.
bool anchor_walk(engine::Entity rig, GearAttach& gear, const ChildrenOf& children_of, const NameOf& name_of,
                 engine::Commands& commands);

} // namespace velkrin::client
