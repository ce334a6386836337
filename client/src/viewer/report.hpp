// The viewer's two log-only diagnostics: the gear report (VELKRIN_GEARDBG: where every held weapon and rigid worn
// piece hangs, once, in the 240th frame that finds the switch set) and the joint dump (VELKRIN_JOINT_DUMP: the
// landmark joints of each subject as it is wired).
#pragma once

#include "engine/app/app.hpp"
#include "engine/ecs/name.hpp"
#include "engine/transform/transform.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client {
struct DevEnv;
struct WeaponModel;
struct WornPiece;
} // namespace velkrin::client

namespace velkrin::client::viewer {

inline constexpr std::uint32_t kGearReportFrame = 240;

// A vector as the reports write it: "[x, y, z]".
std::string vec_text(const glm::vec3& v);

// What the joint dump knows of one entity of a subject's hierarchy.
struct JointInfo {
  std::optional<std::string> name;
  std::optional<glm::vec3> position; // world translation; none without a world transform
  bool skinned = false;
};

// "Armature", "mixamorig:Hips", "mixamorig:Head", "mixamorig:LeftHand", or containing "Alpha_Surface" or
// "Alpha_Joints" (case-sensitive).
bool is_landmark(std::string_view name);

// "[joints] {name}: gt={position or none} skinned={true|false}" for the landmarks, in the given order.
std::vector<std::string> joint_dump_lines(const std::vector<JointInfo>& visited);

// "[gear] {weapon|worn} {entity} at {position} parent={name or none}".
std::string gear_line(std::string_view kind, engine::Entity e, const glm::vec3& at,
                      const std::optional<std::string>& parent);

void gear_dbg(
    std::optional<engine::Res<DevEnv>> env, engine::Local<std::uint32_t> counter,
    engine::Query<engine::Entity, const engine::GlobalTransform&, const engine::Parent*, engine::With<WeaponModel>>
        weapons,
    engine::Query<engine::Entity, const engine::GlobalTransform&, const engine::Parent*, engine::With<WornPiece>> worn,
    engine::Query<const engine::Name&> names);

} // namespace velkrin::client::viewer
