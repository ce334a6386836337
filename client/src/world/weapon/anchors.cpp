/*
 * Searches a rig's hierarchy for anchor bones and records them in GearAttach. Each call of
 * anchor_walk makes one full pass, turning node names into anchor keys, until the rig counts as
 * resolved; later calls return at once. Anchors from earlier passes are kept, so a rig whose nodes
 * appear bit by bit can fill up over several calls.
 */
#include "world/weapon/anchors.hpp"

#include "engine/log/log.hpp"
#include "engine/transform/transform.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velkrin::client {
namespace {

// Each right-hand name is also in kAnchorNames. Keep it so: the walk compares the number of stored
// keys with the size of that list.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kAliases{{
    {"mixamorig:Hips", "hips"},
    {"mixamorig:Neck", "neck"},
    {"mixamorig:Spine1", "spine_pivot"},
    {"mixamorig:LeftArm", "arm_l"},
    {"mixamorig:RightArm", "arm_r"},
    {"mixamorig:LeftForeArm", "fore_l"},
    {"mixamorig:RightForeArm", "fore_r"},
    {"mixamorig:LeftHand", "hand_l"},
    {"mixamorig:RightHand", "hand_r"},
    {"mixamorig:LeftUpLeg", "leg_l_pivot"},
    {"mixamorig:RightUpLeg", "leg_r_pivot"},
    {"mixamorig:LeftLeg", "shin_l"},
    {"mixamorig:RightLeg", "shin_r"},
    {"mixamorig:LeftFoot", "foot_l"},
    {"mixamorig:RightFoot", "foot_r"},
}};

bool is_shield_node(std::string_view name) {
  return name == "shield" || name == "shield_rim" || name == "shield_boss";
}

std::string quoted_keys(const GearAttach& gear) {
  std::string out = "[";
  for (const auto& [key, bone] : gear.anchors) {
    // Longer than the opening bracket means that a key is already written; without anchors the
    // result is [].
    if (out.size() > 1) {
      out += ", ";
    }
    out += '"';
    out += key;
    out += '"';
  }
  out += ']';
  return out;
}

} // namespace

std::optional<std::string_view> bone_alias(std::string_view name) {
  for (const auto& [joint, anchor] : kAliases) {
    if (joint == name) {
      return anchor;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> anchor_key(std::string_view name) {
  if (std::find(kAnchorNames.begin(), kAnchorNames.end(), name) != kAnchorNames.end()) {
    return name;
  }
  return bone_alias(name);
}

bool anchor_walk(engine::Entity rig, GearAttach& gear, const ChildrenOf& children_of, const NameOf& name_of,
                 engine::Commands& commands) {
  if (gear.resolved) {
    return true;
  }
  const auto first = children_of(rig);
  if (first.empty()) {
    return false; // the body is not instanced yet; this does not use up a try
  }
  // The rig entity's own name is not examined; the walk starts at its children.
  std::vector<engine::Entity> stack(first.begin(), first.end());
  while (!stack.empty()) {
    const engine::Entity e = stack.back();
    stack.pop_back();
    if (const engine::Name* name = name_of(e)) {
      if (const auto key = anchor_key(name->value)) {
        // If two nodes give the same key, the one visited later wins. The stack takes the last
        // child first, so among siblings without children that is the earlier one. A repeated pass
        // also replaces entities stored before.
        gear.anchors.insert_or_assign(std::string(*key), e);
      } else if (is_shield_node(name->value)) {
        commands.entity(e).insert(engine::Visibility::Hidden);
      }
    }
    const auto children = children_of(e);
    stack.insert(stack.end(), children.begin(), children.end());
  }
  ++gear.walk_tries;
  const std::size_t count = gear.anchors.size();
  // With 10 anchors the search goes on after walk 60 and ends at walk 61; with 8, or none, it ends
  // at walk 241.
  gear.resolved = count >= kAnchorNames.size() || gear.walk_tries >= kWalksForAny ||
                  (count >= 9 && gear.walk_tries >= kWalksForNine);
  if (gear.resolved) {
    engine::log::info("gear_walk: anchors={} tries={}", quoted_keys(gear), gear.walk_tries);
  }
  return gear.resolved;
}

} // namespace velkrin::client
