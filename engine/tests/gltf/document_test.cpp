// Reading the test rig into a document: nodes, meshes, materials, textures, skins, clips and the flat scene.
#include "engine/asset/label_sink.hpp"
#include "engine/gltf/reader.hpp"
#include "engine/render/tonemap.hpp"
#include "fixture_glb.hpp"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string_view>

namespace engine {
namespace {

// A file read into stores of its own. The handles in `doc` mean something only to these stores, so
// two Loaded objects can be compared by names, ids and values but not by handles.
struct Loaded {
  AssetStores stores;
  // Has to come after `stores`: members are built in the order they are declared, and the sink is
  // handed the stores.
  DirectLabelSink sink{stores};
  GltfDocument doc;

  // A constructor cannot use ASSERT, which returns from the function, so a failed read is recorded
  // and `doc` stays empty. Tests check the sizes they need before they index into it.
  explicit Loaded(const std::vector<std::uint8_t>& bytes) {
    auto result = read_glb(bytes, sink);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    if (result.ok()) {
      doc = std::move(result.value());
    }
  }
  // Nothing is checked here: the mesh and the primitive must exist, and the handle must still
  // resolve in `stores`.
  const Mesh& mesh(std::size_t m, std::size_t p) { return *stores.get<Mesh>().get(doc.meshes[m].primitives[p].mesh); }
};

TEST(GltfDocument, NodesKeepNamesHierarchyAndTransforms) {
  Loaded l(fixture::two_bone_rig());
  ASSERT_EQ(l.doc.nodes.size(), 4U);
  EXPECT_EQ(l.doc.nodes[0].name, "Armature");
  EXPECT_EQ(l.doc.nodes[1].name, "mixamorig:Hips");
  EXPECT_EQ(l.doc.nodes[1].parent, 0);
  EXPECT_EQ(l.doc.nodes[2].parent, 1);
  EXPECT_EQ(l.doc.nodes[0].children, (std::vector<int>{1, 3}));
  EXPECT_EQ(l.doc.nodes[2].local.translation, glm::vec3(0.0F, 0.5F, 0.0F));
  EXPECT_EQ(l.doc.nodes[3].mesh, 0);
  EXPECT_EQ(l.doc.nodes[3].skin, 0);
  // Node 0 is the only one without a parent; the other three all hang below it.
  EXPECT_EQ(l.doc.root_nodes(), std::vector<int>{0});
  // The intact rig reads without a single warning, so a warning in a test that changes the rig
  // comes from that change.
  EXPECT_TRUE(l.sink.warnings().empty());
}

TEST(GltfDocument, PrimitivesCarryVertexDataIndicesAndBounds) {
  Loaded l(fixture::two_bone_rig());
  ASSERT_EQ(l.doc.meshes.size(), 1U);
  ASSERT_EQ(l.doc.meshes[0].primitives.size(), 2U);
  const Mesh& tri = l.mesh(0, 0);
  EXPECT_EQ(tri.positions.size(), 3U);
  EXPECT_EQ(tri.normals.size(), 3U);
  EXPECT_EQ(tri.uvs.size(), 3U);
  EXPECT_EQ(tri.indices, (std::vector<std::uint32_t>{0, 1, 2}));
  ASSERT_TRUE(tri.skinned());
  // Joint values count along the skin's own joint list, not the document's nodes: 1 is the list's
  // second entry, which is node 2.
  EXPECT_EQ(tri.joints[2], glm::u16vec4(1, 0, 0, 0));
  EXPECT_EQ(tri.weights[0], glm::vec4(1, 0, 0, 0));
  const Aabb& box = l.doc.meshes[0].primitives[0].aabb;
  EXPECT_EQ(box.min, glm::vec3(-0.5F, 1.0F, 0.0F));
  EXPECT_EQ(box.max, glm::vec3(0.5F, 2.0F, 0.25F));

  const Mesh& plain = l.mesh(0, 1);
  EXPECT_TRUE(plain.indices.empty()) << "a primitive without indices draws its vertices in order";
  EXPECT_EQ(plain.normals, std::vector<glm::vec3>(3, glm::vec3(0, 1, 0))) << "flat normals where the file has none";
  EXPECT_FALSE(plain.skinned());
  EXPECT_EQ(l.doc.meshes[0].primitives[1].aabb.min, glm::vec3(0.0F, 0.0F, -1.0F));
}

// Without normals every triangle is drawn flat: its own three corners, facing the way it winds.
TEST(GltfDocument, MissingNormalsBecomeFlatOnes) {
  auto b = fixture::two_bone_rig_builder();
  tinygltf::Primitive& p = b.model.meshes[0].primitives[0];
  p.attributes.erase("NORMAL");
  // Four vertices for two triangles that share an edge. The other attributes are replaced along
  // with the positions, so that each still has one entry per vertex.
  p.attributes["POSITION"] = b.vec3s({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, true);
  p.attributes["TEXCOORD_0"] = b.floats({0, 0, 1, 0, 0, 1, 1, 1}, TINYGLTF_TYPE_VEC2);
  p.attributes["JOINTS_0"] = b.joints_u8({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  p.attributes["WEIGHTS_0"] = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
  // The edges from vertex 0 give the directions: x cross y is +z for the first triangle, and y
  // cross z is +x for the second.
  p.indices = b.indices_u16({0, 1, 2, 0, 2, 3}); // one triangle facing +z, one facing +x
  Loaded l(b.glb());
  const Mesh& m = l.mesh(0, 0);
  // Vertices 0 and 2 belong to both triangles and would need two normals each. So the corners are
  // written out, 2 triangles times 3, and no indices are left.
  EXPECT_TRUE(m.indices.empty());
  ASSERT_EQ(m.positions.size(), 6U);
  // Corner 3 starts the second triangle and is vertex 0 again; corner 5 is vertex 3.
  EXPECT_EQ(m.positions[3], glm::vec3(0, 0, 0));
  EXPECT_EQ(m.positions[5], glm::vec3(0, 0, 1));
  EXPECT_EQ(m.normals, (std::vector<glm::vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}));
  ASSERT_EQ(m.uvs.size(), 6U);
  EXPECT_EQ(m.uvs[5], glm::vec2(1, 1));
  ASSERT_TRUE(m.skinned());
  // Corner 4 is vertex 2, the first one tied to joint 1. The skin data has to be spread out in the
  // same order as the positions, or the mesh would tear when it bends.
  EXPECT_EQ(m.joints[4], glm::u16vec4(1, 0, 0, 0));
  EXPECT_EQ(m.weights.size(), 6U);
}

TEST(GltfDocument, IndicesOfEveryWidthReadTheSame) {
  for (int bits : {8, 16, 32}) {
    fixture::RigOptions options;
    options.index_bits = bits;
    Loaded l(fixture::two_bone_rig(options));
    EXPECT_EQ(l.mesh(0, 0).indices, (std::vector<std::uint32_t>{0, 1, 2})) << bits << "-bit indices";
  }
}

TEST(GltfDocument, MaterialsKeepNamesColoursAndTextures) {
  Loaded l(fixture::two_bone_rig());
  ASSERT_EQ(l.doc.materials.size(), 2U);
  const auto& materials = l.stores.get<StandardMaterial>();
  const StandardMaterial* skin = materials.get(l.doc.materials[0]);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->name, "MI_Superhero_Skin");
  EXPECT_FLOAT_EQ(skin->base_color.r, 0.8F);
  EXPECT_FALSE(skin->base_color_texture);
  const StandardMaterial* cloth = materials.get(l.doc.materials[1]);
  ASSERT_NE(cloth, nullptr);
  EXPECT_EQ(cloth->name, "Cloth");
  ASSERT_TRUE(cloth->base_color_texture);
  const Image* image = l.stores.get<Image>().get(cloth->base_color_texture);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 2U);
  // The colours of a base colour texture are stored in sRGB, so the format has to say so for them
  // to be turned into linear light when sampled.
  EXPECT_EQ(image->format, ImageFormat::Rgba8Srgb);
  // Four bytes make one pixel, so this is the first of them: opaque red.
  EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.begin(), image->pixels.begin() + 4),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

// Turns every 3 bytes into 4 digits of 6 bits each and pads the last group with '='. Empty input
// gives an empty string.
std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The bytes left for this group: 3, except perhaps in the last one, where it may be 1 or 2.
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      // Missing bytes count as zero, so the group is always 24 bits wide and the shifts below hold
      // for it too.
      group = (group << 8U) | (k < n ? bytes[i + k] : 0U);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // n bytes need n + 1 digits, and the rest is padding. A lone 0xFF makes the group 0xFF0000,
      // whose first two digits are 63 and 48, so the result is "/w==".
      out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 63U] : '=';
    }
  }
  return out;
}

// The cloth's PNG, read from its buffer view or from a data: URI in the JSON: both are inside the file.
TEST(GltfDocument, TexturesReadTheirImageFromABufferViewOrADataUri) {
  auto builder = fixture::two_bone_rig_builder();
  const tinygltf::BufferView& view =
      builder.model.bufferViews[static_cast<std::size_t>(builder.model.images[0].bufferView)];
  // The span borrows the builder's own memory, so the builder must live, and its buffer stay where
  // it is, until the bytes have been encoded below.
  const std::span<const std::uint8_t> png(
      builder.model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset, view.byteLength);
  const auto glb = builder.glb();
  nlohmann::json json = nlohmann::json::parse(fixture::glb_json(glb));
  // Replaces the whole image entry, its buffer view included, because glTF allows an image one
  // source or the other but not both.
  json["images"][0] = {{"uri", "data:image/png;base64," + base64(png)}};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"buffer view", glb},
      {"data URI", fixture::with_json(glb, json.dump())},
  };
  for (const auto& c : cases) {
    Loaded l(c.bytes);
    // Only warnings that speak of an image count here, so a failure points at the way the texture
    // was read.
    for (const auto& warning : l.sink.warnings()) {
      EXPECT_EQ(warning.find("image"), std::string::npos) << c.name << ": " << warning;
    }
    ASSERT_EQ(l.doc.materials.size(), 2U) << c.name;
    const StandardMaterial* cloth = l.stores.get<StandardMaterial>().get(l.doc.materials[1]);
    ASSERT_NE(cloth, nullptr) << c.name;
    const Image* image = l.stores.get<Image>().get(cloth->base_color_texture);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->width, 2U) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.begin(), image->pixels.begin() + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}))
        << c.name;
  }
}

// glTF's emissive is a display colour: after the renderer's exposure it must come out as the file's factor.
TEST(GltfDocument, EmissiveReachesTheScreenAsTheFileMeansIt) {
  // `shown` is what the file asks for: the factor times the strength, as in 0.5 times 2 giving 1.
  // In the last case it is black, because the factor only scales a texture that is not drawn, and
  // using it alone would make the whole surface glow white.
  const struct {
    const char* name;
    std::vector<double> factor;
    double strength; // KHR_materials_emissive_strength, 0: none
    bool texture;
    glm::vec3 shown;
  } cases[] = {
      {"factor", {0.5, 0.25, 0.0}, 0.0, false, {0.5F, 0.25F, 0.0F}},
      {"factor and strength", {0.5, 0.25, 0.0}, 2.0, false, {1.0F, 0.5F, 0.0F}},
      {"none", {0.0, 0.0, 0.0}, 0.0, false, {0.0F, 0.0F, 0.0F}},
      {"factor scaling a texture that is not drawn", {1.0, 1.0, 1.0}, 0.0, true, {0.0F, 0.0F, 0.0F}},
  };
  for (const auto& c : cases) {
    auto b = fixture::two_bone_rig_builder();
    tinygltf::Material& m = b.model.materials[0];
    m.emissiveFactor = c.factor;
    if (c.strength > 0.0) {
      tinygltf::Value::Object ext{{"emissiveStrength", tinygltf::Value(c.strength)}};
      m.extensions["KHR_materials_emissive_strength"] = tinygltf::Value(ext);
    }
    if (c.texture) {
      m.emissiveTexture.index = 0;
    }
    Loaded l(b.glb());
    const StandardMaterial* mat = l.stores.get<StandardMaterial>().get(l.doc.materials[0]);
    ASSERT_NE(mat, nullptr);
    // Does the renderer's exposure step by hand. The stored value is in the scene's light units,
    // so it can be compared with the file's factor only after this product.
    const glm::vec3 shown = mat->emissive * exposure_from_ev100(kDefaultEv100);
    for (int k = 0; k < 3; ++k) {
      // The way into light units and back rounds a little, hence the tolerance.
      EXPECT_NEAR(shown[k], c.shown[k], 1e-5F) << c.name << ", component " << k;
    }
  }
}

TEST(GltfDocument, SkinHasJointsAndInverseBindMatrices) {
  Loaded l(fixture::two_bone_rig());
  ASSERT_EQ(l.doc.skins.size(), 1U);
  EXPECT_EQ(l.doc.skins[0].joints, (std::vector<int>{1, 2}));
  ASSERT_EQ(l.doc.skins[0].inverse_bind_matrices.size(), 2U);
  // The spine rests 1.5 above the origin, and its inverse bind matrix moves a vertex back down by
  // as much.
  EXPECT_EQ(l.doc.skins[0].inverse_bind_matrices[1], glm::translate(glm::mat4(1.0F), glm::vec3(0.0F, -1.5F, 0.0F)));
}

TEST(GltfDocument, AnimationsBecomeClipsOnNamePaths) {
  Loaded l(fixture::two_bone_rig());
  ASSERT_EQ(l.doc.animations.size(), 2U);
  // The unnamed clip keeps its place in both lists, so names and handles still match by position,
  // but it gets no entry in the map by name.
  EXPECT_EQ(l.doc.animation_names, (std::vector<std::string>{"wave", ""}));
  ASSERT_EQ(l.doc.named_animations.size(), 1U);
  EXPECT_EQ(l.doc.named_animations.at("wave"), l.doc.animations[0]);
  const AnimationClip* wave = l.stores.get<AnimationClip>().get(l.doc.animations[0]);
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->name, "wave");
  EXPECT_FLOAT_EQ(wave->duration, 2.0F);
  const std::vector<std::string> spine_path = {"Armature", "mixamorig:Hips", "mixamorig:Spine"};
  // The id comes from the names along the path from the top node down, so a test can work it out
  // without the scene.
  const auto spine = AnimationTargetId::from_names(spine_path);
  ASSERT_TRUE(wave->curves.contains(spine));
  EXPECT_EQ(wave->curves.at(spine).size(), 2U); // rotation and scale
  EXPECT_EQ(wave->target_names.at(spine), "mixamorig:Spine");
  EXPECT_EQ(wave->curves.size(), 2U);
}

TEST(GltfScene, FlatNodesParentsFirstWithPrimitivesSkinsAndTargets) {
  Loaded l(fixture::two_bone_rig());
  ASSERT_EQ(l.doc.scenes.size(), 1U);
  EXPECT_EQ(l.doc.default_scene, 0);
  const Scene* scene = l.stores.get<Scene>().get(l.doc.scenes[0]);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->name, "Rig");
  ASSERT_EQ(scene->nodes.size(), 4U);
  // A node whose parent comes earlier can be placed in a single pass from front to back. For
  // record 0 the check means that its parent is negative, that is, none.
  for (std::size_t i = 0; i < scene->nodes.size(); ++i) {
    EXPECT_LT(scene->nodes[i].parent, static_cast<int>(i)) << "parents precede children";
  }
  std::vector<std::string> names;
  for (const auto& n : scene->nodes) {
    names.push_back(n.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Armature", "mixamorig:Hips", "mixamorig:Spine", "Body"}));

  const SceneNode& body = scene->nodes[3];
  ASSERT_EQ(body.primitives.size(), 2U);
  EXPECT_EQ(body.primitives[0].material_name, "MI_Superhero_Skin");
  EXPECT_EQ(body.primitives[1].material_name, "Cloth");
  EXPECT_EQ(body.primitives[0].skin, 0);
  ASSERT_EQ(scene->skins.size(), 1U);
  EXPECT_EQ(scene->skins[0].joints, (std::vector<int>{1, 2}));
  EXPECT_EQ(scene->skins[0].joint_names, (std::vector<std::string>{"mixamorig:Hips", "mixamorig:Spine"}));

  // The rig's topmost node carries the player; every node below has the target id the clips use.
  for (const auto& n : scene->nodes) {
    EXPECT_EQ(n.animation_root, 0) << n.name;
  }
  const AnimationClip* wave = l.stores.get<AnimationClip>().get(l.doc.animations[0]);
  // This is what playback depends on: the scene and the clip work out their ids separately, and a
  // curve moves a node only if the two agree.
  EXPECT_TRUE(wave->curves.contains(scene->nodes[2].target));
  EXPECT_TRUE(wave->curves.contains(scene->nodes[1].target));

  // Rest pose: skin matrices are the identity.
  const auto globals = scene_rest_globals(*scene);
  // Going out by the inverse bind matrix and back by the joint's rest transform has to cancel. The
  // exact comparison works because shifts such as 0.5 and 1.5 have no rounding in binary.
  EXPECT_EQ(globals[2] * scene->skins[0].inverse_bind_matrices[1], glm::mat4(1.0F));
}

TEST(GltfScene, ClipOfOneFileTargetsRigOfAnother) {
  fixture::RigOptions no_clips;
  no_clips.with_animations = false;
  Loaded clips(fixture::two_bone_rig());
  // The two files are read into separate stores and share nothing but the names of their nodes,
  // which must be enough for a clip to find its targets.
  Loaded rig(fixture::two_bone_rig(no_clips));
  const Scene* scene = rig.stores.get<Scene>().get(rig.doc.scenes[0]);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->nodes[2].animation_root, 0) << "a skinned rig gets a player without clips of its own";
  const AnimationClip* wave = clips.stores.get<AnimationClip>().get(clips.doc.animations[0]);
  EXPECT_TRUE(wave->curves.contains(scene->nodes[2].target));

  fixture::RigOptions renamed;
  // Renaming one joint changes the last part of its path, and with it its id, so the clip no
  // longer reaches it.
  renamed.spine = "spine_pivot";
  Loaded other(fixture::two_bone_rig(renamed));
  const Scene* other_scene = other.stores.get<Scene>().get(other.doc.scenes[0]);
  EXPECT_FALSE(wave->curves.contains(other_scene->nodes[2].target)) << "other joint names, other targets";
}

// Each node's id in the scene and the ids each clip's curves use.
struct Bound {
  std::vector<AnimationTargetId> nodes; // by document node
  std::vector<std::set<AnimationTargetId>> clips;
  std::vector<int> players; // scene records that carry a player
};

// Collects from a loaded document what the tests below compare. It needs at least one scene, and
// handles that resolve; neither is checked.
Bound bind(Loaded& l) {
  Bound out;
  const Scene* scene = l.stores.get<Scene>().get(l.doc.scenes[0]);
  // Sized by the document, not the scene: a node that the scene leaves out would keep a default
  // id.
  out.nodes.resize(l.doc.nodes.size());
  for (std::size_t r = 0; r < scene->nodes.size(); ++r) {
    const SceneNode& n = scene->nodes[r];
    // Scene records have an order of their own, so each id is filed under the document node the
    // record came from.
    out.nodes[static_cast<std::size_t>(n.source_node)] = n.target;
    // A record that names itself as its animation root is the one carrying the player; the others
    // point at it.
    if (n.animation_root == static_cast<int>(r)) {
      out.players.push_back(static_cast<int>(r));
    }
  }
  for (const auto& handle : l.doc.animations) {
    std::set<AnimationTargetId>& ids = out.clips.emplace_back();
    for (const auto& [id, curves] : l.stores.get<AnimationClip>().get(handle)->curves) {
      ids.insert(id);
    }
  }
  return out;
}

TEST(GltfScene, EveryChannelReachesExactlyItsOwnNode) {
  using N = fixture::PlainNode;
  // A name repeated down a chain is still plain, since Bone, Bone/Bone and Bone/Bone/Bone are
  // different paths. Siblings or roots that share a name, or have none, would give equal paths, so
  // their ids need something more to tell them apart.
  const struct {
    const char* name;
    std::vector<N> nodes;
    bool plain; // unique names: the ids are the plain name paths, as every file of a rig computes them
  } cases[] = {
      {"unique names", {{"Root"}, {"a", 0}, {"b", 0}, {"c", 1}}, true},
      {"one name on several levels", {{"Bone"}, {"Bone", 0}, {"Bone", 1}}, true},
      {"unnamed siblings", {{"Root"}, {"", 0}, {"", 0}, {"", 1}, {"", 2}}, false},
      {"siblings sharing a name", {{"Root"}, {"Cube", 0}, {"Cube", 0}, {"Cube", 1}, {"Cube", 2}}, false},
      {"unnamed roots", {{""}, {""}, {"", 0}, {"", 1}}, false},
      {"roots sharing a name", {{"Prop"}, {"Prop"}, {"Prop"}}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<int>> clips; // one clip per node
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
      // Clip i moves node i and nothing else, which lets the loop below match clips and nodes by
      // position.
      clips.push_back({static_cast<int>(i)});
    }
    Loaded l(fixture::moving_nodes(c.nodes, clips));
    const Bound b = bind(l);
    // A set drops duplicates, so it is as large as the list of nodes only if no two ids are equal.
    EXPECT_EQ(std::set<AnimationTargetId>(b.nodes.begin(), b.nodes.end()).size(), c.nodes.size())
        << c.name << ": every node has an id of its own";
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
      // Comparing with a set of one id checks both sides: the clip reaches its node, and it
      // reaches no other.
      EXPECT_EQ(b.clips[i], std::set<AnimationTargetId>{b.nodes[i]}) << c.name << ": clip of node " << i;
      if (c.plain) {
        std::vector<std::string> path;
        // Climbs from the node to its root and puts each name in front, so the path reads from the
        // top down. The loop ends at a root's negative parent.
        for (int n = static_cast<int>(i); n >= 0; n = c.nodes[static_cast<std::size_t>(n)].parent) {
          path.insert(path.begin(), c.nodes[static_cast<std::size_t>(n)].name);
        }
        EXPECT_EQ(b.nodes[i], AnimationTargetId::from_names(path)) << c.name << ": node " << i;
      }
    }
    // This holds for several roots as well: three separate Props still share one player.
    EXPECT_EQ(b.players.size(), 1U) << c.name << ": one player for the scene";
  }
}

TEST(GltfScene, DeepChainsKeepTheirNamePaths) {
  std::vector<fixture::PlainNode> chain;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string name = "j";
    name += std::to_string(i);
    // Each node hangs below the one before it. The first gets -1 as its parent, which makes it the
    // root.
    chain.push_back({name, i - 1});
    names.push_back(chain.back().name);
  }
  // The one clip moves the last node, whose path is the whole list of 3000 names, so a path cut
  // short anywhere would give another id.
  Loaded l(fixture::moving_nodes(chain, {{2999}}));
  const Bound b = bind(l);
  EXPECT_EQ(b.nodes.back(), AnimationTargetId::from_names(names));
  EXPECT_EQ(b.clips[0], std::set<AnimationTargetId>{b.nodes.back()});
  EXPECT_EQ(l.stores.get<AnimationClip>().get(l.doc.animations[0])->target_names.at(b.nodes.back()), "j2999");
}

TEST(GltfScene, ReportsNameNodesTheirNamesDoNotTellApart) {
  // One clip moves nodes 1 to 4: one without a name, two that share a name, and one below the
  // second of these.
  Loaded l(fixture::moving_nodes({{"Root"}, {"", 0}, {"Cube", 0}, {"Cube", 0}, {"Tip", 3}}, {{1, 2, 3, 4}}));
  const Bound b = bind(l);
  const AnimationClip* clip = l.stores.get<AnimationClip>().get(l.doc.animations[0]);
  // The number added after '#' is the node's index in the document, and it stands alone where
  // there is no name to put before it.
  EXPECT_EQ(clip->target_names.at(b.nodes[1]), "#1");
  EXPECT_EQ(clip->target_names.at(b.nodes[2]), "Cube#2");
  EXPECT_EQ(clip->target_names.at(b.nodes[3]), "Cube#3");
  // Tip has no sibling of the same name, so it is reported plainly, even though its parent needed
  // a number.
  EXPECT_EQ(clip->target_names.at(b.nodes[4]), "Tip");
}

} // namespace
} // namespace engine
