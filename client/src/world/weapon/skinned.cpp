/*
 * Builds armour stems and turns queued stems into part entities that end up skinned to the rig's
 * own bones. wear_spawn_system drains a rig's WearSet into hidden SkinnedPart children, each
 * loading its scene. skinned_attach_system examines those parts each run until their meshes and
 * the needed rig bones exist, then points the joints at the rig, moves the meshes directly under
 * the part and swaps SkinnedPart for WornOutfit. Hierarchy changes go through commands, so the
 * lookups within a run still see the old tree.
 */
#include "world/weapon/skinned.hpp"

#include "engine/gltf/document.hpp"
#include "engine/log/log.hpp"
#include "items/catalogue.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velkrin::client {
namespace {

constexpr std::string_view kArmorPrefix = "armor/";

// ["a", "b"]
template <class Names> std::string quoted_list(const Names& names) {
  std::string out = "[";
  for (const auto& n : names) {
    if (out.size() > 1) {
      out += ", ";
    }
    out += '"';
    out += n;
    out += '"';
  }
  out += ']';
  return out;
}

} // namespace

std::optional<std::string_view> armor_slot_word(EquipSlot slot) {
  switch (slot) {
  case EquipSlot::Head:
    return "head";
  case EquipSlot::Chest:
    return "chest";
  case EquipSlot::Legs:
    return "legs";
  case EquipSlot::Feet:
    return "feet";
  case EquipSlot::Wrists:
    return "wrists";
  case EquipSlot::Hands:
    return "hands";
  default:
    return std::nullopt;
  }
}

std::optional<std::string> armor_stem(std::string_view item, std::string_view body) {
  const ItemDef* def = item_by_name(item);
  if (def == nullptr || def->armor_kind != ArmorKind::Leather || !def->slot_key) {
    return std::nullopt;
  }
  const auto slot = from_key(*def->slot_key);
  const auto word = slot ? armor_slot_word(*slot) : std::nullopt;
  if (!word) {
    return std::nullopt;
  }
  std::string stem(kArmorPrefix);
  stem.append("leather_").append(*word).append("_").append(body);
  return stem;
}

// Works from the end: "leather_chest_m" loses its last piece to become "leather_chest", and the
// text after the remaining underscore is the slot word. The body name must therefore hold no
// underscore of its own.
std::optional<std::string> armor_stem_slot(std::string_view stem) {
  if (!stem.starts_with(kArmorPrefix)) {
    return std::nullopt;
  }
  std::string_view rest = stem.substr(kArmorPrefix.size());
  const auto cut = rest.rfind('_');
  if (cut == std::string_view::npos) {
    return std::nullopt;
  }
  rest = rest.substr(0, cut);
  const auto last = rest.rfind('_');
  return std::string(last == std::string_view::npos ? rest : rest.substr(last + 1));
}

std::string part_scene_path(std::string_view stem) {
  return engine::gltf_scene_path("models/" + std::string(stem) + ".glb", 0);
}

void wear_spawn_system(engine::Commands commands, engine::Res<engine::AssetServer> assets,
                       engine::Query<engine::Entity, engine::Mut<WearSet>, const GearAttach*> rigs) {
  for (auto [rig, wear, gear] : rigs) {
    // The stems stay in the WearSet until the gear is resolved; a rig without GearAttach does not
    // wait.
    if (gear != nullptr && !gear->resolved) {
      continue;
    }
    std::vector<std::string> stems = std::move(wear->stems);
    wear->stems.clear();
    for (std::string& stem : stems) {
      // The path has to be built before the stem is moved into the SkinnedPart below.
      auto scene = assets->load<engine::Scene>(part_scene_path(stem));
      const engine::Entity part = commands
                                      .spawn(SkinnedPart{std::move(stem), 0}, engine::SceneRoot{std::move(scene)},
                                             engine::Transform{}, engine::Visibility::Hidden)
                                      .id();
      commands.entity(rig).add_child(part);
    }
    // The list was emptied above, which the queued removal requires before it takes the component
    // away.
    queue_wear_set_removal(commands, rig);
  }
}

void skinned_attach_system(engine::Commands commands,
                           engine::Query<engine::Entity, engine::Mut<SkinnedPart>, const engine::Parent&> parts,
                           engine::Query<const engine::Children&> children, engine::Query<const engine::Name&> names,
                           engine::Query<engine::Mut<engine::SkinnedMesh>> skinned,
                           engine::Query<engine::Entity, engine::With<engine::Mesh3d>> meshes,
                           engine::Query<const engine::GlobalTransform&> globals) {
  const ChildrenOf children_of = [&children](engine::Entity e) -> std::span<const engine::Entity> {
    auto c = children.get(e);
    return c ? c->get() : std::span<const engine::Entity>{};
  };
  // Parts not yet bound are left out of the bone search. Their own skeletons use the same bone
  // names, and a joint could otherwise be matched to a part's skeleton instead of the rig's.
  EntitySet waiting;
  for (auto [part, state, parent] : parts) {
    waiting.insert(part);
  }

  for (auto [part, state, parent] : parts) {
    const engine::Entity rig = parent.get();
    std::vector<engine::Entity> part_meshes;
    for (const engine::Entity e : collect_descendants(part, children_of)) {
      if (meshes.contains(e) || skinned.contains(e)) {
        part_meshes.push_back(e);
      }
    }
    // Looking at a part does not mark it as changed; only the paths that count a try do so.
    SkinnedPart& sp = state.bypass_change_detection();
    if (part_meshes.empty()) {
      state.set_changed();
      ++sp.tries;
      // The counter reaches 3601 before the part is given up, and the same counter serves the wait
      // for bones below.
      if (sp.tries > kSkinnedPartTries) {
        engine::log::warn("skinned_attach: '{}' never instanced", sp.stem);
        commands.entity(part).remove<SkinnedPart>();
      }
      continue;
    }

    std::unordered_map<std::string, engine::Entity> bones;
    for (const engine::Entity e : collect_descendants(rig, children_of, &waiting)) {
      if (auto n = names.get(e)) {
        // The first entity found keeps a duplicated name, and the walk visits later siblings
        // first.
        bones.try_emplace(n->value, e);
      }
    }

    // A set, because several meshes of a part may share joints; each missing bone is then counted
    // and logged once.
    std::set<std::string> joint_names;
    for (const engine::Entity m : part_meshes) {
      if (auto sm = skinned.get(m)) {
        for (const engine::Entity j : sm->get().joints) {
          if (auto n = names.get(j)) {
            joint_names.insert(n->value);
          }
        }
      }
    }
    std::vector<std::string> missing;
    for (const std::string& n : joint_names) {
      if (!bones.contains(n)) {
        missing.push_back(n);
      }
    }
    if (!missing.empty()) {
      state.set_changed();
      ++sp.tries;
      // While tries last, one missing bone holds back the whole part and nothing in it has been
      // altered yet. After that, binding goes ahead with what was found.
      if (sp.tries <= kSkinnedPartTries) {
        continue;
      }
      engine::log::warn("skinned_attach: '{}' rig never resolved {} bones \xE2\x80\x94 attaching degraded: {}", sp.stem,
                        missing.size(), quoted_list(missing));
    }

    std::set<std::string> unmatched;
    for (const engine::Entity m : part_meshes) {
      auto sm = skinned.get(m);
      if (!sm) {
        continue;
      }
      // Joints are replaced in place, since their order must go on matching the mesh's joint
      // indices and inverse bind matrices. The change mark is set once per mesh afterwards.
      for (engine::Entity& j : sm->bypass_change_detection().joints) {
        auto n = names.get(j);
        if (!n) {
          continue;
        }
        if (const auto it = bones.find(n->value); it != bones.end()) {
          j = it->second;
        } else {
          // Reached only after the tries ran out, as the check above lets no part through earlier
          // with a name missing. The joint then follows the rig entity itself.
          unmatched.insert(n->value);
          j = rig;
        }
      }
      sm->set_changed();
    }
    if (!unmatched.empty()) {
      engine::log::warn("skinned_attach: '{}' joints w/o rig bone: {}", sp.stem, quoted_list(unmatched));
    }

    // The meshes move under the part keeping where they are drawn; the part's own skeleton and scene nodes go.
    auto part_global = globals.get(part);
    for (const engine::Entity m : part_meshes) {
      auto mesh_global = globals.get(m);
      if (part_global && mesh_global) {
        // The part's matrix times this local one gives back the mesh's old global matrix: with the
        // part at x = 10 and the mesh at x = 12, unrotated and unscaled, the local x is 2.
        const glm::mat4 local = glm::inverse(part_global->to_matrix()) * mesh_global->to_matrix();
        commands.entity(m).set_parent(part).insert(engine::Transform::from_matrix(local));
      } else {
        commands.entity(m).set_parent(part);
      }
    }
    const EntitySet keep(part_meshes.begin(), part_meshes.end());
    // Queued after the re-parenting, so that meshes nested in these nodes have moved out before
    // the nodes are despawned. Meshes that were already direct children are spared by the keep
    // set.
    for (const engine::Entity c : children_of(part)) {
      if (!keep.contains(c)) {
        commands.entity(c).despawn();
      }
    }
    engine::log::info("skinned_attach: '{}' -> {} meshes on rig {}", sp.stem, part_meshes.size(),
                      engine::to_string(rig));
    // Losing SkinnedPart ends the examination of this part, and only now does it become visible.
    commands.entity(part).remove<SkinnedPart>().insert(WornOutfit{sp.stem}, engine::Visibility::Visible);
  }
}

} // namespace velkrin::client
