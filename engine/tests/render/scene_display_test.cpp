// Real frames of the five reference scenes: lit boxes with a shadow, a skinned mesh, blending, a camera into an
// image and the sky. Each is checked by probing regions of the window.
#include "gl_fixture.hpp"

#include <functional>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>

namespace engine::test {
namespace {

StandardMaterial lit(Color color, float roughness = 1.0F) {
  StandardMaterial m;
  m.base_color = color;
  m.perceptual_roughness = roughness;
  return m;
}

StandardMaterial unlit(Color color, AlphaMode alpha = AlphaMode::Opaque) {
  StandardMaterial m;
  m.base_color = color;
  m.unlit = true;
  m.alpha_mode = alpha;
  return m;
}

float grey(glm::vec3 c) {
  return (c.r + c.g + c.b) / 3.0F;
}

class LitBoxScene : public GlTest {
protected:
  void build(bool ground_receives, bool box_casts) {
    // Sun from the -x side, 50 degrees up: the -x face and the top are lit, the +z face sees only ambient light,
    // and the box's shadow falls on the ground toward +x.
    frame_.directional_lights.push_back(
        {{.color = Color::linear(1, 1, 1), .illuminance = 5500.0F, .shadows = true, .shadow_max_distance = 40.0F},
         glm::normalize(glm::vec3(1.0F, -1.2F, 0.0F))});
    frame_.ambient = {Color::linear(1, 1, 1), 70.0F};
    const MaterialRef white = add_material(lit(Color::linear(1, 1, 1), 0.9F));
    const MaterialRef ground = add_material(lit(Color::linear(0.5F, 0.5F, 0.5F)));
    DrawItem floor = item(add_mesh(plane_mesh(20.0F)), ground);
    floor.receive_shadows = ground_receives;
    frame_.draws.push_back(floor);
    DrawItem box = item(add_mesh(box_mesh({1, 1, 1})), white, glm::translate(glm::mat4(1.0F), {0, 0.5F, 0}));
    box.cast_shadows = box_casts;
    frame_.draws.push_back(box);
    add_camera({1.0F, 4.0F, 5.0F}, {0.5F, 0.3F, 0.0F});
  }

  // The frame as a renderer that kept nothing from earlier frames draws it.
  Image fresh_picture() {
    RendererSettings settings;
    settings.shadow_map_size = 1024;
    base::Result<std::unique_ptr<Renderer>> fresh = Renderer::create(settings);
    EXPECT_TRUE(fresh);
    (*fresh)->render(frame_);
    Image shot = (*fresh)->capture_window(frame_.window_size);
    window_->swap_buffers();
    return shot;
  }
};

TEST_F(LitBoxScene, SunlitWhiteIsLightGreyAmbientSideDarkGreyAndTheShadowFalls) {
  build(true, true);
  const Image shot = draw();
  const glm::vec3 top = probe(shot, on_screen({-0.1F, 1.0F, 0.1F}));
  const glm::vec3 ambient_side = probe(shot, on_screen({0.0F, 0.5F, 0.5F}));
  const glm::vec3 shadowed_ground = probe(shot, on_screen({0.85F, 0.0F, 0.0F}));
  const glm::vec3 sunny_ground = probe(shot, on_screen({-1.5F, 0.0F, 1.5F}));
  EXPECT_GT(grey(top), 0.80F);
  EXPECT_LT(grey(top), 0.995F); // bright, but not clipped to white
  EXPECT_GT(grey(ambient_side), 0.15F);
  EXPECT_LT(grey(ambient_side), 0.45F);
  EXPECT_GT(grey(sunny_ground), 0.65F);
  EXPECT_LT(grey(shadowed_ground), 0.35F);
}

TEST_F(LitBoxScene, ShadowOptOutsOfCastingAndReceivingAreHonoured) {
  build(true, false);
  const Image no_caster = draw();
  EXPECT_GT(grey(probe(no_caster, on_screen({0.85F, 0.0F, 0.0F}))), 0.65F);

  frame_ = Frame{};
  frame_.images = &images_;
  build(false, true);
  const Image no_receiver = draw();
  EXPECT_GT(grey(probe(no_receiver, on_screen({0.85F, 0.0F, 0.0F}))), 0.65F);
}

// The shadow of casters that stay put is kept from frame to frame while the light's box stays. After every change
// the picture must be the one a fresh renderer draws of the same frame, in the frame of the change and after it.
TEST_F(LitBoxScene, KeptShadowsFollowEveryChangeOfTheirCasters) {
  build(true, true);
  // A cut-out card whose texture decides its shadow's shape, beside the box.
  Image card_image = solid_image(2, 1, {255, 255, 255, 255});
  card_image.sampler.mipmaps = false;
  card_image.sampler.mag = FilterMode::Nearest;
  const AssetId card_texture = add_image(card_image);
  StandardMaterial card_material = lit(Color::linear(1, 1, 1));
  card_material.alpha_mode = AlphaMode::Mask;
  card_material.base_color_texture =
      Handle<Image>::adopt(std::make_shared<detail::HandleCore>(detail::HandleCore{card_texture}));
  Mesh card = quad_mesh(1.5F, 1.0F);
  card.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  frame_.draws.push_back(
      item(add_mesh(std::move(card)), add_material(card_material),
           glm::rotate(glm::translate(glm::mat4(1.0F), {-1.5F, 0.6F, -1.5F}), glm::half_pi<float>(), {0, 1, 0})));
  const AssetId box_mesh_id = frame_.draws[1].mesh_id;
  const DrawItem box = frame_.draws[1];
  std::uint64_t serial = 1;

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"nothing changes", [] {}},
      {"the box moves",
       [&] {
         frame_.draws[1].transform = glm::translate(glm::mat4(1.0F), {0.6F, 0.5F, 0.3F});
       }},
      {"a second box appears",
       [&] {
         DrawItem other = box;
         other.transform = glm::translate(glm::mat4(1.0F), {-1.0F, 0.5F, 1.2F});
         frame_.draws.push_back(other);
       }},
      {"the box's mesh is rewritten taller",
       [&] {
         for (glm::vec3& p : mesh(box_mesh_id).positions) {
           p.y *= 2.0F;
         }
         ++mesh(box_mesh_id).version;
       }},
      {"the card's texture cuts half of it out",
       [&] {
         Image& i = images_.images.at(card_texture);
         i.pixels[3] = 0;
         ++i.version;
       }},
      {"the camera moves",
       [&] {
         frame_.cameras[0].world_from_view = look_at_transform({2.0F, 4.5F, 5.0F}, {0.5F, 0.3F, 0.0F});
       }},
      {"the second box goes", [&] { frame_.draws.pop_back(); }},
      {"the box is hidden", [&] { frame_.draws[1].visible = false; }},
  };
  for (int i = 0; i < 3; ++i) {
    frame_.items_serial = serial;
    draw();
  }
  for (const Case& c : cases) {
    c.change();
    frame_.items_serial = ++serial;
    for (int frame = 0; frame < 4; ++frame) {
      const Image kept = draw();
      const Image fresh = fresh_picture();
      std::size_t differ = 0;
      for (std::size_t b = 0; b < kept.pixels.size(); ++b) {
        differ += kept.pixels[b] != fresh.pixels[b] ? 1 : 0;
      }
      EXPECT_EQ(differ, 0U) << c.what << ", frame " << frame << " after it";
    }
  }
  EXPECT_EQ(renderer_->stats().shadow_kept, 2U) << "a steady scene keeps the shadows of the ground and the card";
}

// Of a closed surface only the faces toward the light are drawn into the shadow map. Open surfaces facing away from
// the light, closed ones turned inside out by a mirroring transform, and surfaces closed only when seams are welded
// must cast all the same.
TEST_F(LitBoxScene, EverySurfaceCastsWhateverWayItsFacesTurn) {
  struct Case {
    const char* what;
    std::function<DrawItem(const MaterialRef&)> caster;
  };
  const Case cases[] = {
      {"a closed box",
       [this](const MaterialRef& m) {
         return item(add_mesh(box_mesh({1, 1, 1})), m, glm::translate(glm::mat4(1.0F), {0, 0.5F, 0}));
       }},
      {"a closed box mirrored",
       [this](const MaterialRef& m) {
         return item(add_mesh(box_mesh({1, 1, 1})), m,
                     glm::scale(glm::translate(glm::mat4(1.0F), {0, 0.5F, 0}), {-1, 1, 1}));
       }},
      {"a card facing away from the light",
       [this](const MaterialRef& m) {
         // Facing +x, away from the sun on the -x side, where the box's sunless face would be.
         return item(add_mesh(quad_mesh(1, 1)), m,
                     glm::rotate(glm::translate(glm::mat4(1.0F), {0.5F, 0.5F, 0}), glm::half_pi<float>(), {0, 1, 0}));
       }},
      {"a box whose top is missing",
       [this](const MaterialRef& m) {
         Mesh open = box_mesh({1, 1, 1});
         open.indices.erase(open.indices.begin(), open.indices.begin() + 6); // the top face comes first
         return item(add_mesh(std::move(open)), m, glm::translate(glm::mat4(1.0F), {0, 0.5F, 0}));
       }},
  };
  for (const Case& c : cases) {
    frame_ = Frame{};
    frame_.images = &images_;
    frame_.clear_color = Color::linear(0, 0, 0);
    build(true, true);
    frame_.draws[1] = c.caster(frame_.draws[1].material);
    for (int i = 0; i < 4; ++i) { // drawn directly, then kept
      EXPECT_LT(grey(probe(draw(), on_screen({0.85F, 0.0F, 0.0F}))), 0.35F) << c.what << ", frame " << i;
    }
  }
}

// A caster that moves every frame is drawn over the kept shadow of the others, and its shadow of the frame before
// is gone.
TEST_F(LitBoxScene, AMovingCasterIsDrawnOverTheKeptShadows) {
  build(true, true);
  DrawItem moving = frame_.draws[1];
  frame_.draws.push_back(moving);
  const float spots[2] = {-1.2F, 0.6F};
  for (int i = 0; i < 6; ++i) {
    const float x = spots[i % 2];
    const float before = spots[(i + 1) % 2];
    frame_.draws[2].transform = glm::translate(glm::mat4(1.0F), {x, 0.5F, 1.8F});
    const Image shot = draw();
    EXPECT_LT(grey(probe(shot, on_screen({0.85F, 0.0F, 0.0F}))), 0.35F) << "the still box's shadow, frame " << i;
    EXPECT_LT(grey(probe(shot, on_screen({x + 0.85F, 0.0F, 1.8F}))), 0.35F) << "the moving box's, frame " << i;
    EXPECT_GT(grey(probe(shot, on_screen({before + 0.85F, 0.0F, 1.8F}))), 0.6F) << "where it was, frame " << i;
  }
  EXPECT_EQ(renderer_->stats().shadow_kept, 2U) << "the ground and the still box";
  EXPECT_EQ(renderer_->stats().shadow_casters, 1U) << "the moving box";
}

// Batches the moving caster's shadow cannot reach are drawn with the kept map while the map it is drawn into is
// still being drawn; the others with that map. A floor of tiles, each its own batch, as the ground's blocks are: on
// the tiles its shadow falls across, on those it leaves and on the rest, each frame must be the picture a fresh
// renderer draws.
TEST_F(LitBoxScene, TilesOutOfAMovingCastersReachShowTheSameShadows) {
  build(true, true);
  const MaterialRef ground = frame_.draws[0].material;
  frame_.draws.erase(frame_.draws.begin());
  for (int z = -3; z <= 3; ++z) {
    for (int x = -3; x <= 3; ++x) {
      frame_.draws.push_back(
          item(add_mesh(plane_mesh(1.0F)), ground,
               glm::translate(glm::mat4(1.0F), {2.0F * static_cast<float>(x), 0.0F, 2.0F * static_cast<float>(z)})));
    }
  }
  const DrawItem moving = frame_.draws[0]; // as the still box
  frame_.draws.push_back(moving);
  // Its shadow reaches toward +x over the tiles' edges (at odd x) from each spot.
  const float spots[3] = {-1.6F, 0.4F, 1.5F};
  std::uint32_t kept_map_batches = 0;
  for (int i = 0; i < 6; ++i) {
    const float x = spots[i % 3];
    frame_.draws.back().transform = glm::translate(glm::mat4(1.0F), {x, 0.5F, 1.0F});
    const Image kept = draw();
    kept_map_batches = std::max(kept_map_batches, renderer_->stats().kept_map_batches);
    EXPECT_LT(grey(probe(kept, on_screen({x + 0.85F, 0.0F, 1.0F}))), 0.35F) << "the moving box's shadow, frame " << i;
    const Image fresh = fresh_picture();
    std::size_t differ = 0;
    for (std::size_t b = 0; b < kept.pixels.size(); ++b) {
      differ += kept.pixels[b] != fresh.pixels[b] ? 1 : 0;
    }
    EXPECT_EQ(differ, 0U) << "frame " << i;
  }
  EXPECT_GT(kept_map_batches, 0U) << "the tiles far from the moving box are drawn with the kept map";
  EXPECT_LT(kept_map_batches, renderer_->stats().batches - renderer_->stats().shadow_batches)
      << "the tiles under its shadow are not";
}

// The shadow pass shades vertices that lie at one place once; skinned ones only where the same joints carry them.
// Two boxes made at one place, one on each joint, cast where their joints take them.
TEST_F(LitBoxScene, SkinnedPartsMadeAtOnePlaceCastWhereTheirJointsTakeThem) {
  build(true, false);
  Mesh twin = box_mesh({1, 1, 1});
  const Mesh second = box_mesh({1, 1, 1});
  const auto first_count = static_cast<std::uint32_t>(twin.positions.size());
  twin.positions.insert(twin.positions.end(), second.positions.begin(), second.positions.end());
  twin.normals.insert(twin.normals.end(), second.normals.begin(), second.normals.end());
  twin.uvs.insert(twin.uvs.end(), second.uvs.begin(), second.uvs.end());
  for (const std::uint32_t i : second.indices) {
    twin.indices.push_back(first_count + i);
  }
  for (std::size_t v = 0; v < twin.positions.size(); ++v) {
    twin.joints.emplace_back(v < first_count ? 0 : 1, 0, 0, 0);
    twin.weights.emplace_back(1, 0, 0, 0);
  }
  const std::vector<glm::mat4> joints = {glm::translate(glm::mat4(1.0F), {0, 0.5F, 0}),
                                         glm::translate(glm::mat4(1.0F), {-1.2F, 0.5F, 1.8F})};
  DrawItem d = item(add_mesh(std::move(twin)), frame_.draws[1].material);
  d.joints = joints;
  frame_.draws.push_back(d);
  for (int i = 0; i < 2; ++i) {
    const Image shot = draw();
    EXPECT_LT(grey(probe(shot, on_screen({0.85F, 0.0F, 0.0F}))), 0.35F) << "the box on joint 0, frame " << i;
    EXPECT_LT(grey(probe(shot, on_screen({-0.35F, 0.0F, 1.8F}))), 0.35F) << "the box on joint 1, frame " << i;
  }
}

// A face lit at a slant whose shading normals lie in its own plane (smoothed normals can lean that far): stepping
// off the face along such a normal finds the face itself in the shadow map, in stripes. Nothing else casts here,
// so the whole face must come out evenly lit.
TEST_F(GlTest, AFaceDoesNotShadowItselfWhereverItsShadingNormalsLean) {
  frame_.directional_lights.push_back(
      {{.color = Color::linear(1, 1, 1), .illuminance = 5500.0F, .shadows = true, .shadow_max_distance = 40.0F},
       glm::normalize(glm::vec3(1.0F, -1.2F, 0.0F))});
  Mesh wall = quad_mesh(2.0F, 2.0F);
  wall.normals.assign(4, {0, 1, 0}); // along the face once it stands facing -x
  const glm::mat4 facing_sun =
      glm::rotate(glm::translate(glm::mat4(1.0F), {0, 1, 0}), -glm::half_pi<float>(), glm::vec3(0, 1, 0));
  frame_.draws.push_back(item(add_mesh(wall), add_material(lit(Color::linear(1, 1, 1), 0.9F)), facing_sun));
  add_camera({-4.0F, 1.5F, 1.0F}, {0.0F, 1.0F, 0.0F});
  const Image shot = draw();
  float darkest = 1.0F;
  float brightest = 0.0F;
  for (int i = -3; i <= 3; ++i) {
    for (int j = -3; j <= 3; ++j) {
      const float g =
          grey(probe(shot, on_screen({0.0F, 1.0F + 0.2F * static_cast<float>(j), 0.2F * static_cast<float>(i)}), 1));
      darkest = std::min(darkest, g);
      brightest = std::max(brightest, g);
    }
  }
  EXPECT_GT(darkest, 0.6F) << "lit by the sun";
  EXPECT_LT(brightest - darkest, 0.05F) << "no stripes of its own shadow";
}

TEST_F(GlTest, SkinnedMeshFollowsItsJointMatrices) {
  // A bar from y 0 to 2: the bottom vertices follow joint 0, the top ones joint 1.
  Mesh bar = quad_mesh(0.4F, 2.0F);
  for (auto& p : bar.positions) {
    p.y += 1.0F;
  }
  bar.joints = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  bar.weights = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  const AssetId mesh = add_mesh(bar);
  const MaterialRef red = add_material(unlit(Color::linear(1, 0, 0)));
  const std::vector<glm::mat4> joints = {glm::mat4(1.0F), glm::translate(glm::mat4(1.0F), {1.5F, 0.0F, 0.0F})};
  // With joints the item's own transform is not applied: the far-away transform must not move or cull it.
  DrawItem d = item(mesh, red, glm::translate(glm::mat4(1.0F), {500.0F, 0.0F, 0.0F}));
  d.joints = joints;
  frame_.draws.push_back(d);
  // A second bar reads its matrices from inside the frame's shared joint buffer (not from its start), the first
  // one's own matrices go after that buffer: both must find theirs.
  const std::vector<glm::mat4> shared = {glm::translate(glm::mat4(1.0F), {0.0F, 100.0F, 0.0F}), glm::mat4(1.0F),
                                         glm::translate(glm::mat4(1.0F), {-1.5F, 0.0F, 0.0F})};
  frame_.joint_buffer = shared;
  DrawItem e = item(mesh, red, glm::mat4(1.0F));
  e.joints = std::span<const glm::mat4>(shared).subspan(1, 2);
  frame_.draws.push_back(e);
  add_camera({0.0F, 1.0F, 7.0F}, {0.0F, 1.0F, 0.0F});
  const Image shot = draw();
  const glm::vec3 moved_top = probe(shot, on_screen({1.5F, 1.9F, 0.0F}));
  const glm::vec3 shared_top = probe(shot, on_screen({-1.5F, 1.9F, 0.0F}));
  const glm::vec3 rest_top = probe(shot, on_screen({0.0F, 1.9F, 0.0F}));
  const glm::vec3 bottom = probe(shot, on_screen({0.0F, 0.1F, 0.0F}));
  EXPECT_GT(moved_top.r, 0.8F);
  EXPECT_LT(moved_top.g, 0.1F);
  EXPECT_GT(shared_top.r, 0.8F);
  EXPECT_LT(rest_top.r, 0.5F);
  EXPECT_GT(bottom.r, 0.8F);
}

// The shader blends only the weight slots a mesh uses: a mesh that gives its one weight in a later slot, or spreads
// it over two, follows its joints all the same.
TEST_F(GlTest, SkinnedMeshFollowsItsJointsFromWhicheverWeightSlotsItUses) {
  struct Case {
    const char* what;
    glm::u16vec4 joints; // of the top vertices; the bottom ones lean on joint 0 alone
    glm::vec4 weights;
  };
  const Case cases[] = {
      {"the first slot", {1, 0, 0, 0}, {1, 0, 0, 0}},
      {"the third slot", {0, 0, 1, 0}, {0, 0, 1, 0}},
      {"the last slot", {0, 0, 0, 1}, {0, 0, 0, 1}},
      {"two slots", {1, 2, 0, 0}, {0.5F, 0.5F, 0, 0}},
  };
  const MaterialRef red = add_material(unlit(Color::linear(1, 0, 0)));
  // Joints 1 and 2 both carry the top 1.5 to the right.
  const std::vector<glm::mat4> joints = {glm::mat4(1.0F), glm::translate(glm::mat4(1.0F), {1.5F, 0.0F, 0.0F}),
                                         glm::translate(glm::mat4(1.0F), {1.5F, 0.0F, 0.0F})};
  for (const Case& c : cases) {
    frame_ = Frame{};
    frame_.images = &images_;
    frame_.clear_color = Color::linear(0, 0, 0);
    Mesh bar = quad_mesh(0.4F, 2.0F);
    for (auto& p : bar.positions) {
      p.y += 1.0F;
    }
    bar.joints = {{0, 0, 0, 0}, {0, 0, 0, 0}, c.joints, c.joints};
    bar.weights = {{1, 0, 0, 0}, {1, 0, 0, 0}, c.weights, c.weights};
    DrawItem d = item(add_mesh(bar), red, glm::mat4(1.0F));
    d.joints = joints;
    frame_.draws.push_back(d);
    add_camera({0.0F, 1.0F, 7.0F}, {0.0F, 1.0F, 0.0F});
    const Image shot = draw();
    EXPECT_GT(probe(shot, on_screen({1.5F, 1.9F, 0.0F})).r, 0.8F) << c.what << ": the top moved";
    EXPECT_LT(probe(shot, on_screen({0.0F, 1.9F, 0.0F})).r, 0.5F) << c.what << ": not left at rest";
    EXPECT_GT(probe(shot, on_screen({0.0F, 0.1F, 0.0F})).r, 0.8F) << c.what << ": the bottom stays";
  }
}

TEST_F(GlTest, SkinnedMeshIsCulledOnlyWhereNoJointCanCarryItIntoView) {
  Mesh bar = quad_mesh(0.4F, 2.0F);
  bar.joints = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  bar.weights = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  const AssetId mesh = add_mesh(bar);
  const MaterialRef red = add_material(unlit(Color::linear(1, 0, 0)));
  add_camera({0.0F, 0.0F, 6.0F}, {0.0F, 0.0F, 0.0F});
  const glm::mat4 away = glm::translate(glm::mat4(1.0F), {0.0F, 0.0F, 50.0F}); // behind the camera
  // Far, but its vertices tipped toward the camera and scaled large enough to reach in.
  const glm::mat4 scaled_away = glm::translate(glm::mat4(1.0F), {0.0F, 0.0F, 14.0F}) *
                                glm::rotate(glm::mat4(1.0F), -glm::half_pi<float>(), {1.0F, 0.0F, 0.0F}) *
                                glm::scale(glm::mat4(1.0F), glm::vec3(10.0F));
  struct Case {
    const char* what;
    std::vector<glm::mat4> joints;
    std::uint32_t visible;
  };
  const std::vector<Case> cases = {
      {"both joints in view", {glm::mat4(1.0F), glm::mat4(1.0F)}, 1},
      {"one joint in view", {away, glm::mat4(1.0F)}, 1},
      {"every joint behind the camera", {away, away}, 0},
      {"a scaled joint reaching into view", {away, scaled_away}, 1},
  };
  for (const Case& c : cases) {
    frame_.draws.clear();
    DrawItem d = item(mesh, red);
    d.joints = c.joints;
    frame_.draws.push_back(d);
    draw();
    EXPECT_EQ(renderer_->stats().visible, c.visible) << c.what;
  }
}

// The bounds go with the joints the vertices lean on, read as the shader reads them: an index beyond the item's
// joints is its last joint, and vertices without weight stay where the item's model puts them (here the origin).
TEST_F(GlTest, SkinnedBoundsFollowTheJointsTheVerticesUse) {
  const MaterialRef red = add_material(unlit(Color::linear(1, 0, 0)));
  add_camera({0.0F, 0.0F, 6.0F}, {0.0F, 0.0F, 0.0F});
  const glm::mat4 away = glm::translate(glm::mat4(1.0F), {0.0F, 0.0F, 50.0F});   // behind the camera
  const glm::mat4 below = glm::translate(glm::mat4(1.0F), {0.0F, -40.0F, 0.0F}); // out of view, facing it
  const glm::mat4 here(1.0F);
  using Joints = std::vector<glm::u16vec4>;
  using Weights = std::vector<glm::vec4>;
  const Joints bottom0_top1 = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  const Weights one = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  struct Case {
    const char* what;
    Joints joints;
    Weights weights;
    std::vector<glm::mat4> matrices;
    std::uint32_t visible;
    bool shows; // where the shader puts the vertices, red is seen
  };
  const glm::mat4 nan(std::numeric_limits<float>::quiet_NaN());
  const std::vector<Case> cases = {
      {"every vertex on the joint behind the camera", Joints(4, {1, 0, 0, 0}), one, {here, away}, 0, false},
      {"every vertex on the joint in view", Joints(4, {1, 0, 0, 0}), one, {away, here}, 1, true},
      {"half the vertices on the joint in view", bottom0_top1, one, {below, here}, 1, true},
      {"a joint with no weight in view", Joints(4, {0, 1, 0, 0}), one, {away, here}, 0, false},
      {"an index beyond the joints reads the last, in view", Joints(4, {7, 0, 0, 0}), one, {away, here}, 1, true},
      {"an index beyond the joints reads the last, behind", Joints(4, {7, 0, 0, 0}), one, {here, away}, 0, false},
      {"vertices without weight stay at the model", bottom0_top1, Weights(4, glm::vec4(0.0F)), {away, away}, 1, true},
      {"a blend of two joints", Joints(4, {0, 1, 0, 0}), Weights(4, {0.5F, 0.5F, 0, 0}), {here, here}, 1, true},
      {"a negative weight", Joints(4, {0, 1, 0, 0}), Weights(4, {1.5F, -0.5F, 0, 0}), {here, here}, 1, true},
      {"a joint that is not a number", bottom0_top1, one, {here, nan}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh bar = quad_mesh(0.4F, 2.0F);
    bar.joints = c.joints;
    bar.weights = c.weights;
    frame_.draws.clear();
    DrawItem d = item(add_mesh(bar), red);
    d.joints = c.matrices;
    frame_.draws.push_back(d);
    const Image shot = draw();
    EXPECT_EQ(renderer_->stats().visible, c.visible);
    bool seen = false;
    for (std::size_t i = 0; i + 3 < shot.pixels.size() && !seen; i += 4) {
      seen = shot.pixels[i] > 128 && shot.pixels[i + 1] < 64;
    }
    EXPECT_EQ(seen, c.shows);
  }
}

TEST_F(GlTest, BlendedQuadsDrawBackToFrontOverOpaque) {
  const AssetId quad = add_mesh(quad_mesh(2.0F, 2.0F));
  const MaterialRef blue = add_material(unlit(Color::linear(0, 0, 1)));
  const MaterialRef red = add_material(unlit(Color::linear(1, 0, 0, 0.5F), AlphaMode::Blend));
  const MaterialRef green = add_material(unlit(Color::linear(0, 1, 0, 0.5F), AlphaMode::Blend));
  // Handed in front-most first: only sorting gives the right result.
  frame_.draws.push_back(item(quad, green, glm::translate(glm::mat4(1.0F), {0, 0, 0.5F})));
  frame_.draws.push_back(item(quad, red, glm::translate(glm::mat4(1.0F), {0, 0, 0.0F})));
  frame_.draws.push_back(item(quad, blue, glm::translate(glm::mat4(1.0F), {0, 0, -1.0F})));
  add_camera({0, 0, 5}, {0, 0, 0});
  const Image shot = draw();
  const glm::vec3 c = probe(shot, on_screen({0, 0, 0.5F}));
  // Blue, then red at half, then green at half: green weighs twice as much as red.
  EXPECT_GT(c.g, c.r + 0.15F);
  EXPECT_GT(c.r, 0.15F);
  EXPECT_GT(c.b, 0.15F);
}

TEST_F(GlTest, CameraRendersIntoAnImageThatTheOverlayShows) {
  Image target;
  target.width = 64;
  target.height = 64;
  target.render_target = true;
  const AssetId image = add_image(target);
  const AssetId box = add_mesh(box_mesh({1.0F, 0.8F, 0.2F}));
  // Red above, blue below: the image must not come out upside down.
  frame_.draws.push_back(
      item(box, add_material(unlit(Color::linear(1, 0, 0))), glm::translate(glm::mat4(1.0F), {0, 0.6F, 0})));
  frame_.draws.push_back(
      item(box, add_material(unlit(Color::linear(0, 0, 1))), glm::translate(glm::mat4(1.0F), {0, -0.6F, 0})));
  CameraView& stage = add_camera({0, 0, 4}, {0, 0, 0}, image);
  stage.clear = ClearMode::Custom;
  stage.clear_color = Color::srgb(0.15F, 0.15F, 0.18F);
  // The window's own camera looks away from the boxes.
  CameraView& main = add_camera({0, 0, 4}, {0, 0, 10});
  main.clear = ClearMode::Custom;
  main.clear_color = Color::srgb(0.5F, 0.5F, 0.5F);
  OverlayList ui;
  ui.quad({{100, 60}, {228, 188}}, {{0, 0}, {1, 1}}, glm::vec4(1.0F), image);
  frame_.overlays.push_back(ui);

  const Image shot = draw();
  const glm::vec3 upper = probe(shot, {164, 60 + 128 * 20 / 64});
  const glm::vec3 lower = probe(shot, {164, 60 + 128 * 44 / 64});
  const glm::vec3 corner = probe(shot, {104, 64});
  const glm::vec3 outside = probe(shot, {20, 20});
  EXPECT_GT(upper.r, 0.8F);
  EXPECT_LT(upper.b, 0.2F);
  EXPECT_GT(lower.b, 0.8F);
  EXPECT_LT(lower.r, 0.2F);
  EXPECT_NEAR(corner.r, 0.15F, 0.03F);
  EXPECT_NEAR(corner.b, 0.18F, 0.03F);
  EXPECT_NEAR(outside.r, 0.5F, 0.03F);

  // The image itself, read back, has its first row at the top.
  const Image pixels = renderer_->capture_image(image);
  ASSERT_EQ(pixels.width, 64U);
  EXPECT_GT(probe(pixels, {32, 20}).r, 0.8F);
  EXPECT_GT(probe(pixels, {32, 44}).b, 0.8F);
}

TEST_F(GlTest, SkyShowsEachFaceInItsDirectionWithItsOwnColours) {
  // +X, -X, +Y, -Y, +Z, -Z in sRGB.
  const glm::u8vec4 faces[6] = {{204, 51, 51, 255},  {51, 204, 51, 255},  {51, 51, 204, 255},
                                {204, 204, 51, 255}, {51, 204, 204, 255}, {204, 51, 204, 255}};
  Image cube;
  cube.width = 8;
  cube.height = 8;
  cube.layers = 6;
  for (const auto& f : faces) {
    const Image face = solid_image(8, 8, f);
    cube.pixels.insert(cube.pixels.end(), face.pixels.begin(), face.pixels.end());
  }
  const AssetId sky = add_image(cube);
  struct Case {
    glm::vec3 look;
    int face;
  };
  const Case cases[] = {{{0, 0, -1}, 5}, {{1, 0, 0}, 0}, {{-1, 0, 0}, 1}, {{0, 0, 1}, 4}, {{0.001F, 1, 0}, 2}};
  for (const Case& c : cases) {
    frame_.cameras.clear();
    CameraView& cam = add_camera({0, 0, 0}, c.look, {});
    cam.sky = Sky{};
    cam.sky->image = sky;
    cam.sky->brightness = 1000.0F;
    const Image shot = draw();
    const glm::vec3 got = probe(shot, {160, 120});
    const glm::vec3 want = glm::vec3(faces[c.face]) / 255.0F;
    EXPECT_NEAR(got.r, want.r, 0.04F) << "face " << c.face;
    EXPECT_NEAR(got.g, want.g, 0.04F) << "face " << c.face;
    EXPECT_NEAR(got.b, want.b, 0.04F) << "face " << c.face;
  }
  // Whatever is drawn stays in front of the sky.
  frame_.cameras.clear();
  CameraView& cam = add_camera({0, 0, 5}, {0, 0, 0});
  cam.sky = Sky{};
  cam.sky->image = sky;
  frame_.draws.push_back(item(add_mesh(quad_mesh(1, 1)), add_material(unlit(Color::linear(0, 0, 0)))));
  EXPECT_LT(grey(probe(draw(), {160, 120})), 0.02F);
}

} // namespace
} // namespace engine::test
