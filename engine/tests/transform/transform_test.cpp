/*
 * Tests the Transform maths and the plugin that turns local transforms and visibility settings
 * into world-space results down the entity tree. The propagation tests build a small tree, run
 * updates until it is settled, change something and run one more update. The outcome is then
 * compared with values computed from the locals by walking up the parents, so work that was
 * skipped wrongly shows as a difference. Some tests also look at change marks, because a result
 * that kept its value must not be reported as changed.
 */
#include "engine/ecs/name.hpp"
#include "engine/transform/propagate.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {
namespace {

// The tolerance is absolute, so it suits values of everyday size. A NaN on either side fails, as
// no comparison with it holds.
void expect_near(glm::vec3 a, glm::vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4F);
  EXPECT_NEAR(a.y, b.y, 1e-4F);
  EXPECT_NEAR(a.z, b.z, 1e-4F);
}

TEST(Transform, MatrixRoundTripAndLookingAt) {
  const Transform t{{1, 2, 3}, glm::angleAxis(0.7F, glm::normalize(glm::vec3(1, 2, 0))), {2, 2, 0.5F}};
  const Transform back = Transform::from_matrix(t.to_matrix());
  expect_near(back.translation, t.translation);
  expect_near(back.scale, t.scale);
  // The rotations are compared by what they do to a vector, because a quaternion and its negative
  // are the same turn.
  expect_near(back.rotation * glm::vec3(1, 0, 0), t.rotation * glm::vec3(1, 0, 0));
  // Composing with a pure translation must land where transforming that point lands.
  expect_near(t.mul_transform(Transform::from_xyz(1, 0, 0)).translation, t.transform_point({1, 0, 0}));

  const Transform eye = Transform::from_xyz(0, 5, 5).looking_at({0, 0, 0});
  expect_near(eye.forward(), glm::normalize(glm::vec3(0, -5, -5)));
  const Transform down = Transform::from_xyz(0, 5, 0).looking_at({0, 0, 0}); // along `up`: still valid
  expect_near(down.forward(), {0, -1, 0});
}

// One decomposition for file data and for game code: a flattened, infinite or NaN axis gives no rotation, never a
// NaN one, and keeps the translation and the other scales.
TEST(Transform, FromMatrixWithDegenerateScale) {
  const glm::quat turn = glm::angleAxis(0.7F, glm::normalize(glm::vec3(1, 2, 3)));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A scale that leaves at least one matrix column without a usable direction, so the rotation
  // cannot be read back.
  struct Case {
    const char* what;
    glm::vec3 scale;
  };
  for (const Case& c : {Case{"zero x", {0, 3, 4}}, Case{"zero z", {2, 3, 0}}, Case{"all zero", glm::vec3(0)},
                        Case{"NaN y", {2, nan, 4}}, Case{"infinite x", {inf, 3, 4}}}) {
    SCOPED_TRACE(c.what);
    const Transform back = Transform::from_matrix(Transform{{1, 2, 3}, turn, c.scale}.to_matrix());
    // The constructor takes w first, so this is the identity. It is compared exactly, since the
    // fallback is a fixed value and not a computed one.
    EXPECT_EQ(back.rotation, glm::quat(1, 0, 0, 0));
    expect_near(back.translation, {1, 2, 3});
  }
  // A matrix with one negative scale does not tell which axis was mirrored; the decomposition puts
  // the minus on x, so this case uses x.
  const Transform mirrored = Transform::from_matrix(Transform{{}, turn, {-2, 3, 4}}.to_matrix());
  expect_near(mirrored.scale, {-2, 3, 4});
  // The absolute value accepts both signs of the quaternion.
  EXPECT_NEAR(std::abs(glm::dot(mirrored.rotation, turn)), 1.0F, 1e-5F);
}

class PropagationTest : public ::testing::Test {
protected:
  PropagationTest() { app.add_plugins(TransformPlugin{}); }
  // The pointer is used without a null check, so the entity must already have its GlobalTransform;
  // call this after an update.
  glm::vec3 global(Entity e) { return app.world().get<GlobalTransform>(e)->translation(); }
  // As with global, the entity must already have the component.
  bool visible(Entity e) { return app.world().get<InheritedVisibility>(e)->get(); }
  App app;
};

TEST_F(PropagationTest, GlobalsFollowTheHierarchy) {
  World& w = app.world();
  // The scale of 2 makes a missing parent scale visible: the child's local x of 1 must add 2 to
  // the root's 10.
  const Entity root = w.spawn(Transform{.translation = {10, 0, 0}, .scale = glm::vec3(2.0F)});
  const Entity mid = w.spawn(Name{"no transform"});
  const Entity child = w.spawn(Transform::from_xyz(1, 0, 0));
  const Entity grandchild = w.spawn(Transform::from_xyz(0, 1, 0));
  const Entity orphan = w.spawn(Transform::from_xyz(0, 0, 7));
  w.add_child(root, child);
  w.add_child(child, grandchild);
  w.add_child(root, mid);
  w.add_child(mid, orphan); // parent without a transform: a root of its own
  app.update();
  expect_near(global(root), {10, 0, 0});
  expect_near(global(child), {12, 0, 0});
  // The grandchild's local y of 1 is doubled by the root's scale, two levels up.
  expect_near(global(grandchild), {12, 2, 0});
  expect_near(global(orphan), {0, 0, 7});

  w.get_mut<Transform>(root)->translation.x = 0;
  app.update();
  // The root is now at x = 0, leaving 2 from the child and 2 in y from the grandchild, neither of
  // which was touched.
  expect_near(global(grandchild), {2, 2, 0});
}

TEST_F(PropagationTest, GlobalIsMarkedChangedOnlyWhenItMoves) {
  const Entity e = app.world().spawn(Transform::from_xyz(1, 0, 0));
  int changes = 0;
  // The count is taken in Last, where the marks made by the same frame's propagation can already
  // be seen.
  app.add_systems(Last,
                  [&changes](Query<Changed<GlobalTransform>, Entity> q) { changes += static_cast<int>(q.count()); });
  app.update();
  app.update();
  app.update();
  // Three updates give one change, from the frame in which the entity was new; the two idle frames
  // must not mark anything.
  EXPECT_EQ(changes, 1);
  app.world().get_mut<Transform>(e)->translation.y = 3;
  app.update();
  EXPECT_EQ(changes, 2);
}

TEST_F(PropagationTest, VisibilityIsInherited) {
  World& w = app.world();
  const Entity root = w.spawn(Visibility::Hidden);
  const Entity inherits = w.spawn(Visibility::Inherited);
  const Entity shown = w.spawn(Visibility::Visible);
  const Entity under_shown = w.spawn(Visibility::Inherited);
  const Entity lone = w.spawn(Visibility::Inherited);
  w.add_child(root, inherits);
  w.add_child(root, shown);
  w.add_child(shown, under_shown);
  app.update();
  EXPECT_FALSE(visible(root));
  EXPECT_FALSE(visible(inherits));
  // Visible overrides a hidden parent, and the node below takes its answer from this parent and
  // not from the hidden root.
  EXPECT_TRUE(visible(shown));
  EXPECT_TRUE(visible(under_shown));
  // Without a parent there is nothing to inherit, and Inherited then counts as visible.
  EXPECT_TRUE(visible(lone));
  *w.get_mut<Visibility>(root) = Visibility::Inherited;
  app.update();
  EXPECT_TRUE(visible(inherits));
}

// Only changed subtrees are walked; each case changes one thing after a settled frame and checks every global
// against a full recomputation from the locals.
TEST_F(PropagationTest, ChangesAnywhereInTheTreeReachTheGlobalsBelowThem) {
  // One edit to the tree a > b > leaf with a second root, other. The loop below builds a new app
  // for every case, so no case sees the edits of another.
  struct Case {
    const char* what;
    std::function<void(World&, Entity a, Entity b, Entity leaf, Entity other)> change;
  };
  const Case cases[] = {
      {"a leaf moves under a still parent",
       [](World& w, Entity, Entity, Entity leaf, Entity) { w.get_mut<Transform>(leaf)->translation.z = 4; }},
      {"the root moves",
       [](World& w, Entity a, Entity, Entity, Entity) { w.get_mut<Transform>(a)->translation.x = 5; }},
      {"a leaf is moved to another root",
       [](World& w, Entity, Entity, Entity leaf, Entity other) { w.add_child(other, leaf); }},
      {"a leaf leaves its parent", [](World& w, Entity, Entity, Entity leaf, Entity) { w.remove_parent(leaf); }},
      {"a middle node is despawned alone",
       [](World& w, Entity, Entity b, Entity leaf, Entity) { w.remove_parent(leaf), w.despawn(b); }},
      {"a global is overwritten by someone else",
       [](World& w, Entity, Entity, Entity leaf, Entity) { *w.get_mut<GlobalTransform>(leaf) = GlobalTransform(); }},
      {"a middle node loses its transform", [](World& w, Entity, Entity b, Entity, Entity) { w.remove<Transform>(b); }},
      {"a middle node's transform comes back",
       [](World& w, Entity, Entity b, Entity, Entity) {
         // Gone and back within one frame, at the same place but with scale 1 where it was 2, so
         // the leaf must move from (1, 3, 2) to (1, 3, 1).
         w.remove<Transform>(b);
         w.insert(b, Transform::from_xyz(0, 3, 0));
       }},
      // Storage slots move when an earlier node goes; a stale flattened hierarchy would write the wrong nodes.
      {"an unrelated node is despawned while a leaf moves",
       [](World& w, Entity, Entity, Entity leaf, Entity) {
         // The unrelated node is the only one with a Name, which single() relies on.
         w.despawn(w.query<Entity, With<Name>>().single().value());
         w.get_mut<Transform>(leaf)->translation.z = 6;
       }},
      {"a new node is spawned under a settled one",
       [](World& w, Entity, Entity b, Entity, Entity) { w.add_child(b, w.spawn(Transform::from_xyz(0, 9, 0))); }},
      {"a subtree is despawned and its index reused under another parent",
       [](World& w, Entity a, Entity b, Entity, Entity other) {
         w.despawn(b);
         // Spawned right after the despawn so that it can take a freed index; anything remembered
         // under that index belongs to the old node.
         const Entity again = w.spawn(Transform::from_xyz(0, 0, 2));
         w.add_child(other, again);
         w.add_child(a, w.spawn(Transform::from_xyz(3, 0, 0)));
       }},
      {"a node's global is removed",
       [](World& w, Entity, Entity, Entity leaf, Entity) { w.remove<GlobalTransform>(leaf); }},
      {"a node's children are reordered",
       [](World& w, Entity a, Entity b, Entity, Entity other) {
         // The second root becomes a child here, so its global must go from (-7, 0, 0) to (-6, 0,
         // 0).
         w.add_child(a, other);
         w.insert_child(a, 0, b);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App fresh;
    fresh.add_plugins(TransformPlugin{});
    World& w = fresh.world();
    // Spawned before the others so that its storage slots come first and removing it disturbs
    // those of later nodes.
    w.spawn(Transform::from_xyz(0, 0, -3), Name{"unrelated"});
    const Entity a = w.spawn(Transform::from_xyz(1, 0, 0));
    // The scale puts the leaf at (1, 3, 2), so a result that ignored this node would differ in z
    // as well as in y.
    const Entity b = w.spawn(Transform{.translation = {0, 3, 0}, .scale = glm::vec3(2.0F)});
    const Entity leaf = w.spawn(Transform::from_xyz(0, 0, 1));
    const Entity other = w.spawn(Transform::from_xyz(-7, 0, 0));
    w.add_child(a, b);
    w.add_child(b, leaf);
    // The first update deals with the new nodes. The second has nothing to do, so the third can
    // only react to the case's own edit.
    fresh.update();
    fresh.update(); // settled: nothing changed since the last run
    c.change(w, a, b, leaf, other);
    fresh.update();
    // The query also finds nodes that the case spawned, so these are checked too.
    for (auto [e, local] : w.query<Entity, const Transform&>()) {
      (void)local;
      // Covers the case that removed a global: the update must have put it back.
      ASSERT_NE(w.get<GlobalTransform>(e), nullptr);
      glm::mat4 expected = w.get<Transform>(e)->to_matrix();
      // Each ancestor is multiplied on the left, from the nearest up. The climb stops at an
      // ancestor without a Transform, because the node below it counts as a root.
      for (Entity up = w.parent_of(e); !up.is_null() && w.get<Transform>(up) != nullptr; up = w.parent_of(up)) {
        expected = w.get<Transform>(up)->to_matrix() * expected;
      }
      // The fourth column is the translation, so rotation and scale are checked only through the
      // nodes they move.
      expect_near(w.get<GlobalTransform>(e)->translation(), glm::vec3(expected[3]));
    }
  }
}

// Equal bit for bit, where a NaN matches any NaN: which operand's NaN a sum or product passes on is left to the
// compiler, which swaps the operands of + and * as it likes, so a NaN's sign and payload differ between builds.
bool same_bits(const glm::mat4& a, const glm::mat4& b) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // Comparing bits tells -0 from +0, which == would take as equal. If only b is a NaN, the
      // bits differ and the result is false as well.
      if (std::isnan(a[c][r]) ? !std::isnan(b[c][r])
                              : std::bit_cast<std::uint32_t>(a[c][r]) != std::bit_cast<std::uint32_t>(b[c][r])) {
        return false;
      }
    }
  }
  return true;
}

// The plain sums propagation must reproduce bit for bit: the parent's global times the child's local matrix,
// leaving out the products with the local matrix's zero entries.
glm::mat4 child_global(const glm::mat4& parent, const Transform& t) {
  // The quaternion is used as it is, without normalising, so one that is not of unit length gives
  // a distorted matrix that propagation has to match.
  const glm::mat3 r = glm::mat3_cast(t.rotation);
  glm::mat4 m;
  for (int j = 0; j < 3; ++j) {
    const glm::vec3 c = r[j] * t.scale[j];
    // The local column has w = 0. Adding parent[3] * 0 would look harmless, but an infinite or NaN
    // parent translation would turn the whole column into NaN.
    m[j] = parent[0] * c.x + parent[1] * c.y + parent[2] * c.z;
  }
  // Here w is 1, so parent[3] is added as it stands. The sums run from left to right; float
  // addition depends on grouping, so another order could change the last bits.
  m[3] = parent[0] * t.translation.x + parent[1] * t.translation.y + parent[2] * t.translation.z + parent[3];
  return m;
}

TEST_F(PropagationTest, ChildGlobalsAreTheSameBitsAsThePlainProduct) {
  World& w = app.world();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const glm::quat turn = glm::angleAxis(0.7F, glm::normalize(glm::vec3(1, 2, 3)));
  const glm::quat odd{0.3F, -0.5F, 0.7F, -0.1F}; // not normalised
  // The parents include a mirrored axis, a flattened axis, a negative zero and translations near
  // 1e30 and 1e-30, where rounding and signs of zero show.
  const Transform parents[] = {
      {{10, -2, 3}, turn, {2, 2, 2}},
      {{-0.0F, 0.0F, 1e30F}, odd, {-1, 0.5F, 3}},
      {{1e-30F, 7, -7}, glm::quat(1, 0, 0, 0), {0, 1, 1}},
  };
  // These add infinite and NaN input and scales far apart in size. The results must still agree
  // with the plain sums, not merely be finite.
  const Transform children[] = {
      {{1, 2, 3}, odd, {1, 1, 1}},
      {{0.1F, -0.0F, 0}, turn, {-2, 3, 0.25F}},
      {{inf, 0, 0}, turn, {1, 1, 1}},
      {{0, 0, 0}, glm::quat(nan, 0, 0, 1), {1, 1, 1}},
      {{3, 3, 3}, glm::quat(0, 1, 0, 0), {1e-20F, 1e20F, 1}},
  };
  std::vector<std::pair<Entity, Entity>> pairs;
  for (const Transform& p : parents) {
    const Entity parent = w.spawn(p);
    for (const Transform& c : children) {
      const Entity child = w.spawn(c);
      // A plain grandchild under every child makes the odd results serve as parents too, so
      // infinities and NaNs are also passed on.
      const Entity grandchild = w.spawn(children[0]);
      w.add_child(parent, child);
      w.add_child(child, grandchild);
      pairs.emplace_back(parent, child);
      pairs.emplace_back(child, grandchild);
    }
  }
  app.update();
  for (auto [parent, child] : pairs) {
    // The expected value starts from the parent's stored global, not from one computed here, so a
    // mismatch points at the single step from this parent to this child.
    const glm::mat4 expected = child_global(w.get<GlobalTransform>(parent)->to_matrix(), *w.get<Transform>(child));
    const glm::mat4& got = w.get<GlobalTransform>(child)->to_matrix();
    EXPECT_TRUE(same_bits(expected, got)) << to_string(child);
  }
}

// A kept order skips roots and subtrees that did not change. Each case changes the world after settled frames; then
// every global and inherited visibility must equal a fresh computation from the locals, and exactly the results
// whose value changed carry a change mark.
TEST_F(PropagationTest, SkippedNodesStayRightAcrossEveryKindOfChange) {
  // The tree is root > mid > leaf, with other as a hidden root that has one unnamed child, and
  // lone as a root without children.
  struct Nodes {
    Entity root, mid, leaf, other, lone;
  };
  struct Case {
    const char* what;
    // Takes the App and not just the World, because many cases run updates between their edits.
    // The update that is checked comes after the call.
    std::function<void(App&, const Nodes&)> change;
  };
  // Plain write access through get_mut. The one case that must leave no change mark uses
  // set_if_neq instead.
  const auto mut = [](App& a, Entity e) { return a.world().get_mut<Transform>(e); };
  const Case cases[] = {
      {"nothing changes", [](App&, const Nodes&) {}},
      {"the root's transform changes", [&](App& a, const Nodes& n) { mut(a, n.root)->translation.x = 5; }},
      {"the root's transform is written with the same value",
       [&](App& a, const Nodes& n) { *mut(a, n.root) = *a.world().get<Transform>(n.root); }},
      {"a leaf's transform changes under a still parent",
       [&](App& a, const Nodes& n) { mut(a, n.leaf)->rotation = glm::angleAxis(1.0F, glm::vec3(0, 1, 0)); }},
      {"a middle node loses its parent", [](App& a, const Nodes& n) { a.world().remove_parent(n.mid); }},
      {"a leaf is moved under another root", [](App& a, const Nodes& n) { a.world().add_child(n.other, n.leaf); }},
      {"a root becomes a child", [](App& a, const Nodes& n) { a.world().add_child(n.leaf, n.lone); }},
      {"someone else writes a root's global",
       [](App& a, const Nodes& n) { *a.world().get_mut<GlobalTransform>(n.lone) = GlobalTransform(); }},
      {"someone else writes a leaf's global",
       [](App& a, const Nodes& n) { *a.world().get_mut<GlobalTransform>(n.leaf) = GlobalTransform(glm::mat4(2.0F)); }},
      {"someone else writes a global with its own value",
       [](App& a, const Nodes& n) {
         *a.world().get_mut<GlobalTransform>(n.mid) = *a.world().get<GlobalTransform>(n.mid);
       }},
      {"a leaf is despawned and its index reused by a new root",
       [](App& a, const Nodes& n) {
         // The despawn comes first so that the new node can take the freed index. It is hidden and
         // has no parent, unlike the leaf.
         a.world().despawn(n.leaf);
         a.world().spawn(Transform::from_xyz(4, 4, 4), Visibility::Hidden);
       }},
      {"a leaf is despawned and its index reused under another root",
       [](App& a, const Nodes& n) {
         a.world().despawn(n.leaf);
         a.world().add_child(n.other, a.world().spawn(Transform::from_xyz(0, 4, 0), Visibility::Inherited));
       }},
      {"a new root is spawned",
       [](App& a, const Nodes&) { a.world().spawn(Transform::from_xyz(8, 0, 0), Visibility::Inherited); }},
      // Positions move when the order is rebuilt; what a node kept of its local matrix must move with it.
      {"a new root is spawned, then the root moves a frame later",
       [&](App& a, const Nodes& n) {
         a.world().spawn(Transform::from_xyz(8, 0, 0), Visibility::Inherited);
         a.update();
         mut(a, n.root)->translation.y = 2;
       }},
      {"a middle node's transform goes and comes back the same, a frame apart",
       [](App& a, const Nodes& n) {
         // Copied before the removal, since the component is gone afterwards.
         const Transform kept = *a.world().get<Transform>(n.mid);
         a.world().remove<Transform>(n.mid);
         // For this frame mid has no Transform, so the leaf is a root at (0, 0, 1). Putting the
         // same value back must bring its old global back, although no local value differs from
         // the start.
         a.update();
         a.world().insert(n.mid, kept);
       }},
      {"a root's transform goes and comes back the same, a frame apart",
       [](App& a, const Nodes& n) {
         const Transform kept = *a.world().get<Transform>(n.root);
         a.world().remove<Transform>(n.root);
         // In between, mid stands as a root at (0, 3, 0); its subtree must then follow the
         // returned root again.
         a.update();
         a.world().insert(n.root, kept);
       }},
      // The walk follows storage slots where the hierarchy allows; slots against the hierarchy's order must not
      // let a child be worked out before its parent.
      {"a new parent, spawned after its children, takes two subtrees and moves a frame later",
       [&](App& a, const Nodes& n) {
         const Entity top = a.world().spawn(Transform::from_xyz(0, 0, 5), Visibility::Inherited);
         a.world().add_child(top, n.other);
         a.world().add_child(top, n.root);
         // This update settles the new tree, so the next one sees only the move and the hiding of
         // top and has to carry both down to the older nodes.
         a.update();
         mut(a, top)->translation.x = -1;
         *a.world().get_mut<Visibility>(top) = Visibility::Hidden;
       }},
      {"a deep chain spawned leaf first, then its top turns a frame later",
       [&](App& a, const Nodes& n) {
         // Begins with the lowest node; every round of the loop spawns a parent above it, so the
         // spawn order is the reverse of the hierarchy for 41 nodes.
         Entity below = a.world().spawn(Transform::from_xyz(0, 1, 0), Visibility::Inherited);
         for (int k = 0; k < 40; ++k) {
           const Entity above = a.world().spawn(
               Transform{
                   {0, 1, 0}, glm::angleAxis(0.05F * static_cast<float>(k), glm::vec3(1, 0, 0)), glm::vec3(1.01F)},
               Visibility::Inherited);
           a.world().add_child(above, below);
           below = above;
         }
         // After the loop, below is the topmost node of the chain, so turning lone must reach all
         // of it.
         a.world().add_child(n.lone, below);
         a.update();
         mut(a, n.lone)->rotation = glm::angleAxis(0.4F, glm::vec3(0, 0, 1));
       }},
      {"siblings whose slots were moved by removals ahead of them, then one sibling moves",
       [&](App& a, const Nodes& n) {
         const Entity first = a.world().spawn(Transform::from_xyz(1, 0, 0), Visibility::Inherited);
         const Entity second = a.world().spawn(Transform::from_xyz(2, 0, 0), Visibility::Inherited);
         // Added in the reverse of their spawn order, so the order of children and the order of
         // slots disagree.
         a.world().add_child(n.mid, second);
         a.world().add_child(n.mid, first);
         a.update();
         a.world().despawn(n.leaf); // the last slots move into the leaf's
         a.update();
         // One sibling changes together with the parent: second needs a new local matrix, while
         // first only follows mid.
         mut(a, second)->translation.y = 3;
         mut(a, n.mid)->translation.x = 1;
       }},
      // Each node's local matrix is kept and worked out again only when its Transform's tick is newer; a node that
      // only follows its moved parent uses the kept one.
      {"a leaf's transform changes, then only its grandparent moves a frame later",
       [&](App& a, const Nodes& n) {
         mut(a, n.leaf)->scale = glm::vec3(3, 1, 0.5F);
         // The leaf's new scale is taken up in this frame. In the next only the root is newer, so
         // an outdated kept matrix would bring back the old scale.
         a.update();
         mut(a, n.root)->translation.z = -2;
       }},
      {"a leaf's transform changes as the order is rebuilt, then its grandparent moves a frame later",
       [&](App& a, const Nodes& n) {
         mut(a, n.leaf)->translation = {7, 0, 0};
         // The new root makes the order be rebuilt in the same frame as the leaf's change, and
         // neither may hide the other.
         a.world().spawn(Transform::from_xyz(8, 0, 0), Visibility::Inherited);
         a.update();
         mut(a, n.root)->translation.z = -2;
       }},
      {"a middle node's transform changes while a removal moves its slot, then the root moves a frame later",
       [&](App& a, const Nodes& n) {
         a.world().despawn(n.lone); // the last node's slots move into the lone root's
         mut(a, n.mid)->rotation = glm::angleAxis(-0.8F, glm::vec3(0, 1, 0));
         a.update();
         mut(a, n.root)->translation.z = -2;
       }},
      // A changed node's local matrix is worked out by the walk, also where the walk reaches it from a moved ancestor.
      {"a middle node and its leaf change as the root moves, then only the root moves a frame later",
       [&](App& a, const Nodes& n) {
         mut(a, n.root)->translation.y = 1;
         mut(a, n.mid)->rotation = glm::angleAxis(0.6F, glm::vec3(1, 0, 0));
         mut(a, n.leaf)->scale = glm::vec3(0.5F, 2, 1);
         // All three nodes are changed in this frame. The later move of the root alone shows
         // whether the new matrices of mid and leaf were kept.
         a.update();
         mut(a, n.root)->translation.z = -2;
       }},
      {"a root's transform changes, then it is made a child a frame later",
       [&](App& a, const Nodes& n) {
         mut(a, n.lone)->rotation = glm::angleAxis(-0.3F, glm::vec3(0, 0, 1));
         mut(a, n.lone)->translation.x = 3;
         // As a root, lone needs nothing but its own matrix for its global. Once it is a child,
         // its local matrix is multiplied by a parent's, and must be the changed one.
         a.update();
         a.world().add_child(n.mid, n.lone);
       }},
      {"a root's transform changes, it is made a child a frame later, and its new parent moves a frame after",
       [&](App& a, const Nodes& n) {
         mut(a, n.lone)->scale = glm::vec3(1, 3, 1);
         a.update();
         a.world().add_child(n.mid, n.lone);
         // Lone is settled as a child here, so the last frame moves only its parent and lone has
         // to follow with its changed scale.
         a.update();
         mut(a, n.mid)->translation.x = -4;
       }},
      {"a leaf's transform changes every frame while its parent moves every other frame",
       [&](App& a, const Nodes& n) {
         for (int k = 0; k < 4; ++k) {
           mut(a, n.leaf)->translation.x = static_cast<float>(k);
           // The parent moves for k = 0 and 2, so frames in which both change take turns with
           // frames in which only the leaf does. The loop ends with leaf x = 3 and mid y = 2.
           if (k % 2 == 0) {
             mut(a, n.mid)->translation.y = static_cast<float>(k);
           }
           a.update();
         }
         mut(a, n.root)->translation.z = 1;
       }},
      {"a leaf's transform is set to its own value without a change mark, then the root moves",
       [&](App& a, const Nodes& n) {
         const Transform same = *a.world().get<Transform>(n.leaf);
         // The value is equal, so set_if_neq leaves the component alone, and the leaf may only
         // move because the root does.
         a.world().query<Mut<Transform>>().get(n.leaf)->set_if_neq(same);
         mut(a, n.root)->translation.z = -2;
       }},
      {"a middle node is hidden",
       [](App& a, const Nodes& n) { *a.world().get_mut<Visibility>(n.mid) = Visibility::Hidden; }},
      {"the root is hidden and the leaf shown",
       [](App& a, const Nodes& n) {
         *a.world().get_mut<Visibility>(n.root) = Visibility::Hidden;
         *a.world().get_mut<Visibility>(n.leaf) = Visibility::Visible;
       }},
      {"someone else writes a leaf's inherited visibility",
       [](App& a, const Nodes& n) { *a.world().get_mut<InheritedVisibility>(n.leaf) = InheritedVisibility{false}; }},
      {"a hidden root takes a subtree",
       [](App& a, const Nodes& n) {
         *a.world().get_mut<Visibility>(n.lone) = Visibility::Hidden;
         // Settles the hidden root first, so that the checked frame has only the new parent to
         // tell it that mid and leaf are now hidden.
         a.update();
         a.world().add_child(n.lone, n.mid);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App fresh;
    fresh.add_plugins(TransformPlugin{});
    World& w = fresh.world();
    Nodes n;
    // Rotation and scale together make the order of multiplication matter, so a product taken the
    // wrong way round would not match.
    n.root =
        w.spawn(Transform{{1, 0, 0}, glm::angleAxis(0.3F, glm::vec3(0, 0, 1)), glm::vec3(2)}, Visibility::Inherited);
    n.mid = w.spawn(Transform::from_xyz(0, 3, 0), Visibility::Inherited);
    n.leaf = w.spawn(Transform::from_xyz(0, 0, 1), Visibility::Inherited);
    n.other = w.spawn(Transform::from_xyz(-7, 0, 0), Visibility::Hidden);
    n.lone = w.spawn(Transform::from_xyz(0, -2, 0), Visibility::Inherited);
    w.add_child(n.root, n.mid);
    w.add_child(n.mid, n.leaf);
    w.add_child(n.other, w.spawn(Transform::from_xyz(1, 1, 1), Visibility::Inherited));
    fresh.update();
    fresh.update(); // settled: nothing changed since the last run
    c.change(fresh, n);
    // Taken after the edit and before the checked update. A global that the case overwrote
    // therefore counts as the old value, and restoring it counts as a change.
    std::unordered_map<Entity, std::pair<glm::mat4, bool>> before;
    for (auto [e, g, v] : w.query<Entity, const GlobalTransform&, const InheritedVisibility&>()) {
      before[e] = {g.to_matrix(), v.get()};
    }
    // Read just before the update, so marks set by the case's own writes are not mistaken for
    // marks set by propagation.
    const Tick tick_before = w.change_tick();
    fresh.update();

    std::unordered_map<Entity, std::pair<glm::mat4, bool>> expected;
    // Works out a node's result from its locals and its parent's result. It is a std::function
    // because the lambda calls itself; expected keeps finished nodes, so shared ancestors are
    // computed once.
    const std::function<std::pair<glm::mat4, bool>(Entity)> fresh_value = [&](Entity e) {
      if (auto found = expected.find(e); found != expected.end()) {
        return found->second;
      }
      // Both components are read without a null check, so a case must leave every node that has
      // results with a Transform and a Visibility.
      const Transform& t = *w.get<Transform>(e);
      const Visibility v = *w.get<Visibility>(e);
      const Entity up = w.parent_of(e);
      // The value for a root: its own matrix, and visible unless Hidden.
      std::pair<glm::mat4, bool> value{t.to_matrix(), v != Visibility::Hidden};
      if (!up.is_null() && w.has<Transform>(up)) {
        const auto parent = fresh_value(up);
        // Uses child_global and not a full matrix product, because the comparison below allows no
        // rounding difference. Inherited copies the parent's answer; otherwise only Visible gives
        // true, whatever the parent is.
        value = {child_global(parent.first, t), v == Visibility::Inherited ? parent.second : v == Visibility::Visible};
      }
      expected[e] = value;
      return value;
    };
    for (auto [e, g, v] : w.query<Entity, const GlobalTransform&, const InheritedVisibility&>()) {
      SCOPED_TRACE(to_string(e));
      const auto [matrix, visible] = fresh_value(e);
      // Exact equality without a tolerance; unlike same_bits it takes -0 and +0 as equal.
      EXPECT_TRUE(g.to_matrix() == matrix);
      EXPECT_EQ(v.get(), visible);
      const auto old = before.find(e);
      // A node that had no results before the update counts as changed. The same holds for
      // visibility below.
      const bool moved = old == before.end() || !(old->second.first == matrix);
      const bool toggled = old == before.end() || old->second.second != visible;
      // Checked both ways: a changed value without a mark fails, and so does a mark on a value
      // that stayed the same, as when mid's global was overwritten with its own value.
      EXPECT_EQ(w.component_ticks<GlobalTransform>(e)->changed > tick_before, moved);
      EXPECT_EQ(w.component_ticks<InheritedVisibility>(e)->changed > tick_before, toggled);
    }
  }
}

// Follows one tree through a series of edits without starting afresh, so every step builds on the
// state the previous one left.
TEST_F(PropagationTest, VisibilityTogglesReachTheSubtreeBothWays) {
  World& w = app.world();
  const Entity root = w.spawn(Visibility::Inherited);
  const Entity mid = w.spawn(Visibility::Inherited);
  const Entity leaf = w.spawn(Visibility::Inherited);
  const Entity other = w.spawn(Visibility::Hidden);
  w.add_child(root, mid);
  w.add_child(mid, leaf);
  app.update();
  EXPECT_TRUE(visible(leaf));
  *w.get_mut<Visibility>(mid) = Visibility::Hidden;
  app.update();
  // The leaf's own setting is still Inherited; only the node above it was hidden.
  EXPECT_FALSE(visible(leaf));
  *w.get_mut<Visibility>(mid) = Visibility::Inherited;
  app.update();
  EXPECT_TRUE(visible(leaf));
  w.add_child(other, mid); // moved under a hidden parent
  // No Visibility was written in this frame, so the new parent alone must hide both nodes.
  app.update();
  EXPECT_FALSE(visible(mid));
  EXPECT_FALSE(visible(leaf));
  w.remove_parent(mid); // a root again
  app.update();
  // With no parent above it, mid is visible again through its own Inherited setting, and the leaf
  // with it.
  EXPECT_TRUE(visible(leaf));
  *w.get_mut<InheritedVisibility>(leaf) = InheritedVisibility{false}; // overwritten elsewhere: restored
  app.update();
  EXPECT_TRUE(visible(leaf));
  // The removal falls in the same frame as the hiding of mid, so the leaf needs both a new
  // component and a new value.
  w.remove<InheritedVisibility>(leaf); // taken away: given back
  *w.get_mut<Visibility>(mid) = Visibility::Hidden;
  app.update();
  ASSERT_NE(w.get<InheritedVisibility>(leaf), nullptr);
  // The component must be back after one update; its value is checked only after this second one.
  app.update();
  EXPECT_FALSE(visible(leaf));
}

} // namespace
} // namespace engine
