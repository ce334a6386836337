/*
 * Turns one table of rest-pose bones into a skeleton, then writes that skeleton, a box-built body
 * skinned to it and its animation clips into a GlbBuilder. A Skeleton scales the table by the
 * proportions and is only read afterwards. add_rig comes first, because add_body and add_clip need
 * the node and skin handles it returns. Clips are written as rotations about model axes from the
 * rest pose, and add_clip samples them into keys relative to each parent bone. Bone numbers tie it
 * together: they index the table, the skeleton, the node list, the skin joints and the poses
 * alike.
 */
#include "rig.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace standin {
namespace {

// One row of the rest skeleton. The two names are alternatives chosen by BoneNames, and parent is
// a row index, or -1 for the root.
struct BoneDef {
  const char* game;
  const char* outside;
  int parent;
  glm::vec3 head; // male rest pose, model space
  // Unit vector along a model axis. along() and the length scaling tell the axes apart with a 0.5
  // threshold, so a slanted direction would be snapped to one of them.
  glm::vec3 dir;
  float length;
};

// Row order must match the bone constants, since those index this table, and a parent must stand
// above its children because add_rig looks up the parent's node while walking down. Heads continue
// the chain: arm_l starts at x 0.16 and is 0.27 long, so fore_l starts at 0.43.
const std::array<BoneDef, kBoneCount> kBones = {{
    {"hips", "mixamorig:Hips", -1, {0, 0.90F, 0}, {0, 1, 0}, 0.10F},
    {"spine", "mixamorig:Spine", kHips, {0, 1.00F, 0}, {0, 1, 0}, 0.14F},
    {"spine_pivot", "mixamorig:Spine1", kSpine, {0, 1.14F, 0}, {0, 1, 0}, 0.24F},
    {"neck", "mixamorig:Neck", kSpinePivot, {0, 1.38F, 0}, {0, 1, 0}, 0.08F},
    {"head", "mixamorig:Head", kNeck, {0, 1.46F, 0}, {0, 1, 0}, 0.24F},
    {"shoulder_l", "mixamorig:LeftShoulder", kSpinePivot, {0.04F, 1.33F, 0}, {1, 0, 0}, 0.12F},
    {"arm_l", "mixamorig:LeftArm", kShoulderL, {0.16F, 1.33F, 0}, {1, 0, 0}, 0.27F},
    {"fore_l", "mixamorig:LeftForeArm", kArmL, {0.43F, 1.33F, 0}, {1, 0, 0}, 0.25F},
    {"hand_l", "mixamorig:LeftHand", kForeL, {0.68F, 1.33F, 0}, {1, 0, 0}, 0.10F},
    {"shoulder_r", "mixamorig:RightShoulder", kSpinePivot, {-0.04F, 1.33F, 0}, {-1, 0, 0}, 0.12F},
    {"arm_r", "mixamorig:RightArm", kShoulderR, {-0.16F, 1.33F, 0}, {-1, 0, 0}, 0.27F},
    {"fore_r", "mixamorig:RightForeArm", kArmR, {-0.43F, 1.33F, 0}, {-1, 0, 0}, 0.25F},
    {"hand_r", "mixamorig:RightHand", kForeR, {-0.68F, 1.33F, 0}, {-1, 0, 0}, 0.10F},
    {"leg_l_pivot", "mixamorig:LeftUpLeg", kHips, {0.10F, 0.90F, 0}, {0, -1, 0}, 0.42F},
    {"shin_l", "mixamorig:LeftLeg", kLegL, {0.10F, 0.48F, 0}, {0, -1, 0}, 0.40F},
    {"foot_l", "mixamorig:LeftFoot", kShinL, {0.10F, 0.08F, 0}, {0, 0, 1}, 0.16F},
    {"leg_r_pivot", "mixamorig:RightUpLeg", kHips, {-0.10F, 0.90F, 0}, {0, -1, 0}, 0.42F},
    {"shin_r", "mixamorig:RightLeg", kLegR, {-0.10F, 0.48F, 0}, {0, -1, 0}, 0.40F},
    {"foot_r", "mixamorig:RightFoot", kShinR, {-0.10F, 0.08F, 0}, {0, 0, 1}, 0.16F},
}};

// Rotation that carries a bone's local +Y onto dir, so that "along the bone" is local Y whatever
// way it points. For +X that is -90 degrees about Z.
glm::quat along(glm::vec3 dir) {
  if (dir.y > 0.5F) {
    return {1, 0, 0, 0};
  }
  if (dir.y < -0.5F) {
    return glm::angleAxis(glm::pi<float>(), glm::vec3(0, 0, 1));
  }
  if (dir.x > 0.5F) {
    return glm::angleAxis(-glm::half_pi<float>(), glm::vec3(0, 0, 1));
  }
  if (dir.x < -0.5F) {
    return glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1));
  }
  return glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0)); // +Z
}

glm::quat rx(float deg) {
  return glm::angleAxis(glm::radians(deg), glm::vec3(1, 0, 0));
}
glm::quat ry(float deg) {
  return glm::angleAxis(glm::radians(deg), glm::vec3(0, 1, 0));
}
glm::quat rz(float deg) {
  return glm::angleAxis(glm::radians(deg), glm::vec3(0, 0, 1));
}

} // namespace

Skeleton::Skeleton(BoneNames n, Proportions p) : names(n), shape(p) {
  for (int i = 0; i < kBoneCount; ++i) {
    const BoneDef& d = kBones[static_cast<std::size_t>(i)];
    // Depth is left unscaled. Lengths below take the factor of the axis they run along, so a
    // scaled bone still ends where its child begins: at width 1.1, arm_l runs from 0.176 for 0.297
    // and fore_l starts at 0.473.
    bones[i].head = d.head * glm::vec3(p.width, p.height, 1.0F);
    bones[i].rotation = along(d.dir);
    bones[i].length = d.length * (std::abs(d.dir.x) > 0.5F ? p.width : (std::abs(d.dir.y) > 0.5F ? p.height : 1.0F));
  }
}

const char* Skeleton::name(BoneNames names, int bone) {
  const BoneDef& d = kBones[static_cast<std::size_t>(bone)];
  return names == BoneNames::Game ? d.game : d.outside;
}

int Skeleton::parent(int bone) {
  return kBones[static_cast<std::size_t>(bone)].parent;
}

glm::mat4 Skeleton::rest_matrix(int bone) const {
  return glm::translate(glm::mat4(1.0F), bones[bone].head) * glm::mat4_cast(bones[bone].rotation);
}

// A frame in model space with its Y axis along the bone. along_bone is a fraction of the length, 0
// at the head and 1 at the tip, and may go beyond. The offset is in the bone's own axes and is not
// scaled by its length.
glm::mat4 Skeleton::on_bone(int bone, float along_bone, glm::vec3 offset) const {
  return rest_matrix(bone) * glm::translate(glm::mat4(1.0F), glm::vec3(0, bones[bone].length * along_bone, 0) + offset);
}

RigNodes add_rig(GlbBuilder& b, const Skeleton& s) {
  RigNodes rig;
  rig.armature = b.node("Armature");
  std::vector<glm::mat4> inverse_bind;
  std::vector<int> joints;
  for (int i = 0; i < kBoneCount; ++i) {
    const int p = Skeleton::parent(i);
    const glm::vec3 parent_head = p >= 0 ? s.bones[p].head : glm::vec3(0.0F);
    const glm::quat parent_rot = p >= 0 ? s.bones[p].rotation : glm::quat(1, 0, 0, 0);
    const glm::quat inv = glm::inverse(parent_rot);
    // Node transforms are relative to the parent, so the model-space step between heads is turned
    // into the parent's axes. For fore_l at width 1 the step (0.27, 0, 0) becomes (0, 0.27, 0),
    // and its rotation becomes the identity because both bones point the same way.
    rig.bones[i] = b.node(Skeleton::name(s.names, i), inv * (s.bones[i].head - parent_head), inv * s.bones[i].rotation,
                          glm::vec3(1.0F), p >= 0 ? rig.bones[p] : rig.armature);
    joints.push_back(rig.bones[i]);
    // Pushed in step with joints, so joint i is bone i and the bone numbers given to the body's
    // shapes pick the right matrix. It undoes the rest pose, which leaves the mesh unmoved until a
    // clip turns a bone.
    inverse_bind.push_back(glm::inverse(s.rest_matrix(i)));
  }
  rig.skin = b.skin(joints, inverse_bind);
  return rig;
}

// Shapes are placed in model space at the rest pose and collected into one MeshData per material,
// then joined as a single skinned mesh. Each shape is given one bone, so it follows that bone
// stiffly. The rig must come from add_rig for the same skeleton, or the shapes and inverse bind
// matrices disagree.
void add_body(GlbBuilder& b, const Skeleton& s, const RigNodes& rig, const BodyStyle& style) {
  const float k = s.shape.bulk;
  MeshData skin;
  MeshData outfit;
  MeshData boots;
  MeshData brows;
  auto limb = [&](MeshData& m, int bone, float thick, float along = 0.5F, float span = 1.0F) {
    m.box(s.on_bone(bone, along), {thick * k, s.bones[bone].length * 0.5F * span, thick * k}, bone);
  };
  outfit.box(s.on_bone(kHips, 0.3F), {0.16F * s.shape.width * k, 0.08F, 0.11F * k}, kHips);
  outfit.box(s.on_bone(kSpine, 0.5F), {0.14F * s.shape.width * k, 0.08F, 0.10F * k}, kSpine);
  outfit.box(s.on_bone(kSpinePivot, 0.45F), {0.18F * s.shape.width * k, 0.13F, 0.12F * k}, kSpinePivot);
  limb(skin, kNeck, 0.05F);
  skin.box(s.on_bone(kHead, 0.5F), {0.10F * k, 0.12F, 0.11F * k}, kHead);
  // The forward offset equals the depth given to the head box, bulk included, so the brows stay on
  // the face of a wider head.
  brows.box(s.on_bone(kHead, 0.62F, {0, 0, 0.11F * k}), {0.075F, 0.012F, 0.012F}, kHead);
  for (int side : {0, 1}) {
    // Reaches the right side by adding a fixed step to left bone numbers. This works only while
    // both arms, and likewise both legs, list their bones in the same order.
    const int off = side == 0 ? 0 : kShoulderR - kShoulderL;
    limb(outfit, kShoulderL + off, 0.06F);
    limb(outfit, kArmL + off, 0.055F);
    limb(skin, kForeL + off, 0.045F);
    skin.box(s.on_bone(kHandL + off, 0.5F), {0.04F * k, s.bones[kHandL + off].length * 0.5F, 0.025F * k}, kHandL + off);
    const int leg = side == 0 ? 0 : kLegR - kLegL;
    limb(outfit, kLegL + leg, 0.075F);
    limb(outfit, kShinL + leg, 0.06F);
    // Centred at 0.4 of the foot with 0.6 of its length to either side, so it runs from -0.2 to
    // 1.0 and leaves a heel behind the ankle.
    boots.box(s.on_bone(kFootL + leg, 0.4F), {0.05F * k, s.bones[kFootL + leg].length * 0.6F, 0.04F}, kFootL + leg);
  }
  if (style.horns) {
    for (float x : {-1.0F, 1.0F}) {
      // The sign x mirrors both the offset and the tilt, so each horn leans outward. The zero end
      // radius makes it a point.
      skin.cylinder(s.on_bone(kHead, 0.8F, {0.09F * x, 0, 0}) * glm::mat4_cast(rz(-55.0F * x)), 0.035F, 0.0F, 0.18F, 8,
                    kHead);
    }
  }
  if (style.crown) {
    for (int i = 0; i < 4; ++i) {
      // Quarter turns put the four spikes at radius 0.08 around the head, just past its tip.
      const float a = glm::half_pi<float>() * static_cast<float>(i);
      outfit.box(s.on_bone(kHead, 1.05F, {std::cos(a) * 0.08F, 0, std::sin(a) * 0.08F}), {0.02F, 0.05F, 0.02F}, kHead);
    }
  }
  const int skin_mat = b.material("MI_Superhero_Skin", style.skin);
  const int outfit_mat = b.material(style.outfit_material, style.outfit, 0.9F, 0.0F, style.translucent);
  const int boots_mat = b.material("Boots", style.boots);
  const int brows_mat = b.material("MI_Hair_Brows", {0.2F, 0.13F, 0.08F, 1.0F});
  const int mesh = b.mesh("Body", {{outfit, outfit_mat}, {skin, skin_mat}, {boots, boots_mat}, {brows, brows_mat}});
  const int node = b.node("Body", glm::vec3(0.0F), glm::quat(1, 0, 0, 0), glm::vec3(1.0F), rig.armature);
  b.attach(node, mesh, rig.skin);

  if (style.shield_nodes) {
    // Rigid nodes under the left hand; dressing code hides nodes with these names.
    const int metal = b.material("ShieldMetal", {0.5F, 0.5F, 0.55F, 1.0F}, 0.4F, 0.8F);
    const int wood = b.material("ShieldWood", {0.35F, 0.2F, 0.1F, 1.0F});
    MeshData face;
    // The quarter turn about X makes the disc face along the node's Z. Translations applied after
    // it, as for the rim and boss, therefore run along the disc's axis: the boss's 0.03 in Y
    // pushes it forward.
    face.cylinder(glm::mat4_cast(rx(90.0F)), 0.22F, 0.22F, 0.03F, 16);
    MeshData rim;
    rim.cylinder(glm::translate(glm::mat4_cast(rx(90.0F)), {0, -0.005F, 0}), 0.235F, 0.235F, 0.02F, 16);
    MeshData boss;
    boss.cylinder(glm::translate(glm::mat4_cast(rx(90.0F)), {0, 0.03F, 0}), 0.06F, 0.02F, 0.05F, 10);
    // Parented to the hand's node and attached without a skin, so it moves with the bone as a
    // whole. The rim and boss are children of this node and inherit its place.
    const int shield = b.node("shield", {0, 0.05F, 0.06F}, glm::quat(1, 0, 0, 0), glm::vec3(1.0F), rig.bones[kHandL]);
    b.attach(shield, b.mesh("shield", {{face, wood}}));
    b.attach(b.node("shield_rim", glm::vec3(0.0F), glm::quat(1, 0, 0, 0), glm::vec3(1.0F), shield),
             b.mesh("shield_rim", {{rim, metal}}));
    b.attach(b.node("shield_boss", glm::vec3(0.0F), glm::quat(1, 0, 0, 0), glm::vec3(1.0F), shield),
             b.mesh("shield_boss", {{boss, metal}}));
  }
}

namespace {

// A pose: a model-space rotation per bone applied about its head before its parent's, and a hips offset.
struct Pose {
  // Clips set only the bones they move, so the constructor must start the others at the identity;
  // GLM does not promise that by default.
  glm::quat delta[kBoneCount];
  glm::vec3 hips_offset{0.0F};
  Pose() {
    for (auto& d : delta) {
      d = glm::quat(1, 0, 0, 0);
    }
  }
};

// A clip before sampling. pose gets the progress from 0 to 1, not seconds, and a fresh Pose. keys
// must be at least 2, since add_clip divides by keys - 1.
struct ClipDef {
  float duration;
  int keys;
  const char* interpolation;
  std::function<void(float, Pose&)> pose;
};

// Eases with zero slope at both ends; 0.25 gives about 0.156 and 0.5 gives 0.5.
float smooth(float x) {
  x = std::clamp(x, 0.0F, 1.0F);
  return x * x * (3.0F - 2.0F * x);
}

// Piecewise linear through (p, value) pairs.
float ramp(float p, std::initializer_list<std::pair<float, float>> points) {
  // Needs at least one point, in rising order of p. Progress before the first point or past the
  // last holds that point's value. For the attack swing at 0.375, between -160 at 0.3 and -30 at
  // 0.55, the result is -160 + 130 * 0.3 = -121.
  auto prev = *points.begin();
  for (const auto& pt : points) {
    if (p <= pt.first) {
      // Catches the first point, where prev is the point itself and the division below would be by
      // zero.
      if (pt.first <= prev.first) {
        return pt.second;
      }
      return prev.second + (pt.second - prev.second) * (p - prev.first) / (pt.first - prev.first);
    }
    prev = pt;
  }
  return prev.second;
}

void arms_down(Pose& q, float swing_l, float swing_r, float lower = 72.0F) {
  // The arms rest straight out sideways, so they are lowered about Z first and swung about X
  // second. Swinging first would merely spin them about their own length. A negative swing goes
  // forward, and -160 lifts the arm nearly overhead.
  q.delta[kArmL] = rx(swing_l) * rz(-lower);
  q.delta[kArmR] = rx(swing_r) * rz(lower);
}

void elbows(Pose& q, float bend_l, float bend_r) {
  // Signs are opposite because the forearms rest in opposite directions; a positive bend brings
  // either hand forward.
  q.delta[kForeL] = ry(-bend_l);
  q.delta[kForeR] = ry(bend_r);
}

ClipDef clip_def(const std::string& name) {
  const auto tau = glm::two_pi<float>();
  if (name == "idle") {
    return {2.0F, 9, "CUBICSPLINE", [=](float p, Pose& q) {
              const float s = std::sin(tau * p);
              arms_down(q, 0.0F, 0.0F, 72.0F - 3.0F * s);
              elbows(q, 10, 10);
              q.delta[kSpinePivot] = rx(2.0F * s);
              // Cancels the chest's tilt, so the head stays level while the body breathes.
              q.delta[kHead] = rx(-2.0F * s);
              q.hips_offset.y = 0.01F * s;
            }};
  }
  if (name == "idle_2h") {
    return {2.0F, 9, "LINEAR", [=](float p, Pose& q) {
              const float s = std::sin(tau * p);
              arms_down(q, -40.0F, -40.0F, 70.0F);
              elbows(q, 50, 50);
              q.delta[kSpinePivot] = rx(2.0F * s);
            }};
  }
  if (name == "walk" || name == "run") {
    const bool run = name == "run";
    return {run ? 0.6F : 1.0F, 13, "LINEAR", [=](float p, Pose& q) {
              const float s = std::sin(tau * p);
              const float c = std::cos(tau * p);
              const float leg = run ? 45.0F : 25.0F;
              q.delta[kLegL] = rx(-leg * s);
              q.delta[kLegR] = rx(leg * s);
              // One plus or minus the cosine never goes below zero, so knees bend backward only: 0
              // to 30 degrees walking, 0 to 60 running. The opposite signs put the legs half a
              // cycle apart.
              q.delta[kShinL] = rx((run ? 30.0F : 15.0F) * (1.0F + c));
              q.delta[kShinR] = rx((run ? 30.0F : 15.0F) * (1.0F - c));
              arms_down(q, (run ? 40.0F : 20.0F) * s, -(run ? 40.0F : 20.0F) * s);
              elbows(q, run ? 70.0F : 15.0F, run ? 70.0F : 15.0F);
              q.delta[kSpine] = ry(5.0F * s);
              q.delta[kSpinePivot] = rx(run ? 12.0F : 3.0F);
              // Twice the stride frequency, one bob per step. The subtracted part keeps the rise
              // to 0.01 while a run dips to -0.07.
              q.hips_offset.y = (run ? 0.04F : 0.02F) * std::cos(2.0F * tau * p) - (run ? 0.03F : 0.01F);
            }};
  }
  if (name == "sit") {
    return {1.0F, 2, "STEP", [](float, Pose& q) {
              // Matches the thigh length at height 1. Thighs go 85 degrees forward and the shins
              // 85 back, so the lower legs stay upright.
              q.hips_offset.y = -0.42F;
              q.delta[kLegL] = rx(-85.0F);
              q.delta[kLegR] = rx(-85.0F);
              q.delta[kShinL] = rx(85.0F);
              q.delta[kShinR] = rx(85.0F);
              arms_down(q, -30.0F, -30.0F);
              elbows(q, 20, 20);
            }};
  }
  if (name == "attack" || name == "attack_2h") {
    const bool both = name == "attack_2h";
    return {0.8F, 9, "LINEAR", [=](float p, Pose& q) {
              const float swing = ramp(p, {{0.0F, 0.0F}, {0.3F, -160.0F}, {0.55F, -30.0F}, {1.0F, 0.0F}});
              const float twist = ramp(p, {{0.0F, 0.0F}, {0.3F, -20.0F}, {0.55F, 20.0F}, {1.0F, 0.0F}});
              arms_down(q, both ? swing : 0.0F, swing);
              elbows(q, both ? 20.0F : 10.0F, 20.0F);
              q.delta[kSpine] = ry(both ? twist * 1.5F : twist);
            }};
  }
  if (name == "gather") {
    return {1.0F, 13, "LINEAR", [=](float p, Pose& q) {
              const float swing = -100.0F + 60.0F * std::cos(tau * p);
              arms_down(q, swing, swing, 60.0F);
              elbows(q, 30, 30);
              q.delta[kSpinePivot] = rx(10.0F + 10.0F * std::sin(tau * p));
            }};
  }
  if (name == "death") {
    return {1.2F, 7, "LINEAR", [](float p, Pose& q) {
              const float e = smooth(p);
              // Turning the root tips the whole body onto its back. Unlike the other clips, this
              // one ends away from its starting pose.
              q.delta[kHips] = rx(-85.0F * e);
              q.hips_offset.y = -0.75F * e;
              arms_down(q, 0.0F, 0.0F, 72.0F - 50.0F * e);
            }};
  }
  // "hit"
  return {0.4F, 5, "LINEAR", [](float p, Pose& q) {
            // Any name not matched above also ends here. The half sine starts and ends at zero,
            // and the chest and head tilts add up to 25 degrees back at the middle.
            const float s = std::sin(glm::pi<float>() * p);
            arms_down(q, 0.0F, 0.0F);
            q.delta[kSpinePivot] = rx(-15.0F * s);
            q.delta[kHead] = rx(-10.0F * s);
          }};
}

// glTF stores quaternions as x, y, z, w, while GLM's constructor takes w first.
glm::vec4 as_vec4(glm::quat q) {
  return {q.x, q.y, q.z, q.w};
}

} // namespace

void add_clip(GlbBuilder& b, const Skeleton& s, const RigNodes& rig, const std::string& name) {
  const ClipDef def = clip_def(name);
  std::vector<Pose> poses(static_cast<std::size_t>(def.keys));
  std::vector<float> times(poses.size());
  for (std::size_t k = 0; k < poses.size(); ++k) {
    const float p = static_cast<float>(k) / static_cast<float>(poses.size() - 1);
    def.pose(p, poses[k]);
    times[k] = p * def.duration;
  }
  const bool cubic = std::string(def.interpolation) == "CUBICSPLINE";
  // Cubic glTF tracks hold three values per key: in-tangent, value, out-tangent. The slope is
  // taken between the neighbouring keys in units per second, one-sided at the ends. In idle, keys
  // are 0.25 s apart and the hips rise about 0.0071 by the second, so the first slope is about
  // 0.028.
  auto with_tangents = [&](const std::vector<glm::vec4>& values) {
    if (!cubic) {
      return values;
    }
    std::vector<glm::vec4> out;
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::size_t a = k == 0 ? 0 : k - 1;
      const std::size_t c = k + 1 == values.size() ? k : k + 1;
      const glm::vec4 m = (values[c] - values[a]) / (times[c] - times[a]);
      out.insert(out.end(), {m, values[k], m});
    }
    return out;
  };

  // Every bone is keyed, also where the clip leaves it at rest: a clip that started after another one must set the
  // whole pose, or the bones it leaves out keep the other clip's last pose.
  std::vector<KeyTrack> tracks;
  for (int bone = 0; bone < kBoneCount; ++bone) {
    const int parent = Skeleton::parent(bone);
    const glm::quat parent_rot = parent >= 0 ? s.bones[parent].rotation : glm::quat(1, 0, 0, 0);
    const glm::quat rest_local = glm::inverse(parent_rot) * s.bones[bone].rotation;
    std::vector<glm::vec4> values;
    glm::quat prev(1, 0, 0, 0);
    for (const Pose& q : poses) {
      // Re-expresses the model-axis rotation in the parent's rest axes, then applies it on top of
      // the rest rotation. An identity delta leaves exactly the rest rotation. The parent's own
      // delta is not included, as the node hierarchy adds it.
      glm::quat local = glm::normalize(glm::inverse(parent_rot) * q.delta[bone] * parent_rot * rest_local);
      // q and -q are the same rotation. prev starts as the identity, so the first key is also
      // brought to the side with non-negative w. This must precede the tangents, which subtract
      // neighbouring keys.
      if (glm::dot(local, prev) < 0.0F) {
        local = -local; // keep neighbouring keys on one side, so blends take the short way
      }
      prev = local;
      values.push_back(as_vec4(local));
    }
    tracks.push_back({rig.bones[bone], "rotation", def.interpolation, times, with_tangents(values)});
  }
  std::vector<glm::vec4> hips;
  hips.reserve(poses.size());
  for (const Pose& q : poses) {
    // A translation track replaces the node's own translation, so the rest head is added in; the
    // offset alone would drop the hips to the origin. Other bones get rotation only and keep their
    // lengths.
    hips.emplace_back(s.bones[kHips].head + q.hips_offset, 0.0F);
  }
  tracks.push_back({rig.bones[kHips], "translation", def.interpolation, times, with_tangents(hips)});
  b.animation(name, tracks);
}

} // namespace standin
