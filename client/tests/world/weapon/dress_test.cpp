// Stand-in rigs dressed end to end: bodies with game and outside joint names, held items on the hand bones with
// the table's grips, rigid pieces on their mounts cut to their side, skinned parts bound to the body's joints,
// tints, armour fit, equipment changes and missing model files.
#include "gear_fixture.hpp"
#include "temp_dir.hpp"
#include "world/entities.hpp"
#include "world/weapon/fit.hpp"
#include "world/weapon/grips.hpp"
#include "world/weapon/look.hpp"
#include "world/weapon/skinned.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace velkrin::client {
namespace {

using testing::GearApp;
using testing::LogCapture;

template <class Marker> std::vector<engine::Entity> below(engine::World& w, engine::Entity rig) {
  std::vector<engine::Entity> out;
  for (const engine::Entity e : collect_descendants(w, rig)) {
    if (w.has<Marker>(e)) {
      out.push_back(e);
    }
  }
  return out;
}

std::string parent_name(engine::World& w, engine::Entity e) {
  const auto* n = w.get<engine::Name>(w.parent_of(e));
  return n != nullptr ? n->value : std::string();
}

std::vector<std::string> mesh_names(engine::World& w, engine::Entity root) {
  std::vector<std::string> out;
  for (const engine::Entity e : collect_descendants(w, root)) {
    if (w.has<engine::Mesh3d>(e)) {
      out.push_back(w.get<engine::Name>(e)->value);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool dressed(engine::World& w, engine::Entity rig) {
  const auto* gear = w.get<GearAttach>(rig);
  if (gear == nullptr || !gear->resolved) {
    return false;
  }
  for (const engine::Entity e : collect_descendants(w, rig)) {
    const auto* piece = w.get<WornPiece>(e);
    // A piece on a whole-model mount is pruned from the start: it is dressed once its scene stands below it.
    if ((piece != nullptr && (!piece->pruned || w.children_of(e).empty())) || w.has<SkinnedPart>(e) ||
        ((w.has<WeaponModel>(e) || w.has<OffhandModel>(e)) && w.children_of(e).empty())) {
      return false;
    }
  }
  return !w.has<WearSet>(rig) && (!w.has<Look>(rig) || w.has<LookTintApplied>(rig));
}

void expect_transform(const engine::Transform& got, const Grip& grip) {
  const engine::Transform want = grip.transform();
  EXPECT_EQ(got.translation, want.translation);
  EXPECT_EQ(got.rotation, want.rotation);
  EXPECT_EQ(got.scale, want.scale);
}

TEST(DressRig, HeldItemsAndRigidPiecesOnBothNamingSchemes) {
  LogCapture log;
  GearApp app;
  engine::World& w = app.world();
  const EquipmentMap warrior_gear{{"MainHand", "Sword_08"},  {"OffHand", "Shield_04"}, {"Chest", "Plate_Chest_04"},
                                  {"Legs", "Plate_Legs_04"}, {"Back", "Cloak_04"},     {"Neck", "Plate_Head_04"}};
  const EquipmentMap outside_gear{{"MainHand", "Staff_04"}, {"OffHand", "Dagger_08"}};
  const engine::Entity warrior = app.spawn_rig("body_warrior", &warrior_gear);
  const engine::Entity outside = app.spawn_rig("player", &outside_gear);
  ASSERT_TRUE(app.update_until([&] { return dressed(w, warrior) && dressed(w, outside); }));

  for (const engine::Entity rig : {warrior, outside}) {
    const auto& gear = *w.get<GearAttach>(rig);
    EXPECT_EQ(gear.anchors.size(), 15U);
    EXPECT_EQ(gear.walk_tries, 1U);
  }
  EXPECT_EQ(w.get<engine::Name>(w.get<GearAttach>(outside)->anchors.at("hand_r"))->value, "mixamorig:RightHand");
  EXPECT_EQ(log.starting("gear_walk: anchors=").size(), 2U);

  // Main hand: the sword on the game bone with its own entry; the staff on the outside joint by hand kind.
  const HeldGrips builtin;
  const auto sword = below<WeaponModel>(w, warrior);
  ASSERT_EQ(sword.size(), 1U);
  EXPECT_EQ(w.get<WeaponModel>(sword[0])->model, "Sword_08");
  EXPECT_EQ(w.parent_of(sword[0]), w.get<GearAttach>(warrior)->anchors.at("hand_r"));
  expect_transform(*w.get<engine::Transform>(sword[0]), builtin.by_key.at("Sword_08@hand_r"));
  EXPECT_FALSE(w.has<TwoHanded>(warrior));
  const auto staff = below<WeaponModel>(w, outside);
  ASSERT_EQ(staff.size(), 1U);
  EXPECT_EQ(parent_name(w, staff[0]), "mixamorig:RightHand");
  expect_transform(*w.get<engine::Transform>(staff[0]), builtin.by_key.at("Staff@mixamorig:RightHand"));
  EXPECT_TRUE(w.has<TwoHanded>(outside));

  // Off hand: the shield with its entry, the dagger on the outside joint by hand kind.
  const auto shield = below<OffhandModel>(w, warrior);
  ASSERT_EQ(shield.size(), 1U);
  EXPECT_TRUE(w.get<OffhandModel>(shield[0])->shield);
  EXPECT_EQ(parent_name(w, shield[0]), "hand_l");
  expect_transform(*w.get<engine::Transform>(shield[0]), builtin.by_key.at("Shield_04@hand_l"));
  const auto dagger = below<OffhandModel>(w, outside);
  ASSERT_EQ(dagger.size(), 1U);
  EXPECT_FALSE(w.get<OffhandModel>(dagger[0])->shield);
  expect_transform(*w.get<engine::Transform>(dagger[0]), builtin.by_key.at("Dagger@mixamorig:LeftHand"));

  // Rigid pieces: one copy per mount of the slot, each cut down to its side; nothing for the neck slot.
  std::map<std::string, std::vector<std::string>> kept; // "bone item" -> meshes
  for (const engine::Entity piece : below<WornPiece>(w, warrior)) {
    const auto& wp = *w.get<WornPiece>(piece);
    const Mount& m = mount_table()[wp.mount];
    EXPECT_EQ(parent_name(w, piece), m.bone);
    expect_transform(*w.get<engine::Transform>(piece), m.grip);
    kept[std::string(m.bone) + " " + wp.model] = mesh_names(w, piece);
  }
  using Names = std::vector<std::string>;
  EXPECT_EQ(kept, (std::map<std::string, Names>{
                      {"spine_pivot Plate_Chest_04", {"torso"}},
                      {"arm_l Plate_Chest_04", {"pauldron_l", "sleeve_l"}},
                      {"arm_r Plate_Chest_04", {"pauldron_r", "sleeve_r"}},
                      {"leg_l_pivot Plate_Legs_04", {"cuisse_l"}},
                      {"leg_r_pivot Plate_Legs_04", {"cuisse_r"}},
                      {"shin_l Plate_Legs_04", {"greave_l"}},
                      {"shin_r Plate_Legs_04", {"greave_r"}},
                      {"hips Plate_Legs_04", {"belt"}},
                      {"spine_pivot Cloak_04", {"cloak"}},
                  }));

  // The warrior body's own shield nodes were hidden while its anchors were searched.
  int hidden = 0;
  for (const engine::Entity e : collect_descendants(w, warrior)) {
    const auto* n = w.get<engine::Name>(e);
    if (n != nullptr && n->value.starts_with("shield")) {
      EXPECT_EQ(*w.get<engine::Visibility>(e), engine::Visibility::Hidden) << n->value;
      ++hidden;
    }
  }
  EXPECT_GT(hidden, 0);
}

// The handle's axis in the world: the long axis of its mesh's box, through the box's middle.
std::pair<glm::vec3, glm::vec3> handle_axis(engine::World& w, engine::Entity mesh) {
  const engine::Aabb box =
      w.resource<engine::Assets<engine::Mesh>>().get(w.get<engine::Mesh3d>(mesh)->mesh)->compute_aabb();
  const glm::vec3 half = box.half_extents();
  const int axis = half.x > half.y ? (half.x > half.z ? 0 : 2) : (half.y > half.z ? 1 : 2);
  glm::vec3 along(0.0F);
  along[axis] = half[axis];
  const auto& world = *w.get<engine::GlobalTransform>(mesh);
  return {world.transform_point(box.center() - along), world.transform_point(box.center() + along)};
}

float distance_to_segment(glm::vec3 p, std::pair<glm::vec3, glm::vec3> segment) {
  const glm::vec3 d = segment.second - segment.first;
  const float u = std::clamp(glm::dot(p - segment.first, d) / glm::dot(d, d), 0.0F, 1.0F);
  return glm::distance(p, segment.first + u * d);
}

// The grips place the models of the game's own art; the stand-in models are built so that the same grips close the
// hand around their handles, on male and female bodies, in either hand.
TEST(DressRig, HeldItemsSitWithTheirHandlesInTheHand) {
  GearApp app;
  engine::World& w = app.world();
  const struct {
    const char* body;
    EquipmentMap gear;
  } cases[] = {
      {"body_warrior", {{"MainHand", "Sword_08"}, {"OffHand", "Shield_04"}}},
      {"body_f_warrior", {{"MainHand", "Sword_20"}, {"OffHand", "Shield_16"}}},
      {"body_rogue", {{"MainHand", "Dagger_12"}}},
      {"body_priest", {{"MainHand", "Staff_04"}}},
      {"body_warrior", {{"MainHand", "Axe_01"}}},
      {"body_f_rogue", {{"MainHand", "Pickaxe_01"}}},
  };
  std::vector<engine::Entity> rigs;
  for (const auto& c : cases) {
    rigs.push_back(app.spawn_rig(c.body, &c.gear));
  }
  ASSERT_TRUE(
      app.update_until([&] { return std::all_of(rigs.begin(), rigs.end(), [&](auto r) { return dressed(w, r); }); }));
  app.update();

  std::size_t checked = 0;
  for (std::size_t i = 0; i < rigs.size(); ++i) {
    std::vector<engine::Entity> held = below<WeaponModel>(w, rigs[i]);
    const auto off = below<OffhandModel>(w, rigs[i]);
    held.insert(held.end(), off.begin(), off.end());
    ASSERT_EQ(held.size(), cases[i].gear.size()) << cases[i].body;
    for (const engine::Entity model : held) {
      const engine::Entity hand = w.parent_of(model);
      // The middle of the hand: half the stand-in hand bone's length (0.1 on a male body) along it.
      const glm::vec3 palm = w.get<engine::GlobalTransform>(hand)->transform_point({0.0F, 0.05F, 0.0F});
      for (const engine::Entity e : collect_descendants(w, model)) {
        const auto* name = w.get<engine::Name>(e);
        if (name == nullptr || !w.has<engine::Mesh3d>(e) ||
            (name->value != "grip" && name->value != "handle" && name->value != "shaft")) {
          continue;
        }
        ++checked;
        EXPECT_LT(distance_to_segment(palm, handle_axis(w, e)), 0.02F)
            << cases[i].body << " " << parent_name(w, model) << ": the handle misses the hand";
      }
    }
  }
  EXPECT_EQ(checked, 8U);
}

TEST(DressRig, GripEditsMoveEveryModelOnTheNextRun) {
  GearApp app;
  engine::World& w = app.world();
  const EquipmentMap gear{{"MainHand", "Sword_08"}, {"OffHand", "Dagger_08"}, {"Legs", "Plate_Legs_04"}};
  const engine::Entity first = app.spawn_rig("body_warrior", &gear);
  const engine::Entity second = app.spawn_rig("body_warrior", &gear);
  ASSERT_TRUE(app.update_until([&] { return dressed(w, first) && dressed(w, second); }));

  // The sword has its own entry; the dagger has none on "hand_l" and falls back to DaggerGrip; the legs take a
  // model-only worn entry moved 0.02 outward on the left thigh.
  const Grip sword{{0.1F, 0.2F, 0.3F}, {0.4F, 0.5F, 0.6F}, 1.1F};
  const Grip dagger{{-0.1F, 0.05F, 0.0F}, {0.0F, 1.0F, 0.0F}, 0.7F};
  Grip legs = mount_table()[5].grip;
  legs.t.x = 0.16F;
  legs.s = 0.935F;
  w.resource_mut<HeldGrips>().by_key["Sword_08@hand_r"] = sword;
  w.resource_mut<DaggerGrip>().grip = dagger;
  w.resource_mut<WornGrips>().by_key["Plate_Legs_04"] = legs;
  app.update();

  for (const engine::Entity rig : {first, second}) {
    const auto held = below<WeaponModel>(w, rig);
    ASSERT_EQ(held.size(), 1U);
    expect_transform(*w.get<engine::Transform>(held[0]), sword);
    const auto off = below<OffhandModel>(w, rig);
    ASSERT_EQ(off.size(), 1U);
    expect_transform(*w.get<engine::Transform>(off[0]), dagger);
    const auto pieces = below<WornPiece>(w, rig);
    ASSERT_EQ(pieces.size(), 5U);
    for (const engine::Entity piece : pieces) {
      const std::uint32_t row = w.get<WornPiece>(piece)->mount;
      const engine::Transform& t = *w.get<engine::Transform>(piece);
      SCOPED_TRACE(row);
      if (row == 5 || row == 6) {
        EXPECT_NEAR(t.translation.x, row == 5 ? 0.16F : -0.16F, 1e-6F);
        EXPECT_NEAR(t.scale.x, 0.935F, 1e-6F);
      } else {
        expect_transform(t, mount_table()[row].grip); // shins and hips only move with model-on-bone entries
      }
    }
  }
}

// A model's grip is worked out again only when something it depends on changed; each case changes one input after
// settled frames, and one run later every held and worn model must sit where the tables put it on its bone.
TEST(DressRig, GripsFollowEachInputOnTheNextRun) {
  struct Case {
    const char* what;
    std::function<void(engine::World&, engine::Entity sword, engine::Entity dagger)> change;
  };
  const Case cases[] = {
      {"nothing changes", [](engine::World&, engine::Entity, engine::Entity) {}},
      {"the sword is moved by someone else",
       [](engine::World& w, engine::Entity sword, engine::Entity) {
         w.get_mut<engine::Transform>(sword)->translation = {5, 5, 5};
       }},
      {"the sword goes to the other hand",
       [](engine::World& w, engine::Entity sword, engine::Entity dagger) { w.add_child(w.parent_of(dagger), sword); }},
      {"the sword's bone is renamed",
       [](engine::World& w, engine::Entity sword, engine::Entity) {
         w.get_mut<engine::Name>(w.parent_of(sword))->value = "hand_l";
       }},
      {"a worn piece's record names another mount",
       [](engine::World& w, engine::Entity, engine::Entity) {
         for (WornPiece& piece : w.query<WornPiece&>()) {
           piece.mount = piece.mount == 5 ? 6 : piece.mount;
         }
       }},
      // The slots kept for each model must follow their storages' layouts.
      {"the sword's placement is taken away and given back moved",
       [](engine::World& w, engine::Entity sword, engine::Entity) {
         w.remove<engine::Transform>(sword);
         w.insert(sword, engine::Transform::from_translation({5, 5, 5}));
       }},
      {"a placed entity is despawned and the sword moved",
       [](engine::World& w, engine::Entity sword, engine::Entity) {
         w.despawn(w.spawn(engine::Transform{}));
         w.get_mut<engine::Transform>(sword)->translation = {5, 5, 5};
       }},
      {"the dagger's record is taken away and given back, then the dagger moved",
       [](engine::World& w, engine::Entity, engine::Entity dagger) {
         const OffhandModel record = *w.get<OffhandModel>(dagger);
         w.remove<OffhandModel>(dagger);
         w.insert(dagger, record);
         w.get_mut<engine::Transform>(dagger)->translation = {5, 5, 5};
       }},
      // Moved without a mark: only the record's own mark or the bone's new name can send it back.
      {"the sword is moved unmarked and its record written again",
       [](engine::World& w, engine::Entity sword, engine::Entity) {
         w.storage<engine::Transform>()->get(sword)->translation = {5, 5, 5};
         w.insert(sword, WeaponModel{*w.get<WeaponModel>(sword)});
       }},
      {"the sword is moved unmarked and its bone's name taken away and given back",
       [](engine::World& w, engine::Entity sword, engine::Entity) {
         w.storage<engine::Transform>()->get(sword)->translation = {5, 5, 5};
         const engine::Entity bone = w.parent_of(sword);
         w.remove<engine::Name>(bone);
         w.insert(bone, engine::Name{"hand_l"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GearApp app;
    engine::World& w = app.world();
    // An entry that only a sword on "hand_l" finds.
    w.resource_mut<HeldGrips>().by_key["Sword_08@hand_l"] = Grip{{0.3F, 0.2F, 0.1F}, {0.1F, 0.2F, 0.3F}, 1.2F};
    const EquipmentMap gear{{"MainHand", "Sword_08"}, {"OffHand", "Dagger_08"}, {"Legs", "Plate_Legs_04"}};
    const engine::Entity rig = app.spawn_rig("body_warrior", &gear);
    ASSERT_TRUE(app.update_until([&] { return dressed(w, rig); }));
    app.update(2);
    const auto swords = below<WeaponModel>(w, rig);
    const auto daggers = below<OffhandModel>(w, rig);
    ASSERT_EQ(swords.size(), 1U);
    ASSERT_EQ(daggers.size(), 1U);
    c.change(w, swords[0], daggers[0]);
    app.update();

    for (auto [e, model, t] : w.query<engine::Entity, const WeaponModel&, const engine::Transform&>()) {
      expect_transform(t, held_grip_on(w.resource<HeldGrips>(), model.model, "hand_r", parent_name(w, e),
                                       w.resource<WeaponGrip>().grip));
    }
    for (auto [e, model, t] : w.query<engine::Entity, const OffhandModel&, const engine::Transform&>()) {
      expect_transform(t, held_grip_on(w.resource<HeldGrips>(), model.model, "hand_l", parent_name(w, e),
                                       model.shield ? w.resource<ShieldGrip>().grip : w.resource<DaggerGrip>().grip));
    }
    for (auto [e, piece, t] : w.query<engine::Entity, const WornPiece&, const engine::Transform&>()) {
      expect_transform(
          t, worn_grip_on(w.resource<WornGrips>(), piece.model, mount_table()[piece.mount], parent_name(w, e)));
    }
  }
}

// A dressed rig is compared with its equipment again only when something it reads changed; each case changes one
// input of one of two settled rigs, and the rigs must then show what their equipment says, the other one untouched.
TEST(DressRig, RigsFollowEachInputAfterSettledFrames) {
  struct Case {
    const char* what;
    std::function<void(engine::World&, engine::Entity rig)> change;
    std::string sword; // the main-hand model the changed rig shows after it
    bool replaced;     // its main-hand model is a new entity
  };
  const Case cases[] = {
      {"nothing changes", [](engine::World&, engine::Entity) {}, "Sword_04", false},
      {"the preview equipment is edited in place",
       [](engine::World& w, engine::Entity rig) {
         w.get_mut<PreviewEquipment>(rig)->equipment["MainHand"] = "Sword_08";
       },
       "Sword_08", true},
      {"its record is written elsewhere",
       [](engine::World& w, engine::Entity rig) { w.get_mut<GearAttach>(rig)->attached.erase("MainHand"); }, "Sword_04",
       true},
      {"its look is written", [](engine::World& w, engine::Entity rig) { w.get_mut<Look>(rig)->look.hair = "x"; },
       "Sword_04", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GearApp app;
    engine::World& w = app.world();
    const EquipmentMap gear{{"MainHand", "Sword_04"}};
    const engine::Entity other = app.spawn_rig("body_warrior", &gear);
    const engine::Entity rig = app.spawn_rig("body_warrior", &gear);
    ASSERT_TRUE(app.update_until([&] { return dressed(w, rig) && dressed(w, other); }));
    app.update(3);
    const auto before = below<WeaponModel>(w, rig);
    const auto other_before = below<WeaponModel>(w, other);
    ASSERT_EQ(before.size(), 1U);
    ASSERT_EQ(other_before.size(), 1U);
    c.change(w, rig);
    ASSERT_TRUE(app.update_until([&] {
      const auto held = below<WeaponModel>(w, rig);
      return dressed(w, rig) && held.size() == 1 && w.get<WeaponModel>(held[0])->model == c.sword;
    }));
    app.update(2);
    const auto after = below<WeaponModel>(w, rig);
    ASSERT_EQ(after.size(), 1U);
    EXPECT_EQ(after[0] != before[0], c.replaced);
    EXPECT_EQ(below<WeaponModel>(w, other), other_before);
  }
}

TEST(DressRig, SkinnedPartsBindToTheBodyJointsAndLooksTint) {
  LogCapture log;
  GearApp app;
  engine::World& w = app.world();
  CharLook look;
  look.body = "f";
  look.hair = "hair_long";
  look.brows = "brows_female";
  look.skin = {0.5F, 0.5F, 0.5F};
  look.hair_color = {0.5F, 0.25F, 0.1F};
  const EquipmentMap gear{{"Chest", "Leather_Chest_04"}, {"Feet", "Leather_Feet_08"}};
  const engine::Entity rig = app.spawn_rig("body_f_warrior", &gear, look);
  ASSERT_TRUE(app.update_until([&] { return dressed(w, rig) && below<WornOutfit>(w, rig).size() == 4; }));

  std::map<std::string, engine::Entity> parts;
  for (const engine::Entity p : below<WornOutfit>(w, rig)) {
    EXPECT_EQ(w.parent_of(p), rig);
    EXPECT_EQ(*w.get<engine::Visibility>(p), engine::Visibility::Visible);
    parts[w.get<WornOutfit>(p)->stem] = p;
  }
  EXPECT_EQ(parts.size(), 4U);
  ASSERT_TRUE(parts.contains("armor/leather_chest_f"));
  ASSERT_TRUE(parts.contains("armor/leather_feet_f"));
  ASSERT_TRUE(parts.contains("hair/hair_long"));
  ASSERT_TRUE(parts.contains("hair/brows_female"));
  EXPECT_TRUE(below<WornPiece>(w, rig).empty()); // leather is never shown as rigid pieces

  // Each part's skin now names the body's own bones, matched by name; the part's skeleton is gone.
  const EntitySet part_set = [&] {
    EntitySet s;
    for (const auto& [stem, p] : parts) {
      s.insert(p);
    }
    return s;
  }();
  const auto body = collect_descendants(w, rig, &part_set);
  for (const auto& [stem, p] : parts) {
    SCOPED_TRACE(stem);
    for (const engine::Entity mesh : w.children_of(p)) {
      const auto* skin = w.get<engine::SkinnedMesh>(mesh);
      ASSERT_NE(skin, nullptr);
      ASSERT_FALSE(skin->joints.empty());
      for (const engine::Entity j : skin->joints) {
        EXPECT_NE(std::find(body.begin(), body.end(), j), body.end());
        EXPECT_NE(w.get<engine::Name>(j), nullptr);
      }
    }
  }
  EXPECT_TRUE(log.starting("skinned_attach: 'hair/hair_long' -> 1 meshes on rig").size() == 1);
  EXPECT_TRUE(log.starting("skinned_attach: 'armor/leather_chest_f' joints w/o").empty());

  // Skin on the body's skin materials, hair colour on its brows material and on every hair part mesh.
  app.update(2);
  int skin_meshes = 0;
  for (const engine::Entity e : body) {
    const auto* name = w.get<engine::GltfMaterialName>(e);
    if (name == nullptr || !name->name.starts_with("MI_Superhero")) {
      continue;
    }
    const auto* m =
        w.resource<engine::Assets<engine::StandardMaterial>>().get(w.get<engine::MeshMaterial3d>(e)->material);
    ASSERT_NE(m, nullptr);
    // The stand-in skin is linear (0.8, 0.6, 0.5); tinted in sRGB by 0.5.
    EXPECT_NEAR(m->base_color.to_srgb().r, engine::Color::linear(0.8F, 0, 0).to_srgb().r * 0.5F, 1e-4F);
    ++skin_meshes;
  }
  EXPECT_GT(skin_meshes, 0);
  EXPECT_EQ(log.starting("look_tint: rig " + engine::to_string(rig) + " recolored").size(), 1U);
  for (const engine::Entity mesh : w.children_of(parts["hair/hair_long"])) {
    const auto& materials = w.resource<engine::Assets<engine::StandardMaterial>>();
    const auto* m = materials.get(w.get<engine::MeshMaterial3d>(mesh)->material);
    ASSERT_NE(m, nullptr);
    const engine::Color c = m->base_color.to_srgb();
    // The stand-in hair material is linear (0.55, 0.45, 0.35); tinted in sRGB by (0.5, 0.25, 0.1).
    EXPECT_NEAR(c.r, engine::Color::linear(0.55F, 0, 0).to_srgb().r * 0.5F, 1e-4F);
    EXPECT_NEAR(c.b, engine::Color::linear(0, 0, 0.35F).to_srgb().b * 0.1F, 1e-4F);
  }

  // Armour fit: a tweak moves the shared leather mesh, clearing it restores the first-read shape.
  const engine::Entity chest_mesh = w.children_of(parts["armor/leather_chest_f"])[0];
  const auto mesh_id = w.get<engine::Mesh3d>(chest_mesh)->mesh.id();
  const std::vector<glm::vec3> before = w.resource<engine::Assets<engine::Mesh>>().get(mesh_id)->positions;
  ArmorTweak wide;
  wide.scale = 1.5F;
  w.resource_mut<ArmorTweaks>().by_stem["armor/leather_chest_f"] = wide;
  app.update();
  const auto& fitted = w.resource<engine::Assets<engine::Mesh>>().get(mesh_id)->positions;
  ASSERT_EQ(fitted.size(), before.size());
  EXPECT_NE(fitted, before);
  EXPECT_EQ(w.resource<ArmorOriginals>().by_mesh.at(mesh_id).positions, before);
  w.resource_mut<ArmorTweaks>().by_stem.clear();
  app.update();
  const auto& restored = w.resource<engine::Assets<engine::Mesh>>().get(mesh_id)->positions;
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_NEAR(glm::length(restored[i] - before[i]), 0.0F, 1e-5F);
  }
}

TEST(DressRig, EquipmentChangesReplaceModels) {
  GearApp app;
  engine::World& w = app.world();
  const EquipmentMap start{{"MainHand", "Staff_04"}, {"Chest", "Leather_Chest_04"}};
  const engine::Entity rig = app.spawn_rig("body_warrior", &start);
  ASSERT_TRUE(app.update_until([&] { return dressed(w, rig) && below<WornOutfit>(w, rig).size() == 1; }));
  EXPECT_TRUE(w.has<TwoHanded>(rig));

  // Staff to sword, leather chest to plate: the old models go, the new ones come, TwoHanded leaves.
  w.get_mut<PreviewEquipment>(rig)->equipment = {{"MainHand", "Sword_04"}, {"Chest", "Plate_Chest_04"}};
  ASSERT_TRUE(app.update_until([&] { return dressed(w, rig) && below<WornPiece>(w, rig).size() == 3; }));
  EXPECT_FALSE(w.has<TwoHanded>(rig));
  const auto held = below<WeaponModel>(w, rig);
  ASSERT_EQ(held.size(), 1U);
  EXPECT_EQ(w.get<WeaponModel>(held[0])->model, "Sword_04");
  EXPECT_TRUE(below<WornOutfit>(w, rig).empty());

  // And back: the three rigid copies go and the leather stem comes; the main hand empties.
  w.get_mut<PreviewEquipment>(rig)->equipment = {{"Chest", "Leather_Chest_04"}, {"MainHand", "NotAnItem"}};
  ASSERT_TRUE(app.update_until([&] { return dressed(w, rig) && below<WornOutfit>(w, rig).size() == 1; }));
  EXPECT_TRUE(below<WornPiece>(w, rig).empty());
  EXPECT_TRUE(below<WeaponModel>(w, rig).empty());
  EXPECT_EQ(w.get<GearAttach>(rig)->attached.at("MainHand"), "");

  // A steady equipment spawns nothing more.
  const std::size_t entities = w.entity_count();
  app.update(5);
  EXPECT_EQ(w.entity_count(), entities);
}

TEST(DressRig, EquipmentSourceAndMissingAnchor) {
  LogCapture log;
  GearApp app;
  engine::World& w = app.world();
  WorldSnapshot snapshot;
  snapshot.characters["ann:hero"].equipment = {{"MainHand", "Sword_04"}};
  w.resource_mut<WorldState>().snapshot = snapshot;
  w.resource_mut<WorldState>().received = true;

  // A world character is dressed from the snapshot; an empty PreviewEquipment wins over it.
  const engine::Entity world_rig = app.spawn_rig("body_rogue");
  w.insert(world_rig, EntityId{EntityId::Player{"ann:hero"}});
  const EquipmentMap none;
  const engine::Entity preview = app.spawn_rig("body_rogue", &none);
  w.insert(preview, EntityId{EntityId::Player{"ann:hero"}});
  const engine::Entity npc = app.spawn_rig("body_priest");
  w.insert(npc, EntityId{EntityId::Npc{"ann:hero"}});
  ASSERT_TRUE(app.update_until([&] { return dressed(w, world_rig) && below<WeaponModel>(w, world_rig).size() == 1; }));
  app.update_until([&] { return dressed(w, preview) && dressed(w, npc); });
  EXPECT_TRUE(below<WeaponModel>(w, preview).empty());
  EXPECT_TRUE(below<WeaponModel>(w, npc).empty());

  // A new snapshot with other equipment re-dresses the world character after settled frames.
  app.update(3);
  w.resource_mut<WorldState>().snapshot.characters["ann:hero"].equipment = {{"MainHand", "Sword_08"}};
  ASSERT_TRUE(app.update_until([&] {
    const auto held = below<WeaponModel>(w, world_rig);
    return held.size() == 1 && w.get<WeaponModel>(held[0])->model == "Sword_08";
  }));

  // A rig without a neck bone logs the mount it could not serve and shows nothing for it.
  GearAttach gear;
  gear.resolved = true;
  const engine::Entity bare = w.spawn(engine::Transform{}, gear, PreviewEquipment{{{"Head", "Plate_Head_04"}}});
  w.add_child(bare, testing::node(w, engine::Entity::null(), "Armature"));
  app.update();
  EXPECT_EQ(log.starting("gear_mount:"),
            (std::vector<std::string>{"gear_mount: no anchor 'neck' for Plate_Head_04 (Head)"}));
  EXPECT_TRUE(below<WornPiece>(w, bare).empty());
  app.update(3);
  EXPECT_EQ(log.starting("gear_mount:").size(), 1U); // logged at the change only
}

TEST(DressRig, MissingModelFilesDelayOrDropParts) {
  // An asset folder holding only the body: every item and part file is missing.
  const auto root = testing::temp_dir("gear_missing");
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "models");
  std::filesystem::copy_file(std::filesystem::path(VELKRIN_STANDIN_ASSETS) / "models/body_warrior.glb",
                             root / "models/body_warrior.glb");
  GearApp app(AppState::CreateCharacter, root);
  engine::World& w = app.world();
  CharLook look;
  look.hair = "no_such_hair";
  const EquipmentMap gear{{"MainHand", "Sword_04"}, {"Chest", "Plate_Chest_04"}, {"Legs", "Leather_Legs_04"}};
  const engine::Entity rig = app.spawn_rig("body_warrior", &gear, look);
  ASSERT_TRUE(app.update_until([&] {
    const auto parts = below<SkinnedPart>(w, rig);
    return parts.size() == 2 && w.get<SkinnedPart>(parts[0])->tries > 20 && w.get<SkinnedPart>(parts[1])->tries > 20;
  }));
  // Held and rigid models stand empty (their slot counts as shown), skinned parts wait hidden.
  EXPECT_EQ(below<WeaponModel>(w, rig).size(), 1U);
  EXPECT_EQ(below<WornPiece>(w, rig).size(), 3U);
  for (const engine::Entity piece : below<WornPiece>(w, rig)) {
    EXPECT_FALSE(w.get<WornPiece>(piece)->pruned);
  }
  const auto waiting = below<SkinnedPart>(w, rig);
  ASSERT_EQ(waiting.size(), 2U);
  for (const engine::Entity p : waiting) {
    w.get_mut<SkinnedPart>(p)->tries = kSkinnedPartTries;
  }
  app.update();
  EXPECT_TRUE(below<SkinnedPart>(w, rig).empty()); // abandoned, still hidden below the rig
  EXPECT_TRUE(below<WornOutfit>(w, rig).empty());
  std::filesystem::remove_all(root);
}

} // namespace
} // namespace velkrin::client
