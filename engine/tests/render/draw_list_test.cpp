/*
 * Checks how a list of resolved draws becomes instances and batches for a shadow pass and a main
 * pass, and tests two small helpers at the end: a per-frame slot memo and a count of mirrored
 * joints. Many tests place unit boxes around a camera at the origin, run the builder with that
 * camera's frustum and compare batches, instance data and counts. The two long tests keep one
 * builder over a run of changes and hold it against a new one, since what it remembers must not
 * show in its output. There the states number handed in has to change whenever a state of a draw
 * does.
 */
#include "engine/render/draw_list.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <limits>

namespace engine::detail {
namespace {

// A unit box at `pos` with the given state.
ResolvedDraw draw_at(glm::vec3 pos, std::uint32_t program, std::uint32_t material, std::uint32_t mesh,
                     std::uint16_t flags = kDrawCastShadow | kDrawReceiveShadow) {
  ResolvedDraw d;
  d.program = program;
  // Kept apart from the colour program so that a batch shows which of the two a pass used: program
  // 1 appears as 101 in a shadow batch.
  d.depth_program = 100 + program;
  d.material = material;
  d.mesh = mesh;
  // Bounded is added whatever the caller passes, so a test that wants a draw without bounds has to
  // overwrite the flags afterwards.
  d.flags = static_cast<std::uint16_t>(flags | kDrawBounded);
  d.model = glm::translate(glm::mat4(1.0F), pos);
  // A box at height 2 spans 1.5 to 2.5. The box does not follow the model: a test that moves a
  // draw has to set both.
  d.bounds = {pos - 0.5F, pos + 0.5F};
  return d;
}

struct View {
  glm::mat4 view;
  Frustum frustum;
};

// look_at_transform gives the camera's placement in the world, so it is inverted to get the view
// matrix. With an aspect of 1 the view is square, about 8.3 units to each side at depth 20, which
// puts a box at x = 3 inside and one at x = 200 outside.
View looking_down_minus_z() {
  const glm::mat4 cam = look_at_transform({0, 0, 0}, {0, 0, -1});
  const glm::mat4 view = glm::inverse(cam);
  return {view, Frustum::from_matrix(perspective_matrix({}, 1.0F) * view)};
}

// The draws are handed in mixed, so their order has to come from sorting by program, then
// material, then mesh. Draws equal in all three share a batch: entries 1 and 4 make the two
// instances of 1/9/4, entries 0 and 2 those of 2/7/3.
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
  // Batches must cover the instances without gap or overlap, so a batch starts at the sum of the
  // counts before it: 0, 1, 3 and 4 here.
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
  // The 1/9/4 batch starts at instance 1, after the lone 1/8/4 draw. A sort that did not keep
  // equal draws in their given order could swap x = 1 and x = 4.
  EXPECT_EQ(glm::vec3(instances[2].model[3]), glm::vec3(4, 0, -20));
}

// Depth has to win over state, because blending depends on what is already drawn. The draws at -3
// and -9 share a state, but the one at -6 lies between them, so they cannot be joined and three
// batches remain.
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
    // The position is column 3 of the model matrix, read through first_instance because that is
    // what ties a batch to its data.
    EXPECT_EQ(instances[blended[i].first_instance].model[3].z, z[i]);
  }
}

// Two of the four are dropped: z = 5 is behind the camera and x = 500 far to the side. The skinned
// draw at z = 50 is behind the camera too and counts as visible because it has no bounds to test.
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

// A receiver at no place (its world box no number, as one sent to NaN has) sits in every view, as no plane can
// leave it out, but its heights bound nothing: taken as the first, they would leave the range no number and the
// whole view without shadow.
TEST(DrawList, AReceiverAtNoPlaceLeavesTheHeightsOfTheOthers) {
  const View v = looking_down_minus_z();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ResolvedDraw lost = draw_at({0, 0, -20}, 1, 1, 1);
  lost.bounds = {glm::vec3(nan), glm::vec3(nan)};
  const std::vector<ResolvedDraw> draws = {lost, draw_at({0, 2, -20}, 1, 1, 1), draw_at({0, -1, -20}, 1, 1, 1)};
  std::vector<std::uint8_t> marks;
  ReceiverHeights heights;
  DrawListBuilder::mark_in_view(draws, v.frustum, marks, &heights);
  EXPECT_TRUE(heights.any);
  EXPECT_FALSE(heights.unbounded);
  // The boxes at heights 2 and -1 reach half a unit further, giving 2.5 and -1.5. A NaN in either
  // part would fail the comparison, so this also shows that the lost box added nothing.
  EXPECT_EQ(heights.range, glm::vec2(-1.5F, 2.5F));
  const ShadowFit fit =
      fit_directional_shadow(glm::inverse(v.view), {}, 1.0F, {0.3F, -1.0F, 0.2F}, 0.1F, 90.0F, 2048, heights.range);
  EXPECT_GT(fit.size, 0U) << "the others still get their shadow";
}

// No camera frustum is passed, so the volume given as the light's decides alone, and it holds all
// six boxes. Opaque casters with one depth program and mesh join across materials 3 and 4, while
// masked ones stay apart by material. That makes 2 + 1 + 1 = 4 instances in three batches.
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

// A caster outside the view still counts when its box, swept along the light's direction, enters
// the view. With light going straight down, a box at height 200 passes through it, while one at
// -200 only moves further away.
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
    // This build writes into the vectors of the one before, so a batch left over from it would
    // make the size two in the kept cases.
    EXPECT_EQ(shadow.size(), 1U) << c.what;
  }
}

// Below the lowest receiver in view a shadow lands on nothing: a caster whose shadow reaches the view only deeper
// than that is left out, one whose shadow reaches it above is kept.
TEST(DrawList, ShadowCastersWhoseShadowEndsOnTheFloorBeforeTheViewAreLeftOut) {
  const View v = looking_down_minus_z();
  const Frustum light = Frustum::from_matrix(glm::ortho(-1000.0F, 1000.0F, -1000.0F, 1000.0F, -1000.0F, 1000.0F));
  // Light at 45 degrees: a shadow moves as far to the right as it drops.
  const glm::vec3 slant = glm::normalize(glm::vec3(1.0F, -1.0F, 0.0F));
  struct Case {
    const char* what;
    glm::vec3 at;
    bool kept;
  };
  // The view is 8.3 wide on each side at depth 20; the floor at -5 is 8.5 below the boxes' tops at 3.5.
  const Case cases[] = {
      {"in view", {0, 0, -20}, true},
      {"to the side, its shadow reaching the view above the floor", {-12, 3, -20}, true},
      {"to the side, its shadow ending on the floor short of the view", {-30, 3, -20}, false},
      {"already below the floor", {-12, -10, -20}, false},
  };
  // The box at x = -12 has its right edge at -11.5 and can travel 8.5 before the floor, to -3,
  // past the view's edge at -8.3. The one at x = -30 gets from -29.5 to -21 and stops short. The
  // last has its top at -9.5, under the floor from the start, so its shadow has no way left to go.
  for (const Case& c : cases) {
    const std::vector<ResolvedDraw> draws = {draw_at(c.at, 1, 1, 1)};
    DrawListBuilder builder;
    std::vector<Instance> instances;
    std::vector<Batch> shadow;
    // Marks and streams are left empty and the states number is 0, so the builder works from the
    // draws alone; the last argument is the floor's height.
    builder.build_shadow(draws, light, instances, shadow, &v.frustum, slant, {}, 0, {}, {}, nullptr, -5.0F);
    EXPECT_EQ(shadow.size(), c.kept ? 1U : 0U) << c.what;
  }
  // Without a floor the sweep goes on: the caster whose shadow would end short is kept.
  DrawListBuilder builder;
  std::vector<Instance> instances;
  std::vector<Batch> shadow;
  builder.build_shadow(std::vector<ResolvedDraw>{draw_at({-30, 3, -20}, 1, 1, 1)}, light, instances, shadow, &v.frustum,
                       slant);
  EXPECT_EQ(shadow.size(), 1U);
}

// The extra vector holds, in order, whether the draw receives shadow, its first joint and its
// joint count. The plain receiver gives (1, 0, 0, 0), the skinned draw with joints 12 to 14 gives
// (0, 12, 3, 0).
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
  EXPECT_EQ(instances[1].model, b.model); // a skinned draw's own model, unless it is marked as the identity
  EXPECT_EQ(opaque.size(), 1U);           // skinned instances of one mesh batch too; each reads its own joints
}

struct Built {
  std::vector<Instance> instances;
  std::vector<Batch> shadow;
  std::vector<Batch> opaque;
  std::vector<Batch> blended;
  BuildStats shadow_stats;
  BuildStats main_stats;
};

// Both passes of one camera, with the light's box holding everything; with `marks` the camera's view marks are
// worked out once and handed to both passes.
Built build_both(DrawListBuilder& builder, const std::vector<ResolvedDraw>& draws, bool marks,
                 std::uint64_t states = 0) {
  const View v = looking_down_minus_z();
  const Frustum light = Frustum::from_matrix(glm::ortho(-1000.0F, 1000.0F, -1000.0F, 1000.0F, -1000.0F, 1000.0F));
  Built b;
  // Left empty when no marks are asked for, and the passes then test the boxes themselves. Filled,
  // it has one entry per draw in list order, so it holds only for this list and this camera.
  std::vector<std::uint8_t> in_view;
  if (marks) {
    DrawListBuilder::mark_in_view(draws, v.frustum, in_view);
  }
  // Shadow goes first and main second, both with the same instance vector. Both sides of a
  // comparison have to keep this order, or their first_instance values may not match.
  b.shadow_stats =
      builder.build_shadow(draws, light, b.instances, b.shadow, &v.frustum, {0.0F, -1.0F, 0.0F}, in_view, states);
  b.main_stats = builder.build_main(draws, v.frustum, v.view, b.instances, b.opaque, b.blended, in_view, states);
  return b;
}

// The size check comes first because the loop indexes both vectors by one count. Being an
// assertion, it returns from this helper alone, so the caller goes on to its next comparison.
void expect_same(const std::vector<Batch>& a, const std::vector<Batch>& b, const char* what, const char* pass) {
  ASSERT_EQ(a.size(), b.size()) << what << ": " << pass;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].program, b[i].program) << what << ": " << pass << " batch " << i;
    EXPECT_EQ(a[i].material, b[i].material) << what << ": " << pass << " batch " << i;
    EXPECT_EQ(a[i].mesh, b[i].mesh) << what << ": " << pass << " batch " << i;
    EXPECT_EQ(a[i].first_instance, b[i].first_instance) << what << ": " << pass << " batch " << i;
    EXPECT_EQ(a[i].instance_count, b[i].instance_count) << what << ": " << pass << " batch " << i;
  }
}

TEST(DrawList, KeptStateOrderFollowsEveryChangeOfTheDraws) {
  // One builder kept over a run of frames, each changing the draws of the one before, builds what a new builder
  // builds from scratch; named states are kept while only placements changed, and named anew on any other change.
  std::vector<ResolvedDraw> draws = {
      draw_at({0, 0, -20}, 2, 7, 3),
      draw_at({1, 0, -20}, 1, 9, 4),
      draw_at({2, 0, -20}, 2, 7, 3),
      draw_at({3, 0, -20}, 1, 9, 5, kDrawMask | kDrawCastShadow | kDrawReceiveShadow),
      draw_at({4, 0, -20}, 1, 9, 4),
      draw_at({0, 1, -20}, 1, 8, 4, kDrawReceiveShadow),
      draw_at({0, 2, -20}, 3, 2, 6, kDrawBlend),
      draw_at({0, -300, -20}, 1, 9, 4), // below the view: its shadow falls away
      draw_at({0, 200, -20}, 2, 7, 3),  // above the view: casts into it
      draw_at({0, 0, 30}, 1, 8, 4),     // behind the camera
  };
  struct Change {
    const char* what;
    void (*apply)(std::vector<ResolvedDraw>&);
    // False is the careful default: a needless new number costs at most some kept work, while a
    // wrong true could keep an order that no longer fits.
    bool same_states = false; // the caller may say the states stayed
  };
  // The changes pile up, so an index means the draw at that place by then. After the removal at 3,
  // for example, d[7] is the draw that began as entry 8, high above the view.
  const Change changes[] = {
      {"nothing changed", [](std::vector<ResolvedDraw>&) {}, true},
      {"a material changed", [](std::vector<ResolvedDraw>& d) { d[1].material = 7; }},
      {"a mesh changed", [](std::vector<ResolvedDraw>& d) { d[4].mesh = 3; }},
      {"a program changed", [](std::vector<ResolvedDraw>& d) { d[0].program = 1; }},
      {"a depth program changed", [](std::vector<ResolvedDraw>& d) { d[2].depth_program = 7; }},
      {"a draw turned blended", [](std::vector<ResolvedDraw>& d) { d[5].flags |= kDrawBlend; }},
      {"a draw turned opaque", [](std::vector<ResolvedDraw>& d) { d[6].flags &= ~kDrawBlend; }},
      {"a draw stopped casting", [](std::vector<ResolvedDraw>& d) { d[8].flags &= ~kDrawCastShadow; }},
      {"a draw turned masked", [](std::vector<ResolvedDraw>& d) { d[2].flags |= kDrawMask; }},
      {"a draw was added",
       [](std::vector<ResolvedDraw>& d) {
         d.push_back(draw_at({5, 0, -20}, 1, 1, 1));
       }},
      {"a draw was removed", [](std::vector<ResolvedDraw>& d) { d.erase(d.begin() + 3); }},
      {"two draws swapped places", [](std::vector<ResolvedDraw>& d) { std::swap(d[0], d[1]); }},
      {"a draw moved out of view",
       [](std::vector<ResolvedDraw>& d) {
         // Model and box move together while the states number stays the same, so culling has to
         // read the placement again even where the order is kept.
         d[1].model = glm::translate(glm::mat4(1.0F), glm::vec3(500, 0, -20));
         d[1].bounds = {glm::vec3(499.5F, -0.5F, -20.5F), glm::vec3(500.5F, 0.5F, -19.5F)};
       },
       true},
      {"a draw lost its bounds", [](std::vector<ResolvedDraw>& d) { d[7].flags &= ~kDrawBounded; }, true},
      {"draws moved back into view",
       [](std::vector<ResolvedDraw>& d) {
         d[1].model = glm::translate(glm::mat4(1.0F), glm::vec3(1, 0, -20));
         d[1].bounds = {glm::vec3(0.5F, -0.5F, -20.5F), glm::vec3(1.5F, 0.5F, -19.5F)};
         d[7].flags |= kDrawBounded;
       },
       true},
      {"every draw went", [](std::vector<ResolvedDraw>& d) { d.clear(); }},
      {"draws came back",
       [](std::vector<ResolvedDraw>& d) {
         // The list goes from empty to one draw, so whatever the builder kept from the longer
         // lists must not be used to index this one.
         d = {draw_at({0, 0, -20}, 2, 7, 3)};
       }},
  };
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "states named" : "states not named");
    // The changes edit the list, so the second run needs its own copy of the original.
    std::vector<ResolvedDraw> first = draws;
    // Starts at 1 because 0 stands for states not named. Using a number again tells the builder
    // that the states are those it last saw under it.
    std::uint64_t states = 1;
    DrawListBuilder kept;
    // Builds once before the first change, so that "nothing changed" already meets a builder with
    // something kept.
    build_both(kept, first, true, named ? states : 0);
    for (const Change& c : changes) {
      c.apply(first);
      // The number has to move before the builds below, or the builder could reuse the order from
      // before the change.
      if (!c.same_states) {
        ++states;
      }
      // The first build meets the change and the second finds the states already seen, so both a
      // renewed and a reused order are checked, one with marks and one without.
      for (const bool marks : {true, false}) {
        const Built got = build_both(kept, first, marks, named ? states : 0);
        DrawListBuilder fresh;
        const Built want = build_both(fresh, first, false);
        expect_same(got.shadow, want.shadow, c.what, "shadow");
        expect_same(got.opaque, want.opaque, c.what, "opaque");
        expect_same(got.blended, want.blended, c.what, "blended");
        // Batches alone would still match if two draws within one batch had changed places, so the
        // instances are compared one by one as well.
        ASSERT_EQ(got.instances.size(), want.instances.size()) << c.what;
        for (std::size_t i = 0; i < got.instances.size(); ++i) {
          EXPECT_EQ(got.instances[i].model, want.instances[i].model) << c.what << ": instance " << i;
          EXPECT_EQ(got.instances[i].extra, want.instances[i].extra) << c.what << ": instance " << i;
        }
        EXPECT_EQ(got.shadow_stats.visible, want.shadow_stats.visible) << c.what;
        EXPECT_EQ(got.shadow_stats.culled, want.shadow_stats.culled) << c.what;
        EXPECT_EQ(got.main_stats.visible, want.main_stats.visible) << c.what;
        EXPECT_EQ(got.main_stats.culled, want.main_stats.culled) << c.what;
      }
    }
  }
}

TEST(DrawList, OneBuilderFollowsTheCameraTheLightAndTheDrawsFlagsFromCallToCall) {
  // What a call works out once for all draws (the planes, the light's sweep, the receivers' heights) belongs to
  // that call: a builder kept across camera moves, light turns and flag changes, with the same states named,
  // builds what a fresh builder and a draw-by-draw reference build.
  const std::vector<ResolvedDraw> base = {
      draw_at({0, 0, -20}, 1, 1, 1),
      draw_at({0, 200, -20}, 1, 2, 1),  // above the view
      draw_at({0, -200, -20}, 1, 3, 1), // below the view
      draw_at({200, 0, -20}, 1, 4, 2),  // to the right
      draw_at({-200, 0, -20}, 1, 5, 2), // to the left
      draw_at({0, 0, 20}, 1, 6, 2),     // behind the camera
      draw_at({3, 1, -30}, 1, 7, 2, kDrawReceiveShadow),
      draw_at({-3, -2, -40}, 2, 8, 3, kDrawMask | kDrawCastShadow | kDrawReceiveShadow),
  };
  const Frustum light = Frustum::from_matrix(glm::ortho(-1000.0F, 1000.0F, -1000.0F, 1000.0F, -1000.0F, 1000.0F));
  struct Step {
    const char* what;
    glm::vec3 eye;
    glm::vec3 target;
    glm::vec3 light_travel;
    void (*apply)(std::vector<ResolvedDraw>&);
    // Joint ranges are not states either: the step that moves them leaves the number as it is,
    // while the identity-model flag raises it.
    bool new_states = false; // a state the caller names changed (placements and kDrawBounded are not states)
  };
  const auto none = [](std::vector<ResolvedDraw>&) {};
  // Edits to the draws pile up, while camera and light are given whole in each step. Turning the
  // light from down to up swaps casters: the draw at height 200 counts in the first step, the one
  // at -200 in the second.
  const Step steps[] = {
      {"first", {0, 0, 0}, {0, 0, -1}, {0, -1, 0}, none},
      {"light turned upward", {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, none},
      {"light turned sideways", {0, 0, 0}, {0, 0, -1}, {1, -0.2F, 0}, none},
      {"light turned the other way", {0, 0, 0}, {0, 0, -1}, {-1, -0.2F, 0}, none},
      {"camera turned right", {0, 0, 0}, {1, 0, 0}, {-1, -0.2F, 0}, none},
      {"camera moved up", {0, 150, 0}, {0, 150, -1}, {0, -1, 0}, none},
      {"camera moved back", {0, 0, 60}, {0, 0, 0}, {0, -1, 0}, none},
      {"a caster stopped casting",
       {0, 0, 0},
       {0, 0, -1},
       {0, -1, 0},
       [](std::vector<ResolvedDraw>& d) { d[1].flags &= ~kDrawCastShadow; },
       true},
      {"a receiver stopped receiving",
       {0, 0, 0},
       {0, 0, -1},
       {0, -1, 0},
       [](std::vector<ResolvedDraw>& d) { d[6].flags &= ~kDrawReceiveShadow; },
       true},
      {"a draw lost its bounds",
       {0, 0, 0},
       {0, 0, -1},
       {0, -1, 0},
       [](std::vector<ResolvedDraw>& d) { d[2].flags &= ~kDrawBounded; }},
      {"a receiver lost its bounds",
       {0, 0, 0},
       {0, 0, -1},
       {0, -1, 0},
       [](std::vector<ResolvedDraw>& d) { d[0].flags &= ~kDrawBounded; }},
      {"a draw turned blended",
       {0, 0, 0},
       {0, 0, -1},
       {0, -1, 0},
       [](std::vector<ResolvedDraw>& d) { d[7].flags |= kDrawBlend; },
       true},
      {"a draw moved",
       {0, 0, 0},
       {0, 0, -1},
       {0, -1, 0},
       [](std::vector<ResolvedDraw>& d) {
         d[3].model = glm::translate(glm::mat4(1.0F), glm::vec3(2, 0, -20));
         d[3].bounds = {glm::vec3(1.5F, -0.5F, -20.5F), glm::vec3(2.5F, 0.5F, -19.5F)};
       }},
      {"a draw's joints moved in the buffer",
       {0, 0, 0},
       {0, 0, -1},
       {0, -1, 0},
       [](std::vector<ResolvedDraw>& d) {
         // The joint range ends up in the instance's extra vector. The states number does not
         // change here, so a builder that kept that vector along with its order would show the old
         // range.
         d[0].joint_offset = 40;
         d[0].joint_count = 3;
         d[7].joint_offset = 7;
         d[7].joint_count = 2;
       }},
      {"a draw's model became the identity",
       {0, 0, 0},
       {0, 0, -1},
       {0, -1, 0},
       [](std::vector<ResolvedDraw>& d) {
         // The flag states what the matrix holds, so the two are set together.
         d[0].model = glm::mat4(1.0F);
         d[0].flags |= kDrawIdentityModel;
       },
       true},
  };
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "states named" : "states not named");
    DrawListBuilder kept;
    std::vector<ResolvedDraw> draws = base;
    std::uint64_t states = 1;
    for (const Step& step : steps) {
      step.apply(draws);
      if (step.new_states) {
        ++states;
      }
      const glm::mat4 view = glm::inverse(look_at_transform(step.eye, step.target));
      const Frustum frustum = Frustum::from_matrix(perspective_matrix({}, 1.0F) * view);

      std::vector<std::uint8_t> marks;
      ReceiverHeights heights;
      DrawListBuilder::mark_in_view(draws, frustum, marks, &heights);
      // The cull items mark as the draws do.
      std::vector<CullItem> cull;
      std::vector<glm::vec4> extras;
      // Splits the draws into items for culling and extra vectors. Both hold the values of this
      // moment, so they are made anew after each step's edits, or moved boxes and joints would be
      // missed.
      DrawListBuilder::stream_draws(draws, cull, extras);
      std::vector<std::uint8_t> cull_marks;
      ReceiverHeights cull_heights;
      DrawListBuilder::mark_in_view(cull, frustum, cull_marks, &cull_heights);
      EXPECT_EQ(cull_marks, marks) << step.what;
      EXPECT_EQ(cull_heights.any, heights.any) << step.what;
      EXPECT_EQ(cull_heights.unbounded, heights.unbounded) << step.what;
      EXPECT_EQ(cull_heights.range, heights.range) << step.what;
      // Draw by draw, as the pass before took them.
      ReceiverHeights want_heights;
      // In the first step this comes to three: the box in view, the one at height 200 and the
      // masked one at depth 40. The draw at depth 30 is in view but does not cast.
      std::uint32_t want_casters = 0;
      for (std::size_t i = 0; i < draws.size(); ++i) {
        const ResolvedDraw& d = draws[i];
        const bool bounded = (d.flags & kDrawBounded) != 0;
        const bool seen = !bounded || frustum.intersects(d.bounds);
        EXPECT_EQ(marks[i], seen ? 1 : 0) << step.what << ": draw " << i;
        // Gathering stops at the first unbounded receiver in view, so any tells whether a bounded
        // one came before it. When draw 2 loses its box, draw 0 has already set any; when draw 0
        // loses its own as well, any stays false.
        if (seen && (d.flags & kDrawReceiveShadow) != 0 && !want_heights.unbounded) {
          if (!bounded) {
            want_heights.unbounded = true;
          } else {
            // The first receiver starts the range and later ones widen it. In the first step draws
            // 0, 6 and 7 span -0.5 to 0.5, 0.5 to 1.5 and -2.5 to -1.5, which gives -2.5 to 1.5.
            want_heights.range = want_heights.any ? glm::vec2(std::min(want_heights.range.x, d.bounds.min.y),
                                                              std::max(want_heights.range.y, d.bounds.max.y))
                                                  : glm::vec2(d.bounds.min.y, d.bounds.max.y);
            want_heights.any = true;
          }
        }
        // The light's box holds the whole scene, so only the sweep into the view is tested. Masked
        // draws cast, blended ones do not, and a draw without bounds cannot be ruled out.
        if ((d.flags & kDrawCastShadow) != 0 && (d.flags & kDrawBlend) == 0 &&
            (!bounded || frustum.intersects_swept(d.bounds, step.light_travel))) {
          ++want_casters;
        }
      }
      EXPECT_EQ(heights.unbounded, want_heights.unbounded) << step.what;
      EXPECT_EQ(heights.any, want_heights.any) << step.what;
      // After an unbounded receiver the range covers just the part gathered before it, so it is
      // compared only when complete.
      if (heights.any && want_heights.any && !want_heights.unbounded) {
        EXPECT_EQ(heights.range, want_heights.range) << step.what;
      }

      // Marks and streams may be given or left out without changing the result. The four ways run
      // through the one kept builder in turn, so what one leaves behind is there when the next
      // begins.
      for (const auto& [with_marks, apart] :
           {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}, std::pair{false, true}}) {
        SCOPED_TRACE(apart ? "streams given" : "no streams");
        const std::span<const std::uint8_t> given =
            with_marks ? std::span<const std::uint8_t>(marks) : std::span<const std::uint8_t>();
        const DrawStreams streams = apart ? DrawStreams{cull, extras} : DrawStreams{};
        Built got;
        got.shadow_stats = kept.build_shadow(draws, light, got.instances, got.shadow, &frustum, step.light_travel,
                                             given, named ? states : 0, streams);
        got.main_stats = kept.build_main(draws, frustum, view, got.instances, got.opaque, got.blended, given,
                                         named ? states : 0, streams);
        DrawListBuilder fresh;
        Built want;
        want.shadow_stats = fresh.build_shadow(draws, light, want.instances, want.shadow, &frustum, step.light_travel);
        want.main_stats = fresh.build_main(draws, frustum, view, want.instances, want.opaque, want.blended);
        // The count comes from the loop above and not from a builder, so it also catches a mistake
        // that the kept and the fresh builder share.
        EXPECT_EQ(got.shadow_stats.visible, want_casters) << step.what;
        expect_same(got.shadow, want.shadow, step.what, "shadow");
        expect_same(got.opaque, want.opaque, step.what, "opaque");
        expect_same(got.blended, want.blended, step.what, "blended");
        ASSERT_EQ(got.instances.size(), want.instances.size()) << step.what;
        for (std::size_t i = 0; i < got.instances.size(); ++i) {
          EXPECT_EQ(got.instances[i].model, want.instances[i].model) << step.what << ": instance " << i;
          EXPECT_EQ(got.instances[i].extra, want.instances[i].extra) << step.what << ": instance " << i;
        }
        EXPECT_EQ(got.shadow_stats.culled, want.shadow_stats.culled) << step.what;
        EXPECT_EQ(got.main_stats.visible, want.main_stats.visible) << step.what;
      }
    }
  }
}

TEST(FrameSlotMemo, ResolvesEachAssetOncePerFrameAndAgainWhenItChanges) {
  FrameSlotMemo memo;
  int resolves = 0;
  std::uint32_t next_slot = 0;
  // Hands out a new number per call, so a slot shows which call made it.
  const auto resolve = [&] {
    ++resolves;
    return next_slot++;
  };
  // Both hold the same value, so only their addresses tell the two assets apart.
  const int a = 0;
  const int b = 0;
  struct Step {
    const char* what;
    bool new_frame;
    std::uint64_t id;
    const void* value;
    std::uint64_t version;
    bool resolved;
  };
  // The slots run 0 for asset 5, 1 for asset 6, 2 for the new version and 3 for the new value,
  // then 4 and 5 in the next frame, where unchanged assets resolve again. That is six resolves in
  // nine steps.
  const Step steps[] = {
      {"first sight", true, 5, &a, 1, true},
      {"the same asset again", false, 5, &a, 1, false},
      {"another asset", false, 6, &b, 1, true},
      {"the first one again", false, 5, &a, 1, false},
      {"a new version", false, 5, &a, 2, true},
      {"a new value under the same id", false, 5, &b, 2, true},
      {"unchanged in the same frame", false, 5, &b, 2, false},
      {"unchanged in the next frame", true, 5, &b, 2, true},
      {"the other asset in the next frame", false, 6, &b, 1, true},
  };
  std::uint32_t last_slot = 0;
  for (const Step& s : steps) {
    if (s.new_frame) {
      // Has to come before the frame's first lookup, as it ends the use of slots resolved in the
      // frame before.
      memo.begin_frame();
    }
    const int before = resolves;
    const std::uint32_t slot = memo.get(s.id, s.value, s.version, resolve);
    EXPECT_EQ(resolves - before, s.resolved ? 1 : 0) << s.what;
    if (s.resolved) {
      EXPECT_EQ(slot, next_slot - 1) << s.what;
    }
    last_slot = slot;
  }
  EXPECT_EQ(last_slot, next_slot - 1);

  // Hundreds of assets in one frame (the table grows while it holds some): each keeps its own slot.
  memo.begin_frame();
  std::vector<std::uint32_t> slots;
  for (std::uint64_t id = 1; id <= 700; ++id) {
    // Ids met in the frame before resolve again too, so 700 new slots are handed out, 6 to 705.
    // Value and version are the same throughout, so the id alone separates the entries.
    slots.push_back(memo.get(id * 3, &a, 1, resolve));
  }
  const int after_first = resolves;
  // Asks again within the same frame: an entry lost or mixed up while the table grew would show as
  // a different slot or as a further resolve.
  for (std::uint64_t id = 1; id <= 700; ++id) {
    EXPECT_EQ(memo.get(id * 3, &a, 1, resolve), slots[id - 1]) << id;
  }
  EXPECT_EQ(resolves, after_first);
}

// Skinned casters ask whether any joint of their range mirrors; the ranges run on from the frame's shared joints
// into the renderer's own.
TEST(MirrorCount, ARangeMirrorsWhenAnyOfItsJointsDoes) {
  // A negative scale on one axis makes the determinant negative, which is what marks a mirrored
  // transform.
  const glm::mat4 mirror = glm::scale(glm::mat4(1.0F), {-1, 1, 1});
  // At 3 radians the x and z entries on the diagonal are negative too, as cos 3 is about -0.99,
  // but the determinant stays 1. Signs on the diagonal therefore do not tell a turn from a mirror.
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0F), 3.0F, glm::vec3(0, 1, 0)); // turned, not mirrored
  const std::vector<glm::mat4> shared = {glm::mat4(1.0F), mirror, turned};
  const std::vector<glm::mat4> own = {turned, mirror};
  MirrorCount count;
  // The two lists are numbered as one: the shared joints are 0 to 2 and the own ones 3 and 4, so
  // joints 1 and 4 mirror.
  count.count(shared, own);
  struct Case {
    std::size_t from, n;
    bool none;
  };
  // The range of two from 2 crosses between the lists and meets no mirror; one joint more reaches
  // joint 4. An empty range has none, even at the end, at 5. Ranges that pass the end, two from 4
  // or none from 6, give false, so joints that do not exist are not reported as unmirrored.
  const Case cases[] = {
      {0, 1, true},  {0, 2, false}, {1, 1, false}, {2, 2, true},  {2, 3, false},
      {4, 1, false}, {3, 0, true},  {5, 0, true},  {4, 2, false}, {6, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count.none_mirror(c.from, c.n), c.none) << "joints " << c.from << " to " << c.from + c.n;
  }
}

} // namespace
} // namespace engine::detail
