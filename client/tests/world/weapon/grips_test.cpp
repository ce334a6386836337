// Grip tables: the built-in held grips, the order of the held lookups, worn grips carried from the reference mount
// to its mirrored twin, and the grip's transform.
#include "world/weapon/grips.hpp"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <map>

namespace velkrin::client {
namespace {

// Compares grips by value within a small tolerance while driving the grip lookups directly, with
// no app or world. The held tests start from the built-in table, then copy it and add or erase
// keys so that two candidate entries compete and the winner shows the lookup order. The worn tests
// start from an empty table, where the mount's own grip is the answer, and add entries step by
// step, so later checks depend on keys stored earlier. Mount rows are addressed by index, which
// ties these tests to the row order of the mount table. The last test ties a grip's three angles
// to one rotation order.
void expect_grip(const Grip& got, const Grip& want) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got.t[i], want.t[i], 1e-6F) << "t" << i;
    EXPECT_NEAR(got.r[i], want.r[i], 1e-6F) << "r" << i;
  }
  EXPECT_NEAR(got.s, want.s, 1e-6F);
}

// The right-hand sword grip expected on the game's own bone. It is reached through Sword_20,
// Sword_08 and Sword_04 alike, so the model number plays no part in the result.
const Grip kSwordRight{{-0.03F, 0.21F, 0.417F}, {1.41F, 1.682F, -0.151F}, 1.0F};
// Expected for a sword on a joint named with the "mixamorig:" prefix: only an offset along y, no
// turn.
const Grip kOutsideSword{{0, 0.46F, 0}, {0, 0, 0}, 1.0F};
const Grip kStaffRight{{0, 0, 0}, {0.272F, -0.377F, -0.862F}, 1.0F};
// Same kind of joint for a staff; 1.571 radians is about a quarter turn around x.
const Grip kOutsideStaff{{0, 0.05F, 0}, {1.571F, 0, 0}, 1.0F};

TEST(HeldGrips, BuiltInTable) {
  const HeldGrips grips;
  EXPECT_EQ(grips.by_key.size(), kBuiltInHeldGrips);
  expect_grip(grips.by_key.at("Sword_20@hand_r"), kSwordRight);
  expect_grip(grips.by_key.at("Shield_04@hand_l"), Grip{{-0.05F, 0.04F, -0.02F}, {0, -1.985F, 1.571F}, 0.9F});
  expect_grip(grips.by_key.at("Pickaxe_01@hand_r"), Grip{{0.013F, 0.15F, 0.281F}, {-4.926F, 0.27F, -0.134F}, 0.85F});
  expect_grip(grips.by_key.at("Dagger_Iron_01@hand_l"),
              Grip{{0.059F, -0.01F, 0.013F}, {1.551F, 1.001F, -0.787F}, 0.9F});
  expect_grip(grips.by_key.at("Staff@mixamorig:LeftHand"), kOutsideStaff);
  EXPECT_FALSE(grips.by_key.contains("Staff_04")); // no model-only entries are built in
}

TEST(HeldGrips, LookupOrder) {
  HeldGrips tuned;
  // Translation 9 and scale 2 appear in no other grip expected here, so a match can only come from
  // this model-only key.
  tuned.by_key["Staff_08"] = Grip{{9, 9, 9}, {0, 0, 0}, 2.0F};
  HeldGrips tuned_no_joint = tuned;
  // With the outside joint's staff key gone, nothing specific to that joint competes, and the
  // model-only entry can be seen to beat the staff entry of "hand_r".
  tuned_no_joint.by_key.erase("Staff@mixamorig:RightHand");
  const Grip weapon = kDefaultWeaponGrip;
  const Grip dagger = kDefaultDaggerGrip;
  // `bone` is the game's bone for the hand and `actual` the name of the joint really found on the
  // rig. The two differ on an outside rig, and `actual` is empty when no name is known. `fallback`
  // must come back unchanged when no key matches, as the Broom_01 cases show.
  struct Case {
    const char* name;
    const HeldGrips* grips;
    const char* model;
    const char* bone;
    std::optional<std::string_view> actual;
    Grip fallback;
    Grip want;
  };
  const HeldGrips plain;
  const Case cases[] = {
      {"model on the game bone", &plain, "Sword_08", "hand_r", "hand_r", weapon, kSwordRight},
      {"hand kind on an outside joint", &plain, "Sword_08", "hand_r", "mixamorig:RightHand", weapon, kOutsideSword},
      {"staff hand kind on the game bone", &plain, "Staff_04", "hand_r", "hand_r", weapon, kStaffRight},
      {"unknown main-hand model", &plain, "Broom_01", "hand_r", "hand_r", weapon, weapon},
      {"unknown off-hand model", &plain, "Broom_01", "hand_l", "hand_l", dagger, dagger},
      {"model-only entry loses to the hand kind on the game bone", &tuned, "Staff_08", "hand_r", "hand_r", weapon,
       kStaffRight},
      {"model-only entry wins over the game bone's hand kind on an outside rig", &tuned_no_joint, "Staff_08", "hand_r",
       "mixamorig:RightHand", weapon, Grip{{9, 9, 9}, {0, 0, 0}, 2.0F}},
      {"outside joint's hand kind wins over the model-only entry", &tuned, "Staff_08", "hand_r", "mixamorig:RightHand",
       weapon, kOutsideStaff},
      {"no actual bone: model-only entry first", &tuned, "Staff_08", "hand_r", std::nullopt, weapon,
       Grip{{9, 9, 9}, {0, 0, 0}, 2.0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_grip(held_grip_on(*c.grips, c.model, c.bone, c.actual, c.fallback), c.want);
  }
  // The shorter lookup takes no actual bone name and still ends at the sword entry for "hand_r".
  expect_grip(held_grip(plain, "Sword_04", "hand_r", weapon), kSwordRight);
}

TEST(WornGrips, DefaultsAndCarryOver) {
  const auto& table = mount_table();
  const WornGrips empty;
  // With no tuned entries, each mount has to answer with its own grip, even when the bone found
  // has exactly the mount's name.
  for (const Mount& m : table) {
    expect_grip(worn_grip_on(empty, "Plate_Legs_04", m, m.bone), m.grip);
  }

  // A model-only entry moves the reference row and its mirrored twin, not the shins or the hips.
  WornGrips tuned;
  // Row 5 is the reference row for the legs. Starting from its grip and changing only x and scale
  // leaves the rest equal to the default.
  Grip legs = table[5].grip;
  legs.t.x = 0.16F;
  legs.s = 0.935F;
  tuned.by_key["Plate_Legs_04"] = legs;
  // Passing no actual bone name limits the lookup to the mount's own bone and the model-only key.
  const auto on = [&](std::size_t row) { return worn_grip_on(tuned, "Plate_Legs_04", table[row], std::nullopt); };
  EXPECT_NEAR(on(5).t.x, 0.16F, 1e-6F);
  // Mirroring negates x, so 0.16 on row 5 becomes -0.16 on row 6, while the scale of 0.935 carries
  // over as it is.
  EXPECT_NEAR(on(6).t.x, -0.16F, 1e-6F);
  EXPECT_NEAR(on(5).s, 0.935F, 1e-6F);
  EXPECT_NEAR(on(6).s, 0.935F, 1e-6F);
  for (const std::size_t row : {7U, 8U, 9U}) {
    expect_grip(on(row), table[row].grip);
  }

  // A chest entry moves the spine copy only; a model-on-bone entry is used as stored.
  Grip chest = table[1].grip;
  // An offset of 0.1 is far above the 1e-6 tolerance, so returning the untouched default would
  // fail the check.
  chest.t.y += 0.1F;
  tuned.by_key["Plate_Chest_04"] = chest;
  const Grip arm{{1, 2, 3}, {0.1F, 0.2F, 0.3F}, 0.5F};
  tuned.by_key["Plate_Chest_04@arm_l"] = arm;
  expect_grip(worn_grip_on(tuned, "Plate_Chest_04", table[1], std::nullopt), chest);
  // Row 2 gets exactly the stored numbers: a key that names the bone is neither mirrored nor
  // combined with the mount's grip.
  expect_grip(worn_grip_on(tuned, "Plate_Chest_04", table[2], std::nullopt), arm);
  // Row 3 has no key of its own at this point and keeps its default, although row 2 was tuned. An
  // arm entry is therefore not carried to the other arm.
  expect_grip(worn_grip_on(tuned, "Plate_Chest_04", table[3], std::nullopt), table[3].grip);
  // The bone entity's own name is tried first.
  tuned.by_key["Plate_Chest_04@mixamorig:RightArm"] = arm;
  expect_grip(worn_grip_on(tuned, "Plate_Chest_04", table[3], "mixamorig:RightArm"), arm);
}

TEST(Mounts, TableAndReferenceRows) {
  const auto& table = mount_table();
  // Counting into a map also catches a slot that should have no rows, because an extra key makes
  // the maps unequal. The expected counts add up to 16 rows.
  std::map<EquipSlot, int> rows;
  for (const Mount& m : table) {
    ++rows[m.slot];
  }
  EXPECT_EQ(rows, (std::map<EquipSlot, int>{{EquipSlot::Head, 1},
                                            {EquipSlot::Chest, 3},
                                            {EquipSlot::Legs, 5},
                                            {EquipSlot::Feet, 2},
                                            {EquipSlot::Wrists, 2},
                                            {EquipSlot::Hands, 2},
                                            {EquipSlot::Back, 1}}));
  // Slots without a mount row must give an empty optional, so callers have to test the result
  // before using it.
  for (const EquipSlot slot :
       {EquipSlot::Neck, EquipSlot::MainHand, EquipSlot::OffHand, EquipSlot::Finger1, EquipSlot::Finger2}) {
    EXPECT_FALSE(mount_default_grip(slot).has_value());
  }
  expect_grip(*mount_default_grip(EquipSlot::Legs), table[5].grip);
  // Exact comparison: the reference row holds the float nearest to pi, a half turn around x.
  EXPECT_EQ(table[5].grip.r.x, 3.1415927F);
  EXPECT_EQ(table[7].keywords.size(), 1U);
  EXPECT_EQ(table[7].keywords[0], "greave");
}

TEST(Grip, TransformTurnsXThenYThenZ) {
  // Three different non-zero angles are needed here. With a zero among them, some wrong rotation
  // orders would give the same result.
  const Grip g{{1, 2, 3}, {0.3F, -0.7F, 1.1F}, 1.25F};
  const engine::Transform t = g.transform();
  EXPECT_EQ(t.translation, glm::vec3(1, 2, 3));
  EXPECT_EQ(t.scale, glm::vec3(1.25F));
  // Rx * Ry * Rz applied to a column vector: z first, then y, then x.
  const glm::vec3 v(0.2F, 0.5F, -0.9F);
  // The expected vector is built one axis at a time from the inside out, independently of how the
  // transform composes its quaternion.
  const glm::vec3 want = glm::angleAxis(0.3F, glm::vec3(1, 0, 0)) *
                         (glm::angleAxis(-0.7F, glm::vec3(0, 1, 0)) * (glm::angleAxis(1.1F, glm::vec3(0, 0, 1)) * v));
  const glm::vec3 got = t.rotation * v;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-5F);
  }
}

} // namespace
} // namespace velkrin::client
