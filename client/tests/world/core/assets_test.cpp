// The world asset catalogue: which file and animation each field names, the body choice of hero_for, the shared
// image of ground kinds 0 and 4, and that the catalogue stands even when files are missing.
#include "client_fixture.hpp"
#include "engine/asset/image_loader.hpp"
#include "world/assets.hpp"
#include "world/water_material.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace velkrin::client {
namespace {

using engine::AnimationClip;
using engine::AssetServer;
using engine::Handle;
using engine::Image;
using engine::Scene;
using engine::StandardMaterial;

class Catalogue : public ::testing::Test {
protected:
  // One frame is run so that the catalogue exists before a test asks for it. Most tests then
  // compare handles, which needs no file to have finished loading.
  Catalogue() : app_(MapEnv{}, VELKRIN_STANDIN_ASSETS) { app_.update(); }

  const WorldAssets& assets() { return app_.world().resource<WorldAssets>(); }
  const AssetServer& server() { return app_.world().resource<AssetServer>(); }
  // The server de-duplicates requests by path, so a fresh request of the same path yields the same asset.
  Handle<Scene> scene_at(const std::string& path) { return server().load<Scene>(path); }
  Handle<AnimationClip> clip_at(const std::string& path) { return server().load<AnimationClip>(path); }
  const StandardMaterial& material(const Handle<StandardMaterial>& h) {
    const auto* m = app_.world().resource<engine::Assets<StandardMaterial>>().get(h);
    EXPECT_NE(m, nullptr);
    // The caller gets a reference even when the material is missing, so the fallback must outlive
    // the call. The failed check above reports the miss, and the test goes on with default values
    // instead of a null pointer.
    static const StandardMaterial kNone;
    return m != nullptr ? *m : kNone;
  }

  testing::ClientApp app_;
};

TEST_F(Catalogue, ExistsAfterTheFirstFrame) {
  EXPECT_TRUE(app_.world().has_resource<WorldAssets>());
}

TEST_F(Catalogue, ScenesComeFromTheirModelFiles) {
  const WorldAssets& w = assets();
  // Pointers to the fields tie each one to its own file, so two swapped scenes fail even though
  // both exist. The stem "player", for instance, becomes models/player.glb#Scene0.
  const struct {
    const Handle<Scene>* field;
    const char* stem;
  } cases[] = {
      {&w.player_scene, "player"},         {&w.body_warrior, "body_warrior"},     {&w.body_rogue, "body_rogue"},
      {&w.body_priest, "body_priest"},     {&w.body_f_warrior, "body_f_warrior"}, {&w.body_f_rogue, "body_f_rogue"},
      {&w.body_f_priest, "body_f_priest"}, {&w.campfire_scene, "campfire"},       {&w.house_scene, "house_small"},
      {&w.chapel_scene, "chapel"},         {&w.tavern_scene, "tavern"},           {&w.rogue_scene, "rogue"},
      {&w.priest_scene, "priest"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*c.field, scene_at(std::string("models/") + c.stem + ".glb#Scene0")) << c.stem;
  }
  EXPECT_EQ(w.mob_scenes[0], scene_at("models/skeleton.glb#Scene0"));
  EXPECT_EQ(w.mob_scenes[7], scene_at("models/shadowstalker.glb#Scene0"));
  // The lookup by kind is checked against a path and not an index, so it holds only if the order
  // of MobKind and that of mob_scenes agree for the lich.
  EXPECT_EQ(w.mob_scene_for(MobKind::Lich), scene_at("models/lich.glb#Scene0"));
  // Tree and rock are requested as whole glTF documents, without a scene label, unlike the models
  // above.
  EXPECT_EQ(w.tree_gltf, server().load<engine::GltfDocument>("models/tree.glb"));
  EXPECT_EQ(w.rock_gltf, server().load<engine::GltfDocument>("models/rock.glb"));
}

TEST_F(Catalogue, HeroClipsAreTheAnimsModelsAnimationsBySlot) {
  const AnimClips& c = assets().hero_clips;
  // The animation numbers do not follow the order of the fields: walk is 9 and idle is 2. All come
  // from one shared file, so a wrong number would load without error and show the wrong movement.
  const struct {
    const Handle<AnimationClip>* field;
    int index;
  } cases[] = {{&c.walk, 9},      {&c.attack, 7},  {&c.idle, 2},   {&c.sit, 4},
               {&c.attack_2h, 5}, {&c.idle_2h, 6}, {&c.gather, 8}, {&c.run, 3}};
  for (const auto& k : cases) {
    EXPECT_EQ(*k.field, clip_at("models/anims.glb#Animation" + std::to_string(k.index))) << k.index;
  }
}

TEST_F(Catalogue, MobClipsAreAnimationsTwoZeroOneAndFillTheirSlots) {
  const WorldAssets& w = assets();
  EXPECT_EQ(w.mob_clips[3][0], clip_at("models/ghoul.glb#Animation2"));
  EXPECT_EQ(w.mob_clips[3][1], clip_at("models/ghoul.glb#Animation0"));
  EXPECT_EQ(w.mob_clips[3][2], clip_at("models/ghoul.glb#Animation1"));

  // The ghoul is entry 3. Its three clips fill five fields: run repeats the walk and sit repeats
  // the idle.
  const AnimClips c = w.mob_clips_for(MobKind::Ghoul);
  EXPECT_EQ(c.walk, w.mob_clips[3][0]);
  EXPECT_EQ(c.run, w.mob_clips[3][0]);
  EXPECT_EQ(c.attack, w.mob_clips[3][1]);
  EXPECT_EQ(c.idle, w.mob_clips[3][2]);
  EXPECT_EQ(c.sit, w.mob_clips[3][2]);
  // These stay invalid on purpose of the table: graph_clips later puts attack, idle and attack in
  // their slots, as OptionalClipsFallBackInTheGraph checks.
  EXPECT_FALSE(c.attack_2h.is_valid());
  EXPECT_FALSE(c.idle_2h.is_valid());
  EXPECT_FALSE(c.gather.is_valid());
}

TEST_F(Catalogue, HeroForChoosesTheBodyByExactClassAndBody) {
  const WorldAssets& w = assets();
  // Class and body are matched exactly and separately. "rogue" is no known class and gets the
  // warrior, but its "f" still picks the f body; "F" and "f " do not count as "f", so the Priest
  // keeps the other body. Empty texts end at body_warrior.
  const struct {
    const char* cls;
    const char* body;
    const Handle<Scene>* want;
  } cases[] = {
      {"Rogue", "f", &w.body_f_rogue}, {"rogue", "f", &w.body_f_warrior}, {"Priest", "F", &w.body_priest},
      {"", "", &w.body_warrior},       {"Priest", "f", &w.body_f_priest}, {"Warrior", "m", &w.body_warrior},
      {"Rogue", "m", &w.body_rogue},   {"Mage", "f", &w.body_f_warrior},  {"Priest", "f ", &w.body_priest},
  };
  for (const auto& c : cases) {
    const HeroModel hero = w.hero_for(c.cls, c.body);
    EXPECT_EQ(hero.scene, *c.want) << c.cls << "/" << c.body;
    // The clips are the same whatever body is chosen, since the heroes share one set.
    EXPECT_EQ(hero.clips.walk, w.hero_clips.walk);
    EXPECT_EQ(hero.clips.gather, w.hero_clips.gather);
    EXPECT_EQ(hero.clips.run, w.hero_clips.run);
  }
}

TEST_F(Catalogue, GroundKindsZeroAndFourShareTheBeachImageButNotTheirTint) {
  const WorldAssets& w = assets();
  const StandardMaterial& bed = material(w.ground_materials[0]);
  const StandardMaterial& beach = material(w.ground_materials[4]);
  // The materials must be separate assets even though they share an image, because a tint set on
  // one shared material would colour both kinds.
  EXPECT_NE(w.ground_materials[0], w.ground_materials[4]);
  EXPECT_EQ(bed.base_color_texture, beach.base_color_texture);
  EXPECT_EQ(bed.base_color_texture, server().load<Image>("textures/beach.png"));
  // The expected tint goes through the same srgb conversion, so the comparison does not depend on
  // how Color stores its channels. The beach stays at 1.0, which leaves the image's own colours
  // unchanged.
  const engine::Color tint = engine::Color::srgb(0.55F, 0.62F, 0.55F);
  EXPECT_FLOAT_EQ(bed.base_color.r, tint.r);
  EXPECT_FLOAT_EQ(bed.base_color.g, tint.g);
  EXPECT_FLOAT_EQ(beach.base_color.r, 1.0F);
  EXPECT_FLOAT_EQ(beach.base_color.b, 1.0F);
}

TEST_F(Catalogue, GroundMaterialsShowTheirTexturesAndOnlyWoodRepeats) {
  const WorldAssets& w = assets();
  engine::ImageSettings repeating;
  repeating.sampler = repeating_sampler();
  // Kind 0 is left out because the test above covers its tinted beach image. Kind 5 is the one
  // requested with the repeating sampler.
  for (std::size_t k = 1; k < kGroundKinds; ++k) {
    const std::string path = "textures/" + std::string(kGroundTextures[k]) + ".png";
    const StandardMaterial& m = material(w.ground_materials[k]);
    const Handle<Image> want = k == 5 ? server().load_with<Image>(path, repeating) : server().load<Image>(path);
    EXPECT_EQ(m.base_color_texture, want) << path;
    EXPECT_FLOAT_EQ(m.perceptual_roughness, 1.0F);
    EXPECT_EQ(m.alpha_mode, engine::AlphaMode::Opaque);
  }
  // Ties the literal 5 in the loop to its name: if the table of textures is reordered, this fails
  // and points at the special case.
  EXPECT_EQ(kGroundTextures[5], "wood");
}

TEST_F(Catalogue, OwnMaterials) {
  const WorldAssets& w = assets();
  const StandardMaterial& valid = material(w.ghost_valid);
  const StandardMaterial& invalid = material(w.ghost_invalid);
  const StandardMaterial& floor = material(w.sea_floor_material);
  EXPECT_EQ(valid.alpha_mode, engine::AlphaMode::Blend);
  EXPECT_FLOAT_EQ(valid.base_color.a, 0.35F);
  EXPECT_FLOAT_EQ(valid.base_color.g, engine::Color::srgb(0.2F, 0.9F, 0.3F).g);
  EXPECT_EQ(invalid.alpha_mode, engine::AlphaMode::Blend);
  EXPECT_FLOAT_EQ(invalid.base_color.r, engine::Color::srgb(0.95F, 0.2F, 0.15F).r);
  // The ghost has no texture, so its look comes from the colour and the alpha of 0.35 alone.
  EXPECT_FALSE(valid.base_color_texture.is_valid());
  EXPECT_EQ(floor.alpha_mode, engine::AlphaMode::Opaque);
  EXPECT_FLOAT_EQ(floor.base_color.b, engine::Color::srgb(0.16F, 0.32F, 0.42F).b);
  EXPECT_FLOAT_EQ(floor.perceptual_roughness, 1.0F);

  const auto* water = app_.world().resource<engine::Assets<engine::CustomMaterial>>().get(w.water_material);
  ASSERT_NE(water, nullptr);
  EXPECT_EQ(water->alpha_mode, engine::AlphaMode::Blend);
  // The sizes are asserted first because the lines after them index the vectors. The four values
  // are compared exactly, as they are passed on without any colour conversion.
  ASSERT_EQ(water->params.size(), 1U);
  EXPECT_EQ(water->params[0], glm::vec4(0.55F, 0.8F, 1.0F, 0.42F));
  engine::ImageSettings repeating;
  repeating.sampler = repeating_sampler();
  ASSERT_EQ(water->textures.size(), 1U);
  EXPECT_EQ(water->textures[0], server().load_with<Image>("textures/water.png", repeating));
}

TEST_F(Catalogue, StandInModelsLoad) {
  auto& s = app_.world().resource_mut<AssetServer>();
  // A false result would mean that loads were still running after two minutes, and the states
  // below would then say nothing. The frame after the wait matters for the last check, which looks
  // for the scene in Assets and not just at the server's state.
  ASSERT_TRUE(s.wait_idle(std::chrono::seconds(120)));
  app_.update();
  const WorldAssets& w = assets();
  EXPECT_EQ(s.load_state(w.body_f_priest), engine::LoadState::Loaded);
  EXPECT_EQ(s.load_state(w.hero_clips.walk), engine::LoadState::Loaded);
  EXPECT_EQ(s.load_state(w.mob_clips[11][2]), engine::LoadState::Loaded);
  EXPECT_EQ(s.load_state(w.tree_gltf), engine::LoadState::Loaded);
  EXPECT_NE(app_.world().resource<engine::Assets<Scene>>().get(w.house_scene), nullptr);
}

TEST(CatalogueWithoutFiles, StillExistsAndItsHandlesFail) {
  // The directory is left in place and create_directories accepts an existing one, so repeated
  // runs work. The test puts nothing in it, so the catalogue's files cannot be found there.
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / "velkrin_world_core_no_assets";
  std::filesystem::create_directories(empty);
  testing::ClientApp app(MapEnv{}, empty);
  app.update();
  ASSERT_TRUE(app.world().has_resource<WorldAssets>());
  auto& s = app.world().resource_mut<AssetServer>();
  // Failed loads count as finished, so the wait must still succeed here. Both a whole document and
  // a scene inside a missing file have to end as Failed and not stay pending.
  ASSERT_TRUE(s.wait_idle(std::chrono::seconds(120)));
  app.update();
  EXPECT_EQ(s.load_state(app.world().resource<WorldAssets>().tree_gltf), engine::LoadState::Failed);
  EXPECT_EQ(s.load_state(app.world().resource<WorldAssets>().body_warrior), engine::LoadState::Failed);
}

} // namespace
} // namespace velkrin::client
