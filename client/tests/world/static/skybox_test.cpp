// The skybox: the switches, the face order, the cube image made from six loaded faces, and that it is attached once
// to the one game camera.
#include "dev/dev.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/components.hpp"
#include "world/camera.hpp"
#include "world/skybox.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace velkrin::client {
namespace {

// A square image with four bytes per pixel, all set to one value so that its bytes can be
// recognised in the cube. The default size gives 2 x 2 x 4 = 16 bytes.
engine::Image face(std::uint8_t value, std::uint32_t size = 2) {
  engine::Image img;
  img.width = size;
  img.height = size;
  img.pixels.assign(static_cast<std::size_t>(size) * size * 4, value);
  return img;
}

// A valid handle whose id has no image stored yet. Inserting an image under the same handle later
// plays the part of a load that finishes.
engine::Handle<engine::Image> not_loaded() {
  return engine::Handle<engine::Image>::adopt(
      std::make_shared<engine::detail::HandleCore>(engine::detail::HandleCore{engine::AssetId::next()}));
}

TEST(SkyboxFaces, SwitchedOffOnlyByExactlyZero) {
  const engine::AssetServer server(engine::AssetServerSettings{.root = "no-such-asset-folder", .worker_threads = 1});
  const SkyboxFaces off = SkyboxFaces::load(MapEnv{{"VELKRIN_SKY", "0"}}, server);
  // Marked done from the start and without handles, so assemble_skybox() has nothing to wait for.
  EXPECT_TRUE(off.done);
  EXPECT_TRUE(off.faces.empty());
  // The value is compared as a whole string, neither trimmed nor read as a number: a leading space
  // or a second zero leaves the sky on.
  for (const MapEnv& env : {MapEnv{}, MapEnv{{"VELKRIN_SKY", ""}}, MapEnv{{"VELKRIN_SKY", "1"}},
                            MapEnv{{"VELKRIN_SKY", " 0"}}, MapEnv{{"VELKRIN_SKY", "00"}}}) {
    const SkyboxFaces on = SkyboxFaces::load(env, server);
    EXPECT_FALSE(on.done);
    ASSERT_EQ(on.faces.size(), 6U);
    const char* names[6] = {"px", "nx", "py", "ny", "pz", "nz"};
    for (std::size_t i = 0; i < 6; ++i) {
      // Asking the server for the same path again gives an equal handle, so this checks both the
      // path and the position of each face without needing any files.
      EXPECT_EQ(on.faces[i], server.load<engine::Image>(std::string("skybox/") + names[i] + ".png")) << names[i];
    }
  }
}

// The text is read as a floating-point number, exponent included: 2.5e2 is 250. Text that is no
// number, or empty, falls back to 1000 as if the switch were not set.
TEST(SkyboxFaces, BrightnessFromTheSwitchOrTheDefault) {
  EXPECT_EQ(sky_brightness(MapEnv{}), 1000.0F);
  EXPECT_EQ(sky_brightness(MapEnv{{"VELKRIN_SKY_BRIGHT", "250"}}), 250.0F);
  EXPECT_EQ(sky_brightness(MapEnv{{"VELKRIN_SKY_BRIGHT", "2.5e2"}}), 250.0F);
  EXPECT_EQ(sky_brightness(MapEnv{{"VELKRIN_SKY_BRIGHT", "bright"}}), 1000.0F);
  EXPECT_EQ(sky_brightness(MapEnv{{"VELKRIN_SKY_BRIGHT", ""}}), 1000.0F);
}

TEST(SkyboxCube, SixLoadedFacesOneAfterAnotherInLayerOrder) {
  engine::Assets<engine::Image> images;
  std::vector<engine::Handle<engine::Image>> faces;
  for (std::uint8_t i = 0; i < 6; ++i) {
    // The faces are filled with 10, 20 and so on up to 60, so each layer's bytes tell which face
    // they came from.
    faces.push_back(images.add(face(static_cast<std::uint8_t>(10 * (i + 1)))));
  }
  const std::optional<engine::Image> cube = assemble_cube(faces, images);
  ASSERT_TRUE(cube.has_value());
  EXPECT_EQ(cube->width, 2U);
  EXPECT_EQ(cube->height, 2U);
  EXPECT_EQ(cube->layers, 6U);
  EXPECT_EQ(cube->format, engine::ImageFormat::Rgba8Srgb);
  EXPECT_FALSE(cube->keep_cpu_copy) << "only the renderer keeps the pixels";
  ASSERT_EQ(cube->pixels.size(), 6U * 16U);
  for (std::size_t layer = 0; layer < 6; ++layer) {
    // Looks at the first and last byte of every 16-byte layer. Layer 2, for instance, spans bytes
    // 32..47 and must hold 30 at both ends, which shows that the faces are neither shifted nor
    // swapped.
    EXPECT_EQ(cube->pixels[16 * layer], 10 * (layer + 1)) << "layer " << layer;
    EXPECT_EQ(cube->pixels[16 * layer + 15], 10 * (layer + 1));
  }
}

TEST(SkyboxCube, WaitsWhileAFaceIsMissingOrEmpty) {
  engine::Assets<engine::Image> images;
  std::vector<engine::Handle<engine::Image>> faces;
  faces.reserve(6);
  for (int i = 0; i < 5; ++i) {
    faces.push_back(images.add(face(1)));
  }
  faces.push_back(not_loaded());
  EXPECT_FALSE(assemble_cube(faces, images).has_value());
  // Stored but without pixels: finding an image under the handle is not enough, it must have data
  // as well.
  images.insert(faces.back(), engine::Image{});
  EXPECT_FALSE(assemble_cube(faces, images).has_value()) << "no pixel data yet";
  images.insert(faces.back(), face(1));
  EXPECT_TRUE(assemble_cube(faces, images).has_value());
  // An empty list gives no cube rather than an empty one.
  EXPECT_FALSE(assemble_cube({}, images).has_value());
}

// Runs the real system inside an app. The faces go in as a resource with the last one outstanding;
// each update() is one frame, and skies() shows what the cameras carry afterwards.
class SkyboxSystem : public ::testing::Test {
protected:
  void SetUp() override {
    app_.insert_resource(engine::Assets<engine::Image>{});
    app_.insert_resource(DevEnv{&env_});
    app_.add_systems(engine::Update, engine::sys<assemble_skybox>);
  }
  SkyboxFaces& faces_waiting() {
    SkyboxFaces sky;
    auto& images = app_.world().resource_mut<engine::Assets<engine::Image>>();
    for (int i = 0; i < 5; ++i) {
      sky.faces.push_back(images.add(face(7)));
    }
    // The unfinished face comes last, which is where load_last_face() expects it.
    sky.faces.push_back(not_loaded());
    return app_.world().insert_resource(std::move(sky));
  }
  void load_last_face() {
    app_.world().resource_mut<engine::Assets<engine::Image>>().insert(app_.world().resource<SkyboxFaces>().faces.back(),
                                                                      face(7));
  }
  // Holds one entry for every game camera, null where no skybox is attached, so the tests can
  // check the number of cameras and their state in one comparison.
  std::vector<const engine::Skybox*> skies() {
    std::vector<const engine::Skybox*> out;
    for (auto [e, cam] : app_.world().query<engine::Entity, const GameCamera&>()) {
      out.push_back(app_.world().get<engine::Skybox>(e));
    }
    return out;
  }

  // Declared before app_ because the app's DevEnv keeps a pointer to it: members are destroyed in
  // reverse order, so it outlives the app.
  MapEnv env_{{"VELKRIN_SKY_BRIGHT", "250"}};
  engine::App app_;
};

TEST_F(SkyboxSystem, AttachedToTheGameCameraInTheFrameTheLastFaceLoads) {
  faces_waiting();
  app_.world().spawn(GameCamera{}, engine::Camera{});
  // Two frames with a face outstanding: the system has to keep waiting and must not mark itself
  // done.
  app_.update();
  app_.update();
  EXPECT_FALSE(app_.world().resource<SkyboxFaces>().done);
  EXPECT_EQ(skies(), std::vector<const engine::Skybox*>{nullptr});
  load_last_face();
  // Counted after the sixth face is stored, so the one image added in the next frame can only be
  // the assembled cube.
  const std::size_t stored = app_.world().resource<engine::Assets<engine::Image>>().size();
  app_.update();
  EXPECT_TRUE(app_.world().resource<SkyboxFaces>().done);
  const auto attached = skies();
  ASSERT_EQ(attached.size(), 1U);
  ASSERT_NE(attached[0], nullptr);
  EXPECT_EQ(attached[0]->brightness, 250.0F);
  // glm takes w first, so this is the identity rotation.
  EXPECT_EQ(attached[0]->rotation, glm::quat(1, 0, 0, 0));
  const engine::Image* cube = app_.world().resource<engine::Assets<engine::Image>>().get(attached[0]->image);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->layers, 6U);
  EXPECT_EQ(app_.world().resource<engine::Assets<engine::Image>>().size(), stored + 1);

  app_.update(); // done: never made twice
  EXPECT_EQ(app_.world().resource<engine::Assets<engine::Image>>().size(), stored + 1);
}

TEST_F(SkyboxSystem, WithoutExactlyOneGameCameraNothingIsAttachedButTheWorkIsDone) {
  faces_waiting();
  load_last_face();
  app_.world().spawn(GameCamera{}, engine::Camera{});
  app_.world().spawn(GameCamera{}, engine::Camera{});
  app_.update();
  // Done is set although no camera was served, so the system does not try again in later frames,
  // even if one of the two cameras goes away.
  EXPECT_TRUE(app_.world().resource<SkyboxFaces>().done);
  EXPECT_EQ(skies(), (std::vector<const engine::Skybox*>{nullptr, nullptr}));
}

TEST_F(SkyboxSystem, SwitchedOffNeverLooksAtTheImages) {
  app_.world().insert_resource(SkyboxFaces{.faces = {}, .done = true});
  app_.world().spawn(GameCamera{}, engine::Camera{});
  app_.update();
  EXPECT_EQ(skies(), std::vector<const engine::Skybox*>{nullptr});
  // No image was ever stored and no cube is made: done alone is enough to stop the system,
  // although a camera is there to receive a sky.
  EXPECT_EQ(app_.world().resource<engine::Assets<engine::Image>>().size(), 0U);
}

} // namespace
} // namespace velkrin::client
