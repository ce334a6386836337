// Grips: where a held or worn model sits below its bone. The fallback grips of held items, the held and worn grip
// tables (edited live by the admin and tuning windows), the sixteen mounts of rigid armour, and the lookups that
// pick the grip of one model on one bone.
#pragma once

#include "engine/transform/transform.hpp"
#include "equipment/slots.hpp"

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velkrin::client {

struct Grip {
  glm::vec3 t{0.0F}; // translation in the bone's space, world units
  glm::vec3 r{0.0F}; // X, Y, Z Euler angles in radians
  float s = 1.0F;    // uniform scale

  // Translation t, rotation Rx(r.x) * Ry(r.y) * Rz(r.z), scale (s, s, s).
  [[nodiscard]] static engine::Transform transform(const Grip& grip);
  [[nodiscard]] engine::Transform transform() const { return transform(*this); }

  bool operator==(const Grip&) const = default;
};

inline constexpr Grip kDefaultWeaponGrip{{0.18F, -0.01F, 0.477F}, {1.56F, -0.018F, -0.401F}, 1.25F};
inline constexpr Grip kDefaultShieldGrip{{0.0F, -0.1F, -0.02F}, {0.0F, -0.785F, 1.571F}, 0.9F};
inline constexpr Grip kDefaultDaggerGrip{{0.059F, -0.01F, 0.013F}, {1.56F, 0.018F, 1.001F}, 0.9F};

// Fallback grip of main-hand items.
struct WeaponGrip {
  Grip grip = kDefaultWeaponGrip;
};
// Fallback grip of off-hand shields.
struct ShieldGrip {
  Grip grip = kDefaultShieldGrip;
};
// Fallback grip of every other off-hand item.
struct DaggerGrip {
  Grip grip = kDefaultDaggerGrip;
};

// Held grips by "model@bone", "HandKind@bone" or "model"; a new value holds the built-in entries.
struct HeldGrips {
  HeldGrips();
  std::unordered_map<std::string, Grip> by_key;
};

// Worn grip overrides by "model@bone" or "model" (a grip on the slot's reference mount); empty at start.
struct WornGrips {
  std::unordered_map<std::string, Grip> by_key;
};

inline constexpr std::size_t kBuiltInHeldGrips = 33;

enum class MountSide : std::uint8_t { Whole, Left, Right, Unmarked };
std::string_view mount_side_name(MountSide side); // "Whole", "Left", ...

// One place where rigid armour of a slot hangs: the anchor bone, the beginnings of sub-mesh names that belong to it,
// its default grip, its slot and which side of the model it keeps.
struct Mount {
  std::string_view bone;
  std::span<const std::string_view> keywords;
  Grip grip;
  EquipSlot slot;
  MountSide side;
};

inline constexpr std::size_t kMountCount = 16;
const std::array<Mount, kMountCount>& mount_table();

// The row a model-only worn grip is expressed against, by slot; none for slots without mounts.
std::optional<std::size_t> reference_mount(EquipSlot slot);
std::optional<Grip> mount_default_grip(EquipSlot slot);

// "Sword", "Dagger", "Shield", "Staff" of the item's hand kind; none for unknown items and items without one.
std::optional<std::string_view> hand_kind_name(std::string_view item);

// The grip of a held model on the game bone `bone` ("hand_r" / "hand_l"); `actual` is the bone entity's own name.
Grip held_grip_on(const HeldGrips& grips, std::string_view model, std::string_view bone,
                  std::optional<std::string_view> actual, const Grip& fallback);
Grip held_grip(const HeldGrips& grips, std::string_view model, std::string_view bone, const Grip& fallback);

// The grip of a rigid worn copy of `model` on `mount`; `actual` is the anchor bone entity's own name.
Grip worn_grip_on(const WornGrips& grips, std::string_view model, const Mount& mount,
                  std::optional<std::string_view> actual);

} // namespace velkrin::client
