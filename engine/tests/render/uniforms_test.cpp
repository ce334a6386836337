/*
 * Checks the CPU side of the shader blocks: where members lie, which lights are chosen and what
 * numbers are packed. The light selectors fill lists of indices, and pack_view reads the light
 * arrays through such lists. Materials are packed on their own, with out-of-range and NaN input.
 */
#include "engine/render/uniforms.hpp"

#include <cmath>
#include <cstddef>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace engine::detail {
namespace {

// The GLSL block declares its members in this order with std140 rules; a moved member breaks every shader.
TEST(Uniforms, ViewBlockOffsetsMatchTheShaderLayout) {
  // The gaps show the array room: 64 bytes from dir_direction to dir_color hold four vec4, and 256
  // from point_position to point_color hold sixteen.
  EXPECT_EQ(offsetof(ViewBlock, view_proj), 0U);
  EXPECT_EQ(offsetof(ViewBlock, sky_from_world), 256U);
  EXPECT_EQ(offsetof(ViewBlock, camera_pos_time), 320U);
  EXPECT_EQ(offsetof(ViewBlock, sky), 432U);
  EXPECT_EQ(offsetof(ViewBlock, dir_direction), 448U);
  EXPECT_EQ(offsetof(ViewBlock, dir_color), 512U);
  EXPECT_EQ(offsetof(ViewBlock, point_position), 576U);
  EXPECT_EQ(offsetof(ViewBlock, point_color), 832U);
  EXPECT_EQ(sizeof(ViewBlock), 1088U);
  EXPECT_EQ(offsetof(MaterialBlock, params), 32U);
}

ViewInputs camera_at(glm::vec3 pos) {
  ViewInputs in;
  in.world_from_view = glm::translate(glm::mat4(1.0F), pos);
  // The aspect ratio of 1.5 matches the 300 by 200 viewport below.
  in.clip_from_view = perspective_matrix({}, 1.5F);
  in.viewport = {300, 200};
  in.time = 2.5F;
  in.exposure = exposure_from_ev100(kDefaultEv100);
  return in;
}

TEST(Uniforms, LightsArePackedInShaderUnits) {
  const std::vector<ExtractedDirectionalLight> dirs = {
      {{.color = Color::linear(1, 0.5F, 0.25F), .illuminance = 5500.0F}, {0, -2, 0}},
  };
  const std::vector<ExtractedPointLight> points = {
      {{.color = Color::linear(1, 1, 1), .intensity = 28000.0F, .range = 14.0F, .radius = 0.4F}, {1, 2, 3}},
  };
  const std::vector<int> dir_sel = {0};
  const std::vector<int> point_sel = {0};
  const AmbientLight ambient{.color = Color::linear(0.5F, 1, 1), .brightness = 70.0F};
  ViewBlock b;
  // The selections are indices into the light vectors, so the 0 in both picks their single entry.
  pack_view(b, camera_at({0, 0, 5}), ambient, dirs, dir_sel, points, point_sel);
  EXPECT_EQ(b.counts, glm::vec4(1, 1, 0, 0));
  // Direction toward the light, unit length; colour times lux.
  EXPECT_EQ(glm::vec3(b.dir_direction[0]), glm::vec3(0, 1, 0));
  // Green is 0.5 times 5500, which gives 2750; exposure is not multiplied in here.
  EXPECT_FLOAT_EQ(b.dir_color[0].g, 2750.0F);
  // Lumens to candela over the full sphere.
  EXPECT_NEAR(b.point_color[0].r, 28000.0F / (4.0F * std::numbers::pi_v<float>), 1e-2F);
  EXPECT_EQ(b.point_position[0], glm::vec4(1, 2, 3, 14));
  EXPECT_FLOAT_EQ(b.point_color[0].w, 0.4F);
  // Red 0.5 times brightness 70, again before exposure.
  EXPECT_FLOAT_EQ(b.ambient.r, 35.0F);
  EXPECT_EQ(b.camera_pos_time, glm::vec4(0, 0, 5, 2.5F));
  EXPECT_NEAR(b.exposure_fog.x, 1.0F / 997.9F, 1e-6F);
  EXPECT_EQ(b.viewport, glm::vec4(300, 200, 1.0F / 300, 1.0F / 200));
}

TEST(Uniforms, FogSkyAndShadowOnlyWhenPresent) {
  ViewBlock b;
  ViewInputs in = camera_at({0, 0, 0});
  // One block is packed twice, first with nothing present and then with everything, so the
  // presence flags are seen both off and on.
  pack_view(b, in, {}, {}, {}, {}, {});
  EXPECT_EQ(b.exposure_fog.w, 0.0F);
  EXPECT_EQ(b.sky.y, 0.0F);
  EXPECT_EQ(b.counts.z, 0.0F);

  // Start and end are equal on purpose: the packed end must still come out beyond the start.
  in.fog = Fog{.color = Color::linear(0.1F, 0.2F, 0.3F), .start = 10.0F, .end = 10.0F};
  in.sky = Sky{};
  in.sky->brightness = 1000.0F;
  in.sky_ready = true;
  const std::vector<ExtractedDirectionalLight> dirs = {
      {{.shadows = true, .shadow_depth_bias = 0.02F, .shadow_normal_bias = 1.8F}, {0, -1, 0}}};
  const std::vector<int> sel = {0};
  in.shadow = ShadowFit{glm::mat4(2.0F), 0.05F};
  in.shadow_light = 0;
  in.shadow_inv_size = 1.0F / 2048.0F;
  pack_view(b, in, {}, dirs, sel, {}, {});
  EXPECT_EQ(b.exposure_fog.w, 1.0F);
  EXPECT_GT(b.exposure_fog.z, b.exposure_fog.y); // an empty fog range would divide by zero in the shader
  // Unlike the lights, the sky brightness is packed with exposure applied: 1000 / 997.9 is about
  // 1.002.
  EXPECT_NEAR(b.sky.x, 1000.0F / 997.9F, 1e-3F);
  EXPECT_EQ(b.counts.z, 1.0F);
  EXPECT_EQ(b.shadow_view_proj, glm::mat4(2.0F));
  EXPECT_FLOAT_EQ(b.shadow_params.x, 0.02F);
  // 1.8 texels of 0.05 units come to 0.09 units.
  EXPECT_FLOAT_EQ(b.shadow_params.y, 1.8F * 0.05F); // the normal bias counts in texels
  EXPECT_FLOAT_EQ(b.shadow_params.z, 1.0F / 2048.0F);
}

TEST(Uniforms, DirectionalSelectionPutsTheShadowedLightFirstAndCaps) {
  const std::vector<ExtractedDirectionalLight> dirs(6);
  std::vector<int> out;
  // Index 3 goes first and the others follow in index order. Four places are filled, so 4 and 5
  // drop out.
  select_directional_lights(dirs, 3, out);
  EXPECT_EQ(out, (std::vector<int>{3, 0, 1, 2}));
  // With -1 no light is put first. The same vector is passed again, so the earlier result has to
  // be replaced, not added to.
  select_directional_lights(dirs, -1, out);
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Uniforms, PointSelectionKeepsLightsReachingTheViewNearestFirst) {
  const glm::mat4 cam = look_at_transform({0, 0, 0}, {0, 0, -1});
  const Frustum f = Frustum::from_matrix(perspective_matrix({}, 1.0F) * glm::inverse(cam));
  std::vector<ExtractedPointLight> lights;
  auto light = [](glm::vec3 position, float range) {
    ExtractedPointLight l;
    l.position = position;
    l.light.range = range;
    return l;
  };
  lights.reserve(21);
  // Light i sits at z = -2 - i, so index 0 is two units away and index 19 is 21 units away.
  for (int i = 0; i < 20; ++i) {
    lights.push_back(light({0, 0, -2.0F - static_cast<float>(i)}, 1.0F));
  }
  lights.push_back(light({0, 0, 30}, 5.0F)); // behind, out of reach
  // This is index 21: three units behind with a range of 10, it reaches seven units in front of
  // the camera.
  lights.push_back(light({0, 0, 3}, 10.0F)); // behind, but its light reaches the view
  lights.push_back(light({0, 0, -1}, 0.0F)); // no range: lights nothing
  std::vector<int> out;
  select_point_lights(lights, f, {0, 0, 0}, out);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kMaxPointLights));
  // The far lights lose to the near ones and to the one behind whose range reaches in.
  EXPECT_NE(std::find(out.begin(), out.end(), 21), out.end());
  EXPECT_EQ(std::find(out.begin(), out.end(), 20), out.end());
  EXPECT_EQ(std::find(out.begin(), out.end(), 19), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), 0), out.end());
  // Nearness decides which lights stay, but the result lists them in rising index order.
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
}

TEST(Uniforms, StandardMaterialPackingClampsAndSurvivesNonsense) {
  StandardMaterial m;
  m.base_color = Color::srgb(1.0F, 0.5F, 0.0F, 0.4F);
  m.perceptual_roughness = 0.0F;
  m.metallic = 3.0F;
  m.emissive = {4.0F, -1.0F, 0.15F};
  m.alpha_cutoff = 0.3F;
  m.fog = false;
  // Metallic 3 is cut to 1, roughness 0 is raised to 0.089 and the negative green emissive becomes
  // 0. The flag passed here ends up in params.z.
  MaterialBlock b = pack_standard_material(m, true);
  EXPECT_NEAR(b.base_color.g, 0.214F, 1e-3F); // sRGB 0.5 in linear
  EXPECT_FLOAT_EQ(b.base_color.a, 0.4F);
  EXPECT_FLOAT_EQ(b.emissive_roughness.w, 0.089F);
  EXPECT_EQ(glm::vec3(b.emissive_roughness), glm::vec3(4.0F, 0.0F, 0.15F));
  EXPECT_EQ(b.params, glm::vec4(1.0F, 0.3F, 1.0F, 0.0F));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  m.perceptual_roughness = nan;
  m.base_color.r = nan;
  m.metallic = nan;
  b = pack_standard_material(m, false);
  // A NaN is replaced by a value that depends on the field: 0.5 for roughness, 1 for a base colour
  // channel, 0 for metallic.
  EXPECT_FLOAT_EQ(b.emissive_roughness.w, 0.5F);
  EXPECT_FLOAT_EQ(b.base_color.r, 1.0F);
  EXPECT_FLOAT_EQ(b.params.x, 0.0F);
  EXPECT_FLOAT_EQ(b.params.z, 0.0F);
}

TEST(Uniforms, CustomParamsAreCutAtTheBlockSize) {
  // Twenty entries are more than the block holds; the surplus must be dropped without writing past
  // its end.
  std::vector<glm::vec4> params(20, glm::vec4(1.0F));
  params[0] = {0.55F, 0.8F, 1.0F, 0.42F};
  const ParamsBlock b = pack_custom_params(params);
  EXPECT_EQ(b.params[0], glm::vec4(0.55F, 0.8F, 1.0F, 0.42F));
  EXPECT_EQ(b.params[kMaxCustomParams - 1], glm::vec4(1.0F));
}

} // namespace
} // namespace engine::detail
