/*
 * Checks asset path parsing against tables of texts: the file and label that come out, the texts
 * that are refused, and the extension taken from a file name.
 */
#include "engine/asset/asset_path.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(AssetPath, NormalisesAndSplitsLabels) {
  struct Case {
    const char* text;
    const char* file;
    const char* label;
  };
  const Case cases[] = {
      {"models/body.glb", "models/body.glb", ""},
      {"models/body.glb#Scene0", "models/body.glb", "Scene0"},
      {"models/rig.glb#Mesh0/Primitive1", "models/rig.glb", "Mesh0/Primitive1"},
      {"./textures//grass.png", "textures/grass.png", ""},
      {"textures\\items\\Bread.png", "textures/items/Bread.png", ""},
      {"models/x/../y.glb", "models/y.glb", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_asset_path(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed.value().file, c.file) << c.text;
    EXPECT_EQ(parsed.value().label, c.label) << c.text;
  }
}

TEST(AssetPath, RefusesPathsOutsideTheRoot) {
  // A ".." is accepted while it stays inside the root: models/x/../y.glb does, but
  // models/../../x.png goes up two levels from a depth of one. An empty file or an empty label
  // after # is refused too.
  for (const char* text :
       {"", "#Scene0", "a.glb#", "/etc/passwd", "../secret.png", "models/../../x.png", "..", "models/", "."}) {
    EXPECT_FALSE(parse_asset_path(text).ok()) << text;
  }
}

TEST(AssetPath, ExtensionIsLowerCase) {
  EXPECT_EQ(asset_extension("models/A.GLB"), "glb");
  // The dot belongs to the folder, so the file has no extension.
  EXPECT_EQ(asset_extension("models.d/readme"), "");
  EXPECT_EQ(asset_extension("x.tar.gz"), "gz");
}

} // namespace
} // namespace engine
