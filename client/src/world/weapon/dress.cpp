/*
 * Works out how a rig's models must change to match its equipment, without touching an entity.
 * plan_dressing compares the wanted item of each slot with the one recorded in GearAttach and
 * fills a DressPlan for the main hand, the off hand and then the worn slots. It does not update
 * the record itself: until the plan's shown items are stored in attached, the next call plans the
 * same changes again.
 */
#include "world/weapon/dress.hpp"

#include "items/catalogue.hpp"
#include "world/weapon/grips.hpp"
#include "world/weapon/skinned.hpp"

#include <algorithm>
#include <cctype>

namespace velkrin::client {
namespace {

constexpr std::string_view kMainHand = "MainHand";
constexpr std::string_view kOffHand = "OffHand";

struct SlotMounts {
  EquipSlot slot;
  // A view kept for the whole run by the static index, so the text that slot_key returns must last
  // as long.
  std::string_view key;
  std::vector<std::uint32_t> rows; // in table order
};

// The mount rows of each slot that has any, in table order; built once from the constant table.
const std::vector<SlotMounts>& mount_index() {
  static const std::vector<SlotMounts> index = [] {
    std::vector<SlotMounts> out;
    const auto& table = mount_table();
    for (std::uint32_t i = 0; i < table.size(); ++i) {
      const EquipSlot slot = table[i].slot;
      // Slots are listed by their first row: table rows for slots A, B, A give A with rows 0 and
      // 2, then B with row 1.
      auto it = std::find_if(out.begin(), out.end(), [&](const SlotMounts& s) { return s.slot == slot; });
      if (it == out.end()) {
        out.push_back(SlotMounts{slot, slot_key(slot), {}});
        it = std::prev(out.end());
      }
      it->rows.push_back(i);
    }
    return out;
  }();
  return index;
}

// Gives an empty view both for a slot without a record and for one recorded as empty, so neither
// differs from an empty wanted item. Otherwise the view points into gear.
std::string_view attached_item(const GearAttach& gear, std::string_view slot) {
  const auto it = gear.attached.find(slot);
  return it == gear.attached.end() ? std::string_view() : std::string_view(it->second);
}

bool has_anchor(const GearAttach& gear, std::string_view name) {
  return gear.anchors.find(name) != gear.anchors.end();
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative char values other
  // than EOF.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

} // namespace

const EquipmentMap* equipment_source(const PreviewEquipment* preview, const EntityId* id, const WorldSnapshot* world) {
  if (preview != nullptr) {
    return &preview->equipment;
  }
  if (id == nullptr || world == nullptr) {
    return nullptr;
  }
  // Ids of other kinds have no character record to look up, so they give no equipment.
  const auto* player = std::get_if<EntityId::Player>(&id->value);
  if (player == nullptr) {
    return nullptr;
  }
  const auto it = world->characters.find(player->key);
  return it != world->characters.end() ? &it->second.equipment : nullptr;
}

std::string_view wanted_item(const EquipmentMap* equipment, std::string_view slot_key) {
  if (equipment == nullptr) {
    return {};
  }
  const auto it = equipment->find(std::string(slot_key));
  // An item the catalogue does not know counts as an empty slot, so a model shown there before is
  // taken off. The view returned below points into the equipment map and must not outlive it.
  if (it == equipment->end() || item_by_name(it->second) == nullptr) {
    return {};
  }
  return it->second;
}

std::string_view body_letter(const Look* look) {
  return look != nullptr && look->look.body == "f" ? "f" : "m";
}

bool removes_part(const ModelRemoval& removal, std::string_view stem) {
  if (removal.kind != ModelKind::Worn) {
    return false;
  }
  // A stem that yields no slot word is kept. The slot key is lowered for the comparison, so
  // "MainHand" would be compared as "mainhand".
  const auto word = armor_stem_slot(stem);
  return word && *word == lower(slot_key(removal.slot));
}

DressPlan plan_dressing(const EquipmentMap* equipment, const GearAttach& gear, std::string_view body) {
  DressPlan plan;

  // Main hand: the item also decides TwoHanded.
  if (const std::string_view item = wanted_item(equipment, kMainHand); item != attached_item(gear, kMainHand)) {
    plan.shown.emplace_back(kMainHand, item);
    const ItemDef* def = item_by_name(item);
    plan.two_handed = def != nullptr && def->two_handed;
    // Planned even when no new model can follow, so the old item does not stay visible after the
    // hand is emptied or when "hand_r" was not found.
    plan.removals.push_back({ModelKind::Held, EquipSlot::MainHand});
    if (!item.empty() && has_anchor(gear, "hand_r")) {
      plan.spawns.push_back({.kind = ModelKind::Held, .item = std::string(item), .anchor = "hand_r"});
    }
  }

  // Off hand: shields and everything else have their own fallback grips.
  if (const std::string_view item = wanted_item(equipment, kOffHand); item != attached_item(gear, kOffHand)) {
    plan.shown.emplace_back(kOffHand, item);
    plan.removals.push_back({ModelKind::Offhand, EquipSlot::OffHand});
    if (!item.empty() && has_anchor(gear, "hand_l")) {
      const ItemDef* def = item_by_name(item);
      plan.spawns.push_back({.kind = ModelKind::Offhand,
                             .item = std::string(item),
                             .anchor = "hand_l",
                             .shield = def != nullptr && def->hand == HandKind::Shield});
    }
  }

  // Worn slots: rigid copies on every mount of the slot, or a skinned stem for leather.
  for (const SlotMounts& slot : mount_index()) {
    const std::string_view item = wanted_item(equipment, slot.key);
    // Comparing items alone decides whether a slot is planned: an anchor found later does not
    // bring a slot back while its item stays the same.
    if (item == attached_item(gear, slot.key)) {
      continue;
    }
    plan.shown.emplace_back(slot.key, item);
    plan.removals.push_back({ModelKind::Worn, slot.slot});
    if (item.empty()) {
      continue;
    }
    // An item with a skinned stem leaves the mounts unused, so missing bones neither stop it nor
    // get reported.
    if (auto stem = armor_stem(item, body)) {
      plan.stems.push_back(std::move(*stem));
      continue;
    }
    for (const std::uint32_t row : slot.rows) {
      const Mount& mount = mount_table()[row];
      // Each mount is judged by itself: with two mounts and one bone found, the plan gets one
      // spawn and one missing entry.
      if (!has_anchor(gear, mount.bone)) {
        plan.missing.push_back({mount.bone, std::string(item), slot.slot});
        continue;
      }
      plan.spawns.push_back({.kind = ModelKind::Worn,
                             .item = std::string(item),
                             .anchor = mount.bone,
                             .mount = row,
                             .pruned = mount.side == MountSide::Whole});
    }
  }
  return plan;
}

} // namespace velkrin::client
