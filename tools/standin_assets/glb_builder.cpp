/*
 * Collects shapes as vertex lists and packs them into a tinygltf model that is written out as one
 * binary. MeshData gathers geometry; GlbBuilder copies it into a single shared buffer through
 * accessor and view. The adding methods of GlbBuilder that return an int give an index into the
 * model, and later calls refer to earlier parts by it, so materials come before meshes, and nodes
 * before attach or their children. Call scene once the roots exist, and glb last.
 */
#include "glb_builder.hpp"

#include <cmath>
#include <glm/gtc/constants.hpp>
#include <sstream>

namespace standin {

void MeshData::vertex(glm::vec3 p, glm::vec3 n, glm::vec2 uv, int joint) {
  positions.push_back(p);
  normals.push_back(n);
  uvs.push_back(uv);
  // Without a joint nothing is added to joints and weights. One MeshData must therefore be skinned
  // throughout or not at all, or these lists no longer line up with positions.
  if (joint >= 0) {
    joints.emplace_back(static_cast<std::uint16_t>(joint), 0, 0, 0);
    weights.emplace_back(1.0F, 0.0F, 0.0F, 0.0F);
  }
}

// Each face gets its own four vertices, 24 in all, so that normals stay flat and edges sharp.
void MeshData::box(const glm::mat4& xf, glm::vec3 half, int joint) {
  // The inverse transpose keeps normals perpendicular to their faces under uneven scaling; xf must
  // be invertible.
  const glm::mat3 nx = glm::transpose(glm::inverse(glm::mat3(xf)));
  static const glm::vec3 kNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const glm::vec3& n : kNormals) {
    // Two axes spanning the face, ordered so the corners wind counter-clockwise seen from outside.
    const glm::vec3 u = std::abs(n.y) > 0.5F ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    // For n = +X, u is +Y and v is +Z, and u cross v gives n again, which makes the corner order
    // counter-clockwise from outside.
    const glm::vec3 v = glm::cross(n, u);
    const auto base = static_cast<std::uint32_t>(positions.size());
    const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const glm::vec2& c : corners) {
      const glm::vec3 local = (n + u * c.x + v * c.y) * half;
      vertex(glm::vec3(xf * glm::vec4(local, 1.0F)), glm::normalize(nx * n), (c + 1.0F) * 0.5F, joint);
    }
    for (std::uint32_t i : {0U, 1U, 2U, 0U, 2U, 3U}) {
      indices.push_back(base + i);
    }
  }
}

// The height must not be zero and segments must be positive, as both are divisors.
void MeshData::cylinder(const glm::mat4& xf, float radius, float radius_top, float height, int segments, int joint) {
  const glm::mat3 nx = glm::transpose(glm::inverse(glm::mat3(xf)));
  auto at = [&](glm::vec3 p) { return glm::vec3(xf * glm::vec4(p, 1.0F)); };
  // Tilts the wall normals by the taper: radius 0.75 to 0 over height 1.2 gives an upward part of
  // 0.625 for each unit outwards.
  const float slope = (radius - radius_top) / height;
  const auto base = static_cast<std::uint32_t>(positions.size());
  // One extra column repeats the first position with u = 1, so the texture does not run backwards
  // across the seam.
  for (int i = 0; i <= segments; ++i) {
    const float a = glm::two_pi<float>() * static_cast<float>(i) / static_cast<float>(segments);
    const glm::vec3 dir(std::cos(a), 0.0F, -std::sin(a));
    const glm::vec3 n = glm::normalize(nx * glm::normalize(dir + glm::vec3(0, slope, 0)));
    const float u = static_cast<float>(i) / static_cast<float>(segments);
    vertex(at(dir * radius), n, {u, 0}, joint);
    vertex(at(dir * radius_top + glm::vec3(0, height, 0)), n, {u, 1}, joint);
  }
  for (int i = 0; i < segments; ++i) {
    const auto k = base + static_cast<std::uint32_t>(i) * 2;
    // Each column holds its bottom vertex and then its top one, so 0 and 1 are this column and 2
    // and 3 the next.
    for (std::uint32_t d : {0U, 2U, 1U, 1U, 2U, 3U}) {
      indices.push_back(k + d);
    }
  }
  for (int cap = 0; cap < 2; ++cap) {
    const float y = cap == 0 ? 0.0F : height;
    const float r = cap == 0 ? radius : radius_top;
    // A cone's tip has no area to close.
    if (r <= 0.0F) {
      continue;
    }
    const glm::vec3 n = glm::normalize(nx * glm::vec3(0, cap == 0 ? -1 : 1, 0));
    const auto centre = static_cast<std::uint32_t>(positions.size());
    // Caps have vertices of their own because their normals point along the axis, unlike those of
    // the wall.
    vertex(at({0, y, 0}), n, {0.5F, 0.5F}, joint);
    for (int i = 0; i <= segments; ++i) {
      const float a = glm::two_pi<float>() * static_cast<float>(i) / static_cast<float>(segments);
      vertex(at({std::cos(a) * r, y, -std::sin(a) * r}), n, {0.5F + std::cos(a) * 0.5F, 0.5F + std::sin(a) * 0.5F},
             joint);
    }
    for (int i = 0; i < segments; ++i) {
      const auto a = centre + 1 + static_cast<std::uint32_t>(i);
      // The ring runs counter-clockwise seen from above, so the bottom cap reverses it to face
      // downwards.
      if (cap == 0) {
        indices.insert(indices.end(), {centre, a + 1, a});
      } else {
        indices.insert(indices.end(), {centre, a, a + 1});
      }
    }
  }
}

GlbBuilder::GlbBuilder() {
  model_.asset.version = "2.0";
  model_.asset.generator = "velkrin stand-in assets";
  // view() writes into buffers[0], so this one buffer must exist before any data is added.
  model_.buffers.emplace_back();
}

// Copies the bytes, so the caller's data may go away afterwards. Padding comes first to start each
// view on a multiple of four: after 6 bytes, two zeros are added and the next view starts at 8.
int GlbBuilder::view(const void* data, std::size_t bytes) {
  auto& buf = model_.buffers[0].data;
  while (buf.size() % 4 != 0) {
    buf.push_back(0);
  }
  tinygltf::BufferView v;
  v.buffer = 0;
  v.byteOffset = buf.size();
  v.byteLength = bytes;
  const auto* p = static_cast<const std::uint8_t*>(data);
  buf.insert(buf.end(), p, p + bytes);
  model_.bufferViews.push_back(v);
  return static_cast<int>(model_.bufferViews.size() - 1);
}

int GlbBuilder::accessor(const void* data, std::size_t count, int ctype, int type, std::size_t elem_bytes,
                         const float* min_max_source) {
  tinygltf::Accessor a;
  a.bufferView = view(data, count * elem_bytes);
  a.componentType = ctype;
  a.type = type;
  a.count = count;
  // Bounds work only for float data. With 12 bytes per element there are three components, and
  // value i belongs to component i % 3.
  if (min_max_source != nullptr && count > 0) {
    const std::size_t comps = elem_bytes / sizeof(float);
    a.minValues.assign(min_max_source, min_max_source + comps);
    a.maxValues.assign(min_max_source, min_max_source + comps);
    for (std::size_t i = 0; i < count * comps; ++i) {
      a.minValues[i % comps] = std::min(a.minValues[i % comps], static_cast<double>(min_max_source[i]));
      a.maxValues[i % comps] = std::max(a.maxValues[i % comps], static_cast<double>(min_max_source[i]));
    }
  }
  model_.accessors.push_back(a);
  return static_cast<int>(model_.accessors.size() - 1);
}

// Default transforms are left out of the node. A parent must already have been added, because the
// new index is entered in its child list; -1 leaves the node without a parent.
int GlbBuilder::node(const std::string& name, glm::vec3 translation, glm::quat rotation, glm::vec3 scale, int parent) {
  tinygltf::Node n;
  n.name = name;
  if (translation != glm::vec3(0.0F)) {
    n.translation = {translation.x, translation.y, translation.z};
  }
  if (rotation != glm::quat(1.0F, 0.0F, 0.0F, 0.0F)) {
    const glm::quat q = glm::normalize(rotation);
    // glTF stores x, y, z, w, whereas the glm constructor takes w first.
    n.rotation = {q.x, q.y, q.z, q.w};
  }
  if (scale != glm::vec3(1.0F)) {
    n.scale = {scale.x, scale.y, scale.z};
  }
  model_.nodes.push_back(n);
  const int index = static_cast<int>(model_.nodes.size() - 1);
  if (parent >= 0) {
    model_.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
  }
  return index;
}

int GlbBuilder::material(const std::string& name, glm::vec4 color, float roughness, float metallic, bool blend) {
  tinygltf::Material m;
  m.name = name;
  m.pbrMetallicRoughness.baseColorFactor = {color.r, color.g, color.b, color.a};
  m.pbrMetallicRoughness.roughnessFactor = roughness;
  m.pbrMetallicRoughness.metallicFactor = metallic;
  // Without BLEND the glTF default is opaque, and the alpha of the colour has no effect.
  if (blend) {
    m.alphaMode = "BLEND";
  }
  model_.materials.push_back(m);
  return static_cast<int>(model_.materials.size() - 1);
}

// Each primitive needs at least one vertex, since the bounds are read from positions[0].
int GlbBuilder::mesh(const std::string& name, const std::vector<std::pair<MeshData, int>>& primitives) {
  tinygltf::Mesh mesh;
  mesh.name = name;
  for (const auto& [data, mat] : primitives) {
    tinygltf::Primitive p;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    p.material = mat;
    MeshData flat;
    const MeshData* src = &data;
    // Unindexed output repeats a vertex for each use: a box grows from 24 vertices to 36.
    if (!data.indexed) {
      for (std::uint32_t i : data.indices) {
        flat.positions.push_back(data.positions[i]);
        flat.normals.push_back(data.normals[i]);
        flat.uvs.push_back(data.uvs[i]);
        if (!data.joints.empty()) {
          flat.joints.push_back(data.joints[i]);
          flat.weights.push_back(data.weights[i]);
        }
      }
      src = &flat;
    }
    const std::size_t n = src->positions.size();
    // Positions are given bounds because glTF demands them for this attribute; the others go
    // without.
    p.attributes["POSITION"] =
        accessor(src->positions.data(), n, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 12, &src->positions[0].x);
    p.attributes["NORMAL"] = accessor(src->normals.data(), n, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 12);
    p.attributes["TEXCOORD_0"] = accessor(src->uvs.data(), n, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 8);
    if (!src->joints.empty()) {
      p.attributes["JOINTS_0"] =
          accessor(src->joints.data(), n, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, 8);
      p.attributes["WEIGHTS_0"] =
          accessor(src->weights.data(), n, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 16);
    }
    if (data.indexed) {
      // At 65535 vertices the largest index is 65534, so 16 bits suffice and 65535, the strip
      // restart value, is not used.
      if (n <= 0xFFFF) {
        std::vector<std::uint16_t> small(data.indices.begin(), data.indices.end());
        p.indices =
            accessor(small.data(), small.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 2);
      } else {
        p.indices = accessor(data.indices.data(), data.indices.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                             TINYGLTF_TYPE_SCALAR, 4);
      }
    }
    mesh.primitives.push_back(p);
  }
  model_.meshes.push_back(mesh);
  return static_cast<int>(model_.meshes.size() - 1);
}

// A node holds one mesh, so a second call replaces the first; skin -1 means unskinned.
void GlbBuilder::attach(int node, int mesh, int skin) {
  model_.nodes[static_cast<std::size_t>(node)].mesh = mesh;
  model_.nodes[static_cast<std::size_t>(node)].skin = skin;
}

// The matrices must match joints in number and order. Vertex joint numbers are positions in this
// list, not node indices.
int GlbBuilder::skin(const std::vector<int>& joints, const std::vector<glm::mat4>& inverse_bind) {
  tinygltf::Skin s;
  s.joints = joints;
  s.inverseBindMatrices =
      accessor(inverse_bind.data(), inverse_bind.size(), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 64);
  model_.skins.push_back(s);
  return static_cast<int>(model_.skins.size() - 1);
}

void GlbBuilder::animation(const std::string& name, const std::vector<KeyTrack>& tracks) {
  tinygltf::Animation anim;
  anim.name = name;
  for (const KeyTrack& t : tracks) {
    tinygltf::AnimationSampler s;
    // glTF also requires bounds on key times, hence the same pointer as bounds source.
    s.input = accessor(t.times.data(), t.times.size(), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 4,
                       t.times.data());
    const bool quat = t.path == "rotation";
    std::vector<float> flat;
    for (const glm::vec4& v : t.values) {
      // Only rotations keep w; the output element must shrink to 12 bytes for the other paths.
      flat.insert(flat.end(), {v.x, v.y, v.z});
      if (quat) {
        flat.push_back(v.w);
      }
    }
    s.output = accessor(flat.data(), t.values.size(), TINYGLTF_COMPONENT_TYPE_FLOAT,
                        quat ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, quat ? 16 : 12);
    s.interpolation = t.interpolation;
    anim.samplers.push_back(s);
    tinygltf::AnimationChannel c;
    // Every track adds one sampler and one channel, so the newest sampler belongs to this channel.
    c.sampler = static_cast<int>(anim.samplers.size() - 1);
    c.target_node = t.node;
    c.target_path = t.path;
    anim.channels.push_back(c);
  }
  model_.animations.push_back(anim);
}

void GlbBuilder::scene(const std::vector<int>& roots) {
  tinygltf::Scene s;
  s.nodes = roots;
  model_.scenes.push_back(s);
  model_.defaultScene = 0;
}

std::vector<std::uint8_t> GlbBuilder::glb() {
  tinygltf::TinyGLTF writer;
  std::ostringstream out;
  // The flags ask for compact JSON and the binary container.
  writer.WriteGltfSceneToStream(&model_, out, false, true);
  const std::string s = out.str();
  return {s.begin(), s.end()};
}

} // namespace standin
