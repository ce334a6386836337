// The dressing rules as tables: from equipment, what a rig shows and the anchors it found, to the models removed and
// spawned, the stems handed over, TwoHanded and the mounts that cannot be served.
#include "world/weapon/anchors.hpp"
#include "world/weapon/dress.hpp"
#include "world/weapon/grips.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace velkrin::client {
namespace {

// A rig whose anchor walk is over, with `attached` as the slots already decided and the item shown
// in each. Names in `missing` get no anchor. The entities are empty handles, because these tests
// compare anchor names and never touch a world.
GearAttach rig(std::map<std::string, std::string, std::less<>> attached,
               const std::set<std::string_view>& missing = {}) {
  GearAttach gear;
  gear.resolved = true;
  gear.attached = std::move(attached);
  for (const std::string_view name : kAnchorNames) {
    if (missing.count(name) == 0) {
      gear.anchors.emplace(std::string(name), engine::Entity{});
    }
  }
  return gear;
}

// A rigid copy of `item` on every mount row of `slot`, in table order.
std::vector<ModelSpawn> worn_copies(EquipSlot slot, const std::string& item) {
  // Built from the real mount table, so the expectation follows the table when rows are added or
  // moved. `mount` is the row index, and a copy counts as pruned at once only on a row whose side
  // is Whole. A slot without rows gives an empty list.
  std::vector<ModelSpawn> out;
  for (std::uint32_t row = 0; row < kMountCount; ++row) {
    const Mount& m = mount_table()[row];
    if (m.slot == slot) {
      out.push_back({.kind = ModelKind::Worn,
                     .item = item,
                     .anchor = m.bone,
                     .mount = row,
                     .pruned = m.side == MountSide::Whole});
    }
  }
  return out;
}

// Fields not named here keep their defaults, and the comparison includes them, so a planned held
// item with a mount or shield flag set would fail.
ModelSpawn held(std::string item) {
  return {.kind = ModelKind::Held, .item = std::move(item), .anchor = "hand_r"};
}
ModelSpawn offhand(std::string item, bool shield) {
  return {.kind = ModelKind::Offhand, .item = std::move(item), .anchor = "hand_l", .shield = shield};
}

// Keeps the order of the parts. The element type has to be given at the call, because nested
// braces do not let the compiler deduce it.
template <class T> std::vector<T> joined(std::initializer_list<std::vector<T>> parts) {
  std::vector<T> out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// Slots are served in the mount table's order, which the rules leave open: compare without it.
auto key_of(const ModelSpawn& s) {
  // Used for sorting only; equality comes from the types themselves. Each field that can differ
  // belongs in the key, or two different spawns could tie and end up in a different order on each
  // side.
  return std::tuple(s.kind, s.item, s.anchor, s.mount, s.shield, s.pruned);
}
auto key_of(const ModelRemoval& r) {
  return std::tuple(r.kind, r.slot);
}
// Takes a copy, so the plan and the case stay untouched. Duplicates survive the sort, so a model
// planned twice still fails the comparison.
template <class T> std::vector<T> sorted(std::vector<T> v) {
  std::sort(v.begin(), v.end(), [](const T& a, const T& b) { return key_of(a) < key_of(b); });
  return v;
}

TEST(DressRules, PlansFromEquipmentAndWhatIsShown) {
  // One row: the inputs first, then the whole expected plan. Body is the letter that ends the
  // stems, as in "armor/leather_chest_f".
  struct Case {
    const char* what;
    std::optional<EquipmentMap> equipment; // none: no equipment source
    GearAttach gear;
    std::string_view body;
    // Holds only the slots whose item changes. A slot missing here stays as it is, while an empty
    // item means the slot is taken off.
    std::map<std::string, std::string> shown;
    // No value means the main hand did not change and TwoHanded is left alone. False is a
    // decision: the new main hand, or none, is not two-handed.
    std::optional<bool> two_handed;
    std::vector<ModelRemoval> removals;
    std::vector<ModelSpawn> spawns;
    std::vector<std::string> stems;
    std::vector<MissingAnchor> missing;
  };
  // Removals follow each changed slot even on a fresh rig with nothing to remove. With no
  // equipment source, a rig showing Sword_08, Plate_Legs_04 and an empty Head changes only
  // MainHand and Legs, because Head is already empty. When anchors are missing, the item still
  // counts as shown although nothing is spawned, and only the worn piece is reported as missing,
  // not the held one.
  const Case cases[] = {
      {"a fresh rig shows its sword, shield, plate chest and cloak",
       EquipmentMap{
           {"MainHand", "Sword_08"}, {"OffHand", "Shield_04"}, {"Chest", "Plate_Chest_04"}, {"Back", "Cloak_04"}},
       rig({}),
       "m",
       {{"MainHand", "Sword_08"}, {"OffHand", "Shield_04"}, {"Chest", "Plate_Chest_04"}, {"Back", "Cloak_04"}},
       false,
       {{ModelKind::Held, EquipSlot::MainHand},
        {ModelKind::Offhand, EquipSlot::OffHand},
        {ModelKind::Worn, EquipSlot::Chest},
        {ModelKind::Worn, EquipSlot::Back}},
       joined<ModelSpawn>({{held("Sword_08"), offhand("Shield_04", true)},
                           worn_copies(EquipSlot::Chest, "Plate_Chest_04"),
                           worn_copies(EquipSlot::Back, "Cloak_04")}),
       {},
       {}},
      {"a staff makes the rig two-handed, a dagger is no shield",
       EquipmentMap{{"MainHand", "Staff_04"}, {"OffHand", "Dagger_08"}},
       rig({}),
       "m",
       {{"MainHand", "Staff_04"}, {"OffHand", "Dagger_08"}},
       true,
       {{ModelKind::Held, EquipSlot::MainHand}, {ModelKind::Offhand, EquipSlot::OffHand}},
       {held("Staff_04"), offhand("Dagger_08", false)},
       {},
       {}},
      {"what is shown already stays",
       EquipmentMap{{"MainHand", "Staff_04"}, {"Legs", "Plate_Legs_04"}},
       rig({{"MainHand", "Staff_04"}, {"Legs", "Plate_Legs_04"}}),
       "m",
       {},
       std::nullopt,
       {},
       {},
       {},
       {}},
      {"slots without mounts are never shown",
       EquipmentMap{{"Neck", "Plate_Head_04"}, {"Finger1", "Sword_08"}},
       rig({}),
       "m",
       {},
       std::nullopt,
       {},
       {},
       {},
       {}},
      {"an item the catalogue does not know is nothing",
       EquipmentMap{{"MainHand", "NotAnItem"}},
       rig({{"MainHand", "Staff_04"}}),
       "m",
       {{"MainHand", ""}},
       false,
       {{ModelKind::Held, EquipSlot::MainHand}},
       {},
       {},
       {}},
      {"no equipment source takes everything off",
       std::nullopt,
       rig({{"MainHand", "Sword_08"}, {"Legs", "Plate_Legs_04"}, {"Head", ""}}),
       "m",
       {{"MainHand", ""}, {"Legs", ""}},
       false,
       {{ModelKind::Held, EquipSlot::MainHand}, {ModelKind::Worn, EquipSlot::Legs}},
       {},
       {},
       {}},
      {"leather hands over a stem for the body instead of rigid copies",
       EquipmentMap{{"Chest", "Leather_Chest_04"}, {"Feet", "Leather_Feet_08"}},
       rig({}),
       "f",
       {{"Chest", "Leather_Chest_04"}, {"Feet", "Leather_Feet_08"}},
       std::nullopt,
       {{ModelKind::Worn, EquipSlot::Chest}, {ModelKind::Worn, EquipSlot::Feet}},
       {},
       {"armor/leather_chest_f", "armor/leather_feet_f"},
       {}},
      {"plate replacing leather removes the slot's part and spawns a copy per mount",
       EquipmentMap{{"Chest", "Plate_Chest_04"}},
       rig({{"Chest", "Leather_Chest_04"}}),
       "m",
       {{"Chest", "Plate_Chest_04"}},
       std::nullopt,
       {{ModelKind::Worn, EquipSlot::Chest}},
       worn_copies(EquipSlot::Chest, "Plate_Chest_04"),
       {},
       {}},
      {"without the anchors a held item is left unshown and a mount is reported",
       EquipmentMap{{"MainHand", "Sword_08"}, {"Head", "Plate_Head_04"}},
       rig({}, {"hand_r", "neck"}),
       "m",
       {{"MainHand", "Sword_08"}, {"Head", "Plate_Head_04"}},
       false,
       {{ModelKind::Held, EquipSlot::MainHand}, {ModelKind::Worn, EquipSlot::Head}},
       {},
       {},
       {{"neck", "Plate_Head_04", EquipSlot::Head}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null pointer stands for no equipment source, which is a different input from an empty map
    // even if both undress the rig.
    const DressPlan plan = plan_dressing(c.equipment ? &*c.equipment : nullptr, c.gear, c.body);
    using Shown = std::map<std::string, std::string>;
    EXPECT_EQ(Shown(plan.shown.begin(), plan.shown.end()), c.shown);
    // Turning the list into a map above merges repeated slots, so a slot decided twice with the
    // same item would go unnoticed without comparing the sizes.
    EXPECT_EQ(plan.shown.size(), c.shown.size()) << "a slot is decided once";
    EXPECT_EQ(plan.two_handed, c.two_handed);
    EXPECT_EQ(sorted(plan.removals), sorted(c.removals));
    EXPECT_EQ(sorted(plan.spawns), sorted(c.spawns));
    EXPECT_EQ(plan.stems.size(), c.stems.size());
    EXPECT_EQ(std::multiset<std::string>(plan.stems.begin(), plan.stems.end()),
              std::multiset<std::string>(c.stems.begin(), c.stems.end()));
    EXPECT_EQ(plan.missing, c.missing);
    // Applying what is shown leaves nothing more to do.
    GearAttach after = c.gear;
    for (const auto& [slot, item] : plan.shown) {
      // Must overwrite: when Plate_Chest_04 replaces Leather_Chest_04 the slot already exists, and
      // a plain insert would keep the leather and make the second plan repeat the change.
      after.attached.insert_or_assign(slot, item);
    }
    // A second plan has to be empty, or the rig would be rebuilt again and again. This also covers
    // unknown items, recorded as empty, and missing anchors, which are not tried again once the
    // slot is recorded.
    EXPECT_TRUE(plan_dressing(c.equipment ? &*c.equipment : nullptr, after, c.body).empty());
  }
}

TEST(DressRules, EquipmentSource) {
  const EquipmentMap preview_items{{"MainHand", "Sword_04"}};
  const PreviewEquipment preview{preview_items};
  const PreviewEquipment empty{};
  WorldSnapshot world;
  world.characters["ann:hero"].equipment = {{"MainHand", "Sword_08"}};
  const EntityId ann{EntityId::Player{"ann:hero"}};
  const EntityId stranger{EntityId::Player{"bob:hero"}};
  const EntityId npc{EntityId::Npc{"ann:hero"}};
  // Points into the snapshot's own map, so the character has to be filled in before this line and
  // must not be replaced afterwards.
  const EquipmentMap* from_world = &world.characters.at("ann:hero").equipment;
  const struct {
    const char* what;
    const PreviewEquipment* preview;
    const EntityId* id;
    const WorldSnapshot* world;
    const EquipmentMap* want;
  } cases[] = {
      {"preview equipment wins over the world", &preview, &ann, &world, &preview.equipment},
      {"an empty preview too", &empty, &ann, &world, &empty.equipment},
      {"a player from the snapshot", nullptr, &ann, &world, from_world},
      {"a player the snapshot does not list", nullptr, &stranger, &world, nullptr},
      {"an NPC of the same key", nullptr, &npc, &world, nullptr},
      {"no id", nullptr, nullptr, &world, nullptr},
      {"no world", nullptr, &ann, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Compares addresses, not contents: the result has to be the source's own map, and an equal
    // copy would fail. It also separates an empty preview, which is a valid source, from null,
    // which is none.
    EXPECT_EQ(equipment_source(c.preview, c.id, c.world), c.want) << c.what;
  }
}

// Both the kind and the stem decide. A worn removal for Chest takes "armor/leather_chest_m" but
// leaves the legs, hair and outfit parts, and a held removal takes no part even when the stem is
// armour.
TEST(DressRules, AWornRemovalTakesOnlyItsSlotsArmourParts) {
  const struct {
    EquipSlot slot;
    ModelKind kind;
    const char* stem;
    bool removes;
  } cases[] = {
      {EquipSlot::Chest, ModelKind::Worn, "armor/leather_chest_m", true},
      {EquipSlot::Chest, ModelKind::Worn, "armor/leather_legs_m", false},
      {EquipSlot::Legs, ModelKind::Worn, "armor/leather_legs_f", true},
      {EquipSlot::Head, ModelKind::Worn, "hair/hair_buns", false}, // looks are never armour
      {EquipSlot::Chest, ModelKind::Worn, "outfits/male_peasant_body", false},
      {EquipSlot::MainHand, ModelKind::Held, "armor/leather_chest_m", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removes_part({c.kind, c.slot}, c.stem), c.removes) << c.stem;
  }
}

// Only an exact lowercase "f" selects the female body. A capital "F" and a rig without a Look both
// fall back to "m", so a stem always gets a usable letter.
TEST(DressRules, BodyLetter) {
  Look female;
  female.look.body = "f";
  Look other;
  other.look.body = "F";
  EXPECT_EQ(body_letter(&female), "f");
  EXPECT_EQ(body_letter(&other), "m");
  EXPECT_EQ(body_letter(nullptr), "m");
}

} // namespace
} // namespace velkrin::client
