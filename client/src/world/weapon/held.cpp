/*
 * Keeps the gear models below each rig in step with its equipment. A run first works out which
 * rigs can have changed; visit then resolves a rig's anchors, has a plan made from its equipment
 * and hands it to Dresser. Dresser::apply records what is shown, removes old models, spawns new
 * ones on the anchor bones and passes on the stems. Change marks steer all this: reading
 * GearAttach through get() leaves none, while dereferencing the Mut does, so code that only looks
 * at a rig should use get().
 */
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
  // The unsigned char parameter matters because std::tolower is undefined for negative values
  // other than EOF, which a plain char can hold for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether the entity's row in the column was marked since the running system's last run.
template <class T> bool marked_on(const engine::Column<T, false>& column, engine::Entity e) {
  const std::uint32_t row = column.find_row(e);
  // An entity without the component has no row and counts as unmarked; that test must come first,
  // as changed takes a row index.
  return row != engine::StorageBase::kNone && column.changed(row);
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
      // The query covers the models of all rigs, so the ancestry test is what keeps the other
      // rigs' models in place.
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
        // The mount number is checked before it indexes the table, and the slot comparison spares
        // most other pieces the walk through the children.
        if (piece.mount < kMountCount && mount_table()[piece.mount].slot == removal.slot &&
            is_descendant(rig, e, children_of)) {
          commands.entity(e).despawn();
        }
      }
      for (auto [e, part, outfit, parent] : shown.parts) {
        // Parts are matched as direct children of the rig, so comparing the parent is enough; an
        // entity with neither pointer set has no stem to test.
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
    // s.anchor must be a key of gear.anchors, as the result of find is dereferenced at once.
    const engine::Entity bone = gear.anchors.find(s.anchor)->second;
    const std::optional<Grip> grip = model_grip(grips, s.kind, s.item, name_of(bone), s.shield, s.mount);
    // Generic so that each kind gets its own marker type, by which ShownModels finds the model
    // again, while the other components stay the same. With no grip found, the default Grip leaves
    // the model at the bone's origin, unturned, at scale 1.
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
    // Leaving before gear_mut is dereferenced keeps a rig with nothing to change unmarked.
    if (plan.empty()) {
      return;
    }
    GearAttach& gear = *gear_mut; // marked: what the rig shows changed
    for (auto& [slot, item] : plan.shown) {
      gear.attached.insert_or_assign(std::move(slot), std::move(item));
    }
    // An unset two_handed leaves the component as it is; only a set value inserts it (true) or
    // removes it (false).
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
    // An existing WearSet is added to, so stems already in it are kept; a rig without one gets the
    // list through queue_wear_stems.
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
  const engine::Column<EntityId, false> ids = rigs.column<EntityId>();
  const engine::Column<PreviewEquipment, false> previews = rigs.column<PreviewEquipment>();
  const engine::Column<Look, false> looks = rigs.column<Look>();
  const engine::Column<GearAttach, true> gears = rigs.column<GearAttach>();
  // Has to be called on each run, ahead of the early return, since it compares the layout with the
  // one kept from the run before.
  const engine::TermSet<DressedRigs> moved = memo->layout.moved(rigs);
  // A missing world state counts as changed, so each rig is then compared on each run; testing it
  // first also keeps the next operand from dereferencing an empty optional.
  const bool sources_changed = !world_state || (*world_state).is_changed() || moved.has<EntityId>() ||
                               moved.has<PreviewEquipment>() || moved.has<Look>();
  // With no id, preview equipment or look marked anywhere, no rig's own records changed.
  const bool records_marked = ids.any_changed() || previews.any_changed() || looks.any_changed();
  const auto records_changed = [&](engine::Entity rig) {
    return records_marked && (marked_on(ids, rig) || marked_on(previews, rig) || marked_on(looks, rig));
  };
  const auto visit = [&](engine::Entity rig, const EntityId* id, const PreviewEquipment* preview, const Look* look,
                         engine::Mut<GearAttach> gear) {
    if (!gear.get().resolved) {
      // A failed walk ends the visit, and the rig is tried again on the next run while it is
      // unresolved. After a successful walk the rig is planned in the same run, without any change
      // test.
      if (!anchor_walk(rig, *gear, children_of, name_of, commands)) {
        return;
      }
    } else if (!sources_changed && !gear.is_changed() && !records_changed(rig)) {
      return;
    }
    const EquipmentMap* equipment = equipment_source(preview, id, snapshot);
    dresser.apply(rig, gear, plan_dressing(equipment, gear.get(), body_letter(look)));
  };

  // When only records are marked, the loop covers all rigs, but visit returns early for a resolved
  // one with no mark of its own.
  if (sources_changed || records_marked) {
    for (auto [rig, id, preview, look, gear] : rigs) {
      visit(rig, id, preview, look, gear);
    }
    return;
  }
  // Then only a rig still looking for its anchors or whose GearAttach was marked has anything to do: one pass over
  // the GearAttach storage, in the order the query walks it, finds them without looking the other records up.
  std::vector<engine::Entity>& pending = memo->pending;
  pending.clear();
  for (std::uint32_t i = 0; i < gears.size(); ++i) {
    if (!gears[i].resolved || gears.changed(i)) {
      pending.push_back(gears.owner(i));
    }
  }
  // The list is complete before the first visit, so marks set while dressing cannot affect the
  // scan.
  for (const engine::Entity e : pending) {
    if (auto row = rigs.get(e)) {
      auto [rig, id, preview, look, gear] = *row;
      visit(rig, id, preview, look, gear);
    }
  }
}

} // namespace velkrin::client
