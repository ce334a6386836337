// Where the game hangs rigid armour: each row's anchor bone and grip (translation, XYZ Euler angles, uniform
// scale). Armour pieces are modelled through the inverse grip so that each sits on its bone.
#pragma once

#include "rig.hpp"

#include <glm/glm.hpp>

namespace standin {

struct MountRow {
  int bone;
  glm::vec3 t;
  glm::vec3 r;
  float s;
};

inline constexpr MountRow kMounts[16] = {
    {kNeck, {0, 0.147F, 0.02F}, {-0.294F, 0, 0}, 0.45F},
    {kSpinePivot, {0, -0.121F, -0.014F}, {0.226F, 0, 0}, 0.9F},
    {kArmL, {-0.044F, 0.302F, 0.025F}, {0.03F, 0, 1.571F}, 0.85F},
    {kArmR, {0.044F, 0.302F, 0.025F}, {0.03F, 0, -1.571F}, 0.85F},
    {kSpinePivot, {0, -0.127F, 0.148F}, {0.226F, 0, 0}, 0.9F},
    {kLegL, {0.14F, 0.211F, -0.026F}, {3.1415927F, 0, 0}, 0.85F},
    {kLegR, {-0.14F, 0.211F, -0.026F}, {3.1415927F, 0, 0}, 0.85F},
    {kShinL, {0.12F, 0.139F, -0.042F}, {3.029F, 0, 0}, 0.85F},
    {kShinR, {-0.12F, 0.139F, -0.042F}, {3.029F, 0, 0}, 0.85F},
    {kHips, {0, 0.016F, 0.087F}, {-0.286F, 0, 0}, 0.85F},
    {kFootL, {0.103F, 0.059F, -0.045F}, {-2.036F, 0, 0}, 0.85F},
    {kFootR, {-0.103F, 0.059F, -0.045F}, {-2.036F, 0, 0}, 0.85F},
    {kHandL, {0, 0.117F, 0.005F}, {0, 0, 1.571F}, 0.8F},
    {kHandR, {0, 0.117F, 0.005F}, {0, 0, -1.571F}, 0.8F},
    {kForeL, {0, 0.186F, -0.003F}, {-0.031F, 0, 1.571F}, 0.8F},
    {kForeR, {0, 0.186F, -0.003F}, {-0.031F, 0, -1.571F}, 0.8F},
};

} // namespace standin
