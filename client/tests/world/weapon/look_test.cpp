// Looks: the hair, brows and beard stems queued once per rig, and skin and hair tints multiplied into the right
// materials of a hand-built body and its bound hair parts.
#include "gear_fixture.hpp"
#include "world/weapon/look.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::LogCapture;
using testing::node;
using Materials = engine::Assets<engine::StandardMaterial>;

// Checks looks in two stages: which part stems are queued on a rig, and which materials are
// recoloured once meshes exist. The queueing test sets the anchors' resolved flag by hand. The
// tint tests build a small body with a worn part below it and run the systems through app updates.
// They then compare material handles to see whether a mesh got a material of its own, and colours
// to see which tint it received. Marker components record that a rig or part is finished,
// including when nothing on it was recoloured.
void expect_srgb(const engine::Color& linear, float r, float g, float b) {
  const engine::Color c = linear.to_srgb();
  EXPECT_NEAR(c.r, r, 1e-4F);
  EXPECT_NEAR(c.g, g, 1e-4F);
  EXPECT_NEAR(c.b, b, 1e-4F);
}

// Skin comes first and hair second, both as factors, so {1, 1, 1} means no tint.
CharLook look_of(std::array<float, 3> skin, std::array<float, 3> hair) {
  CharLook l;
  l.body = "m";
  l.skin = skin;
  l.hair_color = hair;
  return l;
}

// The product is taken per channel on the sRGB values, not the linear ones: 0.8, 0.6 and 0.5 times
// 0.5 give 0.4, 0.3 and 0.25. Alpha stays at 0.7.
TEST(LookTint, MultipliesTheSrgbColourKeepingAlpha) {
  engine::StandardMaterial m;
  m.base_color = engine::Color::srgb(0.8F, 0.6F, 0.5F, 0.7F);
  const engine::StandardMaterial t = tinted(m, {0.5F, 0.5F, 0.5F});
  expect_srgb(t.base_color, 0.4F, 0.3F, 0.25F);
  EXPECT_FLOAT_EQ(t.base_color.a, 0.7F);
}

TEST(LookCosmetics, QueuesPartsOnceAfterTheAnchors) {
  engine::App app;
  app.add_systems(engine::Update, engine::sys<look_cosmetics_system>);
  engine::World& w = app.world();
  CharLook l;
  l.hair = "hair_long";
  l.beard = "beard";
  // A default GearAttach is still unresolved, so this rig must be left without a list and without
  // the marker, to be picked up by a later update.
  const engine::Entity waiting = w.spawn(Look{l}, GearAttach{});
  GearAttach done;
  done.resolved = true;
  // This rig already has a list. The look's stems must be appended behind the existing outfit, not
  // replace it.
  const engine::Entity npc = w.spawn(Look{l}, done, WearSet{{"outfits/male_peasant_body"}});
  // An empty look has nothing to queue, so no WearSet is created. The marker is still set and ends
  // the work for this rig.
  const engine::Entity bald = w.spawn(Look{CharLook{}}, done);
  app.update();
  EXPECT_FALSE(w.has<WearSet>(waiting));
  EXPECT_FALSE(w.has<LookCosmeticsApplied>(waiting));
  EXPECT_EQ(w.get<WearSet>(npc)->stems,
            (std::vector<std::string>{"outfits/male_peasant_body", "hair/hair_long", "hair/beard"}));
  EXPECT_TRUE(w.has<LookCosmeticsApplied>(npc));
  EXPECT_FALSE(w.has<WearSet>(bald));
  EXPECT_TRUE(w.has<LookCosmeticsApplied>(bald));
  // Emptying the list by hand makes a second queueing visible: if the marker were ignored, the
  // stems would be back after the next update.
  w.get_mut<WearSet>(npc)->stems.clear();
  app.update();
  EXPECT_TRUE(w.get<WearSet>(npc)->stems.empty()); // once per entity
}

// A rig with two skin meshes, brows and a shirt in its body, plus a hair part beside the body. All
// three materials start from the same base colour, so differences after an update come from the
// tint alone.
struct TintScene {
  engine::App app;
  engine::Entity rig;
  engine::Handle<engine::StandardMaterial> skin;
  engine::Handle<engine::StandardMaterial> hair;
  engine::Handle<engine::StandardMaterial> cloth;
  std::vector<engine::Entity> skin_meshes;
  engine::Entity brows;
  engine::Entity outfit;

  explicit TintScene(const CharLook& look) {
    app.insert_resource(Materials{});
    // Both passes are registered together because the body pass has to leave worn parts to the
    // part pass. One update is enough for both to finish.
    app.add_systems(engine::Update, engine::sys<look_tint_system>, engine::sys<look_part_tint_system>);
    engine::World& w = app.world();
    auto& materials = w.resource_mut<Materials>();
    engine::StandardMaterial base;
    base.base_color = engine::Color::srgb(0.8F, 0.6F, 0.5F);
    skin = materials.add(base);
    hair = materials.add(base);
    cloth = materials.add(base);
    rig = w.spawn(Look{look});
    const engine::Entity body = node(w, rig, "Armature");
    for (int i = 0; i < 2; ++i) { // two meshes sharing the skin material
      const engine::Entity m = node(w, body, "head");
      w.insert(m, engine::GltfMaterialName{"MI_Superhero_Skin"}, engine::MeshMaterial3d{skin});
      skin_meshes.push_back(m);
    }
    brows = node(w, body, "brows");
    w.insert(brows, engine::GltfMaterialName{"MI_Hair_Brows"}, engine::MeshMaterial3d{hair});
    const engine::Entity shirt = node(w, body, "shirt");
    w.insert(shirt, engine::GltfMaterialName{"Outfit_Warrior"}, engine::MeshMaterial3d{cloth});
    // A bound hair part: its mesh takes the hair colour whatever its material is called.
    outfit = node(w, rig, "part");
    // The "hair/" stem is what makes this part take the hair colour; a later test swaps it for an
    // armour stem and the mesh stays untouched.
    w.insert(outfit, WornOutfit{"hair/hair_long"});
    const engine::Entity strands = node(w, outfit, "hair_long");
    // Material name and handle are the same as the shirt's, so only the place below the part can
    // explain a different colour.
    w.insert(strands, engine::GltfMaterialName{"Outfit_Warrior"}, engine::MeshMaterial3d{cloth});
  }
  engine::World& world() { return app.world(); }
  // Both lookups are dereferenced without a check, so the entity must have a material whose handle
  // is still in the store.
  const engine::StandardMaterial& material_of(engine::Entity e) {
    return *world().resource<Materials>().get(world().get<engine::MeshMaterial3d>(e)->material);
  }
};

TEST(LookTint, SkinAndHairByMaterialName) {
  LogCapture log;
  // The hair factors differ per channel, so swapped channels would show: 0.8, 0.6 and 0.5 times 1,
  // 0.5 and 0.25 give 0.8, 0.3 and 0.125.
  TintScene s(look_of({0.5F, 0.5F, 0.5F}, {1.0F, 0.5F, 0.25F}));
  s.app.update();
  engine::World& w = s.world();
  EXPECT_TRUE(w.has<LookTintApplied>(s.rig));
  // Each skin mesh has a material of its own now; the shared one is unchanged.
  const auto first = w.get<engine::MeshMaterial3d>(s.skin_meshes[0])->material;
  const auto second = w.get<engine::MeshMaterial3d>(s.skin_meshes[1])->material;
  EXPECT_NE(first, s.skin);
  EXPECT_NE(first, second);
  expect_srgb(s.material_of(s.skin_meshes[0]).base_color, 0.4F, 0.3F, 0.25F);
  expect_srgb(w.resource<Materials>().get(s.skin)->base_color, 0.8F, 0.6F, 0.5F);
  expect_srgb(s.material_of(s.brows).base_color, 0.8F, 0.3F, 0.125F);
  // Three is the two skin meshes and the brows. The shirt has neither material prefix, and the
  // strands belong to the part pass.
  EXPECT_EQ(log.starting("look_tint:"),
            (std::vector<std::string>{"look_tint: rig " + engine::to_string(s.rig) + " recolored 3 meshes"}));
  // The hair part's mesh was not tinted by the body pass but by the part pass, with the hair colour.
  EXPECT_TRUE(w.has<LookPartTintApplied>(s.outfit));
  const engine::Entity strands = w.children_of(s.outfit)[0];
  expect_srgb(s.material_of(strands).base_color, 0.8F, 0.3F, 0.125F);
}

TEST(LookTint, UntintedLooksAndPartsKeepTheirColours) {
  LogCapture log;
  // Factors of one would not change any colour, so no material is copied and no line is logged.
  // Both markers are set all the same, which keeps the systems from examining the rig again.
  TintScene plain(look_of({1, 1, 1}, {1, 1, 1}));
  plain.app.update();
  EXPECT_TRUE(plain.world().has<LookTintApplied>(plain.rig));
  EXPECT_TRUE(plain.world().has<LookPartTintApplied>(plain.outfit));
  // Comparing handles is stricter than comparing colours: a needless copy with equal colours would
  // fail here.
  EXPECT_EQ(plain.world().get<engine::MeshMaterial3d>(plain.brows)->material, plain.hair);
  EXPECT_TRUE(log.starting("look_tint:").empty());

  // Only hair is tinted: the skin keeps its material; an armour part is examined but not recoloured.
  TintScene hair_only(look_of({1, 1, 1}, {0.5F, 0.5F, 0.5F}));
  // The stem has to change before the first update, because the part is marked as done after one
  // pass.
  hair_only.world().get_mut<WornOutfit>(hair_only.outfit)->stem = "armor/leather_chest_m";
  hair_only.app.update();
  engine::World& w = hair_only.world();
  EXPECT_EQ(w.get<engine::MeshMaterial3d>(hair_only.skin_meshes[0])->material, hair_only.skin);
  EXPECT_NE(w.get<engine::MeshMaterial3d>(hair_only.brows)->material, hair_only.hair);
  EXPECT_TRUE(w.has<LookPartTintApplied>(hair_only.outfit));
  EXPECT_EQ(w.get<engine::MeshMaterial3d>(w.children_of(hair_only.outfit)[0])->material, hair_only.cloth);
}

TEST(LookTint, WaitsForTheBodyScene) {
  engine::App app;
  app.insert_resource(Materials{});
  app.add_systems(engine::Update, engine::sys<look_tint_system>);
  engine::World& w = app.world();
  // Only the tint system runs and the children are added between updates, imitating a body scene
  // that arrives late. The marker must not be set too early, or the body would never be tinted.
  const engine::Entity rig = w.spawn(Look{look_of({0.5F, 0.5F, 0.5F}, {1, 1, 1})});
  app.update();
  EXPECT_FALSE(w.has<LookTintApplied>(rig)); // nothing instanced
  const engine::Entity bone = node(w, rig, "Armature");
  app.update();
  EXPECT_FALSE(w.has<LookTintApplied>(rig)); // no mesh with a material name yet
  const engine::Entity mesh = node(w, bone, "shirt");
  w.insert(mesh, engine::GltfMaterialName{"Outfit"},
           engine::MeshMaterial3d{w.resource_mut<Materials>().add(engine::StandardMaterial{})});
  app.update();
  EXPECT_TRUE(w.has<LookTintApplied>(rig)); // named materials without either prefix: done, nothing recoloured
}

} // namespace
} // namespace velkrin::client
