// Toon shading: which meshes are converted, one toon material per source material, waiting for a material still
// loading, the states it runs in, and the viewer adding it only when VELKRIN_TOON is set.
#include "client_app.hpp"
#include "engine/asset/plugin.hpp"
#include "state.hpp"
#include "viewer_fixture.hpp"
#include "world/toon.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

// Spawns meshes by hand in a windowless app with the toon plugin and checks, after a frame, which
// of them swapped MeshMaterial3d for CustomMaterial3d. The app starts in Intro, where the plugin
// leaves meshes alone, so a test has to enter a toon state before it can expect a conversion.
// ShadingClassified marks a mesh that has been decided on, whether it was converted or left as it
// was. The last test builds whole viewers instead and checks when the plugin is added.
class Toon : public ::testing::Test {
protected:
  Toon() {
    add_engine(app_, EngineSetup{std::nullopt, VELKRIN_STANDIN_ASSETS, nullptr});
    app_.init_state(AppState::Intro);
    app_.add_plugins(ToonPlugin{});
  }
  engine::World& w() { return app_.world(); }
  // Queues the state and runs one frame, which also carries out the change: a mesh spawned before
  // the call can already be converted when it returns.
  void enter(AppState s) {
    w().resource_mut<engine::NextState<AppState>>().set(s);
    app_.update();
  }
  engine::Handle<engine::StandardMaterial> material(engine::StandardMaterial m) {
    return w().resource_mut<engine::Assets<engine::StandardMaterial>>().add(std::move(m));
  }
  engine::Entity mesh(const engine::Handle<engine::StandardMaterial>& m) {
    return w().spawn(engine::MeshMaterial3d{m}, engine::Transform{});
  }
  std::size_t toon_materials() { return w().resource<engine::Assets<engine::CustomMaterial>>().size(); }
  // Null both for a mesh without a toon component and for a handle whose material is not in the
  // store.
  const engine::CustomMaterial* toon_of(engine::Entity e) {
    const auto* c = w().get<engine::CustomMaterial3d>(e);
    return c != nullptr ? w().resource<engine::Assets<engine::CustomMaterial>>().get(c->material) : nullptr;
  }
  engine::App app_;
};

TEST_F(Toon, OpaqueLitMeshesShareOneToonCopyOfTheirMaterial) {
  enter(AppState::Game);
  engine::StandardMaterial cloth;
  cloth.name = "Cloth";
  cloth.base_color = engine::Color::srgb(0.2F, 0.4F, 0.6F);
  cloth.perceptual_roughness = 0.7F;
  const auto shared = material(cloth);
  std::vector<engine::Entity> ten;
  ten.reserve(10);
  for (int i = 0; i < 10; ++i) {
    ten.push_back(mesh(shared));
  }
  // These three sources each differ from a default material in one field. The next test shows that
  // a default material is converted, so that one field is what keeps the mesh out.
  engine::StandardMaterial glass;
  glass.alpha_mode = engine::AlphaMode::Blend;
  const engine::Entity window = mesh(material(glass));
  engine::StandardMaterial cutout;
  cutout.alpha_mode = engine::AlphaMode::Mask;
  const engine::Entity leaves = mesh(material(cutout));
  engine::StandardMaterial glow;
  glow.unlit = true;
  const engine::Entity lamp = mesh(material(glow));
  // Taken before the converting frame, so that only materials made for these meshes count.
  const std::size_t before = toon_materials();
  app_.update();

  EXPECT_EQ(toon_materials(), before + 1) << "one toon material for the ten meshes";
  const engine::CustomMaterial* toon = toon_of(ten[0]);
  ASSERT_NE(toon, nullptr);
  for (const engine::Entity e : ten) {
    EXPECT_FALSE(w().has<engine::MeshMaterial3d>(e));
    EXPECT_EQ(w().get<engine::CustomMaterial3d>(e)->material, w().get<engine::CustomMaterial3d>(ten[0])->material);
    EXPECT_TRUE(w().has<ShadingClassified>(e));
  }
  ASSERT_TRUE(toon->base);
  EXPECT_EQ(toon->base->name, "Cloth");
  EXPECT_EQ(toon->base->base_color, cloth.base_color);
  EXPECT_FLOAT_EQ(toon->base->perceptual_roughness, 0.7F);
  EXPECT_NE(toon->fragment_source.find("toon_band"), std::string::npos) << "the embedded toon stage";
  EXPECT_TRUE(toon->vertex_source.empty()) << "the standard vertex stage (skinning included)";

  for (const engine::Entity e : {window, leaves, lamp}) {
    EXPECT_TRUE(w().has<engine::MeshMaterial3d>(e));
    EXPECT_FALSE(w().has<engine::CustomMaterial3d>(e));
    EXPECT_TRUE(w().has<ShadingClassified>(e)) << "looked at once, kept for good";
  }
  // A classified mesh is never looked at again, even when its material changes.
  w().resource_mut<engine::Assets<engine::StandardMaterial>>()
      .get_mut(w().get<engine::MeshMaterial3d>(window)->material)
      ->alpha_mode = engine::AlphaMode::Opaque;
  // The window's material would now qualify as opaque and lit, so only the mark from the earlier
  // frame keeps the mesh as it is.
  app_.update();
  EXPECT_TRUE(w().has<engine::MeshMaterial3d>(window));
  // Later changes to a source do not reach its copy.
  w().resource_mut<engine::Assets<engine::StandardMaterial>>().get_mut(shared)->base_color =
      engine::Color::srgb(1, 0, 0);
  app_.update();
  // The local cloth was copied into the store, so it still holds the first colour after the stored
  // source turned red.
  EXPECT_EQ(toon_of(ten[0])->base->base_color, cloth.base_color);
  // A mesh spawned later with the same source reuses the copy.
  const engine::Entity late = mesh(shared);
  app_.update();
  EXPECT_EQ(w().get<engine::CustomMaterial3d>(late)->material, w().get<engine::CustomMaterial3d>(ten[0])->material);
  EXPECT_EQ(toon_materials(), before + 1);
}

TEST_F(Toon, WaitsForALoadingMaterialAndForTheRightState) {
  // The load returns a handle at once, so the mesh below refers to a material that is not in the
  // store yet.
  const auto loading = w().resource<engine::AssetServer>().load<engine::StandardMaterial>(
      "models/player.glb#" + engine::gltf_label::material(0));
  const engine::Entity e = mesh(loading);
  engine::StandardMaterial plain;
  const engine::Entity early = mesh(material(plain));
  app_.update(); // Intro: nothing happens
  EXPECT_FALSE(w().has<ShadingClassified>(early));
  enter(AppState::Settings);
  EXPECT_FALSE(w().has<ShadingClassified>(early));
  enter(AppState::Info);
  EXPECT_TRUE(w().has<engine::CustomMaterial3d>(early)) << "converted once a toon state is entered";

  // The material arrives when the file has loaded; until then the mesh keeps its standard material.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The deadline ends the loop if the load fails; the assertion after it tells the two endings
  // apart.
  while (!w().resource<engine::Assets<engine::StandardMaterial>>().get(loading) &&
         std::chrono::steady_clock::now() < deadline) {
    // Checked before the update, while the material is known to be missing. The update may bring
    // it in and convert the mesh in the same frame.
    EXPECT_FALSE(w().has<ShadingClassified>(e));
    app_.update();
  }
  ASSERT_TRUE(w().resource<engine::Assets<engine::StandardMaterial>>().get(loading));
  app_.update();
  EXPECT_TRUE(w().has<engine::CustomMaterial3d>(e));
}

TEST(ToonInTheViewer, OnlyWithTheSwitch) {
  testing::ViewerApp off(viewer::ViewerCfg{});
  EXPECT_FALSE(off.app().is_plugin_added<ToonPlugin>());
  testing::ViewerApp empty(viewer::ViewerCfg{}, MapEnv{{"VELKRIN_TOON", ""}});
  EXPECT_TRUE(empty.app().is_plugin_added<ToonPlugin>()) << "an empty value counts";
  // The byte 0xFF cannot occur in valid UTF-8; such a value is treated as if the switch were not
  // set.
  testing::ViewerApp invalid(viewer::ViewerCfg{}, MapEnv{{"VELKRIN_TOON", "\xFF"}});
  EXPECT_FALSE(invalid.app().is_plugin_added<ToonPlugin>());

  // In the viewer the state is Game from the first frame: the floor turns toon.
  empty.update(2);
  const std::size_t toon = empty.world().query<engine::Entity, engine::With<engine::CustomMaterial3d>>().count();
  EXPECT_EQ(toon, 1U);
}

} // namespace
} // namespace velkrin::client
