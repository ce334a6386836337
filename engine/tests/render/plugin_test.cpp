// The extract step without a GPU: what the world holds becomes the frame the renderer would draw.
#include "engine/render/render_plugin.hpp"
#include "engine/transform/propagate.hpp"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

namespace engine {
namespace {

struct Fixture {
  App app = App::headless();
  Handle<Mesh> mesh;
  Handle<StandardMaterial> material;

  Fixture() {
    app.add_plugins(TransformPlugin{}, RenderPlugin{});
    World& w = app.world();
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh = w.resource_mut<Assets<Mesh>>().add(m);
    material = w.resource_mut<Assets<StandardMaterial>>().add(StandardMaterial{});
  }
  const Frame& frame() { return app.world().resource<RenderFrame>().frame; }
};

TEST(RenderExtract, CamerasAndLightsCarryTheirWorldPlacement) {
  Fixture f;
  World& w = f.app.world();
  Camera cam;
  cam.order = 2;
  cam.clear = ClearMode::Custom;
  w.spawn(cam, Transform::from_xyz(1, 2, 3), Name{"stage"}, Fog{Color::linear(0, 0, 1), 10.0F, 55.0F});
  const Handle<Image> sky = w.resource_mut<Assets<Image>>().add(Image{});
  w.spawn(Camera{}, Transform::from_xyz(0, 5, 0), Skybox{sky, 250.0F, glm::quat(1, 0, 0, 0)});
  // A sun turned to shine straight down; one hidden light is left out.
  w.spawn(DirectionalLight{.illuminance = 5500.0F, .shadows = true},
          Transform::from_rotation(glm::angleAxis(-glm::half_pi<float>(), glm::vec3(1, 0, 0))));
  w.spawn(PointLight{.intensity = 28000.0F}, Transform::from_xyz(160, 1.1F, 498));
  w.spawn(PointLight{}, Transform::from_xyz(0, 0, 0), Visibility::Hidden);
  EXPECT_FALSE(w.has_resource<PrimaryWindow>()); // headless: no window, so no window size
  f.app.update();

  const Frame& fr = f.frame();
  ASSERT_EQ(fr.cameras.size(), 2U);
  const CameraView* stage = fr.cameras[0].label == "stage" ? &fr.cameras[0] : &fr.cameras[1];
  const CameraView* other = stage == &fr.cameras[0] ? &fr.cameras[1] : &fr.cameras[0];
  EXPECT_EQ(stage->order, 2);
  EXPECT_EQ(stage->clear, ClearMode::Custom);
  EXPECT_EQ(glm::vec3(stage->world_from_view[3]), glm::vec3(1, 2, 3));
  ASSERT_TRUE(stage->fog.has_value());
  EXPECT_EQ(stage->fog->end, 55.0F);
  ASSERT_TRUE(other->sky.has_value());
  EXPECT_EQ(other->sky->image, sky.id());
  EXPECT_EQ(other->sky->brightness, 250.0F);
  EXPECT_EQ(other->label.rfind("camera", 0), 0U); // unnamed cameras get a label of their own
  EXPECT_EQ(fr.window_size, glm::uvec2(0));

  ASSERT_EQ(fr.directional_lights.size(), 1U);
  EXPECT_NEAR(fr.directional_lights[0].direction.y, -1.0F, 1e-5F);
  EXPECT_EQ(fr.directional_lights[0].light.illuminance, 5500.0F);
  ASSERT_EQ(fr.point_lights.size(), 1U);
  EXPECT_EQ(fr.point_lights[0].position, glm::vec3(160, 1.1F, 498));
}

TEST(RenderExtract, MeshesComeWithTransformVisibilityAndShadowOptOuts) {
  Fixture f;
  World& w = f.app.world();
  const Entity parent = w.spawn(Transform::from_xyz(10, 0, 0));
  const Entity child =
      w.spawn(Mesh3d{f.mesh}, MeshMaterial3d{f.material}, Transform::from_xyz(0, 1, 0), NotShadowCaster{});
  w.add_child(parent, child);
  w.spawn(Mesh3d{f.mesh}, MeshMaterial3d{f.material}, Transform{}, Visibility::Hidden);
  w.spawn(Mesh3d{Handle<Mesh>{}}, MeshMaterial3d{f.material}, Transform{}); // no mesh (not loaded)
  w.spawn(Mesh3d{f.mesh}, Transform{});                                     // no material
  f.app.update();

  const Frame& fr = f.frame();
  ASSERT_EQ(fr.draws.size(), 1U);
  const DrawItem& d = fr.draws[0];
  EXPECT_EQ(d.mesh_id, f.mesh.id());
  EXPECT_EQ(d.material.id, f.material.id());
  EXPECT_NE(d.material.standard, nullptr);
  EXPECT_EQ(glm::vec3(d.transform[3]), glm::vec3(10, 1, 0));
  EXPECT_FALSE(d.cast_shadows);
  EXPECT_TRUE(d.receive_shadows);
  EXPECT_TRUE(d.joints.empty());
}

TEST(RenderExtract, SkinnedMeshGetsJointTimesInverseBindMatrices) {
  Fixture f;
  World& w = f.app.world();
  const Entity j0 = w.spawn(Transform::from_xyz(0, 2, 0));
  const Entity j1 = w.spawn(Transform::from_xyz(5, 0, 0));
  const Entity gone = w.spawn(Transform::from_xyz(7, 7, 7));
  SkinnedMesh skin;
  skin.joints = {j0, j1, gone};
  skin.inverse_bind = {glm::translate(glm::mat4(1.0F), {0, -1, 0}), glm::mat4(1.0F), glm::mat4(1.0F)};
  w.spawn(Mesh3d{f.mesh}, MeshMaterial3d{f.material}, Transform::from_xyz(3, 0, 0), skin);
  w.despawn(gone);
  f.app.update();

  const Frame& fr = f.frame();
  ASSERT_EQ(fr.draws.size(), 1U);
  const auto joints = fr.draws[0].joints;
  ASSERT_EQ(joints.size(), 3U);
  EXPECT_EQ(glm::vec3(joints[0][3]), glm::vec3(0, 1, 0));
  EXPECT_EQ(glm::vec3(joints[1][3]), glm::vec3(5, 0, 0));
  EXPECT_EQ(glm::vec3(joints[2][3]), glm::vec3(3, 0, 0)); // a vanished joint falls back to the mesh's place
}

// Parts worn on one skeleton share one block of joint matrices; a different bind pose, other joints, or a joint
// that is gone (whose stand-in is the item's own place) get their own. Every item still reads its right matrices.
TEST(RenderExtract, PartsOnOneSkeletonShareTheirJointMatrices) {
  Fixture f;
  World& w = f.app.world();
  const Entity j0 = w.spawn(Transform::from_xyz(0, 2, 0));
  const Entity j1 = w.spawn(Transform::from_xyz(5, 0, 0));
  const Entity gone = w.spawn(Transform{});
  const std::vector<glm::mat4> bind = {glm::translate(glm::mat4(1.0F), {0, -1, 0}), glm::mat4(1.0F)};
  struct Item {
    const char* what;
    std::vector<Entity> joints;
    std::vector<glm::mat4> bind;
    glm::vec3 at;
    glm::vec3 second_joint; // where the second matrix puts the origin
    int block;              // items with the same block share their matrices
  };
  const std::vector<Item> items = {
      {"body", {j0, j1}, bind, {0, 0, 0}, {5, 0, 0}, 0},
      {"chest, its own copy of the same bind pose", {j0, j1}, bind, {9, 0, 0}, {5, 0, 0}, 0},
      {"boots, another bind pose", {j0, j1}, {bind[0], glm::translate(glm::mat4(1.0F), {1, 0, 0})}, {}, {6, 0, 0}, 1},
      {"joints in another order", {j1, j0}, bind, {}, {0, 2, 0}, 2},
      {"a joint gone, placed here", {j0, gone}, bind, {3, 0, 0}, {3, 0, 0}, 3},
      {"a joint gone, placed there", {j0, gone}, bind, {4, 0, 0}, {4, 0, 0}, 4},
  };
  std::vector<Entity> meshes;
  for (const Item& item : items) {
    SkinnedMesh skin;
    skin.joints = item.joints;
    skin.inverse_bind = item.bind;
    meshes.push_back(w.spawn(Mesh3d{f.mesh}, MeshMaterial3d{f.material}, Transform::from_translation(item.at), skin));
  }
  w.despawn(gone);
  for (int frame = 0; frame < 2; ++frame) { // the second frame reuses the first one's storage
    f.app.update();
    const Frame& fr = f.frame();
    ASSERT_EQ(fr.draws.size(), items.size());
    std::map<int, const glm::mat4*> blocks;
    for (std::size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(items[i].what);
      const auto joints = fr.draws[i].joints;
      ASSERT_EQ(joints.size(), 2U);
      EXPECT_EQ(glm::vec3(joints[0][3]), items[i].joints[0] == j1 ? glm::vec3(5, -1, 0) : glm::vec3(0, 1, 0));
      EXPECT_EQ(glm::vec3(joints[1][3]), items[i].second_joint);
      EXPECT_GE(joints.data(), fr.joint_buffer.data());
      EXPECT_LE(joints.data() + joints.size(), fr.joint_buffer.data() + fr.joint_buffer.size());
      const auto [it, first] = blocks.try_emplace(items[i].block, joints.data());
      EXPECT_EQ(it->second, joints.data()) << "items of one block share the matrices";
    }
    std::set<const glm::mat4*> distinct;
    for (const auto& [block, data] : blocks) {
      distinct.insert(data);
    }
    EXPECT_EQ(distinct.size(), blocks.size()) << "items of different blocks do not";
    EXPECT_EQ(fr.joint_buffer.size(), 2 * blocks.size());
  }
}

TEST(RenderExtract, GizmosAndScreenshotRequestsLastOneFrame) {
  Fixture f;
  World& w = f.app.world();
  w.resource_mut<Gizmos>().line({0, 0, 0}, {1, 0, 0}, Color::linear(1, 0, 0));
  w.resource_mut<ScreenshotRequests>().save_primary_window_to("shot.png");
  f.app.update();
  EXPECT_EQ(f.frame().gizmos.vertices().size(), 2U);
  EXPECT_EQ(f.frame().screenshots, std::vector<std::string>{"shot.png"});
  EXPECT_TRUE(w.resource<Gizmos>().empty());
  f.app.update();
  EXPECT_TRUE(f.frame().gizmos.empty());
  EXPECT_TRUE(f.frame().screenshots.empty());
}

} // namespace
} // namespace engine
