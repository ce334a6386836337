// A small window, a renderer and an asset stand-in for tests that draw real frames under Xvfb; pixel probes
// check regions of the read-back window instead of golden images.
#pragma once

#include "engine/render/camera.hpp"
#include "engine/render/renderer.hpp"
#include "engine/window/window.hpp"

#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <unordered_map>

namespace engine::test {

inline constexpr glm::uvec2 kWindowSize{320, 240};

class MapImages final : public ImageSource {
public:
  [[nodiscard]] const Image* find(AssetId id) const override {
    auto it = images.find(id);
    return it == images.end() ? nullptr : &it->second;
  }
  std::unordered_map<AssetId, Image> images;
};

Mesh box_mesh(glm::vec3 size);
Mesh plane_mesh(float half_size);          // facing +Y
Mesh quad_mesh(float width, float height); // in the XY plane, facing +Z, centred
// A solid-colour sRGB image of `w` x `h`.
Image solid_image(std::uint32_t w, std::uint32_t h, glm::u8vec4 rgba);

// Average sRGB colour (0..1) of the pixels within `radius` of `at` (top-left origin).
glm::vec3 probe(const Image& image, glm::vec2 at, int radius = 2);

class GlTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  AssetId add_mesh(Mesh mesh);
  MaterialRef add_material(StandardMaterial material);
  MaterialRef add_custom(CustomMaterial material);
  AssetId add_image(Image image);
  Mesh& mesh(AssetId id) { return *meshes_.at(id); }
  StandardMaterial& material(AssetId id) { return *standard_.at(id); }

  // A draw item of a stored mesh and material.
  DrawItem item(AssetId mesh, const MaterialRef& material, const glm::mat4& transform = glm::mat4(1.0F));
  CameraView& add_camera(glm::vec3 eye, glm::vec3 target, AssetId image_target = {});
  // Renders frame_ and returns the window's pixels (then presents).
  Image draw();
  // Where a world point lands on the window (the camera at `camera` index).
  glm::vec2 on_screen(glm::vec3 world, std::size_t camera = 0) const;

  std::unique_ptr<Window> window_;
  std::unique_ptr<Renderer> renderer_;
  Frame frame_;
  MapImages images_;

private:
  std::unordered_map<AssetId, std::unique_ptr<Mesh>> meshes_;
  std::unordered_map<AssetId, std::unique_ptr<StandardMaterial>> standard_;
  std::unordered_map<AssetId, std::unique_ptr<CustomMaterial>> custom_;
  int shots_ = 0;
};

} // namespace engine::test
