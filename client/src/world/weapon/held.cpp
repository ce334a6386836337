#include "world/weapon/held.hpp"

#include "engine/gltf/document.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/log/log.hpp"
#include "items/catalogue.hpp"
#include "world/weapon/anchors.hpp"
#include "world/weapon/skinned.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkrin::client {
namespace {

constexpr std::string_view kMainHand = "MainHand";
constexpr std::string_view kOffHand = "OffHand";

struct MountRef {
  std::uint32_t row;
  const Mount* mount;
};
struct SlotMounts {
  std::string key; // slot key
  EquipSlot slot;
  std::vector<MountRef> rows; // in table order
};

// The mount rows of each slot that has any, in table order.
const std::vector<SlotMounts>& mount_index() {
  static const std::vector<SlotMounts> index = [] {
    std::vector<SlotMounts> out;
    const auto& table = mount_table();
    for (std::uint32_t i = 0; i < table.size(); ++i) {
      const Mount& m = table[i];
      auto it = std::find_if(out.begin(), out.end(), [&](const SlotMounts& s) { return s.slot == m.slot; });
      if (it == out.end()) {
        out.push_back(SlotMounts{std::string(slot_key(m.slot)), m.slot, {}});
        it = std::prev(out.end());
      }
      it->rows.push_back(MountRef{i, &m});
    }
    return out;
  }();
  return index;
}

// The item shown for a slot: the equipment's item when the catalogue knows it, else empty.
std::string_view wanted_item(const EquipmentMap* equipment, std::string_view slot) {
  if (equipment == nullptr) {
    return {};
  }
  const auto it = equipment->find(std::string(slot));
  if (it == equipment->end() || item_by_name(it->second) == nullptr) {
    return {};
  }
  return it->second;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view attached_item(const GearAttach& gear, std::string_view slot) {
  const auto it = gear.attached.find(slot);
  return it == gear.attached.end() ? std::string_view() : std::string_view(it->second);
}

} // namespace

std::string item_scene_path(std::string_view item) {
  return engine::gltf_scene_path("models/items/" + lower(item) + ".glb", 0);
}

engine::Handle<engine::Scene> load_item(const engine::AssetServer& assets, std::string_view item) {
  return assets.load<engine::Scene>(item_scene_path(item));
}

void weapon_attach_system(
    engine::Commands commands, std::optional<engine::Res<WorldState>> world_state,
    engine::Res<engine::AssetServer> assets, engine::Res<WeaponGrip> weapon_grip, engine::Res<ShieldGrip> shield_grip,
    engine::Res<DaggerGrip> dagger_grip, engine::Res<HeldGrips> held_grips, engine::Res<WornGrips> worn_grips,
    engine::Query<const engine::Name&> names, engine::Query<const engine::Children&> children,
    engine::Query<const engine::Parent&> parents,
    engine::Query<engine::Entity, const EntityId*, const PreviewEquipment*, const Look*, engine::Mut<GearAttach>> rigs,
    engine::Query<engine::Mut<WearSet>> wear_sets,
    engine::Query<engine::Entity, engine::Ref<WeaponModel>, engine::Mut<engine::Transform>> weapons,
    engine::Query<engine::Entity, engine::Ref<OffhandModel>, engine::Mut<engine::Transform>> offhands,
    engine::Query<engine::Entity, engine::Ref<WornPiece>, engine::Mut<engine::Transform>> pieces,
    engine::Query<engine::Entity, const SkinnedPart*, const WornOutfit*, const engine::Parent&> parts,
    engine::Local<GripInputs> grip_inputs) {
  const ChildrenOf children_of = [&children](engine::Entity e) -> std::span<const engine::Entity> {
    auto c = children.get(e);
    return c ? c->get() : std::span<const engine::Entity>{};
  };
  const NameOf name_of = [&names](engine::Entity e) -> const engine::Name* {
    auto n = names.get(e);
    return n ? &*n : nullptr;
  };
  const auto name_text = [&](engine::Entity e) -> std::optional<std::string_view> {
    const engine::Name* n = e.is_null() ? nullptr : name_of(e);
    return n != nullptr ? std::optional<std::string_view>(n->value) : std::nullopt;
  };
  const auto parent_name = [&](engine::Entity e) -> std::optional<std::string_view> {
    auto p = parents.get(e);
    return p ? name_text(p->get()) : std::nullopt;
  };
  const Grip& weapon_fallback = weapon_grip->grip;
  const Grip& shield_fallback = shield_grip->grip;
  const Grip& dagger_fallback = dagger_grip->grip;

  // Grips follow the tables every frame, so edits from the tuning and admin windows show at once. A model's grip
  // is worked out again when anything it depends on changed since the last run: the tables, the model's record,
  // its placement (written by someone else), its parent link or its parent's name.
  // Written only when different, so a model whose grip holds still does not count as moved.
  const auto layout = [](const engine::StorageBase* s) { return s != nullptr ? s->layout_version() : 0; };
  const std::uint64_t parent_layout = layout(names.world().storage<engine::Parent>());
  const std::uint64_t name_layout = layout(names.world().storage<engine::Name>());
  const bool all = !grip_inputs->known || grip_inputs->parents != parent_layout || grip_inputs->names != name_layout ||
                   weapon_grip.is_changed() || shield_grip.is_changed() || dagger_grip.is_changed() ||
                   held_grips.is_changed() || worn_grips.is_changed();
  grip_inputs->parents = parent_layout;
  grip_inputs->names = name_layout;
  grip_inputs->known = true;
  // A model's placement, parent link and parent's name are found by the slots kept for it: while the storages keep
  // their layouts a slot keeps its owner, and a model is re-parented only through a removal of its link.
  engine::World& world = names.world();
  const engine::Tick last_run = names.ticks().last_run;
  engine::Storage<engine::Parent>* parent_store = world.storage<engine::Parent>();
  engine::Storage<engine::Name>* name_store = world.storage<engine::Name>();
  engine::Storage<engine::Transform>* place_store = world.storage<engine::Transform>();
  constexpr std::uint32_t kNone = engine::StorageBase::kNone;
  const auto regrip = [&](auto tag, GripInputs::ModelKind& kind, auto& query, auto&& apply) {
    using Model = typename decltype(tag)::type;
    engine::Storage<Model>* model_store = world.storage<Model>();
    if (model_store == nullptr || place_store == nullptr) {
      return;
    }
    const std::array<engine::StorageStamp, 4> stamps = {engine::stamp_of(model_store), engine::stamp_of(place_store),
                                                        engine::stamp_of(parent_store), engine::stamp_of(name_store)};
    const std::vector<engine::Entity>& owners = model_store->entities();
    if (stamps != kind.stamps) {
      kind.stamps = stamps;
      kind.rows.resize(owners.size());
      for (std::size_t i = 0; i < owners.size(); ++i) {
        const engine::Entity e = owners[i];
        GripInputs::ModelSlots& row = kind.rows[i];
        row.place = place_store->contains(e) ? place_store->slot(e) : kNone;
        row.link = parent_store != nullptr && parent_store->contains(e) ? parent_store->slot(e) : kNone;
        row.name = kNone;
        if (row.link != kNone && name_store != nullptr) {
          const engine::Entity parent = parent_store->value_at(row.link).get();
          row.name = name_store->contains(parent) ? name_store->slot(parent) : kNone;
        }
      }
    }
    const engine::Tick* model_marks = model_store->changed_data();
    const engine::Tick* place_marks = place_store->changed_data();
    const engine::Tick* link_marks = parent_store != nullptr ? parent_store->changed_data() : nullptr;
    const engine::Tick* name_marks = name_store != nullptr ? name_store->changed_data() : nullptr;
    const GripInputs::ModelSlots* rows = kind.rows.data();
    for (std::size_t i = 0; i < owners.size(); ++i) {
      const GripInputs::ModelSlots row = rows[i];
      if (row.place == kNone) {
        continue; // not placed: the query does not match it
      }
      const bool stale = all || model_marks[i] > last_run || place_marks[row.place] > last_run ||
                         (row.link != kNone &&
                          (link_marks[row.link] > last_run || (row.name != kNone && name_marks[row.name] > last_run)));
      if (!stale) {
        continue;
      }
      if (auto item = query.get(owners[i])) {
        auto& [e, model, local] = *item;
        apply(e, model, local);
      }
    }
  };
  regrip(std::type_identity<WeaponModel>{}, grip_inputs->kinds[0], weapons,
         [&](engine::Entity e, auto& model, auto& local) {
           local.set_if_neq(
               held_grip_on(*held_grips, model->model, "hand_r", parent_name(e), weapon_fallback).transform());
         });
  regrip(std::type_identity<OffhandModel>{}, grip_inputs->kinds[1], offhands,
         [&](engine::Entity e, auto& model, auto& local) {
           const Grip& fallback = model->shield ? shield_fallback : dagger_fallback;
           local.set_if_neq(held_grip_on(*held_grips, model->model, "hand_l", parent_name(e), fallback).transform());
         });
  regrip(std::type_identity<WornPiece>{}, grip_inputs->kinds[2], pieces,
         [&](engine::Entity e, auto& piece, auto& local) {
           if (piece->mount < kMountCount) {
             local.set_if_neq(
                 worn_grip_on(*worn_grips, piece->model, mount_table()[piece->mount], parent_name(e)).transform());
           }
         });

  const auto spawn_model = [&](engine::Entity bone, auto marker, const Grip& grip, std::string_view item) {
    const engine::Entity model = commands
                                     .spawn(std::move(marker), engine::SceneRoot{load_item(*assets, item)},
                                            grip.transform(), engine::Visibility::Inherited)
                                     .id();
    commands.entity(bone).add_child(model);
  };

  // A dressed rig is compared with its equipment again only when something the comparison reads may have changed
  // since the last run: the world's snapshot, the rig's own record (written by someone else), its id, preview
  // equipment or look.
  const engine::TickWindow ticks = rigs.ticks();
  const std::array<std::uint64_t, 3> rig_layouts = {
      layout(world.storage<EntityId>()), layout(world.storage<PreviewEquipment>()), layout(world.storage<Look>())};
  // A record added or taken away anywhere (no change mark is left by a removal) sends every rig through again.
  const bool sources_changed = !world_state || (*world_state).is_changed() || rig_layouts != grip_inputs->rigs;
  grip_inputs->rigs = rig_layouts;
  const auto any_marked = [&](auto tag) {
    using T = typename decltype(tag)::type;
    engine::StorageBase* storage = world.storage<T>();
    if (storage == nullptr) {
      return false;
    }
    const engine::Tick* marks = storage->changed_data();
    for (std::size_t i = 0; i < storage->size(); ++i) {
      if (marks[i] > ticks.last_run) {
        return true;
      }
    }
    return false;
  };
  // With no id, preview equipment or look marked anywhere, no rig's own records changed.
  const bool records_marked = any_marked(std::type_identity<EntityId>{}) ||
                              any_marked(std::type_identity<PreviewEquipment>{}) ||
                              any_marked(std::type_identity<Look>{});
  const auto changed_on = [&](auto tag, engine::Entity e) {
    using T = typename decltype(tag)::type;
    if (!records_marked) {
      return false;
    }
    const auto t = world.component_ticks<T>(e);
    return t && t->changed > ticks.last_run;
  };
  // Dresses one rig from its equipment.
  const auto dress = [&](engine::Entity rig, const EntityId* id, const PreviewEquipment* preview, const Look* look,
                         engine::Mut<GearAttach>& gear_mut) {
    // Marked changed only when a slot's item changes below.
    GearAttach& gear = gear_mut.bypass_change_detection();

    const EquipmentMap* equipment = nullptr;
    if (preview != nullptr) {
      equipment = &preview->equipment;
    } else if (id != nullptr && world_state) {
      if (const auto* player = std::get_if<EntityId::Player>(&id->value)) {
        const auto& characters = (*world_state)->snapshot.characters;
        if (const auto it = characters.find(player->key); it != characters.end()) {
          equipment = &it->second.equipment;
        }
      }
    }
    const auto anchor = [&](std::string_view name) -> std::optional<engine::Entity> {
      const auto it = gear.anchors.find(name);
      return it == gear.anchors.end() ? std::nullopt : std::optional<engine::Entity>(it->second);
    };

    // Main hand: the item decides TwoHanded.
    if (const std::string_view shown = wanted_item(equipment, kMainHand); shown != attached_item(gear, kMainHand)) {
      std::string wanted(shown);
      gear_mut.set_changed();
      gear.attached.insert_or_assign(std::string(kMainHand), wanted);
      const ItemDef* def = item_by_name(wanted);
      if (def != nullptr && def->two_handed) {
        commands.entity(rig).insert(TwoHanded{});
      } else {
        commands.entity(rig).remove<TwoHanded>();
      }
      for (auto [e, model, local] : weapons) {
        if (is_descendant(rig, e, children_of)) {
          commands.entity(e).despawn();
        }
      }
      if (const auto bone = anchor("hand_r"); bone && !wanted.empty()) {
        const Grip grip = held_grip_on(*held_grips, wanted, "hand_r", name_text(*bone), weapon_fallback);
        spawn_model(*bone, WeaponModel{wanted}, grip, wanted);
      }
    }

    // Off hand: shields and everything else have their own fallback grips.
    if (const std::string_view shown = wanted_item(equipment, kOffHand); shown != attached_item(gear, kOffHand)) {
      std::string wanted(shown);
      gear_mut.set_changed();
      gear.attached.insert_or_assign(std::string(kOffHand), wanted);
      for (auto [e, model, local] : offhands) {
        if (is_descendant(rig, e, children_of)) {
          commands.entity(e).despawn();
        }
      }
      if (const auto bone = anchor("hand_l"); bone && !wanted.empty()) {
        const ItemDef* def = item_by_name(wanted);
        const bool shield = def != nullptr && def->hand == HandKind::Shield;
        const Grip grip =
            held_grip_on(*held_grips, wanted, "hand_l", name_text(*bone), shield ? shield_fallback : dagger_fallback);
        spawn_model(*bone, OffhandModel{wanted, shield}, grip, wanted);
      }
    }

    // Worn slots: rigid copies on every mount of the slot, or a skinned stem for leather.
    const std::string body = look != nullptr && look->look.body == "f" ? "f" : "m";
    std::vector<std::string> stems;
    for (const SlotMounts& slot : mount_index()) {
      const std::string_view shown = wanted_item(equipment, slot.key);
      if (shown == attached_item(gear, slot.key)) {
        continue;
      }
      std::string wanted(shown);
      gear_mut.set_changed();
      gear.attached.insert_or_assign(slot.key, wanted);
      for (auto [e, piece, local] : pieces) {
        if (piece->mount < kMountCount && mount_table()[piece->mount].slot == slot.slot &&
            is_descendant(rig, e, children_of)) {
          commands.entity(e).despawn();
        }
      }
      const std::string slot_word = lower(slot.key);
      for (auto [e, skinned_part, outfit, parent] : parts) {
        if (parent.get() != rig || (skinned_part == nullptr && outfit == nullptr)) {
          continue;
        }
        const std::string& stem = skinned_part != nullptr ? skinned_part->stem : outfit->stem;
        if (armor_stem_slot(stem) == slot_word) {
          commands.entity(e).despawn();
        }
      }
      if (wanted.empty()) {
        continue;
      }
      if (auto stem = armor_stem(wanted, body)) {
        stems.push_back(std::move(*stem));
        continue;
      }
      for (const MountRef& row : slot.rows) {
        const auto bone = anchor(row.mount->bone);
        if (!bone) {
          engine::log::info("gear_mount: no anchor '{}' for {} ({})", row.mount->bone, wanted, slot.key);
          continue;
        }
        const Grip grip = worn_grip_on(*worn_grips, wanted, *row.mount, name_text(*bone));
        spawn_model(*bone, WornPiece{wanted, row.row, row.mount->side == MountSide::Whole}, grip, wanted);
      }
    }

    if (!stems.empty()) {
      if (auto held = wear_sets.get(rig)) {
        auto& list = (*held)->stems;
        list.insert(list.end(), stems.begin(), stems.end());
      } else {
        queue_wear_stems(commands, rig, std::move(stems));
      }
    }
  };
  const auto visit = [&](engine::Entity rig, const EntityId* id, const PreviewEquipment* preview, const Look* look,
                         engine::Mut<GearAttach> gear_mut) {
    if (!gear_mut.get().resolved) {
      if (!anchor_walk(rig, *gear_mut, children_of, name_of, commands)) {
        return;
      }
    } else if (!sources_changed && !gear_mut.is_changed() && !changed_on(std::type_identity<EntityId>{}, rig) &&
               !changed_on(std::type_identity<PreviewEquipment>{}, rig) &&
               !changed_on(std::type_identity<Look>{}, rig)) {
      return;
    }
    dress(rig, id, preview, look, gear_mut);
  };
  engine::Storage<GearAttach>* gear_store = world.storage<GearAttach>();
  if (sources_changed || records_marked || gear_store == nullptr) {
    for (auto [rig, id, preview, look, gear_mut] : rigs) {
      visit(rig, id, preview, look, gear_mut);
    }
    return;
  }
  // Then only a rig still looking for its anchors or whose GearAttach was marked has anything to do: one pass over
  // the GearAttach storage, in the order the query walks it, finds them without looking the other records up.
  std::vector<engine::Entity>& pending = grip_inputs->pending;
  pending.clear();
  const engine::Tick* gear_marks = gear_store->changed_data();
  for (std::uint32_t i = 0; i < gear_store->size(); ++i) {
    if (!gear_store->value_at(i).resolved || gear_marks[i] > ticks.last_run) {
      pending.push_back(gear_store->entities()[i]);
    }
  }
  for (const engine::Entity e : pending) {
    if (auto row = rigs.get(e)) {
      auto [rig, id, preview, look, gear_mut] = *row;
      visit(rig, id, preview, look, gear_mut);
    }
  }
}

} // namespace velkrin::client
