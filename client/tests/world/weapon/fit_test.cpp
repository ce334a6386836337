// Armour fit: the vertex maths of one mesh, and the fitting system rewriting shared armour meshes from their
// first-read data.
#include "gear_fixture.hpp"
#include "world/weapon/fit.hpp"

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

namespace velkrin::client {
namespace {

using testing::node;
using Meshes = engine::Assets<engine::Mesh>;

// Compares axis by axis within an absolute tolerance, because the expected values are computed by
// a different sequence of float operations than the fit uses.
void expect_vec(const glm::vec3& got, const glm::vec3& want, float eps = 1e-5F) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i], want[i], eps) << "axis " << i;
  }
}

// Box corners around (1, 2, 3), half size 1 in x and 0.5 elsewhere, with outward normals along x.
ArmorSource box() {
  // The nested loops fix the vertex order: index 0 is (0, 1.5, 2.5) with normal (-1, 0, 0). Later
  // tests trace that vertex by hand, so reordering the loops breaks their numbers.
  ArmorSource s;
  for (const float x : {0.0F, 2.0F}) {
    for (const float y : {1.5F, 2.5F}) {
      for (const float z : {2.5F, 3.5F}) {
        s.positions.emplace_back(x, y, z);
        s.normals.emplace_back(x < 1.0F ? -1.0F : 1.0F, 0.0F, 0.0F);
      }
    }
  }
  return s;
}

TEST(FitMesh, NeutralScaleOffsetInflate) {
  const ArmorSource src = box();
  const glm::vec3 centre(1.0F, 2.0F, 3.0F);
  const ArmorSource neutral = fit_mesh(src, kNeutralArmorTweak, false);
  for (std::size_t i = 0; i < src.positions.size(); ++i) {
    expect_vec(neutral.positions[i], src.positions[i]);
    EXPECT_EQ(neutral.normals[i], src.normals[i]);
  }

  ArmorTweak t;
  t.scale = 2.0F;
  t.offset = {0.0F, 0.1F, 0.0F};
  const ArmorSource grown = fit_mesh(src, t, false);
  for (std::size_t i = 0; i < src.positions.size(); ++i) {
    // Scaling is about the box centre and the offset is added afterwards, unscaled. Vertex 0 goes
    // from (0, 1.5, 2.5) to (-1, 1, 2) by the scale, then to (-1, 1.1, 2).
    expect_vec(grown.positions[i], centre + 2.0F * (src.positions[i] - centre) + glm::vec3(0.0F, 0.1F, 0.0F));
  }

  ArmorTweak puff;
  puff.inflate = 0.01F;
  const ArmorSource inflated = fit_mesh(src, puff, false);
  for (std::size_t i = 0; i < src.positions.size(); ++i) {
    // Inflation pushes each vertex along its own normal, so vertex 0 moves from x = 0 to x =
    // -0.01.
    expect_vec(inflated.positions[i], src.positions[i] + 0.01F * src.normals[i]);
  }
  ArmorSource bare = src;
  bare.normals.clear();
  expect_vec(fit_mesh(bare, puff, false).positions[0], src.positions[0]); // no normals: not inflated
}

TEST(FitMesh, RotationOrderIsYawPitchRoll) {
  ArmorSource s;
  // The six points are symmetric about the origin, so the pivot is zero and the expected position
  // is the plain rotation of each point. Being unit vectors, they also serve as the normals.
  s.positions = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  s.normals = s.positions;
  ArmorTweak t;
  t.rotate = {30.0F, 40.0F, 50.0F};
  const ArmorSource out = fit_mesh(s, t, false);
  const float k = 0.017453292F;
  // A quaternion product acts right to left: roll of 50 degrees about z first, then pitch of 30
  // about x, then yaw of 40 about y. Swapping factors gives a different result.
  const glm::quat q = glm::angleAxis(40.0F * k, glm::vec3(0, 1, 0)) * glm::angleAxis(30.0F * k, glm::vec3(1, 0, 0)) *
                      glm::angleAxis(50.0F * k, glm::vec3(0, 0, 1));
  for (std::size_t i = 0; i < s.positions.size(); ++i) {
    expect_vec(out.positions[i], q * s.positions[i]);
    expect_vec(out.normals[i], q * s.normals[i]);
  }
}

TEST(FitMesh, BootsFitEachHalfMirrored) {
  // Two feet: x in [-0.3, -0.1] and [0.1, 0.3], so the whole centre's x is 0.
  ArmorSource s;
  for (const float x : {-0.3F, -0.1F, 0.1F, 0.3F}) {
    for (const float z : {0.0F, 0.2F}) {
      s.positions.emplace_back(x, 0.0F, z);
    }
  }
  ArmorTweak t;
  t.rotate = {0.0F, 10.0F, 0.0F};
  t.offset = {0.02F, 0.0F, 0.0F};
  // The last argument makes each half turn about its own centre. The upper half takes the tweak as
  // given; the lower half takes the yaw and the x offset negated. Vertex 0 at (-0.3, 0, 0) turns
  // by -10 degrees about (-0.2, 0, 0.1), then shifts by -0.02, ending near (-0.301, 0, -0.016).
  const ArmorSource out = fit_mesh(s, t, true);
  const float k = 0.017453292F;
  const glm::vec3 upper_pivot(0.2F, 0.0F, 0.1F);
  const glm::vec3 lower_pivot(-0.2F, 0.0F, 0.1F);
  for (std::size_t i = 0; i < s.positions.size(); ++i) {
    const bool lower = s.positions[i].x < 0.0F;
    const glm::vec3 pivot = lower ? lower_pivot : upper_pivot;
    const glm::quat q = glm::angleAxis((lower ? -10.0F : 10.0F) * k, glm::vec3(0, 1, 0));
    expect_vec(out.positions[i], pivot + q * (s.positions[i] - pivot) + glm::vec3(lower ? -0.02F : 0.02F, 0, 0));
  }

  // A vertex exactly at the centre's x belongs to the upper half.
  ArmorSource edge;
  edge.positions = {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}};
  ArmorTweak shift;
  shift.offset = {0.5F, 0.0F, 0.0F};
  // In the lower half this vertex would have moved to -0.5 instead.
  EXPECT_FLOAT_EQ(fit_mesh(edge, shift, true).positions[1].x, 0.5F);
}

// A small app running just the armour fitting system on one mesh asset, with parts that share its
// handle. Tests set tweaks by stem, run an update, then read the mesh data or its version to see
// whether the system wrote to it.
struct FitScene {
  engine::App app;
  engine::Handle<engine::Mesh> mesh;
  engine::Entity part;

  FitScene() {
    app.insert_resource(Meshes{});
    app.init_resource<ArmorTweaks>();
    app.init_resource<ArmorOriginals>();
    app.init_resource<ArmorApplied>();
    app.add_systems(engine::Update, engine::sys<armor_tweak_system>);
    engine::World& w = app.world();
    engine::Mesh m;
    const ArmorSource src = box();
    m.positions = src.positions;
    m.normals = src.normals;
    mesh = w.resource_mut<Meshes>().add(std::move(m));
    // The mesh must already be added here, since wearer() puts the stored handle on the new
    // entity.
    part = wearer("armor/leather_chest_m");
  }
  // Another bound part showing the same mesh.
  engine::Entity wearer(const std::string& stem) {
    engine::World& w = app.world();
    // The stem sits on the part, while the mesh handle goes on a separate node created under it.
    const engine::Entity p = w.spawn(WornOutfit{stem});
    const engine::Entity m = node(w, p, "leather_chest_m");
    w.insert(m, engine::Mesh3d{mesh});
    return p;
  }
  const engine::Mesh& data() { return *app.world().resource<Meshes>().get(mesh); }
  std::uint64_t version() { return app.world().resource<Meshes>().version(mesh.id()); }
  void set(const std::string& stem, ArmorTweak t) { app.world().resource_mut<ArmorTweaks>().by_stem[stem] = t; }
};

TEST(ArmorTweakSystem, NothingWithoutTweaksThenRestoresTheSource) {
  FitScene s;
  // Taken before the first update, so a write made while first reading the mesh would also show.
  const std::uint64_t untouched = s.version();
  for (int i = 0; i < 3; ++i) {
    s.app.update();
  }
  EXPECT_EQ(s.version(), untouched);

  const ArmorSource src = box();
  ArmorTweak a;
  a.scale = 2.0F;
  ArmorTweak b;
  b.offset = {0.0F, 0.3F, 0.0F};
  s.set("armor/leather_chest_m", a);
  s.app.update();
  const std::vector<glm::vec3> after_a = s.data().positions;
  expect_vec(after_a[0], glm::vec3(-1.0F, 1.0F, 2.0F));
  const std::uint64_t written = s.version();
  s.app.update();
  EXPECT_EQ(s.version(), written); // already shows this fit

  // Fitting b in between forces a real rewrite when a returns. Scaling the already grown shape
  // again would put vertex 0 at x = -3 instead of -1.
  s.set("armor/leather_chest_m", b);
  s.app.update();
  s.set("armor/leather_chest_m", a);
  s.app.update();
  EXPECT_EQ(s.data().positions, after_a); // from the source every time, so no drift

  // A stem without an entry counts as neutral, so removing the tweak must itself trigger a
  // rewrite.
  s.app.world().resource_mut<ArmorTweaks>().by_stem.clear(); // back to the neutral fit
  s.app.update();
  for (std::size_t i = 0; i < src.positions.size(); ++i) {
    expect_vec(s.data().positions[i], src.positions[i]);
  }
}

TEST(ArmorTweakSystem, SharedMeshesShortNormalsAndOtherStems) {
  FitScene s;
  s.wearer("armor/leather_chest_m"); // a second wearer of the same mesh
  ArmorTweak t;
  t.rotate = {0.0F, 90.0F, 0.0F};
  s.set("armor/leather_chest_m", t);
  const std::uint64_t before = s.version();
  s.app.update();
  EXPECT_EQ(s.version(), before + 1); // one rewrite serves both wearers
  // A yaw of 90 degrees turns vertex 0's normal from (-1, 0, 0) to (0, 0, 1).
  expect_vec(s.data().normals[0], glm::vec3(0.0F, 0.0F, 1.0F));

  // Normals shorter than the positions stay as they are while the positions change.
  FitScene short_normals;
  // Done before the first update, so the data first read by the system already has 8 positions and
  // 7 normals.
  short_normals.app.world().resource_mut<Meshes>().get_mut(short_normals.mesh)->normals.pop_back();
  const std::vector<glm::vec3> normals = short_normals.data().normals;
  short_normals.set("armor/leather_chest_m", t);
  short_normals.app.update();
  EXPECT_EQ(short_normals.data().normals, normals);
  EXPECT_NE(short_normals.data().positions, box().positions);

  // Stems outside "armor/" are never fitted.
  FitScene hair;
  engine::World& w = hair.app.world();
  // The stem changes before the first update and the tweak is stored under the new stem, so the
  // prefix alone decides that the mesh stays unwritten.
  w.get_mut<WornOutfit>(hair.part)->stem = "hair/hair_long";
  hair.set("hair/hair_long", t);
  const std::uint64_t hair_before = hair.version();
  hair.app.update();
  EXPECT_EQ(hair.version(), hair_before);
}

} // namespace
} // namespace velkrin::client
