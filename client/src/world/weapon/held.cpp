#include "world/weapon/held.hpp"

#include "engine/gltf/document.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/log/log.hpp"
#include "world/weapon/anchors.hpp"
#include "world/weapon/dress.hpp"
#include "world/weapon/skinned.hpp"

#include <algorithm>
#include <cctype>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkrin::client {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether any record of T was marked since `last_run`.
template <class T> bool any_marked(engine::World& world, engine::Tick last_run) {
  engine::StorageBase* storage = world.storage<T>();
  if (storage == nullptr) {
    return false;
  }
  const engine::Tick* marks = storage->changed_data();
  for (std::size_t i = 0; i < storage->size(); ++i) {
    if (marks[i] > last_run) {
      return true;
    }
  }
  return false;
}

// Whether the entity's T was marked since `last_run`.
template <class T> bool marked_on(engine::World& world, engine::Entity e, engine::Tick last_run) {
  const auto t = world.component_ticks<T>(e);
  return t && t->changed > last_run;
}

// The commands and lookups one run applies plans with.
struct Dresser {
  engine::Commands& commands;
  const engine::AssetServer& assets;
  const GripTables& grips;
  engine::Query<const engine::Name&>& names;
  engine::Query<const engine::Children&>& children;
  engine::Query<engine::Mut<WearSet>>& wear_sets;
  ShownModels& shown;

  std::optional<std::string_view> name_of(engine::Entity e) {
    auto n = names.get(e);
    return n ? std::optional<std::string_view>(n->value) : std::nullopt;
  }

  void remove(engine::Entity rig, const ModelRemoval& removal) {
    const ChildrenOf children_of = [this](engine::Entity e) -> std::span<const engine::Entity> {
      auto c = children.get(e);
      return c ? c->get() : std::span<const engine::Entity>{};
    };
    switch (removal.kind) {
    case ModelKind::Held:
      for (const engine::Entity e : shown.held) {
        if (is_descendant(rig, e, children_of)) {
          commands.entity(e).despawn();
        }
      }
      break;
    case ModelKind::Offhand:
      for (const engine::Entity e : shown.offhand) {
        if (is_descendant(rig, e, children_of)) {
          commands.entity(e).despawn();
        }
      }
      break;
    case ModelKind::Worn:
      for (auto [e, piece] : shown.worn) {
        if (piece.mount < kMountCount && mount_table()[piece.mount].slot == removal.slot &&
            is_descendant(rig, e, children_of)) {
          commands.entity(e).despawn();
        }
      }
      for (auto [e, part, outfit, parent] : shown.parts) {
        if (parent.get() != rig || (part == nullptr && outfit == nullptr)) {
          continue;
        }
        if (removes_part(removal, part != nullptr ? part->stem : outfit->stem)) {
          commands.entity(e).despawn();
        }
      }
      break;
    }
  }

  void spawn(const GearAttach& gear, const ModelSpawn& s) {
    const engine::Entity bone = gear.anchors.find(s.anchor)->second;
    const std::optional<Grip> grip = model_grip(grips, s.kind, s.item, name_of(bone), s.shield, s.mount);
    const auto put = [&](auto marker) {
      const engine::Entity model = commands
                                       .spawn(std::move(marker), engine::SceneRoot{load_item(assets, s.item)},
                                              grip.value_or(Grip{}).transform(), engine::Visibility::Inherited)
                                       .id();
      commands.entity(bone).add_child(model);
    };
    switch (s.kind) {
    case ModelKind::Held:
      put(WeaponModel{s.item});
      break;
    case ModelKind::Offhand:
      put(OffhandModel{s.item, s.shield});
      break;
    case ModelKind::Worn:
      put(WornPiece{s.item, s.mount, s.pruned});
      break;
    }
  }

  void apply(engine::Entity rig, engine::Mut<GearAttach>& gear_mut, DressPlan plan) {
    if (plan.empty()) {
      return;
    }
    GearAttach& gear = *gear_mut; // marked: what the rig shows changed
    for (auto& [slot, item] : plan.shown) {
      gear.attached.insert_or_assign(std::move(slot), std::move(item));
    }
    if (plan.two_handed) {
      if (*plan.two_handed) {
        commands.entity(rig).insert(TwoHanded{});
      } else {
        commands.entity(rig).remove<TwoHanded>();
      }
    }
    for (const ModelRemoval& r : plan.removals) {
      remove(rig, r);
    }
    for (const MissingAnchor& m : plan.missing) {
      engine::log::info("gear_mount: no anchor '{}' for {} ({})", m.bone, m.item, slot_key(m.slot));
    }
    for (const ModelSpawn& s : plan.spawns) {
      spawn(gear, s);
    }
    if (plan.stems.empty()) {
      return;
    }
    if (auto held = wear_sets.get(rig)) {
      auto& list = (*held)->stems;
      list.insert(list.end(), plan.stems.begin(), plan.stems.end());
    } else {
      queue_wear_stems(commands, rig, std::move(plan.stems));
    }
  }
};

} // namespace

std::string item_scene_path(std::string_view item) {
  return engine::gltf_scene_path("models/items/" + lower(item) + ".glb", 0);
}

engine::Handle<engine::Scene> load_item(const engine::AssetServer& assets, std::string_view item) {
  return assets.load<engine::Scene>(item_scene_path(item));
}

void weapon_attach_system(engine::Commands commands, std::optional<engine::Res<WorldState>> world_state,
                          engine::Res<engine::AssetServer> assets, GripTables grips,
                          engine::Query<const engine::Name&> names, engine::Query<const engine::Children&> children,
                          DressedRigs rigs, engine::Query<engine::Mut<WearSet>> wear_sets, ShownModels shown,
                          engine::Local<DressMemo> memo) {
  Dresser dresser{commands, *assets, grips, names, children, wear_sets, shown};
  const WorldSnapshot* snapshot = world_state ? &(*world_state)->snapshot : nullptr;
  const ChildrenOf children_of = [&children](engine::Entity e) -> std::span<const engine::Entity> {
    auto c = children.get(e);
    return c ? c->get() : std::span<const engine::Entity>{};
  };
  const NameOf name_of = [&names](engine::Entity e) -> const engine::Name* {
    auto n = names.get(e);
    return n ? &*n : nullptr;
  };

  // A dressed rig is compared with its equipment again only when something the comparison reads may have changed
  // since the last run: the world's snapshot, the rig's own record (written by someone else), its id, preview
  // equipment or look.
  engine::World& world = rigs.world();
  const engine::Tick last_run = rigs.ticks().last_run;
  const auto layout = [](const engine::StorageBase* s) { return s != nullptr ? s->layout_version() : 0; };
  const std::array<std::uint64_t, 3> layouts = {
      layout(world.storage<EntityId>()), layout(world.storage<PreviewEquipment>()), layout(world.storage<Look>())};
  const bool sources_changed = !world_state || (*world_state).is_changed() || layouts != memo->layouts;
  memo->layouts = layouts;
  // With no id, preview equipment or look marked anywhere, no rig's own records changed.
  const bool records_marked = any_marked<EntityId>(world, last_run) || any_marked<PreviewEquipment>(world, last_run) ||
                              any_marked<Look>(world, last_run);
  const auto records_changed = [&](engine::Entity rig) {
    return records_marked &&
           (marked_on<EntityId>(world, rig, last_run) || marked_on<PreviewEquipment>(world, rig, last_run) ||
            marked_on<Look>(world, rig, last_run));
  };
  const auto visit = [&](engine::Entity rig, const EntityId* id, const PreviewEquipment* preview, const Look* look,
                         engine::Mut<GearAttach> gear) {
    if (!gear.get().resolved) {
      if (!anchor_walk(rig, *gear, children_of, name_of, commands)) {
        return;
      }
    } else if (!sources_changed && !gear.is_changed() && !records_changed(rig)) {
      return;
    }
    const EquipmentMap* equipment = equipment_source(preview, id, snapshot);
    dresser.apply(rig, gear, plan_dressing(equipment, gear.get(), body_letter(look)));
  };

  engine::Storage<GearAttach>* gear_store = world.storage<GearAttach>();
  if (sources_changed || records_marked || gear_store == nullptr) {
    for (auto [rig, id, preview, look, gear] : rigs) {
      visit(rig, id, preview, look, gear);
    }
    return;
  }
  // Then only a rig still looking for its anchors or whose GearAttach was marked has anything to do: one pass over
  // the GearAttach storage, in the order the query walks it, finds them without looking the other records up.
  std::vector<engine::Entity>& pending = memo->pending;
  pending.clear();
  const engine::Tick* gear_marks = gear_store->changed_data();
  for (std::uint32_t i = 0; i < gear_store->size(); ++i) {
    if (!gear_store->value_at(i).resolved || gear_marks[i] > last_run) {
      pending.push_back(gear_store->entities()[i]);
    }
  }
  for (const engine::Entity e : pending) {
    if (auto row = rigs.get(e)) {
      auto [rig, id, preview, look, gear] = *row;
      visit(rig, id, preview, look, gear);
    }
  }
}

} // namespace velkrin::client
