// The shared chest: its root on the ground at the fixed spot, and its eleven boxes with their outline shells.
#include "engine/app/app.hpp"
#include "engine/render/components.hpp"
#include "engine/transform/transform.hpp"
#include "map/island.hpp"
#include "world/chest.hpp"
#include "world/entities.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using glm::vec3;

// Runs spawn_chest once as a system, through a single update in SetUp. The tests then only read
// the result and never update again.
class Chest : public ::testing::Test {
protected:
  void SetUp() override {
    // Both asset stores must be there before the update, because the spawned parts keep their
    // meshes and materials in them.
    app_.insert_resource(engine::Assets<engine::Mesh>{});
    app_.insert_resource(engine::Assets<engine::StandardMaterial>{});
    app_.add_systems(engine::Update, engine::sys<spawn_chest>);
    app_.update();
  }
  engine::World& w() { return app_.world(); }
  // Neither the component nor the asset is checked for null, so the entity must have a mesh that
  // is still in the store. The result refers into the store and is not a copy.
  const engine::Mesh& mesh_of(engine::Entity e) {
    return *w().resource<engine::Assets<engine::Mesh>>().get(w().get<engine::Mesh3d>(e)->mesh);
  }
  const engine::StandardMaterial& material_of(engine::Entity e) {
    return *w().resource<engine::Assets<engine::StandardMaterial>>().get(w().get<engine::MeshMaterial3d>(e)->material);
  }

  engine::App app_;
};

TEST_F(Chest, RootStandsOnTheGroundAtItsFixedSpotAsThePickableChest) {
  std::vector<engine::Entity> roots;
  // Only the root may carry an EntityId. If a box or shell had one too, the count of roots below
  // would fail.
  for (auto [e, id] : w().query<engine::Entity, const EntityId&>()) {
    roots.push_back(e);
    EXPECT_EQ(id, EntityId{EntityId::Chest{}});
  }
  ASSERT_EQ(roots.size(), 1U);
  const engine::Entity root = roots[0];
  // The height is sampled at the chest's own x and z, so it follows the terrain. Target and
  // transform must both equal this point exactly.
  const vec3 at{162.5F, ground_height(162.5F, 502.5F), 502.5F};
  ASSERT_NE(w().get<RenderTarget>(root), nullptr);
  EXPECT_EQ(w().get<RenderTarget>(root)->value, at);
  EXPECT_EQ(*w().get<engine::Transform>(root), engine::Transform::from_translation(at));
  EXPECT_NE(w().get<GameEntity>(root), nullptr);
  EXPECT_EQ(w().get<YawTarget>(root), nullptr) << "entity sync leaves it alone";
  ASSERT_NE(w().get<engine::Children>(root), nullptr);
  EXPECT_EQ(w().get<engine::Children>(root)->size(), 22U);
}

TEST_F(Chest, ElevenBoxesEachWithItsOwnMaterialAndASharedBlackOutlineShell) {
  // Keeps the last match, which is the root as long as there is only one; the test above checks
  // that.
  engine::Entity root;
  for (auto [e, id] : w().query<engine::Entity, const EntityId&>()) {
    root = e;
  }
  const engine::Children& children = *w().get<engine::Children>(root);
  // Asserted before the loop, which indexes the children up to 21.
  ASSERT_EQ(children.size(), 2 * kChestParts.size());
  // Offset is the box's centre relative to the root, size its full edge lengths, and color is in
  // sRGB. The lid at height 0.62 with a thickness of 0.14 thus spans 0.55 to 0.69.
  struct Row {
    vec3 offset, size, color;
  };
  // Feet, body, rim, lid, lid top, the two bands, the lock plate.
  const Row rows[11] = {
      {{-0.3F, 0.05F, -0.19F}, {0.1F, 0.1F, 0.1F}, {0.3F, 0.18F, 0.07F}},
      {{0.3F, 0.05F, -0.19F}, {0.1F, 0.1F, 0.1F}, {0.3F, 0.18F, 0.07F}},
      {{-0.3F, 0.05F, 0.19F}, {0.1F, 0.1F, 0.1F}, {0.3F, 0.18F, 0.07F}},
      {{0.3F, 0.05F, 0.19F}, {0.1F, 0.1F, 0.1F}, {0.3F, 0.18F, 0.07F}},
      {{0.0F, 0.32F, 0.0F}, {0.8F, 0.42F, 0.5F}, {0.44F, 0.28F, 0.12F}},
      {{0.0F, 0.53F, 0.0F}, {0.82F, 0.05F, 0.52F}, {0.16F, 0.1F, 0.05F}},
      {{0.0F, 0.62F, 0.0F}, {0.84F, 0.14F, 0.54F}, {0.3F, 0.18F, 0.07F}},
      {{0.0F, 0.72F, 0.0F}, {0.6F, 0.1F, 0.4F}, {0.3F, 0.18F, 0.07F}},
      {{-0.26F, 0.42F, 0.0F}, {0.07F, 0.62F, 0.54F}, {0.85F, 0.62F, 0.16F}},
      {{0.26F, 0.42F, 0.0F}, {0.07F, 0.62F, 0.54F}, {0.85F, 0.62F, 0.16F}},
      {{0.0F, 0.5F, 0.28F}, {0.12F, 0.16F, 0.06F}, {0.85F, 0.62F, 0.16F}},
  };
  const engine::StandardMaterial* shared_outline = nullptr;
  // Collects the ids of the box materials. Several parts share a colour, such as the four feet, so
  // only the ids can show that each has its own material.
  std::set<engine::AssetId> part_materials;
  for (std::size_t i = 0; i < 11; ++i) {
    // Children alternate between a box and its shell, in the order of the rows: the body, row 4,
    // is child 8 and its shell is child 9.
    const engine::Entity box = children[2 * i];
    const engine::Entity shell = children[2 * i + 1];
    for (const engine::Entity e : {box, shell}) {
      const engine::Transform& tf = *w().get<engine::Transform>(e);
      // Box and shell have the same transform with no scale in it, so the shell's extra size has
      // to be in its mesh.
      EXPECT_EQ(tf, engine::Transform::from_translation(rows[i].offset)) << "row " << i;
    }
    const engine::Aabb b = mesh_of(box).compute_aabb();
    // A centred box reaches half its size each way; for the body the far corner is (0.4, 0.21,
    // 0.25).
    EXPECT_NEAR(glm::length(b.max - rows[i].size * 0.5F), 0.0F, 1e-6F) << "row " << i << " centred box";
    EXPECT_NEAR(glm::length(b.min + rows[i].size * 0.5F), 0.0F, 1e-6F);
    const engine::Aabb s = mesh_of(shell).compute_aabb();
    // 0.535 is half of 1.07. The body's shell reaches 0.428 in x where the box ends at 0.4, and
    // that margin is the visible outline.
    EXPECT_NEAR(glm::length(s.max - rows[i].size * 0.535F), 0.0F, 1e-6F) << "row " << i << " shell 1.07 times larger";

    const engine::StandardMaterial& part = material_of(box);
    EXPECT_EQ(part.base_color, engine::Color::srgb(rows[i].color.r, rows[i].color.g, rows[i].color.b));
    EXPECT_EQ(part.perceptual_roughness, 0.9F);
    EXPECT_FALSE(part.unlit);
    EXPECT_EQ(part.alpha_mode, engine::AlphaMode::Opaque);
    part_materials.insert(w().get<engine::MeshMaterial3d>(box)->material.id());

    const engine::StandardMaterial& outline = material_of(shell);
    if (shared_outline == nullptr) {
      shared_outline = &outline;
    }
    // Compares addresses, not values: two equal black materials would fail. The first shell sets
    // the one that the rest are held to.
    EXPECT_EQ(&outline, shared_outline) << "one outline material for all shells";
    EXPECT_TRUE(outline.unlit);
    EXPECT_EQ(outline.base_color, engine::Color::linear(0, 0, 0, 1));
    EXPECT_EQ(outline.cull, engine::CullMode::Front) << "only the inside of the shell is drawn";
    EXPECT_EQ(outline.alpha_mode, engine::AlphaMode::Opaque);
  }
  EXPECT_EQ(part_materials.size(), 11U) << "a new material per part";
}

} // namespace
} // namespace velkrin::client
