// Damaged documents fail with a message or lose only the broken part; nothing reads out of bounds.
#include "engine/asset/label_sink.hpp"
#include "engine/gltf/reader.hpp"
#include "fixture_glb.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>

namespace engine {
namespace {

// One way to break the rig. `damage` edits the builder before the file is written, so the
// container around the broken part stays well formed.
struct Case {
  const char* name;
  std::function<void(fixture::GlbBuilder&)> damage;
  bool loads;          // the document as a whole still loads
  const char* message; // part of the error, or of a warning when it loads
};

// Matches a part of a text, so a case can quote just the words that matter and leave out the rest
// of the line. An empty list gives false.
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
         // Overwrites the first 11 bytes of the image, the 8-byte PNG signature among them, with
         // the header of a PNM picture. The view keeps its place and length, so only the format
         // can be the reason for the refusal.
         const tinygltf::BufferView& view = b.model.bufferViews[0];
         const std::string pnm = "P6 1 1 255\n";
         std::copy(pnm.begin(), pnm.end(),
                   b.model.buffers[static_cast<std::size_t>(view.buffer)].data.begin() +
                       static_cast<std::ptrdiff_t>(view.byteOffset));
       },
       true, "could not be read"},
      {"image claiming 16384 x 16384 pixels",
       [](fixture::GlbBuilder& b) {
         const tinygltf::BufferView& view = b.model.bufferViews[0];
         // Width and height are the first fields of IHDR: 8 bytes of signature, 4 of chunk length
         // and 4 of chunk type put the width at 16 and the height at 20.
         auto* ihdr = b.model.buffers[0].data.data() + view.byteOffset + 16;
         // PNG stores numbers with the highest byte first, so these bytes are 0x4000, or 16384.
         // Squared, that gives the 268435456 pixels the message quotes, from a file that stays as
         // small as before.
         const std::uint8_t side[4] = {0x00, 0x00, 0x40, 0x00};
         std::memcpy(ihdr, side, 4);
         std::memcpy(ihdr + 4, side, 4);
       },
       true, "image 0 is not readable: image size 16384x16384 refused: 268435456 pixels"},
      // Without the image loader's chunk check, the decoder first reserves what the chunk claims.
      {"image whose data chunk claims 1.5 GB",
       [](fixture::GlbBuilder& b) {
         const tinygltf::BufferView& view = b.model.bufferViews[0];
         // The signature takes 8 bytes and the IHDR chunk 25: 4 of length, 4 of type, 13 of data
         // and 4 of checksum. The next chunk's length field therefore starts at 33.
         auto* idat = b.model.buffers[0].data.data() + view.byteOffset + 33; // past the signature and IHDR
         // Makes sure the offset really meets the data chunk before its length is overwritten. A
         // failure here leaves only the lambda, so the case still runs on, with an undamaged
         // image.
         ASSERT_EQ(std::memcmp(idat + 4, "IDAT", 4), 0);
         // Highest byte first this is 1544086234, the 1.5 GB of the case's name, far beyond the
         // bytes that follow in the file.
         const std::uint8_t length[4] = {0x5c, 0x08, 0xe2, 0xda};
         std::memcpy(idat, length, 4);
       },
       true, "image 0 is not readable: a PNG chunk runs past the end of the file"},
      {"node with two parents", [](fixture::GlbBuilder& b) { b.child(3, 2); }, false, "more than one parent"},
      {"cycle", [](fixture::GlbBuilder& b) { b.child(2, 0); }, false, "cycle"},
      {"missing child", [](fixture::GlbBuilder& b) { b.child(0, 99); }, false, "missing child"},
      {"index beyond the vertices",
       [](fixture::GlbBuilder& b) {
         // The primitive has 3 vertices, so 0 to 2 are the valid indices and 7 is the one the
         // warning must name.
         b.model.meshes[0].primitives[0].indices = b.indices_u16({0, 1, 7});
       },
       true, "index 7 beyond 3 vertices"},
      {"joint names a missing node", [](fixture::GlbBuilder& b) { b.model.skins[0].joints[1] = 42; }, true,
       "skin 0: 1 of its 2 joints name missing nodes (42); they follow the scene's root"},
      {"infinite positions",
       [](fixture::GlbBuilder& b) {
         // The bad values sit in two different vertices, one positive and one negative, and the
         // message counts components: 2 of the 9 are not finite.
         const float inf = std::numeric_limits<float>::infinity();
         b.model.meshes[0].primitives[1].attributes["POSITION"] = b.vec3s({{0, 0, 0}, {inf, 0, 0}, {0, -inf, 1}});
       },
       true, "mesh 0 primitive 1 skipped: POSITION holds 2 values that are not finite numbers"},
      {"extension the reader does not know, required",
       [](fixture::GlbBuilder& b) {
         // Even an extension listed as required does not stop the load; it costs a warning that
         // says the file requires it.
         b.model.extensionsUsed = {"KHR_draco_mesh_compression", "KHR_materials_unlit"};
         b.model.extensionsRequired = {"KHR_draco_mesh_compression"};
       },
       true, "extension KHR_draco_mesh_compression is not read (the file requires it): the picture differs"},
      {"keys out of order",
       [](fixture::GlbBuilder& b) {
         // The times go 0, 2, 1, so the last key steps backwards while each value taken alone is a
         // valid time.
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
         // This buffer lies outside the file and brings no bytes of its own. Unlike a broken image
         // or primitive, it fails the whole document.
         tinygltf::Buffer ext;
         ext.uri = "../../secret.bin";
         b.model.buffers.push_back(ext);
       },
       false, ""},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh rig, so no fault carries over into the next.
    auto builder = fixture::two_bone_rig_builder();
    c.damage(builder);
    AssetStores stores;
    DirectLabelSink sink(stores);
    auto result = read_glb(builder.glb(), sink);
    // The error is touched only when there is one; a loaded result has a value in its place.
    EXPECT_EQ(result.ok(), c.loads) << c.name << ": " << (result.ok() ? "" : result.error().message);
    // Branches on what happened, not on what the case expects, so a wrong outcome is still checked
    // against the text it did produce.
    if (result.ok()) {
      EXPECT_TRUE(any_contains(sink.warnings(), c.message)) << c.name;
    } else {
      EXPECT_NE(result.error().message.find(c.message), std::string::npos) << c.name << ": " << result.error().message;
    }
  }
}

// Features no part of the engine draws get one line each, however often the file uses them.
TEST(GltfDamaged, UnsupportedFeaturesGetOneLineEach) {
  // An empty object is enough for the extension cases: that the extension is present on the
  // material or node is what calls for the line.
  const auto object = [] { return tinygltf::Value(tinygltf::Value::Object{}); };
  const struct {
    const char* name;
    std::function<void(fixture::GlbBuilder&)> use;
    const char* line;
  } cases[] = {
      {"normal textures",
       [](fixture::GlbBuilder& b) {
         // Two materials use the feature, yet one line is expected: it names the first and counts
         // the rest, as in "material 0 and 1 more".
         b.model.materials[0].normalTexture.index = 0;
         b.model.materials[1].normalTexture.index = 0;
       },
       "normal textures are not drawn (material 0 and 1 more): the picture differs from the file's"},
      {"occlusion texture", [](fixture::GlbBuilder& b) { b.model.materials[1].occlusionTexture.index = 0; },
       "occlusion textures are not drawn (material 1)"},
      {"metallic-roughness texture",
       [](fixture::GlbBuilder& b) { b.model.materials[0].pbrMetallicRoughness.metallicRoughnessTexture.index = 0; },
       "metallic-roughness textures are not drawn (material 0)"},
      {"second UV set",
       [](fixture::GlbBuilder& b) { b.model.materials[1].pbrMetallicRoughness.baseColorTexture.texCoord = 1; },
       "second UV sets are not read (the base colour texture is drawn with the first) (material 1)"},
      {"texture transform",
       [&](fixture::GlbBuilder& b) {
         b.model.materials[1].pbrMetallicRoughness.baseColorTexture.extensions["KHR_texture_transform"] = object();
         // Declared as a real file would declare it. The extension must not also get the general
         // "is not read" line, since the check below allows one warning in all.
         b.model.extensionsUsed = {"KHR_texture_transform"};
       },
       "texture transforms (KHR_texture_transform) are not applied (material 1)"},
      {"emissive texture", [](fixture::GlbBuilder& b) { b.model.materials[0].emissiveTexture.index = 0; },
       "emissive textures are not drawn, nor the emission they scale (material 0)"},
      {"morph targets",
       [](fixture::GlbBuilder& b) {
         auto& prim = b.model.meshes[0].primitives[0];
         // The target reuses the primitive's own position accessor, so its count matches the
         // vertices and no other warning can arise from it.
         prim.targets.push_back({{"POSITION", prim.attributes["POSITION"]}});
       },
       "morph targets are not applied (mesh 0 primitive 0)"},
      {"mirrored mesh node",
       [](fixture::GlbBuilder& b) {
         // One negative factor makes the product of the three scales negative, which turns the
         // winding of every triangle round.
         b.model.nodes[3].scale = {-1.0, 1.0, 1.0};
       },
       "mirrored meshes are drawn inside out (their winding is not turned) (node 3)"},
      {"mirrored parent",
       [](fixture::GlbBuilder& b) {
         // The mirror is on node 0 but the report names node 3, the node with the mesh: the sign
         // has to be worked out down the chain of parents, not from the mesh node's own scale.
         b.model.nodes[0].scale = {1.0, 1.0, -1.0};
       },
       "mirrored meshes are drawn inside out (their winding is not turned) (node 3)"},
      {"GPU instancing",
       [&](fixture::GlbBuilder& b) {
         b.model.nodes[3].extensions["EXT_mesh_gpu_instancing"] = object();
         b.model.extensionsUsed = {"EXT_mesh_gpu_instancing"};
       },
       "GPU instances are not drawn, only the node itself (node 3)"},
      {"an optional extension", [](fixture::GlbBuilder& b) { b.model.extensionsUsed = {"KHR_materials_sheen"}; },
       "extension KHR_materials_sheen is not read (the file uses it)"},
  };
  for (const auto& c : cases) {
    auto builder = fixture::two_bone_rig_builder();
    c.use(builder);
    AssetStores stores;
    DirectLabelSink sink(stores);
    auto result = read_glb(builder.glb(), sink);
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    // Exactly one warning, not just the right one among several. This works because the unchanged
    // rig gives none of its own.
    EXPECT_EQ(sink.warnings().size(), 1U) << c.name << ": " << ::testing::PrintToString(sink.warnings());
    EXPECT_TRUE(any_contains(sink.warnings(), c.line)) << c.name << ": " << ::testing::PrintToString(sink.warnings());
  }
}

TEST(GltfDamaged, MissingSkinJointsAreOneLine) {
  auto builder = fixture::two_bone_rig_builder();
  // The rig has nodes 0 to 3, so of these twelve joints only 1 and 2 exist. The negative entry
  // must count as missing too, which makes ten.
  builder.model.skins[0].joints = {1, 40, 41, 2, -3, 44, 45, 46, 47, 48, 49, 50};
  AssetStores stores;
  DirectLabelSink sink(stores);
  ASSERT_TRUE(read_glb(builder.glb(), sink).ok());
  std::vector<std::string> joint_lines;
  std::copy_if(sink.warnings().begin(), sink.warnings().end(), std::back_inserter(joint_lines),
               [](const std::string& w) { return w.find("missing") != std::string::npos; });
  // Comparing the whole list checks the number of lines along with the text. Eight of the ten
  // missing nodes are listed, in the skin's order, before the dots stand for the other two.
  EXPECT_EQ(joint_lines,
            std::vector<std::string>{
                "skin 0: 10 of its 12 joints name missing nodes (40, 41, -3, 44, 45, 46, 47, 48, ...); they follow the "
                "scene's root"});
}

TEST(GltfDamaged, NotAGlbAtAll) {
  const auto rig = fixture::two_bone_rig();
  // No bytes at all, bytes too few and too foreign for a header, and a real file that stops
  // halfway: all three must end in the same opening words, whatever detail follows them.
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
    EXPECT_NE(result.error().message.find("not a readable glTF binary"), std::string::npos) << result.error().message;
  }
}

// Byte `at` of a copy set to `value`, little-endian 32 bits.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  // `bytes` is a copy, so the caller's rig stays whole for the next case. The file keeps its size,
  // and `at` + 4 must not pass its end.
  std::memcpy(bytes.data() + at, &value, 4);
  return bytes;
}

TEST(GltfDamaged, ContainerFaultsSayWhatIsWrong) {
  const auto rig = fixture::two_bone_rig();
  const std::string text = fixture::glb_json(rig);
  // The patched offsets follow the GLB layout: the version at 4, then, after the 12-byte header,
  // the first chunk's length at 12 and its type at 16. Its content starts at 20, so a JSON chunk
  // as long as the whole file runs 20 bytes past the end. A cut after 8 bytes keeps the version
  // but loses the total length.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"glTF 1.0", patched(rig, 4, 1), "a glTF 1.0 binary: only glTF 2.0 is read"},
      {"unknown version", patched(rig, 4, 3), "version 3: only version 2 is read"},
      {"cut in half", std::vector<std::uint8_t>(rig.begin(), rig.begin() + static_cast<std::ptrdiff_t>(rig.size() / 2)),
       "truncated: the header gives"},
      {"JSON chunk longer than the file", patched(rig, 12, static_cast<std::uint32_t>(rig.size())),
       "truncated: the JSON chunk of"},
      {"cut inside the header", std::vector<std::uint8_t>(rig.begin(), rig.begin() + 8),
       "truncated: the file ends within its 12-byte header"},
      {"binary chunk first", patched(rig, 16, 0x004E4942), "the first chunk is not the JSON chunk"},
      {".gltf text", std::vector<std::uint8_t>(text.begin(), text.end()), "a glTF JSON text (.gltf)"},
  };
  for (const auto& c : cases) {
    AssetStores stores;
    DirectLabelSink sink(stores);
    auto result = read_glb(c.bytes, sink);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << c.name << ": " << result.error().message;
  }
}

// Nests `depth` arrays in the document's extras.
std::vector<std::uint8_t> nested(std::size_t depth, const std::string& inner = "") {
  const auto rig = fixture::two_bone_rig();
  std::string json = fixture::glb_json(rig);
  // Position 1 is just after the opening brace, and the trailing comma joins the new member to
  // those that follow. The document's own object counts as a level too: 512 arrays make 513
  // levels, one over the limit, while 400 make 401.
  json.insert(1, "\"extras\":" + std::string(depth, '[') + inner + std::string(depth, ']') + ",");
  return fixture::with_json(rig, json);
}

TEST(GltfDamaged, TooDeepJsonIsRefusedBeforeItIsParsed) {
  // The last case puts 20,000 brackets into one string and ends it with an escaped quote. A count
  // that took brackets in strings for nesting would refuse the file, and one that took the escaped
  // quote for the string's end would lose track of where it is.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool loads;
  } cases[] = {
      {"20,000 levels", nested(20000), false},
      {"just over the limit", nested(512), false},
      {"a few hundred levels", nested(400), true},
      {"brackets inside a string do not nest", nested(1, "\"" + std::string(20000, '[') + R"(\"")"), true},
  };
  for (const auto& c : cases) {
    AssetStores stores;
    DirectLabelSink sink(stores);
    auto result = read_glb(c.bytes, sink);
    EXPECT_EQ(result.ok(), c.loads) << c.name << ": " << (result.ok() ? "" : result.error().message);
    if (!result.ok()) {
      // The text shows which check refused the file: the limit on depth, not some later complaint
      // about the JSON.
      EXPECT_NE(result.error().message.find("nests arrays and objects deeper than 512 levels"), std::string::npos)
          << result.error().message;
    }
  }
}

TEST(GltfDamaged, JsonErrorsQuoteTheFilesBytesEscaped) {
  const auto rig = fixture::two_bone_rig();
  std::string json = fixture::glb_json(rig);
  // A member name with two bytes that never occur in UTF-8 and a raw escape character, which
  // starts a terminal colour code. The JSON is invalid, and an error that quotes it as it stands
  // would pass those bytes on to a terminal or log.
  json.insert(1, std::string("\"\xff\x1b[31m\xfe\":1,"));
  AssetStores stores;
  DirectLabelSink sink(stores);
  auto result = read_glb(fixture::with_json(rig, json), sink);
  ASSERT_FALSE(result.ok());
  const std::string& error = result.error().message;
  EXPECT_NE(error.find("\\xff"), std::string::npos) << error;
  for (const char c : error) {
    // Where plain char is signed, 0xff would compare as -1; as an unsigned value it is 255 and
    // falls outside the printable range of 0x20 to 0x7E.
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 && u < 0x7F) << "raw byte " << static_cast<int>(u) << " in: " << error;
  }
}

} // namespace
} // namespace engine
