#include "models.hpp"

#include "grips.hpp"
#include "mounts.hpp"
#include "rig.hpp"

#include <cmath>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <stdexcept>

namespace standin {
namespace {

const glm::quat kIdentity(1, 0, 0, 0);
// Bodies and skinned parts share these two shapes, so a part is cut for the same skeleton as the
// body that wears it.
const Proportions kMale{};
const Proportions kFemale{0.95F, 0.9F, 0.88F};

glm::mat4 at(glm::vec3 p) {
  return glm::translate(glm::mat4(1.0F), p);
}
glm::mat4 turn(float deg, glm::vec3 axis) {
  return glm::rotate(glm::mat4(1.0F), glm::radians(deg), axis);
}

// An empty clip list gives a skinned body without animations, as with the body_ models.
struct Character {
  BoneNames names = BoneNames::Game;
  Proportions shape;
  BodyStyle style;
  std::vector<std::string> clips;
};

Bytes build_character(const Character& c) {
  GlbBuilder b;
  const Skeleton skeleton(c.names, c.shape);
  // The rig comes first because the body and the clips refer to its nodes.
  const RigNodes rig = add_rig(b, skeleton);
  add_body(b, skeleton, rig, c.style);
  for (const auto& clip : c.clips) {
    add_clip(b, skeleton, rig, clip);
  }
  b.scene({rig.armature});
  return b.glb();
}

BodyStyle hero_style(glm::vec4 outfit, const std::string& material) {
  BodyStyle s;
  s.outfit = outfit;
  s.outfit_material = material;
  return s;
}

const std::vector<std::string> kHeroClips = {"death",     "hit",     "idle",   "run",    "sit",
                                             "attack_2h", "idle_2h", "attack", "gather", "walk"};
const std::vector<std::string> kMobClips = {"attack", "idle", "walk", "death"};

// Keeps the default Game bone names and gives all mobs the same clips and outfit material name.
Character mob(Proportions shape, glm::vec4 skin, glm::vec4 outfit) {
  Character c;
  c.shape = shape;
  c.style.skin = skin;
  c.style.outfit = outfit;
  c.style.outfit_material = "MobHide";
  c.clips = kMobClips;
  return c;
}

} // namespace

Bytes character_model(const std::string& stem) {
  const glm::vec4 red{0.55F, 0.08F, 0.06F, 1.0F};
  const glm::vec4 green{0.08F, 0.32F, 0.10F, 1.0F};
  const glm::vec4 white{0.85F, 0.85F, 0.78F, 1.0F};
  // The table is filled on the first call and kept. The lambda's references to the local colours
  // are used only while it runs, so none outlive this call. The model bytes themselves are built
  // anew each time.
  static const std::map<std::string, Character> characters = [&] {
    std::map<std::string, Character> m;
    m["player"] = {BoneNames::Outside,
                   kMale,
                   hero_style({0.1F, 0.2F, 0.6F, 1}, "Outfit_Player"),
                   {"idle", "walk", "run", "attack", "death"}};
    m["ybot"] = {BoneNames::Outside, kMale, hero_style({0.25F, 0.3F, 0.4F, 1}, "Outfit_Test"), {"walk", "idle"}};
    m["anims"] = {BoneNames::Game, kMale, hero_style({0.4F, 0.4F, 0.4F, 1}, "Outfit_Base"), kHeroClips};
    m["body_warrior"] = {BoneNames::Game, kMale, hero_style(red, "Outfit_Warrior"), {}};
    // hero_style leaves the special flags at their defaults, so they are set on the stored entry
    // afterwards, as for translucent, horns and crown.
    m["body_warrior"].style.shield_nodes = true;
    m["body_rogue"] = {BoneNames::Game, kMale, hero_style(green, "Outfit_Rogue"), {}};
    m["body_priest"] = {BoneNames::Game, kMale, hero_style(white, "Outfit_Priest"), {}};
    m["body_f_warrior"] = {BoneNames::Game, kFemale, hero_style(red, "Outfit_Warrior"), {}};
    m["body_f_rogue"] = {BoneNames::Game, kFemale, hero_style(green, "Outfit_Rogue"), {}};
    m["body_f_priest"] = {BoneNames::Game, kFemale, hero_style(white, "Outfit_Priest"), {}};
    m["rogue"] = {BoneNames::Game, kMale, hero_style(green, "Outfit_Rogue"), {"idle", "walk", "attack"}};
    m["priest"] = {BoneNames::Game, kMale, hero_style(white, "Outfit_Priest"), {"idle", "walk", "attack"}};

    m["skeleton"] = mob({1.0F, 0.8F, 0.6F}, {0.85F, 0.83F, 0.75F, 1}, {0.7F, 0.68F, 0.6F, 1});
    m["goblin"] = mob({0.7F, 0.9F, 1.0F}, {0.2F, 0.5F, 0.15F, 1}, {0.35F, 0.25F, 0.15F, 1});
    m["orc"] = mob({1.15F, 1.25F, 1.4F}, {0.15F, 0.35F, 0.1F, 1}, {0.3F, 0.2F, 0.12F, 1});
    m["ghoul"] = mob({0.95F, 0.9F, 0.8F}, {0.45F, 0.5F, 0.4F, 1}, {0.15F, 0.15F, 0.12F, 1});
    m["troll"] = mob({1.5F, 1.4F, 1.6F}, {0.35F, 0.4F, 0.3F, 1}, {0.3F, 0.22F, 0.15F, 1});
    m["golem"] = mob({1.3F, 1.4F, 1.8F}, {0.4F, 0.4F, 0.42F, 1}, {0.3F, 0.3F, 0.32F, 1});
    m["banshee"] = mob({1.0F, 0.9F, 0.8F}, {0.6F, 0.75F, 0.9F, 0.6F}, {0.5F, 0.65F, 0.85F, 0.5F});
    m["banshee"].style.translucent = true;
    m["shadowstalker"] = mob({1.05F, 0.95F, 0.9F}, {0.05F, 0.04F, 0.08F, 1}, {0.2F, 0.05F, 0.3F, 1});
    m["minotaur"] = mob({1.3F, 1.3F, 1.5F}, {0.35F, 0.2F, 0.1F, 1}, {0.25F, 0.15F, 0.08F, 1});
    m["minotaur"].style.horns = true;
    m["deathknight"] = mob({1.1F, 1.1F, 1.3F}, {0.2F, 0.2F, 0.22F, 1}, {0.15F, 0.15F, 0.18F, 1});
    m["frostgiant"] = mob({1.7F, 1.5F, 1.6F}, {0.55F, 0.75F, 0.9F, 1}, {0.4F, 0.5F, 0.7F, 1});
    m["lich"] = mob({1.05F, 0.9F, 0.8F}, {0.8F, 0.8F, 0.7F, 1}, {0.3F, 0.1F, 0.4F, 1});
    m["lich"].style.crown = true;
    return m;
  }();
  // An unknown stem makes at() throw std::out_of_range.
  return build_character(characters.at(stem));
}

// The front of a building faces +Z and its floor lies at y 0. The campfire is built apart; the
// other stems share walls, roof and door and differ in size and extras.
Bytes building_model(const std::string& stem) {
  GlbBuilder b;
  const int wall = b.material("Wall", {0.75F, 0.68F, 0.55F, 1});
  const int roof = b.material("Roof", {0.45F, 0.12F, 0.08F, 1});
  const int wood = b.material("Wood", {0.4F, 0.25F, 0.12F, 1});
  const int stone = b.material("Stone", {0.45F, 0.45F, 0.47F, 1});
  const int root = b.node(stem);
  auto part = [&](const std::string& name, const MeshData& data, int material) {
    // Vertices are already in the building's space, so each part's node stays at the origin under
    // the root.
    b.attach(b.node(name, glm::vec3(0.0F), kIdentity, glm::vec3(1.0F), root), b.mesh(name, {{data, material}}));
  };
  // A gable roof of two slabs meeting at a ridge `h` above height y, over a box of half extents hx (across the
  // ridge) and hz (along it); the ridge runs along z, or along x when `along_x`.
  auto gable = [&](float hx, float y, float hz, float h, bool along_x) {
    MeshData m;
    const float slope = std::atan2(h, hx);
    // Half the rafter length plus a tenth for the eaves. For the small house, hx 0.9 and h 0.8
    // give a rafter of about 1.204, hence a half length of 0.662 at a slope of about 41.6 degrees.
    const float half_len = std::sqrt(hx * hx + h * h) * 0.5F * 1.1F;
    for (float side : {-1.0F, 1.0F}) {
      // Read from right to left: tilt the slab so its outer end drops, move it half a span
      // sideways, turn it if the ridge runs along x, then raise it to the middle of the roof's
      // height.
      glm::mat4 xf = at({0, y + h * 0.5F, 0}) * (along_x ? turn(90, {0, 1, 0}) : glm::mat4(1.0F)) *
                     at({side * hx * 0.5F, 0, 0}) * glm::rotate(glm::mat4(1.0F), -side * slope, glm::vec3(0, 0, 1));
      m.box(xf, {half_len, 0.05F, hz * 1.08F});
    }
    return m;
  };
  if (stem == "campfire") {
    MeshData stones;
    for (int i = 0; i < 8; ++i) {
      const float a = glm::two_pi<float>() * static_cast<float>(i) / 8.0F;
      stones.box(at({std::cos(a) * 0.45F, 0.06F, std::sin(a) * 0.45F}) * turn(45.0F * static_cast<float>(i), {0, 1, 0}),
                 {0.1F, 0.07F, 0.08F});
    }
    MeshData logs;
    for (int i = 0; i < 3; ++i) {
      // The cylinder starts at y 0, so it is first lowered by half its length to turn about its
      // middle. Then it is tipped almost flat and spread by 60 degrees per log, which gives six
      // evenly spaced ends.
      logs.cylinder(at({0, 0.08F, 0}) * turn(60.0F * static_cast<float>(i), {0, 1, 0}) * turn(80, {1, 0, 0}) *
                        at({0, -0.35F, 0}),
                    0.06F, 0.06F, 0.7F, 8);
    }
    part("stones", stones, stone);
    part("logs", logs, wood);
  } else {
    struct Size {
      float hx, hy, hz;
    };
    // These are half extents. The walls box is raised by hy to stand on the ground, which puts the
    // eaves at 2 * hy. Stems other than the two named here take the tavern's size.
    const Size s = stem == "house_small" ? Size{0.9F, 0.8F, 1.4F}
                   : stem == "chapel"    ? Size{1.8F, 1.4F, 2.8F}
                                         : Size{3.3F, 1.2F, 1.8F};
    MeshData walls;
    walls.box(at({0, s.hy, 0}), {s.hx, s.hy, s.hz});
    part("walls", walls, wall);
    part("roof",
         gable(stem == "tavern" ? s.hz : s.hx, 2.0F * s.hy, stem == "tavern" ? s.hx : s.hz,
               stem == "chapel" ? 1.3F : 0.8F, stem == "tavern"),
         roof);
    if (stem == "tavern") {
      MeshData sign;
      sign.box(at({0.8F, 1.6F, s.hz + 0.3F}), {0.35F, 0.22F, 0.03F});
      part("sign", sign, wood);
    }
    MeshData door;
    // Centred slightly in front of the wall so the door stands out from it instead of lying in the
    // same plane.
    door.box(at({0, 0.5F, s.hz + 0.02F}), {0.3F, 0.5F, 0.04F});
    part("door", door, wood);
    if (stem == "chapel") {
      MeshData tower;
      // Half height and centre are both 2.2, so the tower reaches from the ground to 4.4.
      tower.box(at({0, 2.2F, s.hz - 0.6F}), {0.6F, 2.2F, 0.6F});
      part("tower", tower, wall);
      MeshData cross;
      cross.box(at({0, 4.9F, s.hz - 0.6F}), {0.05F, 0.4F, 0.05F});
      cross.box(at({0, 5.0F, s.hz - 0.6F}), {0.25F, 0.05F, 0.05F});
      part("cross", cross, wood);
    }
  }
  b.scene({root});
  return b.glb();
}

Bytes tree_model() {
  GlbBuilder b;
  const int bark = b.material("Bark", {0.3F, 0.18F, 0.08F, 1});
  const int leaves = b.material("Leaves", {0.1F, 0.4F, 0.12F, 1});
  const int root = b.node("Tree");
  MeshData trunk;
  trunk.cylinder(glm::mat4(1.0F), 0.13F, 0.09F, 1.3F, 10);
  MeshData crown;
  // The cones overlap, covering y 1.0 to 2.2 and 1.6 to 2.6, and the trunk ends at 1.3 inside the
  // lower one.
  crown.cylinder(at({0, 1.0F, 0}), 0.75F, 0.0F, 1.2F, 10);
  crown.cylinder(at({0, 1.6F, 0}), 0.55F, 0.0F, 1.0F, 10);
  b.attach(b.node("Trunk", glm::vec3(0.0F), kIdentity, glm::vec3(1.0F), root), b.mesh("Trunk", {{trunk, bark}}));
  b.attach(b.node("Crown", glm::vec3(0.0F), kIdentity, glm::vec3(1.0F), root), b.mesh("Crown", {{crown, leaves}}));
  b.scene({root});
  return b.glb();
}

Bytes rock_model() {
  GlbBuilder b;
  const int stone = b.material("Stone", {0.42F, 0.41F, 0.4F, 1});
  MeshData rock;
  rock.indexed = false; // drawn in vertex order: the loader's path for meshes without indices
  // Both boxes reach a little below y 0, so the rock sits in the ground even though it is tilted.
  rock.box(at({0, 0.25F, 0}) * turn(20, {0, 1, 0}) * turn(8, {1, 0, 0}), {0.45F, 0.28F, 0.35F});
  rock.box(at({0.25F, 0.15F, 0.2F}) * turn(-30, {0, 1, 0}), {0.22F, 0.16F, 0.2F});
  const int node = b.node("Rock");
  b.attach(node, b.mesh("Rock", {{rock, stone}}));
  b.scene({node});
  return b.glb();
}

namespace {

glm::vec4 armour_colour(const std::string& material, int level) {
  // Brightness grows with level from 0.75 at level 0 to 1.0 at level 20; level 10 gives 0.875. A
  // material not named below gets the plate colour.
  const float shine = 0.75F + 0.25F * static_cast<float>(level) / 20.0F;
  if (material == "Cloth") {
    return {0.55F * shine, 0.5F * shine, 0.38F * shine, 1};
  }
  if (material == "Studded") {
    return {0.35F * shine, 0.22F * shine, 0.12F * shine, 1};
  }
  if (material == "Chain") {
    return {0.5F * shine, 0.5F * shine, 0.52F * shine, 1};
  }
  if (material == "Splint") {
    return {0.45F * shine, 0.47F * shine, 0.52F * shine, 1};
  }
  return {0.7F * shine, 0.72F * shine, 0.75F * shine, 1};
}

// A box that sits at `centre` (half extents `half`) in the frame of mount row `row`'s bone.
void mount_piece(GlbBuilder& b, int parent, const std::string& name, int row, glm::vec3 centre, glm::vec3 half,
                 int material) {
  // The row is used unchecked and must be a valid index into kMounts.
  const MountRow& m = kMounts[row];
  const glm::quat r = glm::angleAxis(m.r.x, glm::vec3(1, 0, 0)) * glm::angleAxis(m.r.y, glm::vec3(0, 1, 0)) *
                      glm::angleAxis(m.r.z, glm::vec3(0, 0, 1));
  const glm::quat inv = glm::inverse(r);
  MeshData box;
  box.box(glm::mat4(1.0F), half);
  // The node undoes the mount. When a mount maps p to t + r * s * p, this translation lands
  // exactly on centre, and the inverse rotation and 1 / s leave the box upright at its true size.
  // The mount scale must not be zero.
  const int node = b.node(name, inv * (centre - m.t) / m.s, inv, glm::vec3(1.0F / m.s), parent);
  b.attach(node, b.mesh(name, {{box, material}}));
}

// The slot decides which pieces are made, and each piece names the mount row it will hang on. A
// slot that is none of the five tested ends in the last branch and yields bracers.
Bytes armour_model(const ItemInfo& item) {
  GlbBuilder b;
  const int mat = b.material(item.material + "_" + item.slot, armour_colour(item.material, item.level), 0.5F,
                             item.material == "Cloth" || item.material == "Studded" ? 0.0F : 0.8F);
  const int root = b.node("Armor");
  // Only bone lengths are read from this skeleton, to centre pieces along a limb; no rig is added
  // to the model.
  const Skeleton s(BoneNames::Game, kMale);
  const auto len = [&](int bone) { return s.bones[bone].length; };
  const bool heavy = item.material == "Chain" || item.material == "Splint" || item.material == "Plate";
  if (item.slot == "Head") {
    mount_piece(b, root, "helm", 0, {0, len(kNeck) + 0.12F, 0}, {0.13F, 0.14F, 0.13F}, mat);
  } else if (item.slot == "Chest") {
    mount_piece(b, root, "torso", 1, {0, 0.11F, 0}, {0.21F, 0.15F, 0.14F}, mat);
    for (const auto& [side, row] : {std::pair{"l", 2}, std::pair{"r", 3}}) {
      mount_piece(b, root, std::string("pauldron_") + side, row, {0, 0.04F, 0}, {0.09F, 0.07F, 0.09F}, mat);
      // Sleeves below the shoulder pieces are reserved for chain, splint and plate.
      if (heavy) {
        mount_piece(b, root, std::string("sleeve_") + side, row, {0, 0.17F, 0}, {0.07F, 0.08F, 0.07F}, mat);
      }
    }
  } else if (item.slot == "Legs") {
    mount_piece(b, root, "belt", 9, {0, 0.0F, 0}, {0.19F, 0.05F, 0.13F}, mat);
    for (const auto& [side, thigh, shin] : {std::tuple{"l", 5, 7}, std::tuple{"r", 6, 8}}) {
      // Left bone lengths serve both sides; half the length puts the plate at the middle of the
      // bone.
      mount_piece(b, root, std::string("cuisse_") + side, thigh, {0, len(kLegL) * 0.5F, 0}, {0.09F, 0.18F, 0.09F}, mat);
      mount_piece(b, root, std::string("greave_") + side, shin, {0, len(kShinL) * 0.5F, 0}, {0.075F, 0.17F, 0.075F},
                  mat);
    }
  } else if (item.slot == "Feet") {
    mount_piece(b, root, "boot_l", 10, {0, 0.06F, 0}, {0.065F, 0.11F, 0.05F}, mat);
    mount_piece(b, root, "boot_r", 11, {0, 0.06F, 0}, {0.065F, 0.11F, 0.05F}, mat);
  } else if (item.slot == "Hands") {
    mount_piece(b, root, "glove_l", 12, {0, 0.05F, 0}, {0.05F, 0.06F, 0.035F}, mat);
    mount_piece(b, root, "glove_r", 13, {0, 0.05F, 0}, {0.05F, 0.06F, 0.035F}, mat);
  } else {
    // Seven tenths along the forearm places the bracer nearer the wrist than the elbow.
    mount_piece(b, root, "bracer_l", 14, {0, len(kForeL) * 0.7F, 0}, {0.06F, 0.06F, 0.06F}, mat);
    mount_piece(b, root, "bracer_r", 15, {0, len(kForeR) * 0.7F, 0}, {0.06F, 0.06F, 0.06F}, mat);
  }
  b.scene({root});
  return b.glb();
}

} // namespace

// Check has_item_model first: shapes without a model end in the throw below. Armour takes its own
// path through mount_piece, while the rest is built around a grip.
Bytes item_model(const ItemInfo& item) {
  if (item.shape == ItemShape::Armour) {
    return armour_model(item);
  }
  GlbBuilder b;
  // Runs from 0.7 at level 0 to 1.0 at level 20 and tints the metal, the staff's gem and the
  // cloak.
  const float shine = 0.7F + 0.3F * static_cast<float>(item.level) / 20.0F;
  const int metal = b.material("Metal", {0.6F * shine, 0.62F * shine, 0.66F * shine, 1}, 0.35F, 0.9F);
  const int wood = b.material("Wood", {0.38F, 0.23F, 0.1F, 1});
  const int leather = b.material("Grip", {0.2F, 0.12F, 0.06F, 1});
  const int root = b.node(item.name);
  // Each part is moved by `shift`, which brings the handle point of the shape's own space to where the game's grip
  // for it puts the middle of the hand.
  glm::vec3 shift(0.0F);
  // Reads shift at the time of the call, so hold_at must come before the first part; otherwise
  // that part would stay at its unshifted place.
  auto part = [&](const std::string& name, const MeshData& data, int material) {
    b.attach(b.node(name, shift, kIdentity, glm::vec3(1.0F), root), b.mesh(name, {{data, material}}));
  };
  // A vertex at `handle` ends up at the point that palm_in_item says will lie in the middle of the
  // hand.
  auto hold_at = [&](const HeldGripRow& grip, glm::vec3 handle) { shift = palm_in_item(grip) - handle; };
  MeshData m1;
  MeshData m2;
  MeshData m3;
  switch (item.shape) {
  case ItemShape::Sword:
  case ItemShape::Dagger: {
    const bool sword = item.shape == ItemShape::Sword;
    const float blade = sword ? 0.38F : 0.15F;
    // blade is a half length, and adding it to 0.12 fixes the lower end there: a sword blade spans
    // 0.12 to 0.88, a dagger's 0.12 to 0.42.
    m1.box(at({0, 0.12F + blade, 0}), {sword ? 0.035F : 0.025F, blade, 0.008F});
    m1.box(at({0, 0.11F, 0}), {sword ? 0.1F : 0.06F, 0.015F, 0.02F});
    m2.cylinder(at({0, -0.01F, 0}), 0.018F, 0.018F, 0.11F, 8);
    // The grip runs from -0.01 to 0.10, so 0.045 is its middle.
    hold_at(sword ? kSwordGrip : kDaggerGrip, {0, 0.045F, 0});
    part("blade", m1, metal);
    part("grip", m2, leather);
    break;
  }
  case ItemShape::Staff: {
    // The shaft reaches from -0.5 to 1.1 and is held at its origin, with the gem just over its
    // top.
    m1.cylinder(at({0, -0.5F, 0}), 0.025F, 0.02F, 1.6F, 8);
    const int gem = b.material("Gem", {0.2F, 0.4F + 0.4F * shine, 0.9F, 1}, 0.2F);
    m2.box(at({0, 1.15F, 0}) * turn(45, {0, 1, 0}) * turn(35, {1, 0, 0}), glm::vec3(0.06F));
    hold_at(kStaffGrip, {0, 0, 0});
    part("shaft", m1, wood);
    part("orb", m2, gem);
    break;
  }
  case ItemShape::Shield: {
    // The turn takes the cylinder's +Y axis to +Z, so the face lies between z 0 and 0.04 and the
    // boss continues in front of it.
    m1.cylinder(turn(90, {1, 0, 0}), 0.3F, 0.3F, 0.04F, 16);
    m2.cylinder(at({0, 0, 0.04F}) * turn(90, {1, 0, 0}), 0.08F, 0.03F, 0.06F, 10);
    // A bar behind the face for the fist, on two posts, far enough back for the fist to clear the face.
    m3.box(at({0, 0, -0.055F}), {0.012F, 0.075F, 0.012F});
    for (const float y : {-0.065F, 0.065F}) {
      // The posts join m2 and so share the boss's metal. They span z -0.06 to 0, from the bar to
      // the back of the face.
      m2.box(at({0, y, -0.03F}), {0.012F, 0.01F, 0.03F});
    }
    hold_at(kShieldGrip, {0, 0, -0.055F});
    part("face", m1, wood);
    part("boss", m2, metal);
    part("handle", m3, leather);
    break;
  }
  case ItemShape::Axe:
  case ItemShape::Pickaxe: {
    m1.cylinder(glm::mat4(1.0F), 0.02F, 0.02F, 0.7F, 8);
    if (item.shape == ItemShape::Axe) {
      // The axe head sits mostly on one side of the handle, from x -0.01 to 0.15, while the
      // pickaxe head extends equally both ways.
      m2.box(at({0.07F, 0.62F, 0}), {0.08F, 0.07F, 0.012F});
    } else {
      m2.box(at({0, 0.66F, 0}), {0.22F, 0.025F, 0.02F});
    }
    hold_at(item.shape == ItemShape::Axe ? kAxeGrip : kPickaxeGrip, {0, 0.12F, 0});
    part("handle", m1, wood);
    part("head", m2, metal);
    break;
  }
  case ItemShape::Cloak: {
    // Cloaks hang on the back mount like worn armour.
    const int cloth = b.material("Cloak", {0.35F * shine, 0.1F, 0.12F, 1});
    // Goes through mount_piece instead of part, so the grip shift plays no role here.
    mount_piece(b, root, "cloak", 4, {0, -0.1F, -0.15F}, {0.2F, 0.4F, 0.015F}, cloth);
    break;
  }
  default:
    throw std::logic_error("item without a model: " + item.name);
  }
  b.scene({root});
  return b.glb();
}

namespace {

// Expects the full stem with its folder. The female brows are listed by name because they do not
// follow the "_f" ending.
bool female_part(const std::string& stem) {
  return stem.ends_with("_f") || stem.starts_with("outfits/female") || stem == "hair/brows_female";
}

} // namespace

// The folder in the stem picks the kind of part and the rest of the name picks the piece. For
// "outfits/female_ranger_body" that means the female skeleton, the ranger colour and a torso. All
// boxes gather in one mesh that shares one material.
Bytes skinned_part(const std::string& stem) {
  GlbBuilder b;
  const Skeleton s(BoneNames::Game, female_part(stem) ? kFemale : kMale);
  const RigNodes rig = add_rig(b, s);
  const float k = s.shape.bulk;
  MeshData m;
  // Wraps a box round a bone, centred at `along` and covering `span` of its length. With 0.8 and
  // 0.3 it covers 0.65 to 0.95 of the bone.
  auto shell = [&](int bone, float thick, float along = 0.5F, float span = 1.0F) {
    m.box(s.on_bone(bone, along), {thick * k, s.bones[bone].length * 0.5F * span, thick * k}, bone);
  };
  auto both = [&](int left, float thick, float along = 0.5F, float span = 1.0F) {
    shell(left, thick, along, span);
    // Finds the right-hand bone by a fixed distance in the bone numbering, one for legs and one
    // for arms. This needs both sides to list their bones in the same order, with leg bones
    // numbered after the arm bones.
    shell(left + (left >= kLegL ? kLegR - kLegL : kShoulderR - kShoulderL), thick, along, span);
  };
  // `grow` widens and deepens the two boxes but leaves their heights unchanged.
  auto torso = [&](float grow) {
    m.box(s.on_bone(kSpine, 0.5F), {(0.15F + grow) * s.shape.width * k, 0.085F, (0.11F + grow) * k}, kSpine);
    m.box(s.on_bone(kSpinePivot, 0.45F), {(0.19F + grow) * s.shape.width * k, 0.135F, (0.13F + grow) * k}, kSpinePivot);
  };
  auto head_box = [&](float along, glm::vec3 offset, glm::vec3 half) {
    m.box(s.on_bone(kHead, along, offset), half, kHead);
  };

  glm::vec4 colour{0.4F, 0.25F, 0.12F, 1};
  std::string material = "Leather";
  // For a stem without a slash, npos + 1 wraps to 0 and the whole stem is kept.
  const std::string name = stem.substr(stem.find('/') + 1);
  if (stem.starts_with("armor/")) {
    if (name.find("_head_") != std::string::npos) {
      head_box(0.7F, {}, {0.115F * k, 0.07F, 0.125F * k});
    } else if (name.find("_chest_") != std::string::npos) {
      torso(0.012F);
      both(kShoulderL, 0.068F);
    } else if (name.find("_legs_") != std::string::npos) {
      m.box(s.on_bone(kHips, 0.3F), {0.17F * s.shape.width * k, 0.085F, 0.12F * k}, kHips);
      both(kLegL, 0.085F);
      both(kShinL, 0.07F);
    } else if (name.find("_feet_") != std::string::npos) {
      for (int foot : {kFootL, kFootR}) {
        m.box(s.on_bone(foot, 0.4F), {0.06F * k, s.bones[foot].length * 0.65F, 0.05F}, foot);
      }
      // Covers the shin from 0.70 to 1.0 of its length, so the boot has a short shaft.
      both(kShinL, 0.07F, 0.85F, 0.3F);
    } else if (name.find("_wrists_") != std::string::npos) {
      both(kForeL, 0.056F, 0.8F, 0.3F);
    } else {
      both(kHandL, 0.05F);
    }
  } else if (stem.starts_with("hair/")) {
    material = "Hair";
    colour = {0.55F, 0.45F, 0.35F, 1};
    if (name == "hair_long") {
      head_box(0.95F, {}, {0.11F, 0.04F, 0.12F});
      head_box(0.45F, {0, 0, -0.115F}, {0.1F, 0.16F, 0.03F});
    } else if (name == "hair_buns") {
      head_box(0.95F, {}, {0.11F, 0.035F, 0.12F});
      head_box(1.0F, {-0.1F, 0, -0.02F}, glm::vec3(0.045F));
      head_box(1.0F, {0.1F, 0, -0.02F}, glm::vec3(0.045F));
    } else if (name == "hair_buzzed" || name == "hair_buzzed_f") {
      head_box(0.97F, {}, {0.105F, 0.02F, 0.115F});
    } else if (name == "hair_simple_parted") {
      head_box(0.95F, {}, {0.11F, 0.035F, 0.12F});
      head_box(0.82F, {0.03F, 0, 0.11F}, {0.07F, 0.03F, 0.015F});
    } else if (name == "brows_regular" || name == "brows_female") {
      const float h = name == "brows_female" ? 0.008F : 0.014F;
      head_box(0.62F, {0, 0, 0.115F}, {name == "brows_female" ? 0.07F : 0.08F, h, 0.01F});
    } else { // beard
      head_box(0.15F, {0, 0, 0.09F}, {0.08F, 0.06F, 0.04F});
    }
  } else { // outfits/{sex}_{kind}_{piece}
    const bool ranger = name.find("_ranger_") != std::string::npos;
    material = ranger ? "Ranger" : "Peasant";
    colour = ranger ? glm::vec4(0.12F, 0.3F, 0.12F, 1) : glm::vec4(0.6F, 0.5F, 0.32F, 1);
    if (name.ends_with("_body")) {
      // Outfit pieces are a little thinner than the matching armour so that they stay beneath it:
      // 0.010 against 0.012 here, 0.082 against 0.085 at the thighs.
      torso(0.01F);
    } else if (name.ends_with("_arms")) {
      both(kArmL, 0.062F);
      both(kForeL, 0.052F, 0.4F, 0.8F);
    } else if (name.ends_with("_legs")) {
      m.box(s.on_bone(kHips, 0.3F), {0.17F * s.shape.width * k, 0.085F, 0.12F * k}, kHips);
      both(kLegL, 0.082F);
      both(kShinL, 0.066F);
    } else if (name.ends_with("_feet")) {
      for (int foot : {kFootL, kFootR}) {
        m.box(s.on_bone(foot, 0.4F), {0.057F * k, s.bones[foot].length * 0.62F, 0.047F}, foot);
      }
    } else if (name.ends_with("_acc")) {
      m.box(s.on_bone(kHips, 0.6F), {0.18F * s.shape.width * k, 0.03F, 0.13F * k}, kHips);
      // The rotation comes after the bone placement, so the box leans about its own centre, by 0.4
      // radians or about 23 degrees.
      m.box(s.on_bone(kSpinePivot, 0.5F, {0.05F, 0, -0.17F * k}) * glm::rotate(glm::mat4(1.0F), 0.4F, {0, 0, 1}),
            {0.05F, 0.2F, 0.05F}, kSpinePivot);
    } else { // head
      head_box(0.6F, {0, 0, -0.01F}, {0.125F * k, 0.14F, 0.13F * k});
    }
  }
  // Created only now because the branches above settle the name and colour.
  const int mat = b.material(material, colour);
  const int node = b.node(name, glm::vec3(0.0F), kIdentity, glm::vec3(1.0F), rig.armature);
  // The boxes were bound by bone number, so the joint order in rig.skin has to match the bone
  // numbering.
  b.attach(node, b.mesh(name, {{m, mat}}), rig.skin);
  b.scene({rig.armature});
  return b.glb();
}

} // namespace standin
