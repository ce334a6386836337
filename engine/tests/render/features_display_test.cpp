// Renderer features beyond the reference scenes: custom shaders, a broken shader, point lights, fog, gizmos,
// overlay clipping, screenshots, timings, re-uploads on a new version, and what is kept for frames of the same items.
#include "engine/render/skin.hpp"
#include "gl_fixture.hpp"

#include <filesystem>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <stb/stb_image.h>
#include <thread>

namespace engine::test {
namespace {

StandardMaterial unlit(Color color) {
  StandardMaterial m;
  m.base_color = color;
  m.unlit = true;
  return m;
}

TEST_F(GlTest, CustomMaterialDrawsWithItsOwnShadersParamsAndTextures) {
  CustomMaterial water;
  water.label = "test water";
  water.vertex_source = R"(
void main() {
  gl_Position = engine_standard_vertex();
  gl_Position.x += u_params[1].x * gl_Position.w;  // moves the whole quad sideways in clip space
})";
  water.fragment_source = R"(
void main() {
  vec3 tex = texture(u_texture0, v_uv).rgb;
  o_color = engine_finish_unlit(u_params[0].rgb * tex, 1.0, v_world_pos, 0.0);
})";
  water.params = {{0.0F, 0.5F, 0.0F, 0.0F}, {0.5F, 0.0F, 0.0F, 0.0F}};
  water.textures.push_back(Handle<Image>::adopt(
      std::make_shared<detail::HandleCore>(detail::HandleCore{add_image(solid_image(2, 2, {255, 255, 255, 255}))})));
  frame_.draws.push_back(item(add_mesh(quad_mesh(1, 1)), add_custom(water)));
  add_camera({0, 0, 3}, {0, 0, 0});
  const Image shot = draw();
  // Shifted right by a quarter of the window: the centre stays clear, the shifted centre is green 0.5 linear.
  const glm::vec3 shifted = probe(shot, {160 + 80, 120});
  EXPECT_NEAR(shifted.g, Color::linear_to_srgb(0.5F), 0.03F);
  EXPECT_LT(shifted.r, 0.05F);
  EXPECT_LT(probe(shot, {160 - 40, 120}).g, 0.3F);
}

TEST_F(GlTest, ShaderThatFailsToCompileIsSkippedAndTheRestStillDraws) {
  CustomMaterial broken;
  broken.label = "broken";
  broken.fragment_source = "void main() { this is not glsl }";
  const AssetId quad = add_mesh(quad_mesh(1, 1));
  frame_.draws.push_back(item(quad, add_custom(broken), glm::translate(glm::mat4(1.0F), {-0.8F, 0, 0})));
  frame_.draws.push_back(
      item(quad, add_material(unlit(Color::linear(0, 1, 0))), glm::translate(glm::mat4(1.0F), {0.8F, 0, 0})));
  add_camera({0, 0, 3}, {0, 0, 0});
  for (int i = 0; i < 3; ++i) { // later frames neither retry nor stop
    const Image shot = draw();
    EXPECT_GT(probe(shot, on_screen({0.8F, 0, 0})).g, 0.8F);
    EXPECT_LT(probe(shot, on_screen({-0.8F, 0, 0})).g, 0.1F);
  }
  EXPECT_EQ(renderer_->stats().resolved, 1U);
}

TEST_F(GlTest, PointLightLightsWhatIsWithinItsRange) {
  StandardMaterial ground;
  ground.base_color = Color::linear(0.5F, 0.5F, 0.5F);
  ground.perceptual_roughness = 1.0F;
  frame_.draws.push_back(item(add_mesh(plane_mesh(40.0F)), add_material(ground)));
  frame_.ambient.brightness = 0.0F;
  frame_.point_lights.push_back(
      {{.color = Color::linear(1, 0.5F, 0.2F), .intensity = 28000.0F, .range = 14.0F, .radius = 0.4F}, {0, 1.1F, 0}});
  add_camera({0, 6, 12}, {0, 0, 0});
  const Image shot = draw();
  const glm::vec3 near = probe(shot, on_screen({0, 0, 0}));
  const glm::vec3 far = probe(shot, on_screen({0, 0, -20}));
  EXPECT_GT(near.r, 0.5F);
  EXPECT_GT(near.r, near.b); // the light's orange colour
  EXPECT_LT(far.r, 0.02F);   // beyond the range: nothing
}

// Each draw takes the program variant its view needs: a batch of one mesh and material is point-lit when one of its
// instances is within the light's reach, and an item whose box reaches into the range is lit although its centre
// lies far beyond it.
TEST_F(GlTest, PointLightReachesEveryInstanceOfABatchAndBoxesThatCrossItsRange) {
  StandardMaterial grey;
  grey.base_color = Color::linear(0.5F, 0.5F, 0.5F);
  grey.perceptual_roughness = 1.0F;
  const MaterialRef mat = add_material(grey);
  const AssetId tile = add_mesh(plane_mesh(1.0F));
  // Two instances of one batch, one by the light and one far beyond its range, and a long strip whose centre is
  // far away while its near end lies under the light.
  frame_.draws.push_back(item(tile, mat, glm::translate(glm::mat4(1.0F), {-3.0F, 0, -30.0F})));
  frame_.draws.push_back(item(tile, mat, glm::translate(glm::mat4(1.0F), {-3.0F, 0, 0})));
  Mesh strip = plane_mesh(1.0F);
  for (glm::vec3& p : strip.positions) {
    p.z = p.z > 0.0F ? 1.0F : -60.0F;
  }
  frame_.draws.push_back(item(add_mesh(std::move(strip)), mat, glm::translate(glm::mat4(1.0F), {3.0F, 0, 0})));
  frame_.ambient.brightness = 0.0F;
  frame_.point_lights.push_back(
      {{.color = Color::linear(1, 1, 1), .intensity = 28000.0F, .range = 8.0F}, {0, 1.0F, 0}});
  add_camera({0, 8, 10}, {0, 0, -2});
  const Image shot = draw();
  // Nothing else lights the scene.
  EXPECT_GT(probe(shot, on_screen({-3.0F, 0, 0})).r, 0.05F) << "the instance by the light";
  EXPECT_GT(probe(shot, on_screen({3.0F, 0, 0.5F})).r, 0.05F) << "the near end of the long strip";
  EXPECT_LT(probe(shot, on_screen({3.0F, 0, -30.0F})).r, 0.02F) << "the strip beyond the range";
  // Without the near instance, the far one is its batch alone and stays dark.
  frame_.draws.erase(frame_.draws.begin() + 1);
  EXPECT_LT(probe(draw(), on_screen({-3.0F, 0, -30.0F})).r, 0.02F);
}

// The light counts are built into the programs: lights added or taken away between frames all shine, each one.
TEST_F(GlTest, EveryLightShinesAsLightsComeAndGoBetweenFrames) {
  StandardMaterial grey;
  grey.base_color = Color::linear(0.5F, 0.5F, 0.5F);
  grey.perceptual_roughness = 1.0F;
  frame_.draws.push_back(item(add_mesh(plane_mesh(40.0F)), add_material(grey)));
  frame_.ambient.brightness = 0.0F;
  add_camera({0, 10, 12}, {0, 0, 0});
  const ExtractedPointLight left{{.color = Color::linear(1, 0, 0), .intensity = 28000.0F, .range = 5.0F}, {-4, 1, 0}};
  const ExtractedPointLight right{{.color = Color::linear(0, 0, 1), .intensity = 28000.0F, .range = 5.0F}, {4, 1, 0}};
  // Two suns lighting only one colour each (the plane faces up: both reach it).
  const ExtractedDirectionalLight green{{.color = Color::linear(0, 1, 0), .illuminance = 2000.0F}, {0, -1, 0}};
  const ExtractedDirectionalLight red_sun{{.color = Color::linear(1, 0, 0), .illuminance = 2000.0F}, {0.3F, -1, 0}};
  struct Step {
    std::vector<ExtractedPointLight> points;
    std::vector<ExtractedDirectionalLight> suns;
  };
  const Step steps[] = {
      {{}, {}}, {{left}, {}}, {{left, right}, {green}}, {{right}, {green, red_sun}}, {{}, {green}}, {{left, right}, {}},
      {{}, {}}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    frame_.point_lights = steps[i].points;
    frame_.directional_lights = steps[i].suns;
    const bool has_left = !steps[i].points.empty() && steps[i].points.front().position.x < 0.0F;
    const bool has_right = !steps[i].points.empty() && steps[i].points.back().position.x > 0.0F;
    const std::size_t suns = steps[i].suns.size();
    const Image shot = draw();
    const glm::vec3 at_left = probe(shot, on_screen({-4, 0, 0}));
    const glm::vec3 at_right = probe(shot, on_screen({4, 0, 0}));
    const glm::vec3 between = probe(shot, on_screen({0, 0, 6}));
    EXPECT_EQ(at_left.r > 0.1F, has_left || suns == 2) << "step " << i;
    EXPECT_EQ(at_right.b > 0.1F, has_right) << "step " << i;
    EXPECT_EQ(between.g > 0.1F, suns >= 1) << "step " << i;
    EXPECT_EQ(between.r > 0.1F, suns == 2) << "step " << i;
  }
}

// A camera with fog and one without draw the same item in one frame, each with its own variant.
TEST_F(GlTest, FogIsDrawnForTheCameraThatHasItOnly) {
  const AssetId target = add_image([] {
    Image i;
    i.width = kWindowSize.x;
    i.height = kWindowSize.y;
    i.render_target = true;
    return i;
  }());
  StandardMaterial white = unlit(Color::linear(1, 1, 1));
  frame_.draws.push_back(
      item(add_mesh(quad_mesh(3, 3)), add_material(white), glm::translate(glm::mat4(1.0F), {0, 0, -40})));
  CameraView& fogged = add_camera({0, 0, 0}, {0, 0, -1}, target);
  fogged.fog = Fog{Color::linear(0, 0, 0.2F), 10.0F, 30.0F};
  add_camera({0, 0, 0}, {0, 0, -1});
  const Image window = draw();
  const Image image = renderer_->capture_image(target);
  EXPECT_GT(probe(window, {160, 120}).r, 0.85F) << "no fog on the window's camera";
  const glm::vec3 fog = probe(image, {160, 120});
  EXPECT_LT(fog.r, 0.05F);
  EXPECT_NEAR(fog.b, Color::linear_to_srgb(0.2F), 0.04F);
}

TEST_F(GlTest, LinearFogFadesFarThingsToItsColour) {
  const AssetId quad = add_mesh(quad_mesh(3, 3));
  const MaterialRef white = add_material(unlit(Color::linear(1, 1, 1)));
  frame_.draws.push_back(item(quad, white, glm::translate(glm::mat4(1.0F), {-2.5F, 0, -5})));
  frame_.draws.push_back(item(quad, white, glm::translate(glm::mat4(1.0F), {12.0F, 0, -40})));
  CameraView& cam = add_camera({0, 0, 0}, {0, 0, -1});
  cam.fog = Fog{Color::linear(0, 0, 0.2F), 10.0F, 30.0F};
  const Image shot = draw();
  const glm::vec3 near = probe(shot, on_screen({-2.5F, 0, -5}));
  const glm::vec3 far = probe(shot, on_screen({12.0F, 0, -40}));
  EXPECT_GT(near.r, 0.85F);
  EXPECT_LT(far.r, 0.05F);
  EXPECT_NEAR(far.b, Color::linear_to_srgb(0.2F), 0.04F);
}

TEST_F(GlTest, GizmoLinesAndWireSpheresAreDrawnAndDepthTested) {
  for (int i = -10; i <= 10; ++i) { // a band of lines, thick enough to probe
    const float y = 0.01F * static_cast<float>(i);
    frame_.gizmos.line({-2, y, 0}, {2, y, 0}, Color::linear(1, 0, 0));
  }
  frame_.gizmos.sphere({0, 0, 0}, 0.8F, Color::linear(0, 1, 0));
  // An opaque quad in front of the right half hides the lines there.
  frame_.draws.push_back(item(add_mesh(quad_mesh(2, 2)), add_material(unlit(Color::linear(0, 0, 1))),
                              glm::translate(glm::mat4(1.0F), {2.0F, 0, 0.5F})));
  add_camera({0, 0, 4}, {0, 0, 0});
  const Image shot = draw();
  EXPECT_GT(probe(shot, on_screen({-1.2F, 0, 0}), 1).r, 0.7F);
  EXPECT_LT(probe(shot, on_screen({1.8F, 0, 0}), 1).r, 0.1F);
  std::size_t green = 0;
  for (std::size_t i = 0; i < shot.pixels.size(); i += 4) {
    green += shot.pixels[i + 1] > 150 && shot.pixels[i] < 80 ? 1 : 0;
  }
  EXPECT_GT(green, 100U);
}

TEST_F(GlTest, OverlayClipsToItsScissorAndDrawsMasks) {
  OverlayList ui;
  ui.scale_factor = 2.0F; // logical pixels are two physical ones
  ui.quad({{0, 0}, {160, 120}}, {{0, 0}, {1, 1}}, glm::vec4(1, 1, 1, 1), {}, OverlayRect{{50, 50}, {100, 75}});
  // A one-channel mask image draws as white with the mask as alpha, tinted by the vertex colour.
  Image mask;
  mask.width = 2;
  mask.height = 1;
  mask.format = ImageFormat::R8;
  mask.pixels = {255, 0};
  mask.sampler.mag = FilterMode::Nearest;
  mask.sampler.min = FilterMode::Nearest;
  mask.sampler.mipmaps = false;
  ui.quad({{0, 0}, {40, 20}}, {{0, 0}, {1, 1}}, glm::vec4(0, 1, 0, 1), add_image(mask));
  frame_.overlays.push_back(ui);
  frame_.clear_color = Color::linear(0, 0, 0);
  const Image shot = draw(); // no camera: the window is cleared, the overlay drawn on it
  EXPECT_GT(probe(shot, {150, 120}).r, 0.95F);
  EXPECT_LT(probe(shot, {90, 120}).r, 0.05F);
  EXPECT_LT(probe(shot, {150, 160}).r, 0.05F);
  EXPECT_GT(probe(shot, {20, 20}).g, 0.95F); // left texel: full alpha
  EXPECT_LT(probe(shot, {60, 20}).g, 0.05F); // right texel: none
}

TEST_F(GlTest, AnOpaqueOverlayOverTheWholeWindowHidesTheCamerasBelowIt) {
  const MaterialRef red = add_material(unlit(Color::linear(1, 0, 0)));
  frame_.draws.push_back(item(add_mesh(box_mesh({20, 20, 1})), red));
  add_camera({0, 0, 5}, {0, 0, 0});
  const glm::vec2 logical = glm::vec2(kWindowSize);
  struct Case {
    const char* what;
    glm::vec4 cover;       // a quad over the whole window
    glm::vec2 cover_size;  // its logical size
    std::uint32_t cameras; // cameras drawn
    glm::vec3 seen;        // the window's colour outside the small quad
  };
  const std::vector<Case> cases = {
      {"opaque and whole", {0, 0, 1, 1}, logical, 0, {0, 0, 1}},
      {"translucent", {0, 0, 1, 0.5F}, logical, 1, {0.47F, 0, 0.5F}}, // half of the tone-mapped red
      {"opaque but short of the edge", {0, 0, 1, 1}, logical - glm::vec2(0, 1), 1, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    frame_.overlays.clear();
    OverlayList ui;
    ui.quad({{0, 0}, {20, 20}}, {{0, 0}, {1, 1}}, glm::vec4(1, 1, 0, 1)); // under the cover: hidden when it is opaque
    ui.quad({{0, 0}, c.cover_size}, {{0, 0}, {1, 1}}, c.cover);
    ui.quad({{100, 100}, {120, 120}}, {{0, 0}, {1, 1}}, glm::vec4(0, 1, 0, 1)); // over it: always seen
    frame_.overlays.push_back(ui);
    const Image shot = draw();
    EXPECT_EQ(renderer_->stats().cameras, c.cameras) << c.what;
    const glm::vec3 at = probe(shot, {200, 60});
    EXPECT_NEAR(at.r, c.seen.r, 0.03F) << c.what;
    EXPECT_NEAR(at.b, c.seen.b, 0.03F) << c.what;
    EXPECT_GT(probe(shot, {110, 110}).g, 0.95F) << c.what;
    EXPECT_NEAR(probe(shot, {10, 10}).g, c.cover.a >= 1.0F ? 0.0F : 0.5F, 0.03F) << c.what << ": under the cover";
  }
}

// The window's depth is cleared by each camera, not by a frame without one: a frame hidden under an opaque menu
// leaves the depth of the frame before it, which must not hide what the camera draws next.
TEST_F(GlTest, ACameraAfterAFrameUnderAnOpaqueMenuIsNotHiddenByOlderDepth) {
  const MaterialRef red = add_material(unlit(Color::linear(1, 0, 0)));
  const MaterialRef green = add_material(unlit(Color::linear(0, 1, 0)));
  const DrawItem near = item(add_mesh(box_mesh({20, 20, 1})), red, glm::translate(glm::mat4(1.0F), {0, 0, 2}));
  const DrawItem far = item(add_mesh(box_mesh({20, 20, 1})), green, glm::translate(glm::mat4(1.0F), {0, 0, -2}));
  add_camera({0, 0, 5}, {0, 0, 0});
  const glm::vec2 centre = glm::vec2(kWindowSize) / 2.0F;

  frame_.draws = {near};
  EXPECT_GT(probe(draw(), centre).r, 0.9F) << "the near box";

  OverlayList menu;
  menu.quad({{0, 0}, glm::vec2(kWindowSize)}, {{0, 0}, {1, 1}}, glm::vec4(0, 0, 1, 1));
  frame_.overlays = {menu};
  const Image hidden = draw();
  EXPECT_EQ(renderer_->stats().cameras, 0U);
  EXPECT_GT(probe(hidden, centre).b, 0.95F) << "the menu's colour";

  frame_.overlays.clear();
  frame_.draws = {far};
  const glm::vec3 seen = probe(draw(), centre);
  EXPECT_GT(seen.g, 0.9F) << "the far box, behind where the near one was";
  EXPECT_LT(seen.r, 0.1F);
}

TEST_F(GlTest, ScreenshotIsWrittenAsPngOnAWorker) {
  const auto path = (std::filesystem::temp_directory_path() / "engine_render_shot_test.png").string();
  std::filesystem::remove(path);
  frame_.clear_color = Color::srgb(0.2F, 0.4F, 0.6F);
  frame_.screenshots.push_back(path);
  draw();
  std::vector<ScreenshotResult> results;
  for (int i = 0; i < 200 && results.empty(); ++i) {
    results = renderer_->take_screenshot_results();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(results.size(), 1U);
  EXPECT_TRUE(results[0].ok) << results[0].error;
  int w = 0;
  int h = 0;
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(w, static_cast<int>(kWindowSize.x));
  EXPECT_EQ(h, static_cast<int>(kWindowSize.y));
  EXPECT_NEAR(data[0] / 255.0F, 0.2F, 0.01F);
  EXPECT_NEAR(data[2] / 255.0F, 0.6F, 0.01F);
  stbi_image_free(data);
  std::filesystem::remove(path);

  frame_.screenshots = {"/nonexistent-dir/x/shot.png"};
  draw();
  results.clear();
  for (int i = 0; i < 200 && results.empty(); ++i) {
    results = renderer_->take_screenshot_results();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(results.size(), 1U);
  EXPECT_FALSE(results[0].ok);
}

TEST_F(GlTest, PassTimingsReachTheDiagnosticsPaths) {
  frame_.draws.push_back(item(add_mesh(box_mesh({1, 1, 1})), add_material(unlit(Color::linear(1, 1, 1)))));
  CameraView& cam = add_camera({0, 0, 4}, {0, 0, 0});
  cam.label = "main";
  bool cpu = false;
  bool gpu = false;
  for (int i = 0; i < 12 && !(cpu && gpu); ++i) {
    draw();
    for (const TimingSample& s : renderer_->timings()) {
      EXPECT_GE(s.milliseconds, 0.0);
      cpu = cpu || s.path == "render/main/opaque/elapsed_cpu";
      gpu = gpu || s.path == "render/main/opaque/elapsed_gpu";
    }
  }
  EXPECT_TRUE(cpu);
  EXPECT_TRUE(gpu);
}

TEST_F(GlTest, NewVersionsOfMeshesAndMaterialsAreUploadedAgain) {
  const AssetId quad = add_mesh(quad_mesh(1, 1));
  const MaterialRef mat = add_material(unlit(Color::linear(1, 0, 0)));
  frame_.draws.push_back(item(quad, mat));
  add_camera({0, 0, 3}, {0, 0, 0});
  EXPECT_GT(probe(draw(), {160, 120}).r, 0.8F);

  material(mat.id).base_color = Color::linear(0, 1, 0);
  ++material(mat.id).version;
  for (auto& p : mesh(quad).positions) {
    p.x += 1.0F;
  }
  ++mesh(quad).version;
  const Image shot = draw();
  EXPECT_LT(probe(shot, {160 - 30, 120}).g, 0.1F);
  EXPECT_GT(probe(shot, on_screen({1.0F, 0, 0})).g, 0.8F);
}

// A material that gains a texture in a new version samples it from then on, a custom one extending the standard
// material too, though its shaders stay the same; and loses it again.
TEST_F(GlTest, TextureThatANewVersionAddsOrDropsIsSampledOrNot) {
  const AssetId quad = add_mesh(quad_mesh(1, 1));
  const MaterialRef standard = add_material(unlit(Color::linear(1, 1, 1)));
  CustomMaterial custom;
  custom.fragment_source = "void main() { o_color = engine_standard_color(); }";
  custom.base = unlit(Color::linear(1, 1, 1));
  const MaterialRef extending = add_custom(custom);
  frame_.draws.push_back(item(quad, standard, glm::translate(glm::mat4(1.0F), {-0.8F, 0, 0})));
  frame_.draws.push_back(item(quad, extending, glm::translate(glm::mat4(1.0F), {0.8F, 0, 0})));
  add_camera({0, 0, 3}, {0, 0, 0});
  const Handle<Image> green = Handle<Image>::adopt(
      std::make_shared<detail::HandleCore>(detail::HandleCore{add_image(solid_image(2, 2, {0, 255, 0, 255}))}));
  auto look = [&](bool textured) {
    material(standard.id).base_color_texture = textured ? green : Handle<Image>{};
    ++material(standard.id).version;
    CustomMaterial& c = *const_cast<CustomMaterial*>(frame_.draws[1].material.custom);
    c.base->base_color_texture = textured ? green : Handle<Image>{};
    ++c.version;
    return draw();
  };
  for (const bool textured : {false, true, false}) {
    const Image shot = look(textured);
    // White under the green texture turns green (the custom material is lit by the ambient light alone).
    for (const float x : {-0.8F, 0.8F}) {
      const glm::vec3 c = probe(shot, on_screen({x, 0, 0}));
      EXPECT_GT(c.g, 0.2F);
      EXPECT_EQ(c.g - c.r > 0.1F, textured) << "x " << x << (textured ? " with" : " without") << " the texture";
    }
  }
}

// A frame with the items_serial of the one before lets the renderer keep each item's programs, slots and flags and
// refresh only placements and bounds. After each change the kept frame must look and count as a fresh resolve of
// the same frame (serial 0) does: moved items, moved joints, reloaded meshes, rewritten materials, textures that
// arrive or go, meshes mended, joints outside the frame's buffer, new serials with items added or removed, and a new
// renderer. A malformed mesh's item is left out throughout.
TEST_F(GlTest, KeptItemsDrawAndCountAsAFreshResolve) {
  struct Scene {
    AssetId box;
    AssetId bar;
    MaterialRef grey;
    MaterialRef red;
    MaterialRef textured;
    AssetId later; // the textured material's image, not loaded at first
    AssetId bad;   // a malformed mesh
    std::vector<glm::mat4> joints;
    std::vector<float> scales;
    std::vector<glm::mat4> outside; // joints of one bar, outside the frame's buffer
  };
  struct Case {
    const char* what;
    std::function<void(Scene&)> change;
    bool new_serial = false; // the change is one only a new serial may carry
    bool waiting = false;    // the textured material's image is not loaded at first
  };
  auto skin = [](Frame& f, Scene& s) {
    f.joint_buffer = s.joints;
    f.draws[2].joints = std::span<const glm::mat4>(s.joints).subspan(0, 2);
    f.draws[3].joints = std::span<const glm::mat4>(s.joints).subspan(2, 2);
  };
  const std::vector<Case> cases = {
      {"nothing changes", [](Scene&) {}},
      {"a box moves out of view",
       [this](Scene&) {
         frame_.draws[1].transform = glm::translate(glm::mat4(1.0F), {0, 0, 40});
       }},
      {"a box moves into the shadow's reach",
       [this](Scene&) {
         frame_.draws[1].transform = glm::translate(glm::mat4(1.0F), {-1.5F, 0.5F, 0});
       }},
      {"a skeleton's joints move out of view",
       [](Scene& s) {
         s.joints[2] = glm::translate(glm::mat4(1.0F), {0, 0, 60});
         s.joints[3] = s.joints[2];
       }},
      {"a joint grows large",
       [](Scene& s) {
         s.joints[1] = glm::scale(glm::translate(glm::mat4(1.0F), {1, 0, 0}), glm::vec3(3));
       }},
      {"the joints move to another buffer",
       [&, this](Scene& s) {
         std::vector<glm::mat4> moved = s.joints;
         moved[0] = glm::translate(glm::mat4(1.0F), {0.5F, 0, 0});
         s.joints.swap(moved);
         skin(frame_, s);
       }},
      {"the frame hands in the joints' scales",
       [this](Scene& s) {
         s.scales.clear();
         for (const glm::mat4& j : s.joints) {
           s.scales.push_back(largest_scale(j));
         }
         frame_.joint_scales = s.scales;
       }},
      {"a bar's joints lie outside the frame's buffer", [this](Scene& s) { frame_.draws[3].joints = s.outside; }},
      {"a mesh is reloaded larger",
       [this](Scene& s) {
         mesh(s.box) = box_mesh({3, 3, 3});
         ++mesh(s.box).version;
       }},
      {"a box grows by its transform alone",
       [this](Scene&) {
         frame_.draws[1].transform = glm::scale(glm::translate(glm::mat4(1.0F), {0, 0.5F, 0}), glm::vec3(2.5F));
       }},
      {"a box moves while its mesh is rewritten",
       [this](Scene& s) {
         frame_.draws[1].transform = glm::translate(glm::mat4(1.0F), {1.0F, 0.5F, 1.0F});
         mesh(s.box) = box_mesh({0.5F, 2, 0.5F});
         ++mesh(s.box).version;
       }},
      {"a mesh's upload is released", [this](Scene& s) { renderer_->release(s.box); }},
      {"two meshes' uploads are released", // their slots may come back the other way round
       [this](Scene& s) {
         renderer_->release(s.bar);
         renderer_->release(s.box);
       }},
      {"a material's upload is released", [this](Scene& s) { renderer_->release(s.red.id); }},
      {"two materials' uploads are released",
       [this](Scene& s) {
         renderer_->release(s.grey.id);
         renderer_->release(s.red.id);
       }},
      {"a skinned mesh is rewritten onto other joints",
       [this](Scene& s) {
         mesh(s.bar).joints = {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
         ++mesh(s.bar).version;
       }},
      {"a skinned mesh is rewritten onto a joint beyond its skeleton",
       [this](Scene& s) {
         mesh(s.bar).joints = {{0, 0, 0, 0}, {0, 0, 0, 0}, {5, 0, 0, 0}, {5, 0, 0, 0}};
         ++mesh(s.bar).version;
       }},
      {"a skinned mesh is rewritten without weights while its item moves",
       [this](Scene& s) {
         frame_.draws[2].transform = glm::translate(glm::mat4(1.0F), {0.5F, 0.5F, 0.5F});
         mesh(s.bar).joints.clear();
         mesh(s.bar).weights.clear();
         ++mesh(s.bar).version;
       }},
      {"a malformed mesh is mended",
       [this](Scene& s) {
         mesh(s.bad).indices.pop_back();
         ++mesh(s.bad).version;
       }},
      {"a material becomes blended",
       [this](Scene& s) {
         material(s.grey.id).alpha_mode = AlphaMode::Blend;
         material(s.grey.id).base_color = Color::linear(0.5F, 0.5F, 0.5F, 0.5F);
         ++material(s.grey.id).version;
       }},
      {"a material's colour is rewritten",
       [this](Scene& s) {
         material(s.red.id).base_color = Color::linear(0, 0, 1);
         ++material(s.red.id).version;
       }},
      {"a material's colour is rewritten while a box wearing it moves",
       [this](Scene& s) {
         material(s.grey.id).base_color = Color::linear(0, 1, 0);
         ++material(s.grey.id).version;
         frame_.draws[1].transform = glm::translate(glm::mat4(1.0F), {-1.0F, 0.5F, 1.0F});
       }},
      {"a material's colour is rewritten while a box wearing another moves",
       [this](Scene& s) {
         material(s.red.id).base_color = Color::linear(0, 1, 0);
         ++material(s.red.id).version;
         frame_.draws[1].transform = glm::translate(glm::mat4(1.0F), {-1.0F, 0.5F, 1.0F});
       }},
      {"a material becomes masked",
       [this](Scene& s) {
         material(s.grey.id).alpha_mode = AlphaMode::Mask;
         material(s.grey.id).base_color = Color::linear(0.5F, 0.5F, 0.5F, 0.2F);
         ++material(s.grey.id).version;
       }},
      {"a material becomes lit",
       [this](Scene& s) {
         material(s.red.id).unlit = false;
         ++material(s.red.id).version;
       }},
      {"a material's texture arrives",
       [this](Scene& s) {
         images_.images.emplace(s.later, solid_image(2, 2, {0, 255, 0, 255}));
       },
       false, true},
      {"a material's texture is unloaded", [this](Scene& s) { images_.images.erase(s.later); }},
      {"a material's texture is replaced",
       [this](Scene& s) {
         Image& image = images_.images.at(s.later);
         image = solid_image(2, 2, {255, 255, 0, 255});
         image.version = 7;
       }},
      {"an item is added under a new serial",
       [this](Scene& s) {
         frame_.draws.push_back(item(s.box, s.red, glm::translate(glm::mat4(1.0F), {1.5F, 0.5F, -1})));
       },
       true},
      {"an item is removed under a new serial", [this](Scene&) { frame_.draws.erase(frame_.draws.begin() + 1); }, true},
      {"an item is hidden under a new serial", [this](Scene&) { frame_.draws[2].visible = false; }, true},
      {"an item changes material under a new serial", [this](Scene& s) { frame_.draws[1].material = s.red; }, true},
      {"a frame promises nothing", [this](Scene&) { frame_.items_serial = 0; }},
      {"a new renderer is handed the serial",
       [this](Scene&) {
         renderer_.reset();
         RendererSettings settings;
         settings.shadow_map_size = 1024;
         renderer_ = Renderer::create(settings).value();
       }},
  };
  std::uint64_t serial = std::uint64_t{1} << 40U; // far from the extraction's serials
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame_ = Frame{};
    frame_.images = &images_;
    frame_.clear_color = Color::linear(0, 0, 0);
    frame_.directional_lights.push_back(
        {{.color = Color::linear(1, 1, 1), .illuminance = 5500.0F, .shadows = true, .shadow_max_distance = 40.0F},
         glm::normalize(glm::vec3(1.0F, -1.2F, 0.0F))});
    Scene s;
    s.box = add_mesh(box_mesh({1, 1, 1}));
    Mesh bar = quad_mesh(0.4F, 2.0F);
    bar.joints = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    bar.weights = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    s.bar = add_mesh(bar);
    s.grey = add_material(unlit(Color::linear(0.5F, 0.5F, 0.5F)));
    s.red = add_material(unlit(Color::linear(1, 0, 0)));
    StandardMaterial textured = unlit(Color::linear(1, 1, 1));
    s.later = AssetId::next();
    textured.base_color_texture =
        Handle<Image>::adopt(std::make_shared<detail::HandleCore>(detail::HandleCore{s.later}));
    s.textured = add_material(textured);
    if (!c.waiting) {
      images_.images.insert_or_assign(s.later, solid_image(2, 2, {0, 255, 0, 255}));
    }
    s.joints = {glm::mat4(1.0F), glm::translate(glm::mat4(1.0F), {1, 0, 0}),
                glm::translate(glm::mat4(1.0F), {-1.5F, 0, 0}), glm::translate(glm::mat4(1.0F), {-1.5F, 0.5F, 0})};
    s.outside = {glm::translate(glm::mat4(1.0F), {2, -1, 0}), glm::translate(glm::mat4(1.0F), {2, 0, 0})};
    frame_.draws.push_back(item(add_mesh(plane_mesh(10.0F)), s.grey));
    frame_.draws.push_back(item(s.box, s.grey, glm::translate(glm::mat4(1.0F), {0, 0.5F, 0})));
    frame_.draws.push_back(item(s.bar, s.red));
    frame_.draws.push_back(item(s.bar, s.red));
    frame_.draws.push_back(item(s.box, s.textured, glm::translate(glm::mat4(1.0F), {0, 0.5F, -2})));
    Mesh bad = box_mesh({1, 1, 1});
    bad.indices.push_back(999); // beyond the vertices: left out until a new version mends it
    s.bad = add_mesh(bad);
    frame_.draws.push_back(item(s.bad, s.red, glm::translate(glm::mat4(1.0F), {2, 0.5F, -2})));
    skin(frame_, s);
    add_camera({1.0F, 4.0F, 6.0F}, {0.0F, 0.5F, 0.0F});
    frame_.items_serial = ++serial;
    draw();
    draw(); // the items are kept from here on
    c.change(s);
    if (c.new_serial) {
      frame_.items_serial = ++serial;
    }
    for (const char* when : {"the frame of the change", "the frame after"}) {
      SCOPED_TRACE(when);
      const Image kept = draw();
      const RenderStats kept_stats = renderer_->stats();
      const std::uint64_t promised = frame_.items_serial;
      frame_.items_serial = 0;
      const Image fresh = draw();
      const RenderStats& fresh_stats = renderer_->stats();
      frame_.items_serial = promised;
      EXPECT_EQ(kept_stats.resolved, fresh_stats.resolved);
      EXPECT_EQ(kept_stats.visible, fresh_stats.visible);
      EXPECT_EQ(kept_stats.culled, fresh_stats.culled);
      // Either may find the casters that stay put in the kept shadow map.
      EXPECT_EQ(kept_stats.batches - kept_stats.shadow_batches, fresh_stats.batches - fresh_stats.shadow_batches);
      EXPECT_EQ(kept_stats.shadow_casters + kept_stats.shadow_kept,
                fresh_stats.shadow_casters + fresh_stats.shadow_kept);
      EXPECT_TRUE(kept.pixels == fresh.pixels);
      draw(); // keeps the items again under the promised serial
    }
  }
}

TEST_F(GlTest, MalformedMeshAndMissingTextureAreSkippedWithoutHarm) {
  Mesh bad = quad_mesh(1, 1);
  bad.indices.push_back(99); // beyond the vertices
  const MaterialRef red = add_material(unlit(Color::linear(1, 0, 0)));
  frame_.draws.push_back(item(add_mesh(bad), red, glm::translate(glm::mat4(1.0F), {-0.8F, 0, 0})));
  // A texture that has not loaded yet holds its material back until it arrives.
  StandardMaterial textured = unlit(Color::linear(1, 1, 1));
  const AssetId later = AssetId::next();
  textured.base_color_texture = Handle<Image>::adopt(std::make_shared<detail::HandleCore>(detail::HandleCore{later}));
  frame_.draws.push_back(
      item(add_mesh(quad_mesh(1, 1)), add_material(textured), glm::translate(glm::mat4(1.0F), {0.8F, 0, 0})));
  add_camera({0, 0, 3}, {0, 0, 0});
  Image shot = draw();
  EXPECT_LT(probe(shot, on_screen({-0.8F, 0, 0})).r, 0.1F);
  EXPECT_LT(probe(shot, on_screen({0.8F, 0, 0})).b, 0.1F);
  images_.images.emplace(later, solid_image(2, 2, {0, 0, 255, 255}));
  shot = draw();
  EXPECT_GT(probe(shot, on_screen({0.8F, 0, 0})).b, 0.8F);
}

} // namespace
} // namespace engine::test
