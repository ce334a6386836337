/*
 * Formats and logs where joints and gear sit in the world, without changing any of it. The text
 * builders take plain values and hold no state; gear_dbg is the one system here, gathering
 * entities from its queries and keeping its own frame count between calls.
 */
#include "viewer/report.hpp"

#include "dev/dev.hpp"
#include "engine/log/log.hpp"
#include "world/weapon/rig.hpp"

#include <fmt/format.h>
#include <limits>

namespace velkrin::client::viewer {

std::string vec_text(const glm::vec3& v) {
  return fmt::format("[{}, {}, {}]", v.x, v.y, v.z);
}

// The first four names must match whole, the last two may sit anywhere: "Alpha_Surface.001"
// passes, "mixamorig:HeadTop_End" does not.
bool is_landmark(std::string_view name) {
  return name == "Armature" || name == "mixamorig:Hips" || name == "mixamorig:Head" || name == "mixamorig:LeftHand" ||
         name.find("Alpha_Surface") != std::string_view::npos || name.find("Alpha_Joints") != std::string_view::npos;
}

// Entities without a name are skipped, while a landmark without a position still gets its line,
// with gt=none.
std::vector<std::string> joint_dump_lines(const std::vector<JointInfo>& visited) {
  std::vector<std::string> lines;
  for (const JointInfo& j : visited) {
    if (!j.name || !is_landmark(*j.name)) {
      continue;
    }
    lines.push_back(fmt::format("[joints] {}: gt={} skinned={}", *j.name,
                                j.position ? vec_text(*j.position) : std::string("none"), j.skinned));
  }
  return lines;
}

std::string gear_line(std::string_view kind, engine::Entity e, const glm::vec3& at,
                      const std::optional<std::string>& parent) {
  return fmt::format("[gear] {} {} at {} parent={}", kind, engine::to_string(e), vec_text(at),
                     parent ? *parent : std::string("none"));
}

void gear_dbg(
    std::optional<engine::Res<DevEnv>> env, engine::Local<std::uint32_t> counter,
    engine::Query<engine::Entity, const engine::GlobalTransform&, const engine::Parent*, engine::With<WeaponModel>>
        weapons,
    engine::Query<engine::Entity, const engine::GlobalTransform&, const engine::Parent*, engine::With<WornPiece>> worn,
    engine::Query<const engine::Name&> names) {
  // A DevEnv resource takes precedence over the process environment.
  const Env& e = env ? (*env)->get() : process_env();
  if (!e.is_set("VELKRIN_GEARDBG")) {
    return;
  }
  // Holds the count before this call, so the first counted call sees 0 and the 240th sees 239, the
  // value tested below. Calls with the switch unset return earlier and are not counted.
  const std::uint32_t frame = *counter;
  if (frame < std::numeric_limits<std::uint32_t>::max()) {
    ++*counter; // saturates, so a very long run never reports a second time
  }
  if (frame != kGearReportFrame - 1) {
    return;
  }
  // A missing parent and a parent without a name both come out as none in the report.
  const auto parent_name = [&](const engine::Parent* p) -> std::optional<std::string> {
    if (p == nullptr) {
      return std::nullopt;
    }
    const auto n = names.get(p->get());
    return n ? std::optional(n->value) : std::nullopt;
  };
  for (auto [entity, global, parent] : weapons) {
    engine::log::info("{}", gear_line("weapon", entity, global.translation(), parent_name(parent)));
  }
  for (auto [entity, global, parent] : worn) {
    engine::log::info("{}", gear_line("worn", entity, global.translation(), parent_name(parent)));
  }
}

} // namespace velkrin::client::viewer
