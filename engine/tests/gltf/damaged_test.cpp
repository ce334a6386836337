// Damaged documents fail with a message or lose only the broken part; nothing reads out of bounds.
#include "engine/asset/label_sink.hpp"
#include "engine/gltf/reader.hpp"
#include "fixture_glb.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace engine {
namespace {

struct Case {
  const char* name;
  std::function<void(fixture::GlbBuilder&)> damage;
  bool loads;          // the document as a whole still loads
  const char* message; // part of the error, or of a warning when it loads
};

bool any_contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts) {
    if (t.find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(GltfDamaged, BrokenPartsAreRefusedOrDropped) {
  const std::vector<Case> cases = {
      {"accessor beyond its view",
       [](fixture::GlbBuilder& b) { b.model.bufferViews[b.model.accessors[0].bufferView].byteLength = 8; }, true,
       "outside buffer view"},
      {"image view beyond its buffer", [](fixture::GlbBuilder& b) { b.model.bufferViews[0].byteOffset = 1u << 30; },
       true, "could not be read"},
      {"image neither PNG nor JPEG",
       [](fixture::GlbBuilder& b) {
         const tinygltf::BufferView& view = b.model.bufferViews[0];
         const std::string pnm = "P6 1 1 255\n";
         std::copy(pnm.begin(), pnm.end(),
                   b.model.buffers[static_cast<std::size_t>(view.buffer)].data.begin() +
                       static_cast<std::ptrdiff_t>(view.byteOffset));
       },
       true, "could not be read"},
      {"node with two parents", [](fixture::GlbBuilder& b) { b.child(3, 2); }, false, "more than one parent"},
      {"cycle", [](fixture::GlbBuilder& b) { b.child(2, 0); }, false, "cycle"},
      {"missing child", [](fixture::GlbBuilder& b) { b.child(0, 99); }, false, "missing child"},
      {"index beyond the vertices",
       [](fixture::GlbBuilder& b) {
         b.model.meshes[0].primitives[0].indices = b.indices_u16({0, 1, 7});
       },
       true, "index 7 beyond 3 vertices"},
      {"joint names a missing node", [](fixture::GlbBuilder& b) { b.model.skins[0].joints[1] = 42; }, true,
       "missing joint node 42"},
      {"keys out of order",
       [](fixture::GlbBuilder& b) {
         auto& input = b.model.animations[0].samplers[0].input;
         input = b.floats({0, 2, 1}, TINYGLTF_TYPE_SCALAR, true);
       },
       true, "keyframes out of order"},
      {"normals of the wrong count",
       [](fixture::GlbBuilder& b) {
         b.model.meshes[0].primitives[0].attributes["NORMAL"] = b.vec3s({{0, 1, 0}});
       },
       true, "NORMAL dropped"},
      {"external buffer",
       [](fixture::GlbBuilder& b) {
         tinygltf::Buffer ext;
         ext.uri = "../../secret.bin";
         b.model.buffers.push_back(ext);
       },
       false, ""},
  };
  for (const Case& c : cases) {
    auto builder = fixture::two_bone_rig_builder();
    c.damage(builder);
    AssetStores stores;
    DirectLabelSink sink(stores);
    auto result = read_glb(builder.glb(), sink);
    EXPECT_EQ(result.ok(), c.loads) << c.name << ": " << (result.ok() ? "" : result.error());
    if (result.ok()) {
      EXPECT_TRUE(any_contains(sink.warnings(), c.message)) << c.name;
    } else {
      EXPECT_NE(result.error().find(c.message), std::string::npos) << c.name << ": " << result.error();
    }
  }
}

TEST(GltfDamaged, NotAGlbAtAll) {
  const auto rig = fixture::two_bone_rig();
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {},
      {'n', 'o', 't', ' ', 'g', 'l', 'b'},
      std::vector<std::uint8_t>(rig.begin(), rig.begin() + static_cast<std::ptrdiff_t>(rig.size() / 2)),
  };
  for (const auto& bytes : inputs) {
    AssetStores stores;
    DirectLabelSink sink(stores);
    auto result = read_glb(bytes, sink);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("not a readable glTF binary"), std::string::npos) << result.error();
  }
}

} // namespace
} // namespace engine
