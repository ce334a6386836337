/*
 * Builds small meshes and solid images, draws them through a real window and renderer, and reads
 * colours back from the result. SetUp makes the window first and the renderer second, and TearDown
 * drops them in reverse. In between, the add_ methods store assets in the fixture, item and
 * add_camera refer to them by id, and draw renders frame_ into an image. A test then locates a
 * world point with on_screen and reads its colour with probe. item only returns a draw item, so
 * the test has to put it into the frame itself.
 */
#include "gl_fixture.hpp"

#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>
#include <string>

namespace engine::test {

// Faces do not share corners, because each needs its own normal and uvs: 24 vertices and 36
// indices in all.
Mesh box_mesh(glm::vec3 size) {
  Mesh m;
  const glm::vec3 h = size * 0.5F;
  // Six faces, each with its own normal; corners counter-clockwise seen from outside.
  const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const glm::vec3& n : normals) {
    // u must not be parallel to n, or the cross product below is zero and the face has no area.
    // The Y faces take X, the others take Y.
    const glm::vec3 u = std::abs(n.y) > 0.5F ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    const glm::vec3 v = glm::cross(n, u);
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const glm::vec2& c : corners) {
      // For size (2, 4, 6), h is (1, 2, 3). The +X face has u = +Y and v = +Z, so its corner (-1,
      // -1) is (1, -1, -1) * h = (1, -2, -3).
      m.positions.push_back((n + u * c.x + v * c.y) * h);
      m.normals.push_back(n);
      m.uvs.push_back((c + 1.0F) * 0.5F);
    }
    // u x v == n keeps (0, 1, 2) counter-clockwise from outside.
    const bool ccw = glm::dot(glm::cross(u, v), n) > 0.0F;
    const std::uint32_t tri[6] = {0, 1, 2, 0, 2, 3};
    for (std::uint32_t i : tri) {
      m.indices.push_back(base + (ccw ? i : (i == 1 ? 3 : (i == 3 ? 1 : i))));
    }
  }
  return m;
}

Mesh plane_mesh(float half) {
  Mesh m;
  // Seen from above this order is counter-clockwise, so the winding agrees with the +Y normal.
  m.positions = {{-half, 0, -half}, {-half, 0, half}, {half, 0, half}, {half, 0, -half}};
  m.normals.assign(4, {0, 1, 0});
  m.uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

Mesh quad_mesh(float w, float h) {
  Mesh m;
  m.positions = {{-w / 2, -h / 2, 0}, {w / 2, -h / 2, 0}, {w / 2, h / 2, 0}, {-w / 2, h / 2, 0}};
  m.normals.assign(4, {0, 0, 1});
  // v is 0 along the top edge and 1 along the bottom, the reverse of y.
  m.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

Image solid_image(std::uint32_t w, std::uint32_t h, glm::u8vec4 rgba) {
  Image img;
  img.width = w;
  img.height = h;
  img.format = ImageFormat::Rgba8Srgb;
  // Four bytes a pixel, the stride that probe relies on: a 2 x 1 image holds 8 bytes.
  for (std::uint32_t i = 0; i < w * h; ++i) {
    img.pixels.insert(img.pixels.end(), {rgba.r, rgba.g, rgba.b, rgba.a});
  }
  return img;
}

// The square spans 2 * radius + 1 pixels a side, so 25 for radius 2. Pixels outside the image do
// not count in the average: at (0, 0) only 9 of the 25 do.
glm::vec3 probe(const Image& image, glm::vec2 at, int radius) {
  glm::vec3 sum(0.0F);
  int n = 0;
  const int cx = static_cast<int>(at.x);
  const int cy = static_cast<int>(at.y);
  for (int y = cy - radius; y <= cy + radius; ++y) {
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) {
        continue;
      }
      const std::size_t i = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
      sum += glm::vec3(image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]) / 255.0F;
      ++n;
    }
  }
  // No colour is negative, so -1 tells a probe wholly outside the image from a black one.
  return n > 0 ? sum / static_cast<float>(n) : glm::vec3(-1.0F);
}

void GlTest::SetUp() {
  WindowDesc desc;
  desc.title = "render test";
  desc.width = kWindowSize.x;
  desc.height = kWindowSize.y;
  desc.resizable = false;
  desc.vsync = false;
  base::Result<std::unique_ptr<Window>> w = Window::create(desc);
  // A failed ASSERT leaves SetUp at once. GoogleTest then skips the test body but still calls
  // TearDown, where resetting a null pointer does nothing.
  ASSERT_TRUE(w) << w.error().message;
  window_ = std::move(w).value();
  RendererSettings settings;
  settings.shadow_map_size = 1024;
  base::Result<std::unique_ptr<Renderer>> r = Renderer::create(settings);
  ASSERT_TRUE(r) << r.error().message;
  renderer_ = std::move(r).value();
  // The frame points at images_, so images added later are found without setting this again.
  frame_.images = &images_;
  frame_.window_size = window_->physical_size();
  frame_.clear_color = Color::linear(0, 0, 0);
}

void GlTest::TearDown() {
  renderer_.reset();
  window_.reset();
}

AssetId GlTest::add_mesh(Mesh mesh) {
  const AssetId id = AssetId::next();
  meshes_.emplace(id, std::make_unique<Mesh>(std::move(mesh)));
  return id;
}

MaterialRef GlTest::add_material(StandardMaterial material) {
  const AssetId id = AssetId::next();
  // The ref points at the fixture's own copy, so a change made through material(id) shows in refs
  // handed out earlier. The custom pointer stays null here, and the standard one in add_custom.
  auto& stored = standard_.emplace(id, std::make_unique<StandardMaterial>(std::move(material))).first->second;
  return {id, stored.get(), nullptr};
}

MaterialRef GlTest::add_custom(CustomMaterial material) {
  const AssetId id = AssetId::next();
  auto& stored = custom_.emplace(id, std::make_unique<CustomMaterial>(std::move(material))).first->second;
  return {id, nullptr, stored.get()};
}

AssetId GlTest::add_image(Image image) {
  const AssetId id = AssetId::next();
  images_.images.emplace(id, std::move(image));
  return id;
}

DrawItem GlTest::item(AssetId mesh_id, const MaterialRef& material, const glm::mat4& transform) {
  DrawItem d;
  d.mesh_id = mesh_id;
  // at throws for an id that add_mesh did not return. The item borrows the mesh, so it must not
  // outlive the fixture.
  d.mesh = meshes_.at(mesh_id).get();
  d.material = material;
  d.transform = transform;
  return d;
}

CameraView& GlTest::add_camera(glm::vec3 eye, glm::vec3 target, AssetId image_target) {
  CameraView cam;
  cam.world_from_view = look_at_transform(eye, target);
  cam.target = image_target;
  frame_.cameras.push_back(cam);
  return frame_.cameras.back();
}

Image GlTest::draw() {
  frame_.window_size = window_->physical_size();
  renderer_->render(frame_);
  // Read back before the swap, because GL leaves the back buffer undefined after it.
  Image shot = renderer_->capture_window(frame_.window_size);
  window_->swap_buffers();
  // For a look at what a test drew: ENGINE_RENDER_TEST_SHOTS=<folder> keeps every frame as a PNG.
  if (const char* dir = std::getenv("ENGINE_RENDER_TEST_SHOTS"); dir != nullptr) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // GoogleTest makes a new fixture for each test, so shots_ starts at 0: the second draw of test
    // B in suite A is A.B_1.png.
    const std::string name =
        std::string(dir) + "/" + info->test_suite_name() + "." + info->name() + "_" + std::to_string(shots_++) + ".png";
    write_png(shot, name, nullptr);
  }
  return shot;
}

glm::vec2 GlTest::on_screen(glm::vec3 world, std::size_t camera) const {
  const CameraView& cam = frame_.cameras.at(camera);
  const auto p = world_to_viewport(cam.world_from_view, cam.projection, glm::vec2(frame_.window_size), world);
  // A point without a place on the viewport gets (-100, -100), far enough out that probe with its
  // default radius returns -1.
  return p.value_or(glm::vec2(-100.0F));
}

} // namespace engine::test
