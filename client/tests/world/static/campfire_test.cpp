// The campfire: the flame surface, what is spawned where, and the flicker and ember loop at known phases.
#include "client_shaders.hpp"
#include "engine/app/app.hpp"
#include "engine/gltf/instance.hpp"
#include "map/island.hpp"
#include "world/campfire.hpp"
#include "world/world.hpp"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace velkrin::client {
namespace {

using glm::vec3;

TEST(FlameMesh, SevenRingsOfTwelveClosingOnThemselvesUpToAPoint) {
  // The height is the one the outer flame has when spawned, as the spawn test below checks.
  const float r = 0.34F;
  const float height = 1.15F;
  const engine::Mesh m = flame_mesh(r, height);
  // Seven rings of 12 vertices make 84. The six bands between them hold 12 quads each, and two
  // triangles a quad make 144. No ring repeats its first vertex, so u stops at 11/12 and the last
  // quad has to wrap.
  ASSERT_EQ(m.positions.size(), 84U);
  ASSERT_EQ(m.normals.size(), 84U);
  ASSERT_EQ(m.uvs.size(), 84U);
  ASSERT_EQ(m.indices.size(), 144U * 3U);
  for (int c = 0; c < 7; ++c) {
    const float d = static_cast<float>(c) / 6.0F;
    // A slight bulge times a taper to zero. At d = 0 both factors are 1 and the ring has radius r;
    // at d = 0.5 it is about 1.150 * 0.616 * 0.34 = 0.241; at d = 1 the taper is 0 and the ring
    // shrinks to a point.
    const float ring = (1.0F + 0.15F * std::sin(3.0F * d)) * std::pow(1.0F - d, 0.7F) * r;
    for (int i = 0; i < 12; ++i) {
      // Vertices are stored ring by ring from the bottom, so vertex 3 of ring 2 is number 27.
      const auto v = static_cast<std::size_t>(c) * 12 + static_cast<std::size_t>(i);
      const float a = static_cast<float>(i) / 12.0F * 2.0F * std::numbers::pi_v<float>;
      EXPECT_NEAR(glm::length(vec3(m.positions[v].x, 0, m.positions[v].z)), ring, 1e-5F) << "ring " << c;
      EXPECT_NEAR(m.positions[v].y, height * d, 1e-5F);
      EXPECT_NEAR(m.normals[v].x, std::cos(a), 1e-5F);
      // The horizontal part has length 1, so the whole normal is about 1.077 long. Whoever needs a
      // unit normal has to normalise it.
      EXPECT_EQ(m.normals[v].y, 0.4F) << "left unnormalised";
      EXPECT_NEAR(m.normals[v].z, std::sin(a), 1e-5F);
      EXPECT_NEAR(m.uvs[v].x, static_cast<float>(i) / 12.0F, 1e-6F);
      EXPECT_NEAR(m.uvs[v].y, d, 1e-6F);
    }
  }
  EXPECT_NEAR(m.positions[0].x, r, 1e-6F) << "the root ring has the full radius";
  // Vertex 72 is the first of ring 6. With no radius left, its distance from the origin is the
  // height alone.
  EXPECT_NEAR(glm::length(m.positions[72]), height, 1e-5F) << "the top ring is a point on the axis";
  // First and last quads of the first band: the ring wraps from vertex 11 back to 0.
  const std::vector<std::uint32_t> first(m.indices.begin(), m.indices.begin() + 6);
  // Quad k of this band is k, k + 1, k + 12 and then k + 1, k + 13, k + 12, where adding 12 means
  // the same place one ring up.
  EXPECT_EQ(first, (std::vector<std::uint32_t>{0, 1, 12, 1, 13, 12}));
  // Six indices a quad, so the last quad of the band, number 11, starts at 66. Its k + 1 must
  // become 0 and its k + 13 must become 12; without the wrap they would be 12 and 24, on the wrong
  // rings.
  const std::vector<std::uint32_t> wrap(m.indices.begin() + 66, m.indices.begin() + 72);
  EXPECT_EQ(wrap, (std::vector<std::uint32_t>{11, 0, 23, 0, 12, 23}));
  // The highest index is the last of the 84 vertices, so nothing points past the end and the top
  // ring is used.
  EXPECT_EQ(*std::max_element(m.indices.begin(), m.indices.end()), 83U);
}

TEST(CampfireAnimation, LightFlickersBetweenItsBounds) {
  // At time 0 the light is exactly midway between the two bounds tested below: (21280 + 28000) / 2
  // = 24640.
  EXPECT_FLOAT_EQ(fire_intensity(0.0F), 24640.0F);
  for (int k = 0; k < 2308; ++k) { // every 0.013 s for 30 s
    const float i = fire_intensity(static_cast<float>(k) * 0.013F);
    // Half a unit of slack covers float rounding at the bounds. ASSERT stops at the first bad
    // sample instead of reporting thousands.
    ASSERT_GE(i, 21280.0F - 0.5F);
    ASSERT_LE(i, 28000.0F + 0.5F);
  }
}

TEST(CampfireAnimation, EmbersRiseShrinkAndFadeAndStartOverByExactlyOne) {
  const float h = 0.5F;
  // The arguments are phase, angle, time and ground height. Angle and time are not zero here, so a
  // sideways drift that did not grow from 0 with the phase would show up.
  const EmberPose bottom = ember_pose(0.0F, 2.4F, 3.0F, h);
  EXPECT_EQ(bottom.translation, vec3(160.0F, h + 0.35F, 498.0F)) << "no drift at the bottom";
  EXPECT_FLOAT_EQ(bottom.scale, 1.0F);
  const engine::Color want = engine::Color::srgb(1.0F, 0.8F, 0.1F, 0.9F);
  EXPECT_FLOAT_EQ(bottom.color.r, want.r);
  EXPECT_FLOAT_EQ(bottom.color.g, want.g);
  EXPECT_FLOAT_EQ(bottom.color.b, want.b);
  EXPECT_FLOAT_EQ(bottom.color.a, 0.9F);

  // Just short of 1, the end of the rise. The ember has climbed 1.7 from its start at 0.35 to
  // 2.05, which is why the checks allow 1e-3.
  const EmberPose top = ember_pose(0.9999F, 0.0F, 0.0F, h);
  EXPECT_NEAR(top.translation.y, h + 2.05F, 1e-3F);
  EXPECT_NEAR(top.translation.x, 160.0F, 1e-6F) << "sin(1.3 t + a) is 0 at t = 0, a = 0";
  EXPECT_NEAR(top.translation.z, 498.0F + 0.08F, 1e-3F);
  EXPECT_NEAR(top.scale, 0.3F, 1e-3F);
  EXPECT_NEAR(top.color.a, 0.0F, 1e-3F);
  // Colour fields hold linear values, so the expected sRGB green of 0.5 is converted before
  // comparing.
  EXPECT_NEAR(top.color.g, engine::Color::srgb_to_linear(0.5F), 1e-3F) << "orange at the top";

  // Halfway up, the z drift has half its full reach, 0.04 of 0.08. Angle and time weigh
  // differently in x and z, and their distinct values 1 and 2 would expose a swap.
  const EmberPose half = ember_pose(0.5F, 1.0F, 2.0F, h);
  EXPECT_NEAR(half.translation.x, 160.0F + std::sin(1.3F * 2.0F + 1.0F) * 0.05F, 1e-5F);
  EXPECT_NEAR(half.translation.z, 498.0F + std::cos(1.3F * 1.0F + 1.7F * 2.0F) * 0.04F, 1e-5F);

  // The phase grows by 0.4 a second. 0.98 + 0.04 = 1.02 goes past the top and becomes 0.02: the
  // excess is kept rather than reset to 0, so the embers stay evenly spaced.
  EXPECT_NEAR(advance_ember(0.98F, 0.1F), 0.02F, 1e-6F);
  EXPECT_NEAR(advance_ember(0.2F, 0.5F), 0.4F, 1e-6F);
  EXPECT_FLOAT_EQ(advance_ember(0.6F, 1.0F), 1.0F) << "exactly 1 is not past the top yet";
}

TEST(FireMaterial, TheEmbeddedFlameShaderForBothStagesAlphaBlended) {
  const engine::CustomMaterial m = FireMaterial{}.to_custom();
  EXPECT_EQ(m.label, "FireMaterial");
  // Checked on its own because the comparisons with client_shader would also hold if both sides
  // were empty.
  EXPECT_FALSE(m.fragment_source.empty());
  EXPECT_EQ(m.vertex_source, client_shader("campfire.glsl"));
  EXPECT_EQ(m.fragment_source, client_shader("campfire.glsl"));
  EXPECT_TRUE(m.params.empty());
  EXPECT_TRUE(m.textures.empty());
  EXPECT_EQ(m.alpha_mode, engine::AlphaMode::Blend);
  EXPECT_EQ(m.cull, engine::CullMode::Back);
}

class Campfire : public ::testing::Test {
protected:
  void SetUp() override {
    app_.add_plugins(engine::TimePlugin{});
    // Every update advances time by exactly 0.3 s whatever the real clock says, so light and ember
    // phases can be worked out in advance.
    app_.world().resource_mut<engine::TimeUpdateStrategy>().manual_step = std::chrono::milliseconds(300);
    // The asset stores have to exist before spawn_campfire_parts, which takes all three by
    // reference.
    app_.insert_resource(engine::Assets<engine::Mesh>{});
    app_.insert_resource(engine::Assets<engine::StandardMaterial>{});
    app_.insert_resource(engine::Assets<engine::CustomMaterial>{});
    engine::World& w = app_.world();
    engine::CommandQueue queue;
    engine::Commands cmd(w, queue);
    spawn_campfire_parts(cmd, w.resource_mut<engine::Assets<engine::Mesh>>(),
                         w.resource_mut<engine::Assets<engine::CustomMaterial>>(),
                         w.resource_mut<engine::Assets<engine::StandardMaterial>>(), model_);
    // Commands only record the spawns. Until the queue is applied the world holds none of the
    // campfire's entities.
    queue.apply(w);
    // Only registered here; it first runs at an update. The spawn test never updates and so sees
    // the parts as they were created.
    app_.add_systems(engine::Update, engine::sys<animate_campfire>);
  }

  engine::App app_;
  // A handle with a fresh id and no scene behind it. That is enough, as the tests only check that
  // the model entity carries this same handle.
  engine::Handle<engine::Scene> model_ = engine::Handle<engine::Scene>::adopt(
      std::make_shared<engine::detail::HandleCore>(engine::detail::HandleCore{engine::AssetId::next()}));
  const float h_ = ground_height(160.0F, 498.0F);
};

TEST_F(Campfire, SpawnsTheModelFlamesLightAndSixEmbersAtTheSpot) {
  engine::World& w = app_.world();
  std::size_t all = 0;
  // Takes in every entity with a transform, so the total below also catches a part too many.
  for (auto [e, tf] : w.query<engine::Entity, const engine::Transform&>()) {
    ++all;
    EXPECT_NE(w.get<GameEntity>(e), nullptr);
    EXPECT_EQ(tf.rotation, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(tf.scale, vec3(1.0F));
    EXPECT_EQ(tf.translation.x, 160.0F);
    EXPECT_EQ(tf.translation.z, 498.0F);
  }
  EXPECT_EQ(all, 1U + 2U + 1U + 6U);

  std::size_t models = 0;
  for (auto [e, root, tf] : w.query<engine::Entity, const engine::SceneRoot&, const engine::Transform&>()) {
    ++models;
    EXPECT_EQ(root.scene, model_);
    EXPECT_EQ(tf.translation.y, h_);
  }
  EXPECT_EQ(models, 1U);

  std::vector<std::pair<float, float>> flames; // (lift, top of mesh)
  for (auto [e, mesh, mat, tf] :
       w.query<engine::Entity, const engine::Mesh3d&, const engine::CustomMaterial3d&, const engine::Transform&>()) {
    const engine::Mesh* m = w.resource<engine::Assets<engine::Mesh>>().get(mesh.mesh);
    ASSERT_NE(m, nullptr);
    // The mesh's last vertex belongs to the top ring, so its y is the height of the flame.
    flames.emplace_back(tf.translation.y - h_, m->positions.back().y);
    const engine::CustomMaterial* fire = w.resource<engine::Assets<engine::CustomMaterial>>().get(mat.material);
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->label, "FireMaterial");
  }
  // Sorted by lift so the checks don't depend on query order; the inner flame, 0.08 up, comes
  // first.
  std::sort(flames.begin(), flames.end());
  ASSERT_EQ(flames.size(), 2U);
  EXPECT_NEAR(flames[0].first, 0.08F, 1e-5F);
  EXPECT_NEAR(flames[0].second, 0.65F, 1e-5F) << "inner flame";
  EXPECT_NEAR(flames[1].first, 0.1F, 1e-5F);
  EXPECT_NEAR(flames[1].second, 1.15F, 1e-5F) << "outer flame";

  std::size_t lights = 0;
  for (auto [e, light, marker, tf] :
       w.query<engine::Entity, const engine::PointLight&, const FireLight&, const engine::Transform&>()) {
    ++lights;
    EXPECT_EQ(light.color, engine::Color::srgb(1.0F, 0.55F, 0.18F));
    // The light is spawned at its upper bound. The first animated frame replaces this with the
    // flicker value for that time.
    EXPECT_EQ(light.intensity, 28000.0F);
    EXPECT_EQ(light.range, 14.0F);
    EXPECT_EQ(light.radius, 0.4F);
    EXPECT_NEAR(tf.translation.y, h_ + 1.1F, 1e-5F);
  }
  EXPECT_EQ(lights, 1U);

  std::vector<Ember> embers;
  for (auto [e, ember, mat, tf] :
       w.query<engine::Entity, const Ember&, const engine::MeshMaterial3d&, const engine::Transform&>()) {
    embers.push_back(ember);
    // Embers are spawned on the ground without a pose; animate_campfire gives them height, drift
    // and size.
    EXPECT_EQ(tf.translation.y, h_);
    const engine::StandardMaterial* m = w.resource<engine::Assets<engine::StandardMaterial>>().get(mat.material);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->unlit);
    EXPECT_EQ(m->alpha_mode, engine::AlphaMode::Blend);
    EXPECT_EQ(m->emissive, vec3(4.0F, 1.2F, 0.15F));
    EXPECT_EQ(m->base_color, engine::Color::srgb(1.0F, 0.5F, 0.1F, 0.9F));
  }
  ASSERT_EQ(embers.size(), 6U);
  // Sorting by phase makes the position in the list the ember's number k, so its angle can be
  // checked against k * 2.4. The angles are not wrapped: the last is 12 radians.
  std::sort(embers.begin(), embers.end(), [](const Ember& a, const Ember& b) { return a.phase < b.phase; });
  for (int k = 0; k < 6; ++k) {
    EXPECT_FLOAT_EQ(embers[static_cast<std::size_t>(k)].phase, static_cast<float>(k) / 6.0F);
    EXPECT_FLOAT_EQ(embers[static_cast<std::size_t>(k)].angle, static_cast<float>(k) * 2.4F);
  }
}

TEST_F(Campfire, EachFrameFlickersTheLightAndMovesRecoloursTheEmbers) {
  for (int frame = 1; frame <= 5; ++frame) {
    app_.update();
    engine::World& w = app_.world();
    const float t = w.resource<engine::Time>().elapsed_secs();
    ASSERT_NEAR(t, 0.3F * static_cast<float>(frame), 1e-6F);
    for (auto [e, light, marker] : w.query<engine::Entity, const engine::PointLight&, const FireLight&>()) {
      EXPECT_FLOAT_EQ(light.intensity, fire_intensity(t));
    }
    for (auto [e, ember, mat, tf] :
         w.query<engine::Entity, const Ember&, const engine::MeshMaterial3d&, const engine::Transform&>()) {
      // Started at k / 6 and advanced by 0.12 a frame, wrapping past 1.
      const int k = static_cast<int>(std::lround(ember.angle / 2.4F));
      // The angle stays as spawned while the phase moves on, so it still tells which ember this
      // is. Ember 5 in frame 2 reaches 0.833 + 0.24 = 1.073 and wraps to 0.073. Five frames add
      // only 0.6, so one subtraction is enough.
      float want = static_cast<float>(k) / 6.0F + 0.12F * static_cast<float>(frame);
      want -= want > 1.0F ? 1.0F : 0.0F;
      EXPECT_NEAR(ember.phase, want, 1e-5F) << "ember " << k << " frame " << frame;
      // Built from the phase already advanced in this frame and the same frame's time, so the
      // system has to advance an ember before posing it.
      const EmberPose pose = ember_pose(ember.phase, ember.angle, t, h_);
      EXPECT_EQ(tf.translation, pose.translation);
      EXPECT_EQ(tf.scale, vec3(pose.scale));
      // The colour goes into the ember's own material. Embers at different phases have different
      // colours and so can't share one.
      EXPECT_EQ(w.resource<engine::Assets<engine::StandardMaterial>>().get(mat.material)->base_color, pose.color);
    }
  }
}

} // namespace
} // namespace velkrin::client
