// The extract step without a GPU: what the world holds becomes the frame the renderer would draw.
#include "engine/render/extract_internal.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/render/skin.hpp"
#include "engine/transform/propagate.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <random>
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

// Which items share a block is remembered between frames; each case changes one thing after settled frames, and
// every draw must then read its own joints' matrices, sharing exactly with the items whose skin is the same.
TEST(RenderExtract, SharedJointMatricesFollowChangesBetweenFrames) {
  struct Rig {
    Entity j0, j1, j2, body, chest, boots;
  };
  struct Case {
    const char* what;
    std::function<void(World&, const Rig&)> change;
  };
  const Case cases[] = {
      {"nothing changes", [](World&, const Rig&) {}},
      {"a joint moves", [](World& w, const Rig& r) { w.get_mut<Transform>(r.j1)->translation.y = 4; }},
      {"a part's joint list is rewritten",
       [](World& w, const Rig& r) {
         w.get_mut<SkinnedMesh>(r.chest)->joints = {r.j0, r.j2};
       }},
      {"the first part's joint list is rewritten",
       [](World& w, const Rig& r) {
         w.get_mut<SkinnedMesh>(r.body)->joints = {r.j2, r.j1};
       }},
      {"the first part's bind pose is rewritten",
       [](World& w, const Rig& r) { w.get_mut<SkinnedMesh>(r.body)->inverse_bind[1] = glm::mat4(2.0F); }},
      {"the first part is hidden", [](World& w, const Rig& r) { w.insert(r.body, Visibility::Hidden); }},
      {"the first part is despawned and its index reused",
       [](World& w, const Rig& r) {
         const Handle<Mesh> mesh = w.get<Mesh3d>(r.body)->mesh;
         const Handle<StandardMaterial> material = w.get<MeshMaterial3d>(r.body)->material;
         SkinnedMesh other = *w.get<SkinnedMesh>(r.body);
         other.joints = {r.j1, r.j2};
         w.despawn(r.body);
         w.spawn(Mesh3d{mesh}, MeshMaterial3d{material}, Transform::from_xyz(20, 0, 0), other);
       }},
      {"the first part loses its skin", [](World& w, const Rig& r) { w.remove<SkinnedMesh>(r.body); }},
      {"a shared joint is despawned", [](World& w, const Rig& r) { w.despawn(r.j1); }},
      {"a shared joint is despawned and its index reused",
       [](World& w, const Rig& r) {
         w.despawn(r.j1);
         w.spawn(Transform::from_xyz(0, 9, 0));
       }},
      // The last global moves into the freed slot; the joint's global comes back at the end.
      {"a joint's global moves to another slot", [](World& w, const Rig& r) { w.remove<GlobalTransform>(r.j0); }},
      {"an unrelated global is removed", [](World& w, const Rig& r) { w.remove<GlobalTransform>(r.j2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    World& w = f.app.world();
    Rig r;
    r.j0 = w.spawn(Transform::from_xyz(0, 2, 0));
    r.j1 = w.spawn(Transform::from_xyz(5, 0, 0));
    r.j2 = w.spawn(Transform::from_xyz(0, 0, 8));
    SkinnedMesh skin;
    skin.joints = {r.j0, r.j1};
    skin.inverse_bind = {glm::translate(glm::mat4(1.0F), {0, -1, 0}), glm::mat4(1.0F)};
    // Each item stands at its own x, which names it among the draws.
    auto part = [&](float x) {
      return w.spawn(Mesh3d{f.mesh}, MeshMaterial3d{f.material}, Transform::from_xyz(x, 0, 0), Visibility::Inherited,
                     skin);
    };
    r.body = part(1);
    r.chest = part(2);
    r.boots = part(3);
    f.app.update();
    f.app.update();
    c.change(w, r);
    f.app.update();
    f.app.update(); // the memory of the changed frame is used once more

    const Frame& fr = f.frame();
    std::map<float, Entity> by_x;
    for (auto [e, global, mesh] : w.query<Entity, const GlobalTransform&, const SkinnedMesh&>()) {
      (void)mesh;
      by_x[global.translation().x] = e;
    }
    struct Seen {
      const glm::mat4* data;
      const SkinnedMesh* skin;
      bool whole;
    };
    std::vector<Seen> seen;
    for (const DrawItem& d : fr.draws) {
      if (d.joints.empty()) {
        continue;
      }
      const float x = d.transform[3].x;
      ASSERT_EQ(by_x.count(x), 1U) << x;
      const SkinnedMesh& s = *w.get<SkinnedMesh>(by_x[x]);
      ASSERT_EQ(d.joints.size(), s.joints.size());
      bool whole = true;
      for (std::size_t k = 0; k < s.joints.size(); ++k) {
        const auto* g = w.get<GlobalTransform>(s.joints[k]);
        whole = whole && g != nullptr;
        const glm::mat4 expected = (g != nullptr ? g->to_matrix() : d.transform) * s.inverse_bind[k];
        EXPECT_EQ(d.joints[k], expected) << "item at " << x << ", joint " << k;
      }
      seen.push_back({d.joints.data(), &s, whole});
    }
    for (std::size_t a = 0; a < seen.size(); ++a) {
      for (std::size_t b = a + 1; b < seen.size(); ++b) {
        const bool same = seen[a].whole && seen[b].whole && seen[a].skin->joints == seen[b].skin->joints &&
                          seen[a].skin->inverse_bind == seen[b].skin->inverse_bind;
        EXPECT_EQ(seen[a].data == seen[b].data, same) << "draws " << a << " and " << b;
      }
    }
  }
}

// What the extraction keeps between frames (item slots and handle ids, the draws and skin blocks of a frame in which
// only transforms moved, the bind poses gathered in one buffer) must give the frame a fresh extraction gives. Two
// twin worlds get the same changes; the second one's extraction starts from nothing every frame. Each case changes
// one thing after settled frames.
TEST(RenderExtract, KeptItemsGiveTheFrameOfAFreshExtraction) {
  struct Scene {
    std::vector<Handle<Mesh>> meshes;
    std::vector<Handle<StandardMaterial>> materials;
    Handle<CustomMaterial> custom;
    Handle<Mesh> pending_mesh;                 // handed out, not loaded yet
    Handle<StandardMaterial> pending_material; // handed out, not loaded yet
    Entity root, j0, j1, j2, body, chest, boots, plain, hidden, other;
    int frames = 0;
  };
  struct Case {
    const char* what;
    std::function<void(World&, Scene&)> change;
    bool waiting = false; // the scene has items whose mesh or material is not loaded yet
  };
  const Mesh triangle = [] {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    return m;
  }();
  const Case cases[] = {
      {"nothing changes", [](World&, Scene&) {}},
      {"the rig moves", [](World& w, Scene& s) { w.get_mut<Transform>(s.root)->translation.x += 1; }},
      {"a joint moves", [](World& w, Scene& s) { w.get_mut<Transform>(s.j1)->translation.y = 4; }},
      {"an unskinned item moves", [](World& w, Scene& s) { w.get_mut<Transform>(s.plain)->translation.z = 7; }},
      // Transforms and joint matrices are read again only where a global changed since the last run.
      {"a skinned part moves, its joints stay",
       [](World& w, Scene& s) { w.get_mut<Transform>(s.chest)->scale.x *= 2; }},
      {"a joint moves there and back",
       [](World& w, Scene& s) {
         float& y = w.get_mut<Transform>(s.j2)->translation.y;
         y = y == 0.0F ? 3.0F : 0.0F;
       }},
      {"a joint's global is written over",
       [](World& w, Scene& s) { *w.get_mut<GlobalTransform>(s.j0) = GlobalTransform(glm::mat4(3.0F)); }},
      {"an item's global is written over",
       [](World& w, Scene& s) { *w.get_mut<GlobalTransform>(s.other) = GlobalTransform(glm::mat4(2.0F)); }},
      {"a joint is despawned and the rig moves",
       [](World& w, Scene& s) {
         if (w.is_alive(s.j1)) {
           w.despawn(s.j1);
         }
         w.get_mut<Transform>(s.root)->translation.y += 1;
       }},
      {"an item is hidden", [](World& w, Scene& s) { w.insert(s.chest, Visibility::Hidden); }},
      {"a hidden item is shown", [](World& w, Scene& s) { w.insert(s.hidden, Visibility::Inherited); }},
      {"the rig is hidden", [](World& w, Scene& s) { w.insert(s.root, Visibility::Hidden); }},
      {"an item's mesh handle is replaced", [](World& w, Scene& s) { w.insert(s.plain, Mesh3d{s.meshes[1]}); }},
      {"an item's material handle is replaced",
       [](World& w, Scene& s) { w.insert(s.boots, MeshMaterial3d{s.materials[1]}); }},
      {"an item's handles are marked changed unchanged",
       [](World& w, Scene& s) {
         (void)w.get_mut<Mesh3d>(s.plain);
         (void)w.get_mut<MeshMaterial3d>(s.plain);
       }},
      {"an item's standard material becomes a custom one",
       [](World& w, Scene& s) {
         w.remove<MeshMaterial3d>(s.plain);
         w.insert(s.plain, CustomMaterial3d{s.custom});
       }},
      {"an item stops casting and starts receiving shadows",
       [](World& w, Scene& s) {
         w.insert(s.body, NotShadowCaster{});
         w.remove<NotShadowReceiver>(s.plain);
       }},
      {"a mesh asset is written",
       [](World& w, Scene& s) { (void)w.resource_mut<Assets<Mesh>>().get_mut(s.meshes[0]); }},
      {"a mesh asset is stored again under its handle",
       [&](World& w, Scene& s) { w.resource_mut<Assets<Mesh>>().insert(s.meshes[0], triangle); }},
      {"nothing changes while items wait", [](World&, Scene&) {}, true},
      {"a waited-for mesh loads",
       [&](World& w, Scene& s) { w.resource_mut<Assets<Mesh>>().insert(s.pending_mesh, triangle); }, true},
      {"a waited-for material loads",
       [](World& w, Scene& s) {
         w.resource_mut<Assets<StandardMaterial>>().insert(s.pending_material, StandardMaterial{});
       },
       true},
      {"an item's mesh is swapped and the old one freed",
       [](World& w, Scene& s) {
         w.insert(s.other, Mesh3d{s.meshes[1]});
         s.meshes[2] = Handle<Mesh>{};
         w.resource_mut<Assets<Mesh>>().remove_unused();
       }},
      {"an item is despawned", [](World& w, Scene& s) { w.despawn(s.plain); }},
      {"an item is despawned and its index reused by another",
       [](World& w, Scene& s) {
         w.despawn(s.plain);
         w.spawn(Mesh3d{s.meshes[1]}, MeshMaterial3d{s.materials[1]}, Transform::from_xyz(-3, 0, 0));
       }},
      {"an item is spawned",
       [](World& w, Scene& s) {
         w.spawn(Mesh3d{s.meshes[0]}, MeshMaterial3d{s.materials[0]}, Transform::from_xyz(-5, 1, 0));
       }},
      {"an unrelated entity is spawned", [](World& w, Scene&) { w.spawn(Transform::from_xyz(1, 1, 1)); }},
      {"a skin's joints are replaced",
       [](World& w, Scene& s) {
         w.get_mut<SkinnedMesh>(s.chest)->joints = {s.j2, s.j0};
       }},
      {"the first part's bind pose is rewritten",
       [](World& w, Scene& s) { w.get_mut<SkinnedMesh>(s.body)->inverse_bind[0] = glm::mat4(2.0F); }},
      {"a part loses its skin", [](World& w, Scene& s) { w.remove<SkinnedMesh>(s.boots); }},
      {"a joint is despawned", [](World& w, Scene& s) { w.despawn(s.j1); }},
      {"a joint is despawned and its index reused by a placed entity",
       [](World& w, Scene& s) {
         if (w.is_alive(s.j1)) {
           w.despawn(s.j1);
         }
         w.spawn(Transform::from_xyz(9, 9, 9));
         w.get_mut<Transform>(s.j0)->translation.x += 1;
       }},
      {"a part's bind list loses its last matrix while the joints move",
       [](World& w, Scene& s) {
         w.get_mut<SkinnedMesh>(s.chest)->inverse_bind.pop_back();
         w.get_mut<Transform>(s.j1)->translation.z += 1;
       }},
      {"a part is hidden while the rig moves",
       [](World& w, Scene& s) {
         w.insert(s.boots, Visibility::Hidden);
         w.get_mut<Transform>(s.root)->translation.x -= 1;
       }},
      {"a joint's global moves to another slot", [](World& w, Scene& s) { w.remove<GlobalTransform>(s.j0); }},
  };
  auto build = [&](App& app, Scene& s, bool waiting) {
    app.add_plugins(TransformPlugin{}, RenderPlugin{});
    World& w = app.world();
    auto& meshes = w.resource_mut<Assets<Mesh>>();
    auto& materials = w.resource_mut<Assets<StandardMaterial>>();
    for (int i = 0; i < 3; ++i) {
      s.meshes.push_back(meshes.add(triangle));
      s.materials.push_back(materials.add(StandardMaterial{}));
    }
    s.custom = w.resource_mut<Assets<CustomMaterial>>().add(CustomMaterial{});
    s.pending_mesh = Handle<Mesh>::adopt(std::make_shared<detail::HandleCore>(detail::HandleCore{AssetId::next()}));
    s.pending_material =
        Handle<StandardMaterial>::adopt(std::make_shared<detail::HandleCore>(detail::HandleCore{AssetId::next()}));
    s.root = w.spawn(Transform::from_xyz(0, 0, 2), Visibility::Inherited);
    s.j0 = w.spawn(Transform::from_xyz(0, 2, 0), Visibility::Inherited);
    s.j1 = w.spawn(Transform::from_xyz(5, 0, 0), Visibility::Inherited);
    s.j2 = w.spawn(Transform::from_xyz(0, 0, 8), Visibility::Inherited);
    SkinnedMesh skin;
    skin.joints = {s.j0, s.j1, s.j2};
    skin.inverse_bind = {glm::translate(glm::mat4(1.0F), {0, -1, 0}), glm::mat4(1.0F)}; // the third has none
    auto part = [&](float x, std::size_t material) {
      const Entity e = w.spawn(Mesh3d{s.meshes[0]}, MeshMaterial3d{s.materials[material]}, Transform::from_xyz(x, 0, 0),
                               Visibility::Inherited, skin);
      w.add_child(s.root, e);
      return e;
    };
    s.body = part(1, 0);
    s.chest = part(2, 1);
    s.boots = part(3, 0);
    for (Entity j : {s.j0, s.j1, s.j2}) {
      w.add_child(s.root, j);
    }
    s.plain =
        w.spawn(Mesh3d{s.meshes[0]}, MeshMaterial3d{s.materials[0]}, Transform::from_xyz(4, 0, 0), NotShadowReceiver{});
    s.hidden =
        w.spawn(Mesh3d{s.meshes[1]}, MeshMaterial3d{s.materials[2]}, Transform::from_xyz(5, 0, 0), Visibility::Hidden);
    if (waiting) {
      w.spawn(Mesh3d{s.pending_mesh}, MeshMaterial3d{s.materials[0]}, Transform::from_xyz(6, 0, 0));
      w.spawn(Mesh3d{s.meshes[0]}, MeshMaterial3d{s.pending_material}, Transform::from_xyz(7, 0, 0));
    }
    s.other = w.spawn(Mesh3d{s.meshes[2]}, MeshMaterial3d{s.materials[1]}, Transform::from_xyz(8, 0, 0));
  };
  // A material written every other frame (as the game writes some): the store's change count moves on while
  // every id still finds its asset.
  auto frame = [](App& app, Scene& s) {
    if (++s.frames % 2 == 0) {
      (void)app.world().resource_mut<Assets<StandardMaterial>>().get_mut(s.materials[2]);
    }
    app.update();
  };
  // Draws compared by value; assets by their place in the scene's lists, pointers against the world's own stores.
  auto check = [](App& kept_app, const Scene& ks, App& fresh_app, const Scene& fs, const char* when) {
    SCOPED_TRACE(when);
    const World& kw = kept_app.world();
    const Frame& kept = kw.resource<RenderFrame>().frame;
    const Frame& fresh = fresh_app.world().resource<RenderFrame>().frame;
    ASSERT_EQ(kept.draws.size(), fresh.draws.size());
    ASSERT_EQ(kept.joint_scales.size(), kept.joint_buffer.size());
    for (std::size_t j = 0; j < kept.joint_buffer.size(); ++j) {
      EXPECT_EQ(kept.joint_scales[j], largest_scale(kept.joint_buffer[j])) << "joint " << j;
    }
    EXPECT_NE(kept.items_serial, 0U);
    EXPECT_NE(fresh.items_serial, 0U);
    auto mesh_name = [](const Scene& s, AssetId id) {
      for (std::size_t i = 0; i < s.meshes.size(); ++i) {
        if (s.meshes[i].id() == id) {
          return static_cast<int>(i);
        }
      }
      return s.pending_mesh.id() == id ? 10 : -1;
    };
    auto material_name = [](const Scene& s, AssetId id) {
      for (std::size_t i = 0; i < s.materials.size(); ++i) {
        if (s.materials[i].id() == id) {
          return static_cast<int>(i);
        }
      }
      return s.pending_material.id() == id ? 10 : s.custom.id() == id ? 20 : -1;
    };
    for (std::size_t i = 0; i < kept.draws.size(); ++i) {
      const DrawItem& k = kept.draws[i];
      const DrawItem& r = fresh.draws[i];
      SCOPED_TRACE(testing::Message() << "draw " << i);
      EXPECT_EQ(mesh_name(ks, k.mesh_id), mesh_name(fs, r.mesh_id));
      EXPECT_EQ(k.mesh, kw.resource<Assets<Mesh>>().get(k.mesh_id));
      EXPECT_EQ(material_name(ks, k.material.id), material_name(fs, r.material.id));
      EXPECT_EQ(k.material.standard, kw.resource<Assets<StandardMaterial>>().get(k.material.id));
      EXPECT_EQ(k.material.custom, kw.resource<Assets<CustomMaterial>>().get(k.material.id));
      EXPECT_EQ(k.transform, r.transform);
      EXPECT_EQ(k.visible, r.visible);
      EXPECT_EQ(k.cast_shadows, r.cast_shadows);
      EXPECT_EQ(k.receive_shadows, r.receive_shadows);
      ASSERT_EQ(k.joints.size(), r.joints.size());
      for (std::size_t j = 0; j < k.joints.size(); ++j) {
        EXPECT_EQ(k.joints[j], r.joints[j]) << "joint " << j;
      }
      if (!k.joints.empty()) {
        EXPECT_GE(k.joints.data(), kept.joint_buffer.data());
        EXPECT_LE(k.joints.data() + k.joints.size(), kept.joint_buffer.data() + kept.joint_buffer.size());
      }
      for (std::size_t o = 0; o < i; ++o) {
        EXPECT_EQ(k.joints.data() == kept.draws[o].joints.data(), r.joints.data() == fresh.draws[o].joints.data())
            << "sharing with draw " << o;
      }
    }
  };
  for (const Case& c : cases) {
    for (int parity = 0; parity < 2; ++parity) { // whether the material is written in the frame before the change
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(parity == 0 ? "material written in even frames" : "material written in odd frames");
      App kept = App::headless();
      App fresh = App::headless();
      Scene ks;
      Scene fs;
      ks.frames = parity;
      fs.frames = parity;
      build(kept, ks, c.waiting);
      build(fresh, fs, c.waiting);
      // A serial seen before promises the items of that frame: the same assets, flags and joint spans.
      struct Held {
        AssetId mesh_id;
        const Mesh* mesh;
        AssetId material;
        const void* standard;
        const void* custom;
        bool visible, cast, receive;
        std::ptrdiff_t joints_at;
        std::size_t joint_count;
        bool operator==(const Held&) const = default;
      };
      auto held = [](const Frame& fr) {
        std::vector<Held> out;
        for (const DrawItem& d : fr.draws) {
          out.push_back({d.mesh_id, d.mesh, d.material.id, d.material.standard, d.material.custom, d.visible,
                         d.cast_shadows, d.receive_shadows,
                         d.joints.empty() ? -1 : d.joints.data() - fr.joint_buffer.data(), d.joints.size()});
        }
        return out;
      };
      auto both = [&](const char* when) {
        const Frame& before = kept.world().resource<RenderFrame>().frame;
        const std::uint64_t serial = before.items_serial;
        const std::vector<Held> items = held(before);
        const std::size_t joint_count = before.joint_buffer.size();
        frame(kept, ks);
        const Frame& after = kept.world().resource<RenderFrame>().frame;
        if (after.items_serial == serial) {
          SCOPED_TRACE(when);
          EXPECT_TRUE(held(after) == items);
          EXPECT_EQ(after.joint_buffer.size(), joint_count);
        }
        fresh.world().resource_mut<RenderFrame>() = RenderFrame{};
        fresh.world().resource_mut<detail::ExtractState>() = detail::ExtractState{};
        frame(fresh, fs);
        check(kept, ks, fresh, fs, when);
      };
      for (int settle = 0; settle < 3; ++settle) {
        both("settling");
      }
      c.change(kept.world(), ks);
      c.change(fresh.world(), fs);
      both("the frame of the change");
      both("the frame after");
      c.change(kept.world(), ks); // a change twice in a row: e.g. each frame moves it further
      c.change(fresh.world(), fs);
      both("the frame of the second change");
      both("a steady frame");
    }
  }
}

// Skins of different rigs with the same bind matrices share one gathered list; lists that differ only in a matrix
// the gathering does not key on stay apart, also when one changes after the plan was kept.
TEST(RenderExtract, BindListsThatDifferAnywhereStayApart) {
  Fixture f;
  World& w = f.app.world();
  auto rig = [&](float x, float bent) {
    SkinnedMesh skin;
    for (int k = 0; k < 5; ++k) {
      skin.joints.push_back(w.spawn(Transform::from_xyz(x, static_cast<float>(k), 0)));
      skin.inverse_bind.push_back(glm::translate(glm::mat4(1.0F), {0, -static_cast<float>(k), 0}));
    }
    skin.inverse_bind[3][1][1] = bent;
    return w.spawn(Mesh3d{f.mesh}, MeshMaterial3d{f.material}, Transform::from_xyz(x, 0, 0), skin);
  };
  const Entity items[] = {rig(0, 1.0F), rig(10, 2.0F), rig(20, 1.0F)};
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const DrawItem& d : f.frame().draws) {
      const Entity* item = std::find_if(std::begin(items), std::end(items), [&](Entity e) {
        return w.get<GlobalTransform>(e)->to_matrix() == d.transform;
      });
      ASSERT_NE(item, std::end(items));
      const SkinnedMesh& s = *w.get<SkinnedMesh>(*item);
      ASSERT_EQ(d.joints.size(), s.joints.size());
      for (std::size_t k = 0; k < s.joints.size(); ++k) {
        EXPECT_EQ(d.joints[k], w.get<GlobalTransform>(s.joints[k])->to_matrix() * s.inverse_bind[k]) << k;
      }
    }
  };
  f.app.update();
  check("first frame");
  w.get_mut<Transform>(w.get<SkinnedMesh>(items[1])->joints[3])->translation.z = 4;
  f.app.update();
  check("a joint of the rig with the other list moved");
  w.get_mut<SkinnedMesh>(items[2])->inverse_bind[3][1][1] = 3.0F;
  f.app.update();
  check("a list shared until now is rewritten in a matrix not keyed on");
}

// Equal bit for bit, where a NaN matches any NaN: neither the language nor IEEE 754 says which operand's NaN a sum or
// product passes on, and compilers swap the operands of + and * as they like, so the sign and payload of a NaN from
// two NaN operands (0 * inf beside a NaN, say) differ between builds of the same code.
bool same_bits(const float* a, const float* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(a[i]) ? !std::isnan(b[i])
                         : std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
      return false;
    }
  }
  return true;
}
bool same_bits(const glm::mat4& a, const glm::mat4& b) {
  return same_bits(&a[0][0], &b[0][0], 16);
}
bool same_bits(float a, float b) {
  return same_bits(&a, &b, 1);
}

// The joint matrices' product, four lanes at a time, gives glm's product bit for bit (the renderer's skinning and
// every comparison with a matrix worked out elsewhere rely on it), in every build: products and sums are rounded one
// by one (no contraction into fused multiply-adds, see the top CMakeLists).
TEST(RenderExtract, JointProductGivesTheBitsOfGlmsProduct) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1000.0F, 1000.0F);
  std::vector<glm::mat4> matrices = {
      glm::mat4(1.0F),
      glm::mat4(0.0F),
      glm::mat4(-0.0F),
      glm::translate(glm::mat4(1.0F), {1e-30F, -3.5F, 1e30F}),
      glm::rotate(glm::scale(glm::mat4(1.0F), {0.01F, 2.0F, -1.0F}), 1.3F, glm::normalize(glm::vec3(1, -2, 3))),
  };
  for (int i = 0; i < 20; ++i) {
    glm::mat4 m;
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        m[c][r] = value(random);
      }
    }
    matrices.push_back(m);
  }
  // Largest scales tied between columns, and unordered ones, where the first column that wins must win.
  glm::mat4 ties(1.0F);
  ties[2] = glm::vec4(0.0F, -1.0F, 0.0F, 5.0F);
  matrices.push_back(ties);
  glm::mat4 unordered(1.0F);
  unordered[1][2] = std::numeric_limits<float>::quiet_NaN();
  matrices.push_back(unordered);
  unordered[0][0] = std::numeric_limits<float>::infinity();
  matrices.push_back(unordered);
  for (const glm::mat4& a : matrices) {
    for (const glm::mat4& b : matrices) {
      const glm::mat4 expected = a * b;
      // The product with its largest scale, as extraction makes them, four and (where the processor has them)
      // eight lanes at a time.
      const float expected_scale = largest_scale(expected);
      glm::vec4 lanes[16];
      splat_mat4(b, lanes);
      glm::mat4 scaled_product;
      const float scale = mul_mat4_splat_scaled(a, lanes, scaled_product);
      EXPECT_TRUE(same_bits(expected, scaled_product));
      EXPECT_TRUE(same_bits(scale, expected_scale)) << scale << " " << expected_scale;
      if (cpu::has_avx2()) {
        glm::mat4 wide_product;
        const float wide_scale = detail::mul_mat4_splat_scaled_wide_inline(a, lanes, wide_product);
        EXPECT_TRUE(same_bits(expected, wide_product));
        EXPECT_TRUE(same_bits(wide_scale, expected_scale)) << wide_scale << " " << expected_scale;
      }
    }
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
