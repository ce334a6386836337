// Scenes spawned as entity trees: names, transforms, primitives with mesh, material, material name, bounds and
// skin; rigs driven by clips of another file; skins rebound to another skeleton by joint name; assets freed.
#include "engine/anim/plugin.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/ecs/name.hpp"
#include "engine/gltf/instance.hpp"
#include "engine/transform/propagate.hpp"
#include "fixture_glb.hpp"

#include <filesystem>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <random>

namespace engine {
namespace {

namespace fs = std::filesystem;

// Gives each test its own app and its own temporary asset folder with two rigs in it. Tests load
// by paths relative to that folder.
class SceneApp : public ::testing::Test {
protected:
  void SetUp() override {
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("scene_app_" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "models");
    fixture::write_file((root_ / "models/rig.glb").string(), fixture::two_bone_rig());
    fixture::RigOptions bare;
    // The same skeleton and node names as rig.glb, but no clips, so any motion has to come from
    // another file.
    bare.with_animations = false;
    fixture::write_file((root_ / "models/bare.glb").string(), fixture::two_bone_rig(bare));
    app_.add_plugins(TimePlugin{}, TransformPlugin{}, AssetPlugin{root_, 2}, AnimationPlugin{}, GltfPlugin{});
    // Every update advances time by a fixed half second, so tests can count frames to reach a key:
    // two updates after a start land on 1 s.
    app_.world().resource_mut<TimeUpdateStrategy>().manual_step = std::chrono::milliseconds(500);
  }
  void TearDown() override { fs::remove_all(root_); }

  World& world() { return app_.world(); }
  AssetServer& server() { return world().resource_mut<AssetServer>(); }
  // Frames until `done`, letting the loads finish between them.
  void run_until(const std::function<bool()>& done) {
    // `done` is checked before each frame, so no frame runs if it already holds, and the limit of
    // 50 turns a load that never completes into a failure. ASSERT_* needs a void function and
    // leaves only this one, not the test that called it.
    for (int i = 0; i < 50 && !done(); ++i) {
      ASSERT_TRUE(server().wait_idle(std::chrono::seconds(10)));
      app_.update();
    }
    ASSERT_TRUE(done());
  }
  Entity spawn_rig(const std::string& file, glm::vec3 at) {
    const Entity e =
        world().spawn(Transform::from_translation(at), SceneRoot{server().load<Scene>(gltf_scene_path(file, 0))});
    // The tree below the entity appears some frames after the spawn, once the file has loaded;
    // SceneSpawned marks that moment, and its node list is what tests read next.
    run_until([&] { return world().has<SceneSpawned>(e); });
    return e;
  }
  // What the renderer skins with: each joint's global transform times its inverse bind matrix.
  std::vector<glm::mat4> skin_matrices(Entity mesh) {
    const auto* skin = world().get<SkinnedMesh>(mesh);
    std::vector<glm::mat4> globals;
    for (Entity joint : skin->joints) {
      // Reads the propagated transform, so a change to a Transform shows up here only after
      // another update().
      globals.push_back(world().get<GlobalTransform>(joint)->to_matrix());
    }
    std::vector<glm::mat4> out;
    for (std::size_t i = 0; i < globals.size(); ++i) {
      // A joint without an inverse bind matrix is treated as if it had the identity.
      out.push_back(i < skin->inverse_bind.size() ? globals[i] * skin->inverse_bind[i] : globals[i]);
    }
    return out;
  }
  // Looks at direct children only and returns the first match, or a null entity. Deeper nodes are
  // reached by nesting calls, one per level.
  Entity child_named(Entity parent, const std::string& name) {
    for (Entity c : world().children_of(parent)) {
      const Name* n = world().get<Name>(c);
      if (n != nullptr && n->value == name) {
        return c;
      }
    }
    return Entity{};
  }

  fs::path root_;
  App app_;
};

TEST_F(SceneApp, SpawnsTheSceneAsAnEntityTree) {
  const Entity root = spawn_rig("models/rig.glb", {10, 0, 0});
  const Entity armature = child_named(root, "Armature");
  ASSERT_FALSE(armature.is_null());
  const Entity hips = child_named(armature, "mixamorig:Hips");
  const Entity spine = child_named(hips, "mixamorig:Spine");
  const Entity body = child_named(armature, "Body");
  ASSERT_FALSE(spine.is_null());
  ASSERT_FALSE(body.is_null());
  // Armature, Hips, Spine and Body: neither the caller's root nor the primitive entities count as
  // nodes.
  EXPECT_EQ(world().get<SceneSpawned>(root)->nodes.size(), 4U);
  EXPECT_EQ(world().get<Transform>(spine)->translation, glm::vec3(0, 0.5F, 0));
  // The wait may have ended on the very frame that spawned the tree, so one more frame runs before
  // global transforms are read.
  app_.update();
  // The root adds 10 in x, and the hips' 1 and the spine's 0.5 add up in y. No clip has been
  // started, so this is the rest pose.
  EXPECT_EQ(world().get<GlobalTransform>(spine)->translation(), glm::vec3(10, 1.5F, 0));

  // Primitives: one entity each below the mesh node.
  const auto prims = world().children_of(body);
  ASSERT_EQ(prims.size(), 2U);
  const auto* skin_name = world().get<GltfMaterialName>(prims[0]);
  ASSERT_NE(skin_name, nullptr);
  EXPECT_EQ(skin_name->name, "MI_Superhero_Skin");
  EXPECT_EQ(world().get<GltfMaterialName>(prims[1])->name, "Cloth");
  // The fixture calls both the node and its mesh "Body", so this does not show which of them gives
  // the prefix.
  EXPECT_EQ(world().get<Name>(prims[0])->value, "Body.0");
  const auto* material =
      world().resource<Assets<StandardMaterial>>().get(world().get<MeshMaterial3d>(prims[0])->material);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->name, "MI_Superhero_Skin");
  // The box is in the mesh's own space: it matches the second triangle's vertices and ignores the
  // root's offset of 10.
  const Aabb* box = world().get<Aabb>(prims[1]);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->min, glm::vec3(0, 0, -1));
  EXPECT_EQ(box->max, glm::vec3(1, 0, 0));
  const Mesh* mesh = world().resource<Assets<Mesh>>().get(world().get<Mesh3d>(prims[1])->mesh);
  ASSERT_NE(mesh, nullptr) << "meshes keep their CPU copy";
  EXPECT_TRUE(mesh->indices.empty());

  // Skin and animation binding.
  const auto* skin = world().get<SkinnedMesh>(prims[0]);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->joints, (std::vector<Entity>{hips, spine}));
  // The second primitive has no joint attributes in the file, yet it carries the skin of its node.
  EXPECT_EQ(world().get<SkinnedMesh>(prims[1])->joints.size(), 2U);
  // The player sits on the scene's top node, not on the entity that the caller spawned.
  EXPECT_TRUE(world().has<AnimationPlayer>(armature));
  EXPECT_EQ(world().get<AnimationTarget>(spine)->player, armature);
  EXPECT_FALSE(world().has<AnimationTarget>(root)) << "the root entity is the caller's";
  // Joint 1 is the spine: its global translation (10, 1.5, 0) times the inverse bind of -1.5 in y
  // leaves (10, 0, 0). These values are exact in floating point, so plain equality works.
  EXPECT_EQ(skin_matrices(prims[0])[1], glm::translate(glm::mat4(1.0F), {10, 0, 0})) << "rest pose at the root's place";
}

TEST_F(SceneApp, ClipsOfOneFileDriveARigOfAnother) {
  const Entity root = spawn_rig("models/bare.glb", {0, 0, 0});
  const Entity armature = child_named(root, "Armature");
  const Entity hips = child_named(armature, "mixamorig:Hips");
  auto clip = server().load<AnimationClip>(gltf_animation_path("models/rig.glb", 0));
  run_until([&] { return world().resource<Assets<AnimationClip>>().contains(clip.id()); });
  // Returns the graph together with the graph node of each clip. The graph is moved into the
  // assets next, so the nodes are what is left to start the clip with.
  auto [graph, nodes] = AnimationGraph::from_clips({clip});
  world().insert(armature, AnimationGraphHandle{world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph))});
  // bare.glb has no clips, so this also relies on a player being spawned for such a file. Frames
  // spent on loading do not count, as the clip starts only here.
  world().get_mut<AnimationPlayer>(armature)->start(nodes[0]);
  app_.update(); // 0.5 s: the hips' step key is still y 1
  EXPECT_FLOAT_EQ(world().get<Transform>(hips)->translation.y, 1.0F);
  app_.update(); // 1.0 s: the next step key
  EXPECT_FLOAT_EQ(world().get<Transform>(hips)->translation.y, 2.0F);
}

TEST_F(SceneApp, PartsRebindToAnotherSkeletonByJointName) {
  const Entity body = spawn_rig("models/rig.glb", {0, 0, 0});
  const Entity part = spawn_rig("models/bare.glb", {0, 0, 0});
  world().add_child(body, part);
  // Bone map of the body, by name.
  std::unordered_map<std::string, Entity> bones;
  // The list was filled when the body spawned, so the part added below it since does not mix its
  // own bones in.
  for (Entity e : world().get<SceneSpawned>(body)->nodes) {
    if (const Name* n = world().get<Name>(e)) {
      bones.emplace(n->value, e);
    }
  }
  const Entity part_body = child_named(child_named(part, "Armature"), "Body");
  const Entity part_mesh = world().children_of(part_body)[0];
  // Joints are replaced in place, which keeps their order and so their match with the inverse bind
  // matrices. A name missing from the body makes at() throw and fails the test.
  for (Entity& joint : world().get_mut<SkinnedMesh>(part_mesh)->joints) {
    joint = bones.at(world().get<Name>(joint)->value);
  }
  const Entity body_spine =
      child_named(child_named(child_named(body, "Armature"), "mixamorig:Hips"), "mixamorig:Spine");
  world().get_mut<Transform>(body_spine)->translation.z = 3.0F;
  app_.update();
  // The body's spine is now at (0, 1.5, 3), and the inverse bind takes off the 1.5. The part hangs
  // under the body's root, not its spine, so without the rebinding this would still be the
  // identity.
  EXPECT_EQ(skin_matrices(part_mesh)[1], glm::translate(glm::mat4(1.0F), {0, 0, 3}))
      << "the part follows the body's spine";
}

TEST_F(SceneApp, DespawnedScenesFreeTheirAssets) {
  const Entity root = spawn_rig("models/rig.glb", {0, 0, 0});
  const Entity body = child_named(child_named(root, "Armature"), "Body");
  // Only the id is kept, because a handle held here could itself keep the mesh alive.
  const AssetId mesh = world().get<Mesh3d>(world().children_of(body)[0])->mesh.id();
  // A frame with the scene still in place shows that the mesh stays while it is in use, so its
  // absence later is due to the despawn.
  app_.update();
  ASSERT_TRUE(world().resource<Assets<Mesh>>().contains(mesh));
  world().despawn(root);
  app_.update();
  EXPECT_FALSE(world().resource<Assets<Mesh>>().contains(mesh));
  bool announced = false;
  for (const auto& m : world().resource<Messages<AssetFreed>>().newer()) {
    announced = announced || m.value.id == mesh;
  }
  EXPECT_TRUE(announced) << "the renderer learns which GPU copies to drop";
}

TEST_F(SceneApp, UnnamedNodesEachFollowTheirOwnChannel) {
  fixture::write_file((root_ / "models/props.glb").string(),
                      fixture::moving_nodes({{"Root"}, {"", 0}, {"", 0}, {"Arm", 0}, {"Arm", 0}}, {{1, 2, 3, 4}}));
  const Entity root = spawn_rig("models/props.glb", {0, 0, 0});
  // The list is used as if in file order: entry i is compared with what the clip holds for node i.
  const std::vector<Entity> nodes = world().get<SceneSpawned>(root)->nodes;
  auto clip = server().load<AnimationClip>(gltf_animation_path("models/props.glb", 0));
  run_until([&] { return world().resource<Assets<AnimationClip>>().contains(clip.id()); });
  auto [graph, graph_nodes] = AnimationGraph::from_clips({clip});
  world().insert(nodes[0], AnimationGraphHandle{world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph))});
  world().get_mut<AnimationPlayer>(nodes[0])->start(graph_nodes[0]);
  app_.update();
  // Starts at 1 because the clip has no channel for the root. Node 1 should go from its rest at
  // (0, 0, 1) to (2, 0, 0); a mixed-up channel would show another x.
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    EXPECT_EQ(world().get<Transform>(nodes[i])->translation, glm::vec3(static_cast<float>(i + 1), 0, 0))
        << "node " << i << " takes its own channel's pose";
  }
}

TEST_F(SceneApp, ClipsUnderSeveralRootsPlayOnTheScenesOnePlayer) {
  fixture::write_file((root_ / "models/lamps.glb").string(),
                      fixture::moving_nodes({{"Lamp"}, {"Lamp"}, {"Fan"}, {"Blade", 2}}, {{0}, {1}, {3}}));
  const Entity root = spawn_rig("models/lamps.glb", {0, 0, 0});
  const std::vector<Entity> nodes = world().get<SceneSpawned>(root)->nodes;
  std::vector<Entity> players;
  // Searches the whole world, so a second player on another root would be caught as well.
  for (auto [e, player] : world().query<Entity, const AnimationPlayer&>()) {
    players.push_back(e);
  }
  ASSERT_EQ(players, std::vector<Entity>{nodes[0]}) << "the first root carries the one player";
  const auto* doc = [&] {
    auto handle = server().load<GltfDocument>("models/lamps.glb");
    run_until([&] { return world().resource<Assets<GltfDocument>>().contains(handle.id()); });
    return world().resource<Assets<GltfDocument>>().get(handle);
  }();
  ASSERT_NE(doc, nullptr);
  auto [graph, graph_nodes] = AnimationGraph::from_clips(doc->animations);
  world().insert(nodes[0], AnimationGraphHandle{world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph))});
  const int moved_by[] = {0, 1, 3}; // the node each clip moves
  for (std::size_t c = 0; c < 3; ++c) {
    auto* player = world().get_mut<AnimationPlayer>(nodes[0]);
    // Stopped first so that the previous round's clip cannot play along with this one.
    player->stop_all();
    player->start(graph_nodes[c]);
    // Every node goes back to rest, so a translation left by the previous clip cannot pass for the
    // work of this one.
    for (const Entity n : nodes) {
      world().get_mut<Transform>(n)->translation = glm::vec3(0, 0, 1);
    }
    app_.update();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const bool moved = static_cast<int>(i) == moved_by[c];
      // For clip 2, node 3 should be at (4, 0, 0) and the other three still at (0, 0, 1), which
      // also catches a clip that reaches the wrong "Lamp".
      EXPECT_EQ(world().get<Transform>(nodes[i])->translation,
                moved ? glm::vec3(static_cast<float>(i + 1), 0, 0) : glm::vec3(0, 0, 1))
          << "clip " << c << ", node " << i;
    }
  }
}

} // namespace
} // namespace engine
