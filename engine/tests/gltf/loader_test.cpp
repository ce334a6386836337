// glTF files through the asset server: labelled scenes and clips, one read per file, failures per label.
#include "engine/asset/server.hpp"
#include "engine/gltf/reader.hpp"
#include "fixture_glb.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace engine {
namespace {

// Gives each test an asset root of its own, holding one readable file and one of three junk bytes,
// and a server with the glTF loader registered on it. A test asks for assets, calls settle(), and
// after that looks into stores_.
class GltfLoader : public ::testing::Test {
protected:
  void SetUp() override {
    // The random number keeps separate runs apart, the test's name keeps the tests of one run
    // apart.
    root_ = std::filesystem::temp_directory_path() / ("gltf_loader_" + std::to_string(std::random_device{}()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "models");
    fixture::write_file((root_ / "models/rig.glb").string(), fixture::two_bone_rig());
    fixture::write_file((root_ / "models/broken.glb").string(), {'b', 'a', 'd'});
    server_ = std::make_unique<AssetServer>(AssetServerSettings{root_, 2});
    register_gltf_loader(*server_);
  }
  void TearDown() override {
    // Reset by hand: as a member the server would outlive TearDown, and with it the directory it
    // reads from.
    server_.reset();
    std::filesystem::remove_all(root_);
  }
  // Waits until the server is idle, then lets it hand its results to stores_. A failed ASSERT
  // leaves only this helper: after a timeout apply() is skipped and the calling test runs on,
  // already marked as failed.
  void settle() {
    ASSERT_TRUE(server_->wait_idle(std::chrono::seconds(10)));
    server_->apply(stores_);
  }

  std::filesystem::path root_;
  std::unique_ptr<AssetServer> server_;
  AssetStores stores_;
};

TEST_F(GltfLoader, LabelledScenesAndClipsShareOneRead) {
  auto scene = server_->load<Scene>(gltf_scene_path("models/rig.glb", 0));
  auto clip = server_->load<AnimationClip>(gltf_animation_path("models/rig.glb", 0));
  auto doc = server_->load<GltfDocument>("models/rig.glb");
  // Nothing has been applied yet, so the state is Loading even if a worker has already finished
  // the file.
  EXPECT_EQ(server_->load_state(scene), LoadState::Loading);
  EXPECT_EQ(server_->loads_in_flight(), 1U) << "one file, one read";
  settle();
  EXPECT_EQ(server_->load_state(scene), LoadState::Loaded);
  EXPECT_EQ(server_->load_state(clip), LoadState::Loaded);
  EXPECT_EQ(server_->load_state(doc), LoadState::Loaded);
  const GltfDocument* d = stores_.get<GltfDocument>().get(doc);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->scenes[0], scene) << "the label names the document's own scene";
  EXPECT_EQ(d->animations[0], clip);
  ASSERT_NE(stores_.get<AnimationClip>().get(clip), nullptr);
  EXPECT_EQ(stores_.get<AnimationClip>().get(clip)->name, "wave");

  // Asking again, once loaded, gives the same assets at once.
  EXPECT_EQ(server_->load<AnimationClip>("models/rig.glb#Animation1"), d->animations[1]);
  EXPECT_EQ(server_->load<Scene>(gltf_scene_path("models/rig.glb", 0)), scene);
  // doc is still held and remove_unused() has not run, so both requests above were answered
  // without a new read.
  EXPECT_EQ(server_->loads_in_flight(), 0U);
}

TEST_F(GltfLoader, ReadingAFileAgainRefreshesTheAssetsStillInUse) {
  auto scene = server_->load<Scene>("models/rig.glb#Scene0");
  settle();
  stores_.remove_unused(); // the document itself is held by nobody
  // Kept from before the second read, to compare with what the refreshed scene holds.
  const auto mesh = stores_.get<Scene>().get(scene)->nodes[3].primitives[0].mesh;
  auto clip = server_->load<AnimationClip>("models/rig.glb#Animation1");
  EXPECT_EQ(server_->loads_in_flight(), 1U) << "the document was released, so the file is read again";
  settle();
  EXPECT_EQ(server_->load_state(clip), LoadState::Loaded);
  EXPECT_EQ(stores_.get<Scene>().get(scene)->nodes[3].primitives[0].mesh, mesh) << "labels keep their assets";
  EXPECT_EQ(stores_.get<Mesh>().get(mesh)->positions.size(), 3U) << "refreshed with full data";
}

TEST_F(GltfLoader, MissingLabelFailsAlone) {
  auto scene = server_->load<Scene>("models/rig.glb#Scene0");
  auto missing = server_->load<AnimationClip>("models/rig.glb#Animation9");
  settle();
  EXPECT_EQ(server_->load_state(scene), LoadState::Loaded);
  EXPECT_EQ(server_->load_state(missing), LoadState::Failed);
  EXPECT_NE(server_->load_error(missing.id()).find("Animation9"), std::string::npos);
  // No settle() follows: the document from the first read is still in stores_, so load() itself
  // must settle the answer.
  auto late = server_->load<AnimationClip>("models/rig.glb#Animation7");
  EXPECT_EQ(server_->load_state(late), LoadState::Failed) << "known at once when the file is already read";
}

TEST_F(GltfLoader, BrokenFileFailsItsLabelsToo) {
  auto scene = server_->load<Scene>("models/broken.glb#Scene0");
  auto clip = server_->load<AnimationClip>("models/broken.glb#Animation0");
  // A read that fails still ends, so waiting for idle succeeds here too.
  settle();
  EXPECT_EQ(server_->load_state(scene), LoadState::Failed);
  EXPECT_EQ(server_->load_state(clip), LoadState::Failed);
  EXPECT_NE(server_->load_error(scene.id()).find("not a readable glTF binary"), std::string::npos);
}

TEST_F(GltfLoader, SceneUnderAnotherTypeIsRefused) {
  auto scene = server_->load<Scene>("models/rig.glb#Scene0");
  // The refusal is an empty handle from load() itself, before the file has been applied.
  auto wrong = server_->load<Mesh>("models/rig.glb#Scene0");
  EXPECT_TRUE(scene);
  EXPECT_FALSE(wrong) << "one label cannot be two asset types";
  EXPECT_FALSE(server_->load<Scene>("models/rig.glb")) << "the file itself is a document";
  // SetUp writes no such file and settle() is not called: the wrong type alone must make this
  // Failed at once.
  auto other = server_->load<Scene>("models/other.glb");
  EXPECT_EQ(server_->load_state(other), LoadState::Failed) << "a file is read as its loader's type only";
}

} // namespace
} // namespace engine
