// Feeds arbitrary bytes to the .glb reader. Besides the sanitizers' checks it verifies that a document it accepts
// only holds indices that lead somewhere: scene building and instancing index with them unchecked.
#include "engine/asset/assets.hpp"
#include "engine/asset/label_sink.hpp"
#include "engine/gltf/document.hpp"
#include "engine/gltf/reader.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

// Aborting makes the fuzzer report the input as a crash; a plain return would let the run go on.
void fail(const char* why) {
  std::fputs(why, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// -1 stands for no reference. With a count of 3, -1 to 2 pass while -2 and 3 fail; negatives are
// settled before the cast, which would turn -1 into a huge number.
bool index_in(int index, std::size_t count) {
  return index >= -1 && (index < 0 || static_cast<std::size_t>(index) < count);
}

void check(const engine::GltfDocument& doc) {
  const std::size_t nodes = doc.nodes.size();
  for (const engine::GltfNode& node : doc.nodes) {
    if (!index_in(node.parent, nodes) || !index_in(node.mesh, doc.meshes.size()) ||
        !index_in(node.skin, doc.skins.size())) {
      fail("a node names a parent, mesh or skin that is not there");
    }
    // A listed child has to be a real node, so -1 is refused here, unlike for the optional links
    // above.
    for (const int child : node.children) {
      if (child < 0 || static_cast<std::size_t>(child) >= nodes) {
        fail("a node lists a child that is not there");
      }
    }
  }
  for (const engine::GltfMesh& mesh : doc.meshes) {
    for (const engine::GltfPrimitive& prim : mesh.primitives) {
      if (!index_in(prim.material, doc.materials.size())) {
        fail("a primitive names a material that is not there");
      }
    }
  }
  for (const engine::GltfSkin& skin : doc.skins) {
    // Matrices pair with joints by position, so the counts must agree; the skeleton may be -1.
    if (skin.inverse_bind_matrices.size() != skin.joints.size() || !index_in(skin.skeleton, nodes)) {
      fail("a skin's matrices or skeleton do not match its joints");
    }
    for (const int joint : skin.joints) {
      if (!index_in(joint, nodes)) {
        fail("a skin names a joint that is not there");
      }
    }
  }
  if (doc.animation_names.size() != doc.animations.size() || !index_in(doc.default_scene, doc.scenes.size())) {
    fail("clip names or the default scene do not match the document");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built afresh for each input, so one run leaves nothing in them for the next; declared first so
  // that they outlive the sink.
  engine::AssetStores stores;
  engine::DirectLabelSink sink(stores);
  auto result = engine::read_glb(std::span<const std::uint8_t>(data, size), sink);
  if (!result.ok()) {
    // Refusing the bytes is a normal outcome, as long as the error carries a message.
    if (result.error().message.empty()) {
      fail("a refused document without a reason");
    }
    return 0;
  }
  check(result.value());
  return 0;
}
