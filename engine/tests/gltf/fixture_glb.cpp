/*
 * Builds small glTF models in memory with tinygltf and turns them into .glb bytes. Each GlbBuilder
 * method that adds an element appends it to `model` and returns its index, and that index is how
 * later elements refer to it: raw bytes go into buffer 0 through view(), accessors and images
 * point at the view, and primitives, skins and samplers point at accessors. An element must
 * therefore be added before its index can be used. The *_builder functions return the builder with
 * `model` still open to changes, while two_bone_rig() and moving_nodes() serialise it at once. The
 * functions at the end work on finished bytes, to read or swap the JSON chunk or write a file.
 */
#include "fixture_glb.hpp"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stb_image_write.h>

namespace fixture {

GlbBuilder::GlbBuilder() {
  model.asset.version = "2.0";
  // view() writes to buffers[0] without checking, so the one buffer has to exist from the start.
  model.buffers.emplace_back();
}

// Copies the bytes as they lie in memory. glTF data is little-endian, so multi-byte values come
// out right only on a little-endian host.
int GlbBuilder::view(const void* data, std::size_t bytes) {
  auto& buf = model.buffers[0].data;
  // Pads before the offset is taken, so each view starts on a multiple of 4, which suits the
  // widest component used here. With 39 bytes in the buffer, one zero is added and the view starts
  // at 40; the padding belongs to no view.
  while (buf.size() % 4 != 0) {
    buf.push_back(0);
  }
  tinygltf::BufferView v;
  v.buffer = 0;
  v.byteOffset = buf.size();
  v.byteLength = bytes;
  const auto* p = static_cast<const std::uint8_t*>(data);
  buf.insert(buf.end(), p, p + bytes);
  model.bufferViews.push_back(v);
  return static_cast<int>(model.bufferViews.size() - 1);
}

int GlbBuilder::floats(const std::vector<float>& data, int type, bool min_max) {
  tinygltf::Accessor a;
  a.bufferView = view(data.data(), data.size() * sizeof(float));
  a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  a.type = type;
  // Every type not listed counts as 16 components, so apart from scalars and vectors only MAT4 may
  // be passed in.
  const std::size_t comps = type == TINYGLTF_TYPE_SCALAR ? 1
                            : type == TINYGLTF_TYPE_VEC2 ? 2
                            : type == TINYGLTF_TYPE_VEC3 ? 3
                            : type == TINYGLTF_TYPE_VEC4 ? 4
                                                         : 16;
  // Counts elements, not floats: 12 floats as VEC4 give 3. The division rounds down, so the data
  // should hold whole elements.
  a.count = data.size() / comps;
  if (min_max) {
    // Starts from limits that ordinary values replace at once, then folds float i into component i
    // % comps. The points (-0.5, 1, 0), (0.5, 1, 0), (0, 2, 0.25) give min (-0.5, 1, 0) and max
    // (0.5, 2, 0.25). Empty data would leave the starting limits in place.
    a.minValues.assign(comps, 1e30);
    a.maxValues.assign(comps, -1e30);
    for (std::size_t i = 0; i < data.size(); ++i) {
      a.minValues[i % comps] = std::min(a.minValues[i % comps], static_cast<double>(data[i]));
      a.maxValues[i % comps] = std::max(a.maxValues[i % comps], static_cast<double>(data[i]));
    }
  }
  model.accessors.push_back(a);
  return static_cast<int>(model.accessors.size() - 1);
}

int GlbBuilder::vec3s(const std::vector<glm::vec3>& v, bool min_max) {
  std::vector<float> flat;
  for (const auto& p : v) {
    flat.insert(flat.end(), {p.x, p.y, p.z});
  }
  return floats(flat, TINYGLTF_TYPE_VEC3, min_max);
}

int GlbBuilder::indices_u8(const std::vector<std::uint8_t>& v) {
  tinygltf::Accessor a;
  a.bufferView = view(v.data(), v.size());
  a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  a.type = TINYGLTF_TYPE_SCALAR;
  a.count = v.size();
  model.accessors.push_back(a);
  return static_cast<int>(model.accessors.size() - 1);
}

int GlbBuilder::indices_u16(const std::vector<std::uint16_t>& v) {
  tinygltf::Accessor a;
  // view() takes a size in bytes, whereas the accessor count below is in indices.
  a.bufferView = view(v.data(), v.size() * 2);
  a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
  a.type = TINYGLTF_TYPE_SCALAR;
  a.count = v.size();
  model.accessors.push_back(a);
  return static_cast<int>(model.accessors.size() - 1);
}

int GlbBuilder::indices_u32(const std::vector<std::uint32_t>& v) {
  tinygltf::Accessor a;
  a.bufferView = view(v.data(), v.size() * 4);
  a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  a.type = TINYGLTF_TYPE_SCALAR;
  a.count = v.size();
  model.accessors.push_back(a);
  return static_cast<int>(model.accessors.size() - 1);
}

// The values are positions in the skin's joint list, not node indices.
int GlbBuilder::joints_u8(const std::vector<std::uint8_t>& v) {
  tinygltf::Accessor a;
  a.bufferView = view(v.data(), v.size());
  a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  a.type = TINYGLTF_TYPE_VEC4;
  a.count = v.size() / 4;
  model.accessors.push_back(a);
  return static_cast<int>(model.accessors.size() - 1);
}

int GlbBuilder::png(const std::vector<std::uint8_t>& rgba, int width, int height) {
  std::vector<std::uint8_t> encoded;
  // The encoder hands its output to a callback, possibly in pieces, so each call appends. The
  // lambda captures nothing because a plain function pointer is expected; the vector travels
  // through the context pointer instead. `rgba` must hold width * height * 4 bytes.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
        const auto* p = static_cast<const std::uint8_t*>(data);
        out->insert(out->end(), p, p + size);
      },
      &encoded, width, height, 4, rgba.data(), width * 4);
  tinygltf::Image img;
  img.bufferView = view(encoded.data(), encoded.size());
  // glTF requires a MIME type when an image lives in a buffer view, as there is no URI to tell the
  // format from.
  img.mimeType = "image/png";
  model.images.push_back(img);
  return static_cast<int>(model.images.size() - 1);
}

int GlbBuilder::node(const std::string& name, glm::vec3 translation, glm::quat rotation) {
  tinygltf::Node n;
  n.name = name;
  // A zero translation or identity rotation stays unset, so the node is written without that
  // property and readers fall back on the glTF default.
  if (translation != glm::vec3(0.0F)) {
    n.translation = {translation.x, translation.y, translation.z};
  }
  // The glm constructor takes w first, so this is the identity; glTF stores x, y, z, w, hence the
  // order below.
  if (rotation != glm::quat(1.0F, 0.0F, 0.0F, 0.0F)) {
    n.rotation = {rotation.x, rotation.y, rotation.z, rotation.w};
  }
  model.nodes.push_back(n);
  return static_cast<int>(model.nodes.size() - 1);
}

// Both arguments are indices returned by node(). The link is stored on the parent only, as in
// glTF.
void GlbBuilder::child(int parent, int child) {
  model.nodes[static_cast<std::size_t>(parent)].children.push_back(child);
}

// `texture` is an index into model.textures, not the image index that png() returns; -1 means no
// texture.
int GlbBuilder::material(const std::string& name, glm::vec4 base_color, int texture) {
  tinygltf::Material m;
  m.name = name;
  m.pbrMetallicRoughness.baseColorFactor = {base_color.r, base_color.g, base_color.b, base_color.a};
  m.pbrMetallicRoughness.baseColorTexture.index = texture;
  model.materials.push_back(m);
  return static_cast<int>(model.materials.size() - 1);
}

std::vector<std::uint8_t> GlbBuilder::glb() {
  tinygltf::TinyGLTF writer;
  std::ostringstream out;
  // The flags ask for no pretty printing and for the binary container.
  writer.WriteGltfSceneToStream(&model, out, false, true);
  const std::string s = out.str();
  return {s.begin(), s.end()};
}

GlbBuilder two_bone_rig_builder(const RigOptions& options) {
  GlbBuilder b;
  const int armature = b.node("Armature");
  const int hips = b.node(options.hips, {0.0F, 1.0F, 0.0F});
  const int spine = b.node(options.spine, {0.0F, 0.5F, 0.0F});
  const int body = b.node("Body");
  b.child(armature, hips);
  b.child(hips, spine);
  b.child(armature, body);

  const std::vector<std::uint8_t> checker = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  tinygltf::Texture tex;
  // This becomes texture 0, the index the "Cloth" material passes below.
  tex.source = b.png(checker, 2, 2);
  b.model.textures.push_back(tex);
  const int skin_mat = b.material("MI_Superhero_Skin", {0.8F, 0.6F, 0.5F, 1.0F});
  const int cloth_mat = b.material("Cloth", {1.0F, 1.0F, 1.0F, 1.0F}, 0);

  tinygltf::Mesh mesh;
  mesh.name = "Body";
  {
    tinygltf::Primitive p;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    // glTF demands min and max on POSITION accessors, so they are asked for here and not for the
    // other attributes.
    p.attributes["POSITION"] = b.vec3s({{-0.5F, 1.0F, 0.0F}, {0.5F, 1.0F, 0.0F}, {0.0F, 2.0F, 0.25F}}, true);
    p.attributes["NORMAL"] = b.vec3s({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    p.attributes["TEXCOORD_0"] = b.floats({0, 0, 1, 0, 0.5F, 1}, TINYGLTF_TYPE_VEC2);
    // The first two vertices follow joint 0 and the third joint 1, each with its whole weight in
    // the first of four slots.
    p.attributes["JOINTS_0"] = b.joints_u8({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    p.attributes["WEIGHTS_0"] = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
    // Any value other than 8 or 32 ends up as u16.
    if (options.index_bits == 8) {
      p.indices = b.indices_u8({0, 1, 2});
    } else if (options.index_bits == 32) {
      p.indices = b.indices_u32({0, 1, 2});
    } else {
      p.indices = b.indices_u16({0, 1, 2});
    }
    p.material = skin_mat;
    mesh.primitives.push_back(p);
  }
  {
    // This primitive has no joints or weights of its own, though the skin set on the "Body" node
    // applies to the node's whole mesh.
    tinygltf::Primitive p;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    p.attributes["POSITION"] = b.vec3s({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}}, true);
    p.material = cloth_mat;
    mesh.primitives.push_back(p);
  }
  b.model.meshes.push_back(mesh);
  b.model.nodes[static_cast<std::size_t>(body)].mesh = 0;

  tinygltf::Skin skin;
  // This order gives JOINTS_0 its meaning (0 is the hips, 1 the spine), and the inverse bind
  // matrices must follow it.
  skin.joints = {hips, spine};
  // Inverse bind matrices: translations by -1 and -1.5 in y.
  skin.inverseBindMatrices = b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1,    0, 1, //
                                       1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.5F, 0, 1},
                                      TINYGLTF_TYPE_MAT4);
  b.model.skins.push_back(skin);
  b.model.nodes[static_cast<std::size_t>(body)].skin = 0;

  if (options.with_animations) {
    tinygltf::Animation wave;
    wave.name = "wave";
    // Returns an index within the given animation's own samplers, which is what a channel of that
    // animation refers to.
    auto sampler = [&](tinygltf::Animation& anim, int input, int output, const char* interp) {
      tinygltf::AnimationSampler s;
      s.input = input;
      s.output = output;
      s.interpolation = interp;
      anim.samplers.push_back(s);
      return static_cast<int>(anim.samplers.size() - 1);
    };
    auto channel = [&](tinygltf::Animation& anim, int s, int node, const char* path) {
      tinygltf::AnimationChannel c;
      c.sampler = s;
      c.target_node = node;
      c.target_path = path;
      anim.channels.push_back(c);
    };
    // A quaternion holds the sine and cosine of half the angle: for 90° about Z that is (0, 0, h,
    // h), as sin 45° = cos 45° = h.
    const float h = std::sqrt(0.5F);
    // The two floats() calls may run in either order, so accessor numbers can differ between
    // compilers; the sampler still gets each in its right place. Key times carry min and max
    // because glTF requires them on animation inputs.
    channel(wave,
            sampler(wave, b.floats({0, 1, 2}, TINYGLTF_TYPE_SCALAR, true),
                    b.floats({0, 0, 0, 1, 0, 0, h, h, 0, 0, 0, 1}, TINYGLTF_TYPE_VEC4), "LINEAR"),
            spine, "rotation");
    channel(wave,
            sampler(wave, b.floats({0, 1}, TINYGLTF_TYPE_SCALAR, true),
                    b.floats({0, 1, 0, 0, 2, 0}, TINYGLTF_TYPE_VEC3), "STEP"),
            hips, "translation");
    // A cubic spline stores three values per key: in-tangent, value, out-tangent. Two keys thus
    // need six vectors, and with zero tangents the scale at 1 s is 2.
    channel(wave,
            sampler(wave, b.floats({0, 2}, TINYGLTF_TYPE_SCALAR, true),
                    b.floats({0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 3, 3, 3, 0, 0, 0}, TINYGLTF_TYPE_VEC3),
                    "CUBICSPLINE"),
            spine, "scale");
    b.model.animations.push_back(wave);

    tinygltf::Animation other;
    channel(other,
            sampler(other, b.floats({0, 0.5F}, TINYGLTF_TYPE_SCALAR, true),
                    b.floats({0, 1, 0, 1, 1, 0}, TINYGLTF_TYPE_VEC3), "LINEAR"),
            hips, "translation");
    b.model.animations.push_back(other);
  }

  tinygltf::Scene scene;
  scene.name = "Rig";
  scene.nodes = {armature};
  b.model.scenes.push_back(scene);
  b.model.defaultScene = 0;
  return b;
}

std::vector<std::uint8_t> two_bone_rig(const RigOptions& options) {
  return two_bone_rig_builder(options).glb();
}

GlbBuilder moving_nodes_builder(const std::vector<PlainNode>& nodes, const std::vector<std::vector<int>>& clips) {
  GlbBuilder b;
  tinygltf::Scene scene;
  for (const PlainNode& node : nodes) {
    b.node(node.name, {0.0F, 0.0F, 1.0F}); // the writer leaves out a node without any property
  }
  // Linking waits until all nodes exist, so a parent may come later in the list than its child.
  // Node indices equal positions in `nodes`.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent >= 0) {
      b.child(nodes[i].parent, static_cast<int>(i));
    } else {
      scene.nodes.push_back(static_cast<int>(i));
    }
  }
  // One accessor of key times serves every sampler of every clip.
  const int times = b.floats({0.0F, 1.0F}, TINYGLTF_TYPE_SCALAR, true);
  for (std::size_t c = 0; c < clips.size(); ++c) {
    tinygltf::Animation anim;
    anim.name = "clip" + std::to_string(c);
    for (const int n : clips[c]) {
      // The + 1 keeps node 0 off the origin. Node 2 gets (3, 0, 0) at both keys, so the sampled
      // time does not matter.
      const auto x = static_cast<float>(n + 1);
      tinygltf::AnimationSampler s;
      s.input = times;
      s.output = b.floats({x, 0, 0, x, 0, 0}, TINYGLTF_TYPE_VEC3);
      s.interpolation = "STEP";
      anim.samplers.push_back(s);
      tinygltf::AnimationChannel ch;
      ch.sampler = static_cast<int>(anim.samplers.size() - 1);
      ch.target_node = n;
      ch.target_path = "translation";
      anim.channels.push_back(ch);
    }
    b.model.animations.push_back(anim);
  }
  b.model.scenes.push_back(scene);
  b.model.defaultScene = 0;
  return b;
}

std::vector<std::uint8_t> moving_nodes(const std::vector<PlainNode>& nodes,
                                       const std::vector<std::vector<int>>& clips) {
  return moving_nodes_builder(nodes, clips).glb();
}

namespace {

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  // Copying avoids an unaligned read; the caller must make sure that four bytes exist at `at`.
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  b.insert(b.end(), p, p + 4);
}

} // namespace

std::string glb_json(const std::vector<std::uint8_t>& glb) {
  // A .glb opens with a 12-byte header, then the JSON chunk: its length at 12, its type at 16, its
  // text from 20. Padding at the end of the text is returned too.
  const std::uint32_t length = u32_at(glb, 12);
  return {glb.begin() + 20, glb.begin() + 20 + length};
}

std::vector<std::uint8_t> with_json(const std::vector<std::uint8_t>& glb, std::string json) {
  const std::uint32_t old_json = u32_at(glb, 12);
  const std::vector<std::uint8_t> rest(glb.begin() + 20 + old_json, glb.end()); // the binary chunk, if any
  // Chunks must end on a 4-byte boundary, and spaces are harmless in JSON. This has to precede the
  // size fields below, which count the padding.
  while (json.size() % 4 != 0) {
    json += ' ';
  }
  std::vector<std::uint8_t> out;
  put_u32(out, 0x46546C67);
  put_u32(out, 2);
  // Total size of the file: header, JSON chunk header, text, and the rest, which already includes
  // its own chunk header. Text of 10 bytes padded to 12 with a rest of 100 gives 132.
  put_u32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + rest.size()));
  put_u32(out, static_cast<std::uint32_t>(json.size()));
  put_u32(out, 0x4E4F534A);
  out.insert(out.end(), json.begin(), json.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Binary mode keeps newline bytes untouched. The stream creates no directories, so the parent
  // must exist.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace fixture
