// The stand-in humanoid: nineteen bones under "Armature" named after the game's anchors (or, for some bodies, the
// outside rigging names), a rigidly skinned box body, and procedural clips.
#pragma once

#include "glb_builder.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

namespace standin {

enum class BoneNames { Game, Outside };

enum Bone : int {
  kHips,
  kSpine,
  kSpinePivot,
  kNeck,
  kHead,
  kShoulderL,
  kArmL,
  kForeL,
  kHandL,
  kShoulderR,
  kArmR,
  kForeR,
  kHandR,
  kLegL,
  kShinL,
  kFootL,
  kLegR,
  kShinR,
  kFootR,
  kBoneCount
};

struct Proportions {
  float height = 1.0F; // scales every y
  float width = 1.0F;  // scales every x
  float bulk = 1.0F;   // scales limb and torso thickness
};

// Rest pose of one bone in model space; each bone's local +Y runs along it, from its head toward its child.
struct BonePose {
  glm::vec3 head;
  glm::quat rotation; // model-space rest rotation
  float length;
};

struct Skeleton {
  BoneNames names = BoneNames::Game;
  Proportions shape;
  BonePose bones[kBoneCount];

  Skeleton(BoneNames n, Proportions p);
  [[nodiscard]] static const char* name(BoneNames names, int bone);
  [[nodiscard]] static int parent(int bone);
  [[nodiscard]] glm::mat4 rest_matrix(int bone) const; // model space
  // A transform placing a shape in model space relative to a bone: `along` runs from the head (0) to the tail (1).
  [[nodiscard]] glm::mat4 on_bone(int bone, float along, glm::vec3 offset = glm::vec3(0.0F)) const;
};

// Nodes of one rig inside a builder.
struct RigNodes {
  int armature = -1;
  int bones[kBoneCount] = {};
  int skin = -1;
};

// "Armature" with the bones and a skin listing all of them.
RigNodes add_rig(GlbBuilder& b, const Skeleton& skeleton);

struct BodyStyle {
  glm::vec4 outfit{0.5F, 0.5F, 0.5F, 1.0F}; // linear
  glm::vec4 skin{0.8F, 0.6F, 0.5F, 1.0F};
  glm::vec4 boots{0.15F, 0.1F, 0.08F, 1.0F};
  std::string outfit_material = "Outfit";
  bool horns = false;
  bool crown = false;
  bool shield_nodes = false; // nodes named like a built-in shield, which rigs hide while dressing
  bool translucent = false;
};

// The skinned body: skin-coloured head, neck, forearms and hands ("MI_Superhero_Skin"), brows ("MI_Hair_Brows"),
// the outfit on torso, arms and legs, boots.
void add_body(GlbBuilder& b, const Skeleton& skeleton, const RigNodes& rig, const BodyStyle& style);

// Clips, by name: idle, idle_2h, walk, run, sit, attack, attack_2h, gather, death, hit.
void add_clip(GlbBuilder& b, const Skeleton& skeleton, const RigNodes& rig, const std::string& name);

} // namespace standin
