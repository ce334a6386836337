// Textures made from the document's images.
#include "engine/asset/label_sink.hpp"
#include "engine/gltf/reader.hpp"
#include "fixture_glb.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Each texture of an image would hold a copy of every pixel, and the limit on an image's pixels does not bound how
// many textures name it: textures whose stored image would be the same share one.
TEST(GltfTextures, TexturesOfOneImageShareItWhereColourSpaceAndSamplerMatch) {
  auto b = fixture::two_bone_rig_builder(); // texture 0: image 0, no sampler, the cloth's base colour
  tinygltf::Sampler nearest;
  nearest.magFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
  nearest.minFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
  b.model.samplers = {tinygltf::Sampler{}, nearest}; // the first is what a texture without one gets
  const struct {
    int sampler;
    bool colour; // a material's base colour (sRGB) or not (linear)
    int shares;  // the first texture with this one's image
  } textures[] = {
      {-1, true, 0},  // texture 1: as texture 0
      {0, true, 0},   // a sampler that says what the default does
      {-1, false, 3}, // linear
      {1, true, 4},   // another sampler
      {-1, false, 3},
  };
  for (const auto& t : textures) {
    tinygltf::Texture tex;
    tex.source = 0;
    tex.sampler = t.sampler;
    b.model.textures.push_back(tex);
    if (t.colour) {
      b.material("colour", glm::vec4(1.0F), static_cast<int>(b.model.textures.size() - 1));
    }
  }
  AssetStores stores;
  DirectLabelSink sink(stores);
  auto doc = read_glb(b.glb(), sink);
  ASSERT_TRUE(doc.ok()) << doc.error().message;
  const auto& handles = doc.value().textures;
  ASSERT_EQ(handles.size(), std::size(textures) + 1);
  for (std::size_t i = 0; i < std::size(textures); ++i) {
    const std::size_t texture = i + 1;
    const auto shares = static_cast<std::size_t>(textures[i].shares);
    EXPECT_EQ(handles[texture].id(), handles[shares].id()) << "texture " << texture;
    for (std::size_t k = 0; k < texture && shares == texture; ++k) {
      EXPECT_NE(handles[texture].id(), handles[k].id()) << "texture " << texture << " has an image of its own";
    }
    const Image* image = stores.get<Image>().get(handles[texture]);
    ASSERT_NE(image, nullptr) << "texture " << texture;
    EXPECT_EQ(image->format, textures[i].colour ? ImageFormat::Rgba8Srgb : ImageFormat::Rgba8) << "texture " << texture;
    EXPECT_EQ(image->sampler.mag, textures[i].sampler == 1 ? FilterMode::Nearest : FilterMode::Linear)
        << "texture " << texture;
  }
}

} // namespace
} // namespace engine
