// The grips the game holds its hand items with on the game's hand bones (translation, XYZ Euler angles, uniform
// scale). Held items are modelled so that each grip brings the handle into the hand.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace standin {

struct HeldGripRow {
  glm::vec3 t;
  glm::vec3 r;
  float s;
};

inline constexpr HeldGripRow kSwordGrip{{-0.03F, 0.21F, 0.417F}, {1.41F, 1.682F, -0.151F}, 1.0F};     // right hand
inline constexpr HeldGripRow kDaggerGrip{{-0.02F, 0.14F, 0.217F}, {1.66F, 1.582F, -0.401F}, 1.0F};    // right hand
inline constexpr HeldGripRow kShieldGrip{{-0.05F, 0.04F, -0.02F}, {0.0F, -1.985F, 1.571F}, 0.9F};     // left hand
inline constexpr HeldGripRow kAxeGrip{{-0.006F, 0.18F, 0.26F}, {-1.95F, -0.07F, -3.071F}, 0.85F};     // right hand
inline constexpr HeldGripRow kPickaxeGrip{{0.013F, 0.15F, 0.281F}, {-4.926F, 0.27F, -0.134F}, 0.85F}; // right hand
inline constexpr HeldGripRow kStaffGrip{{0.0F, 0.0F, 0.0F}, {0.272F, -0.377F, -0.862F}, 1.0F};        // right hand

// The middle of the stand-in hand, in the hand bone's space: half its length along the bone.
inline constexpr glm::vec3 kPalm{0.0F, 0.05F, 0.0F};

// The point of the item's own space that `grip` puts at the middle of the hand.
inline glm::vec3 palm_in_item(const HeldGripRow& grip) {
  const glm::quat r = glm::angleAxis(grip.r.x, glm::vec3(1, 0, 0)) * glm::angleAxis(grip.r.y, glm::vec3(0, 1, 0)) *
                      glm::angleAxis(grip.r.z, glm::vec3(0, 0, 1));
  return glm::inverse(r) * (kPalm - grip.t) / grip.s;
}

} // namespace standin
