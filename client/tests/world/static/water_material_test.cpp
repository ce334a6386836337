// The water material in the renderer's form: the embedded water shader for both stages, its one parameter value and
// its texture, alpha blended.
#include "client_shaders.hpp"
#include "world/water_material.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace velkrin::client {
namespace {

TEST(WaterMaterial, DrawsWithTheEmbeddedShaderItsParametersAndTexture) {
  WaterMaterial water;
  water.texture = engine::Handle<engine::Image>::adopt(
      std::make_shared<engine::detail::HandleCore>(engine::detail::HandleCore{engine::AssetId::next()}));
  const engine::CustomMaterial m = water.to_custom();
  EXPECT_EQ(m.label, "WaterMaterial");
  const std::string_view source = client_shader("water.glsl");
  ASSERT_FALSE(source.empty());
  EXPECT_NE(source.find("ENGINE_VERTEX"), std::string_view::npos) << "one file serves both stages";
  EXPECT_NE(source.find("ENGINE_FRAGMENT"), std::string_view::npos);
  EXPECT_EQ(m.vertex_source, source);
  EXPECT_EQ(m.fragment_source, source);
  ASSERT_EQ(m.params.size(), 1U);
  EXPECT_EQ(m.params[0], glm::vec4(0.55F, 0.8F, 1.0F, 0.42F));
  ASSERT_EQ(m.textures.size(), 1U);
  EXPECT_EQ(m.textures[0], water.texture);
  EXPECT_EQ(m.alpha_mode, engine::AlphaMode::Blend);
  EXPECT_TRUE(client_shader("no-such.glsl").empty());
}

} // namespace
} // namespace velkrin::client
