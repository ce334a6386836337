/*
 * Finds where a held or worn model sits below its bone, as a translation, Euler angles and a
 * uniform scale. Held models go through a chain of string keys, from the one naming both model and
 * real bone down to the caller's fallback. Worn models try the keys with a bone first, then a grip
 * for the model alone, which is carried from the slot's reference mount to its mirrored twin as a
 * difference. The mount table is addressed by row number, so reference_mount and the row order in
 * build_mounts must change together.
 */
#include "world/weapon/grips.hpp"

#include "items/catalogue.hpp"

#include <glm/gtc/quaternion.hpp>
#include <initializer_list>
#include <utility>

namespace velkrin::client {
namespace {

// A Mount keeps only a span over one of these arrays, so they need static storage; a local array
// would leave the mount table pointing at dead memory.
constexpr std::array<std::string_view, 3> kArmKeywords{"pauld", "sleeve", "couter"};
constexpr std::array<std::string_view, 6> kThighKeywords{"cuisse", "poleyn", "knee", "trouser", "pants", "leggings"};
constexpr std::array<std::string_view, 1> kShinKeywords{"greave"};
constexpr float kPi = 3.1415927F;

Grip grip(glm::vec3 t, glm::vec3 r, float s) {
  return Grip{t, r, s};
}

// Row order matters: reference_mount returns fixed indices into the table (Legs is 5, leg_l_pivot)
// and WornPiece stores a row number too. Right rows repeat their left twin with t.x negated, and
// with r.z negated as well on the arm, hand and fore bones.
std::array<Mount, kMountCount> build_mounts() {
  using S = EquipSlot;
  using M = MountSide;
  const std::span<const std::string_view> none;
  return {{
      {"neck", none, grip({0, 0.147F, 0.02F}, {-0.294F, 0, 0}, 0.45F), S::Head, M::Whole},
      {"spine_pivot", none, grip({0, -0.121F, -0.014F}, {0.226F, 0, 0}, 0.9F), S::Chest, M::Unmarked},
      {"arm_l", kArmKeywords, grip({-0.044F, 0.302F, 0.025F}, {0.03F, 0, 1.571F}, 0.85F), S::Chest, M::Left},
      {"arm_r", kArmKeywords, grip({0.044F, 0.302F, 0.025F}, {0.03F, 0, -1.571F}, 0.85F), S::Chest, M::Right},
      {"spine_pivot", none, grip({0, -0.127F, 0.148F}, {0.226F, 0, 0}, 0.9F), S::Back, M::Whole},
      {"leg_l_pivot", kThighKeywords, grip({0.14F, 0.211F, -0.026F}, {kPi, 0, 0}, 0.85F), S::Legs, M::Left},
      {"leg_r_pivot", kThighKeywords, grip({-0.14F, 0.211F, -0.026F}, {kPi, 0, 0}, 0.85F), S::Legs, M::Right},
      {"shin_l", kShinKeywords, grip({0.12F, 0.139F, -0.042F}, {3.029F, 0, 0}, 0.85F), S::Legs, M::Left},
      {"shin_r", kShinKeywords, grip({-0.12F, 0.139F, -0.042F}, {3.029F, 0, 0}, 0.85F), S::Legs, M::Right},
      {"hips", none, grip({0, 0.016F, 0.087F}, {-0.286F, 0, 0}, 0.85F), S::Legs, M::Unmarked},
      {"foot_l", none, grip({0.103F, 0.059F, -0.045F}, {-2.036F, 0, 0}, 0.85F), S::Feet, M::Left},
      {"foot_r", none, grip({-0.103F, 0.059F, -0.045F}, {-2.036F, 0, 0}, 0.85F), S::Feet, M::Right},
      {"hand_l", none, grip({0, 0.117F, 0.005F}, {0, 0, 1.571F}, 0.8F), S::Hands, M::Left},
      {"hand_r", none, grip({0, 0.117F, 0.005F}, {0, 0, -1.571F}, 0.8F), S::Hands, M::Right},
      {"fore_l", none, grip({0, 0.186F, -0.003F}, {-0.031F, 0, 1.571F}, 0.8F), S::Wrists, M::Left},
      {"fore_r", none, grip({0, 0.186F, -0.003F}, {-0.031F, 0, -1.571F}, 0.8F), S::Wrists, M::Right},
  }};
}

// The pointer leads into the map itself and is null for an absent key; it survives insertions, but
// not the removal of its entry.
const Grip* find(const std::unordered_map<std::string, Grip>& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The grip under `a` alone, or under "a@b", the key built in a buffer kept by the thread: the grips are
// looked up for every held and worn model in every frame.
const Grip* find(const std::unordered_map<std::string, Grip>& map, std::string_view a) {
  thread_local std::string key;
  key.assign(a);
  // `key` is a std::string, so this picks the exact-match overload above and does not call itself.
  return find(map, key);
}
const Grip* find(const std::unordered_map<std::string, Grip>& map, std::string_view a, std::string_view b) {
  thread_local std::string key;
  key.assign(a).append("@").append(b);
  return find(map, key);
}

// Every "_l" and then every "_r" replaced by "_*", so a left bone name and its right twin compare equal.
std::string unsided(std::string_view bone) {
  std::string s(bone);
  for (const char side : {'l', 'r'}) {
    // The match may be anywhere in the name, not just at its end: "arm_l" gives "arm_*" and
    // "leg_r_pivot" gives "leg_*_pivot". Writing the bound as i + 1 < size also keeps it right for
    // an empty name, where size() - 1 would wrap round.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] == '_' && s[i + 1] == side) {
        s[i + 1] = '*';
      }
    }
  }
  return s;
}

} // namespace

engine::Transform Grip::transform(const Grip& grip) {
  // Read from right to left, a point is turned about Z first, then Y, then X; another order would
  // change grips that have more than one non-zero angle.
  const glm::quat q = glm::angleAxis(grip.r.x, glm::vec3(1.0F, 0.0F, 0.0F)) *
                      glm::angleAxis(grip.r.y, glm::vec3(0.0F, 1.0F, 0.0F)) *
                      glm::angleAxis(grip.r.z, glm::vec3(0.0F, 0.0F, 1.0F));
  return engine::Transform{.translation = grip.t, .rotation = q, .scale = glm::vec3(grip.s)};
}

// Keys must be spelt exactly as find joins them: model or hand kind, then '@', then bone. The rows
// with a mixamorig bone are reached through the `actual` name, since `bone` is the game's own
// hand_l or hand_r.
HeldGrips::HeldGrips() {
  struct Row {
    std::initializer_list<const char*> keys;
    Grip grip;
  };
  const std::initializer_list<Row> rows = {
      {{"Sword_04@hand_r", "Sword_08@hand_r", "Sword_12@hand_r", "Sword_16@hand_r", "Sword_20@hand_r"},
       grip({-0.03F, 0.21F, 0.417F}, {1.41F, 1.682F, -0.151F}, 1.0F)},
      {{"Shield_04@hand_l", "Shield_08@hand_l", "Shield_12@hand_l", "Shield_16@hand_l", "Shield_20@hand_l"},
       grip({-0.05F, 0.04F, -0.02F}, {0.0F, -1.985F, 1.571F}, 0.9F)},
      {{"Dagger_04@hand_r", "Dagger_08@hand_r", "Dagger_12@hand_r", "Dagger_16@hand_r", "Dagger_20@hand_r"},
       grip({-0.02F, 0.14F, 0.217F}, {1.66F, 1.582F, -0.401F}, 1.0F)},
      {{"Axe_01@hand_r"}, grip({-0.006F, 0.18F, 0.26F}, {-1.95F, -0.07F, -3.071F}, 0.85F)},
      {{"Pickaxe_01@hand_r"}, grip({0.013F, 0.15F, 0.281F}, {-4.926F, 0.27F, -0.134F}, 0.85F)},
      {{"Sword_Wood_01@hand_r", "Sword_Iron_01@hand_r", "Sword_Steel_01@hand_r", "Dagger_Wood_01@hand_r",
        "Dagger_Iron_01@hand_r", "Dagger_Steel_01@hand_r"},
       grip({0.18F, -0.01F, 0.477F}, {1.559F, -0.401F, -0.772F}, 1.25F)},
      {{"Dagger_Wood_01@hand_l", "Dagger_Iron_01@hand_l", "Dagger_Steel_01@hand_l"},
       grip({0.059F, -0.01F, 0.013F}, {1.551F, 1.001F, -0.787F}, 0.9F)},
      {{"Staff@hand_r"}, grip({0, 0, 0}, {0.272F, -0.377F, -0.862F}, 1.0F)},
      {{"Staff@mixamorig:RightHand"}, grip({0, 0.05F, 0}, {1.571F, 0, 0}, 1.0F)},
      {{"Sword@mixamorig:RightHand"}, grip({0, 0.46F, 0}, {0, 0, 0}, 1.0F)},
      {{"Dagger@mixamorig:RightHand"}, grip({0, 0.3F, 0}, {0, 0, 0}, 1.0F)},
      {{"Sword@mixamorig:LeftHand"}, grip({0, 0.46F, 0}, {0, 0, 0}, 1.0F)},
      {{"Dagger@mixamorig:LeftHand"}, grip({0, 0.3F, 0}, {0, 0, 0}, 1.0F)},
      {{"Staff@mixamorig:LeftHand"}, grip({0, 0.05F, 0}, {1.571F, 0, 0}, 1.0F)},
  };
  for (const Row& row : rows) {
    for (const char* key : row.keys) {
      by_key.emplace(key, row.grip);
    }
  }
}

std::string_view mount_side_name(MountSide side) {
  switch (side) {
  case MountSide::Whole:
    return "Whole";
  case MountSide::Left:
    return "Left";
  case MountSide::Right:
    return "Right";
  case MountSide::Unmarked:
    return "Unmarked";
  }
  return "Unmarked";
}

const std::array<Mount, kMountCount>& mount_table() {
  static const std::array<Mount, kMountCount> table = build_mounts();
  return table;
}

// Legs, Feet, Hands and Wrists answer with their left row, which worn_grip_on relies on when it
// mirrors; Chest answers with the spine and not an arm.
std::optional<std::size_t> reference_mount(EquipSlot slot) {
  switch (slot) {
  case EquipSlot::Head:
    return 0;
  case EquipSlot::Chest:
    return 1;
  case EquipSlot::Back:
    return 4;
  case EquipSlot::Legs:
    return 5;
  case EquipSlot::Feet:
    return 10;
  case EquipSlot::Hands:
    return 12;
  case EquipSlot::Wrists:
    return 14;
  default:
    return std::nullopt;
  }
}

std::optional<Grip> mount_default_grip(EquipSlot slot) {
  const auto row = reference_mount(slot);
  if (!row) {
    return std::nullopt;
  }
  return mount_table()[*row].grip;
}

std::optional<std::string_view> hand_kind_name(std::string_view item) {
  const ItemDef* def = item_by_name(item);
  if (def == nullptr || !def->hand) {
    return std::nullopt;
  }
  switch (*def->hand) {
  case HandKind::Sword:
    return "Sword";
  case HandKind::Dagger:
    return "Dagger";
  case HandKind::Shield:
    return "Shield";
  case HandKind::Staff:
    return "Staff";
  }
  return std::nullopt;
}

// Tries model@actual, kind@actual, model@bone, model, kind@bone, then the fallback; the first hit
// wins. A grip is measured in its bone's space, so even a kind-wide grip for the real bone ranks
// above the model's grip for the game bone. For a Sword-kind Sword_Iron_01 on mixamorig:RightHand,
// the built-in "Sword@mixamorig:RightHand" (t.y 0.46) beats "Sword_Iron_01@hand_r" (t.y -0.01).
Grip held_grip_on(const HeldGrips& grips, std::string_view model, std::string_view bone,
                  std::optional<std::string_view> actual, const Grip& fallback) {
  const auto& map = grips.by_key;
  const auto hand = hand_kind_name(model);
  if (actual) {
    if (const Grip* g = find(map, model, *actual)) {
      return *g;
    }
    if (hand) {
      if (const Grip* g = find(map, *hand, *actual)) {
        return *g;
      }
    }
  }
  if (const Grip* g = find(map, model, bone)) {
    return *g;
  }
  if (const Grip* g = find(map, model)) {
    return *g;
  }
  if (hand) {
    if (const Grip* g = find(map, *hand, bone)) {
      return *g;
    }
  }
  return fallback;
}

Grip held_grip(const HeldGrips& grips, std::string_view model, std::string_view bone, const Grip& fallback) {
  return held_grip_on(grips, model, bone, std::nullopt, fallback);
}

Grip worn_grip_on(const WornGrips& grips, std::string_view model, const Mount& mount,
                  std::optional<std::string_view> actual) {
  const auto& map = grips.by_key;
  if (actual) {
    if (const Grip* g = find(map, model, *actual)) {
      return *g;
    }
  }
  if (const Grip* g = find(map, model, mount.bone)) {
    return *g;
  }
  const Grip* c = find(map, model);
  if (c == nullptr) {
    return mount.grip;
  }
  const auto ref_row = reference_mount(mount.slot);
  const Mount& ref = ref_row ? mount_table()[*ref_row] : mount;
  // The model's grip reaches the reference bone and its right twin only: on Legs, leg_l_pivot and
  // leg_r_pivot take it, while the shins and hips keep their table grips.
  const bool applies = mount.bone == ref.bone || (ref.side == MountSide::Left && mount.side == MountSide::Right &&
                                                  unsided(mount.bone) == unsided(ref.bone));
  if (!applies) {
    return mount.grip;
  }
  // On the reference mount the differences give back the model's grip. For a Feet grip with t.x
  // 0.123 and scale 1.7, dt.x is 0.02; foot_r flips it and gets -0.103 - 0.02 = -0.123, with scale
  // 0.85 * 1.7 / 0.85 = 1.7.
  glm::vec3 dt = c->t - ref.grip.t;
  if (mount.side == MountSide::Right) {
    dt.x = -dt.x;
  }
  return Grip{mount.grip.t + dt, mount.grip.r + (c->r - ref.grip.r), mount.grip.s * c->s / ref.grip.s};
}

} // namespace velkrin::client
