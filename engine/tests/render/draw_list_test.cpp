#include "engine/render/draw_list.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace engine::detail {
namespace {

// A unit box at `pos` with the given state.
ResolvedDraw draw_at(glm::vec3 pos, std::uint32_t program, std::uint32_t material, std::uint32_t mesh,
                     std::uint16_t flags = kDrawCastShadow | kDrawReceiveShadow) {
  ResolvedDraw d;
  d.program = program;
  d.depth_program = 100 + program;
  d.material = material;
  d.mesh = mesh;
  d.flags = static_cast<std::uint16_t>(flags | kDrawBounded);
  d.model = glm::translate(glm::mat4(1.0F), pos);
  d.bounds = {pos - 0.5F, pos + 0.5F};
  return d;
}

struct View {
  glm::mat4 view;
  Frustum frustum;
};

View looking_down_minus_z() {
  const glm::mat4 cam = look_at_transform({0, 0, 0}, {0, 0, -1});
  const glm::mat4 view = glm::inverse(cam);
  return {view, Frustum::from_matrix(perspective_matrix({}, 1.0F) * view)};
}

TEST(DrawList, OpaqueDrawsAreSortedByProgramMaterialMeshAndInstanced) {
  const View v = looking_down_minus_z();
  const std::vector<ResolvedDraw> draws = {
      draw_at({0, 0, -20}, 2, 7, 3), draw_at({1, 0, -20}, 1, 9, 4), draw_at({2, 0, -20}, 2, 7, 3),
      draw_at({3, 0, -20}, 1, 9, 5), draw_at({4, 0, -20}, 1, 9, 4), draw_at({0, 1, -20}, 1, 8, 4),
  };
  DrawListBuilder builder;
  std::vector<Instance> instances;
  std::vector<Batch> opaque;
  std::vector<Batch> blended;
  const BuildStats stats = builder.build_main(draws, v.frustum, v.view, instances, opaque, blended);
  EXPECT_EQ(stats.visible, 6U);
  EXPECT_EQ(instances.size(), 6U);
  EXPECT_TRUE(blended.empty());
  struct Expect {
    std::uint32_t program, material, mesh, count;
  };
  const Expect expected[] = {{1, 8, 4, 1}, {1, 9, 4, 2}, {1, 9, 5, 1}, {2, 7, 3, 2}};
  ASSERT_EQ(opaque.size(), std::size(expected));
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < opaque.size(); ++i) {
    EXPECT_EQ(opaque[i].program, expected[i].program);
    EXPECT_EQ(opaque[i].material, expected[i].material);
    EXPECT_EQ(opaque[i].mesh, expected[i].mesh);
    EXPECT_EQ(opaque[i].instance_count, expected[i].count);
    EXPECT_EQ(opaque[i].first_instance, next);
    next += opaque[i].instance_count;
  }
  // Instances of a batch keep their own transforms, in hand-in order within the batch.
  EXPECT_EQ(glm::vec3(instances[1].model[3]), glm::vec3(1, 0, -20));
  EXPECT_EQ(glm::vec3(instances[2].model[3]), glm::vec3(4, 0, -20));
}

TEST(DrawList, BlendedDrawsGoBackToFrontWhateverTheirState) {
  const View v = looking_down_minus_z();
  const std::vector<ResolvedDraw> draws = {
      draw_at({0, 0, -3}, 1, 1, 1, kDrawBlend),
      draw_at({0, 0, -9}, 1, 1, 1, kDrawBlend),
      draw_at({0, 0, -6}, 2, 5, 2, kDrawBlend),
      draw_at({0, 0, -4}, 1, 2, 1),
  };
  DrawListBuilder builder;
  std::vector<Instance> instances;
  std::vector<Batch> opaque;
  std::vector<Batch> blended;
  builder.build_main(draws, v.frustum, v.view, instances, opaque, blended);
  ASSERT_EQ(opaque.size(), 1U);
  ASSERT_EQ(blended.size(), 3U);
  const float z[] = {-9, -6, -3};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(instances[blended[i].first_instance].model[3].z, z[i]);
  }
}

TEST(DrawList, CullingDropsWhatLiesOutsideAndKeepsUnboundedDraws) {
  const View v = looking_down_minus_z();
  ResolvedDraw skinned = draw_at({0, 0, 50}, 1, 1, 1, kDrawSkinned);
  skinned.flags = kDrawSkinned; // no bounds: joints move it anywhere
  const std::vector<ResolvedDraw> draws = {draw_at({0, 0, -20}, 1, 1, 1), draw_at({0, 0, 5}, 1, 1, 1),
                                           draw_at({500, 0, -20}, 1, 1, 1), skinned};
  DrawListBuilder builder;
  std::vector<Instance> instances;
  std::vector<Batch> opaque;
  std::vector<Batch> blended;
  const BuildStats stats = builder.build_main(draws, v.frustum, v.view, instances, opaque, blended);
  EXPECT_EQ(stats.visible, 2U);
  EXPECT_EQ(stats.culled, 2U);
}

TEST(DrawList, ShadowPassTakesOnlyCastersAndKeepsMaskedMaterialsApart) {
  const View v = looking_down_minus_z();
  const std::vector<ResolvedDraw> draws = {
      draw_at({0, 0, -20}, 1, 3, 1),                               // opaque caster
      draw_at({1, 0, -20}, 1, 4, 1),                               // same mesh, other material: same batch
      draw_at({2, 0, -20}, 1, 5, 1, kDrawReceiveShadow),           // opted out of casting
      draw_at({3, 0, -20}, 1, 6, 1, kDrawBlend | kDrawCastShadow), // blended never casts
      draw_at({4, 0, -20}, 2, 7, 1, kDrawMask | kDrawCastShadow),  // masked: material decides the cut-out
      draw_at({5, 0, -20}, 2, 8, 1, kDrawMask | kDrawCastShadow),
  };
  DrawListBuilder builder;
  std::vector<Instance> instances;
  std::vector<Batch> shadow;
  builder.build_shadow(draws, v.frustum, instances, shadow);
  ASSERT_EQ(shadow.size(), 3U);
  EXPECT_EQ(shadow[0].program, 101U);
  EXPECT_EQ(shadow[0].instance_count, 2U);
  EXPECT_EQ(shadow[1].material, 7U);
  EXPECT_EQ(shadow[2].material, 8U);
  EXPECT_EQ(instances.size(), 4U);
}

TEST(DrawList, ShadowCastersAreKeptOnlyWhereTheirShadowCanFallIntoTheCamerasView) {
  const View v = looking_down_minus_z();
  // The light's box holds everything: only the camera's view decides.
  const Frustum light = Frustum::from_matrix(glm::ortho(-1000.0F, 1000.0F, -1000.0F, 1000.0F, -1000.0F, 1000.0F));
  const glm::vec3 down(0.0F, -1.0F, 0.0F);
  struct Case {
    const char* what;
    glm::vec3 at;
    bool kept;
  };
  const Case cases[] = {
      {"in view", {0, 0, -20}, true},
      {"high above the view: its shadow falls into it", {0, 200, -20}, true},
      {"below the view: its shadow falls away", {0, -200, -20}, false},
      {"behind the camera", {0, 0, 20}, false},
      {"far to the side", {200, 0, -20}, false},
  };
  for (const Case& c : cases) {
    const std::vector<ResolvedDraw> draws = {draw_at(c.at, 1, 1, 1)};
    DrawListBuilder builder;
    std::vector<Instance> instances;
    std::vector<Batch> shadow;
    const BuildStats stats = builder.build_shadow(draws, light, instances, shadow, &v.frustum, down);
    EXPECT_EQ(shadow.size(), c.kept ? 1U : 0U) << c.what;
    EXPECT_EQ(stats.culled, c.kept ? 0U : 1U) << c.what;
    // Without the camera's view every caster in the light's box is kept.
    builder.build_shadow(draws, light, instances, shadow);
    EXPECT_EQ(shadow.size(), 1U) << c.what;
  }
}

TEST(DrawList, InstanceDataCarriesShadowReceivingAndJoints) {
  const View v = looking_down_minus_z();
  ResolvedDraw a = draw_at({0, 0, -20}, 1, 1, 1, kDrawReceiveShadow);
  ResolvedDraw b = draw_at({0, 0, -20}, 1, 1, 1, 0);
  b.flags = kDrawSkinned;
  b.joint_offset = 12;
  b.joint_count = 3;
  const std::vector<ResolvedDraw> draws = {a, b};
  DrawListBuilder builder;
  std::vector<Instance> instances;
  std::vector<Batch> opaque;
  std::vector<Batch> blended;
  builder.build_main(draws, v.frustum, v.view, instances, opaque, blended);
  ASSERT_EQ(instances.size(), 2U);
  EXPECT_EQ(instances[0].extra, glm::vec4(1, 0, 0, 0));
  EXPECT_EQ(instances[1].extra, glm::vec4(0, 12, 3, 0));
  EXPECT_EQ(opaque.size(), 1U); // skinned instances of one mesh batch too; each reads its own joints
}

} // namespace
} // namespace engine::detail
