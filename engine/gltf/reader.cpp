#include "engine/gltf/reader.hpp"

#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/gltf/convert_internal.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <set>
#include <string_view>
#include <unordered_map>

namespace engine {
namespace {

using gltf_detail::Context;
using gltf_detail::NodeTree;

// A .glb must carry its buffers and images inside; reading other files named in it is refused.
bool deny_exists(const std::string&, void*) {
  return false;
}
std::string deny_expand(const std::string& path, void*) {
  return path;
}
bool deny_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
  if (err != nullptr) {
    *err += "external file '" + path + "' refused: the document must be self-contained\n";
  }
  return false;
}
bool deny_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err != nullptr) {
    *err += "writing refused\n";
  }
  return false;
}

// Real documents nest a handful of levels; extras may hold a little more.
constexpr std::size_t kMaxJsonDepth = 512;

// tinygltf hands image bytes from a buffer view without checking the view against its buffer, so the bytes are
// checked here before the image loader's checked decode sees them. A bad or oversized image only loses its texture.
bool load_image(tinygltf::Image* image, const int index, std::string* /*err*/, std::string* warn, int /*req_width*/,
                int /*req_height*/, const unsigned char* bytes, int size, void* user_data) {
  const auto* model = static_cast<const tinygltf::Model*>(user_data);
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
  const auto in_buffers = [&] {
    for (const auto& buffer : model->buffers) {
      const auto lo = reinterpret_cast<std::uintptr_t>(buffer.data.data());
      if (size >= 0 && begin >= lo && begin <= lo + buffer.data.size() &&
          static_cast<std::size_t>(size) <= lo + buffer.data.size() - begin) {
        return true;
      }
    }
    return false;
  };
  const auto refuse = [&](const std::string& why) {
    if (warn != nullptr) {
      *warn += "image " + std::to_string(index) + " is not readable: " + why + "\n";
    }
    return true;
  };
  // A data: URI's bytes come in a vector tinygltf decoded them into; only a buffer view's can lie outside.
  if (size <= 0 || (image->bufferView >= 0 && !in_buffers())) {
    return refuse("its bytes lie outside the file's buffers");
  }
  // A glTF image is PNG or JPEG; the decoder's other formats are refused (its PNM reader overruns its buffer on a
  // damaged 16-bit file).
  auto decoded =
      decode_rgba8(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(size)), ImageKinds::PngOrJpeg);
  if (!decoded.ok()) {
    std::string_view why = decoded.error().message;
    // The decoder's wording repeats what the warning already says.
    constexpr std::string_view kUnreadable = "not a readable image: ";
    if (why.starts_with(kUnreadable)) {
      why.remove_prefix(kUnreadable.size());
    }
    return refuse(std::string(why));
  }
  Image& pixels = decoded.value();
  image->width = static_cast<int>(pixels.width);
  image->height = static_cast<int>(pixels.height);
  image->component = 4;
  image->bits = 8;
  image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  image->image = std::move(pixels.pixels);
  return true;
}

std::string first_line(const std::string& text) {
  const auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

Transform node_transform(const tinygltf::Node& n) {
  if (n.matrix.size() == 16) {
    glm::mat4 m;
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        m[c][r] = static_cast<float>(n.matrix[static_cast<std::size_t>(c) * 4 + static_cast<std::size_t>(r)]);
      }
    }
    return Transform::from_matrix(m);
  }
  Transform t;
  if (n.translation.size() == 3) {
    t.translation = {static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
                     static_cast<float>(n.translation[2])};
  }
  if (n.rotation.size() == 4) {
    glm::quat q(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]), static_cast<float>(n.rotation[1]),
                static_cast<float>(n.rotation[2]));
    const float len = glm::length(q);
    t.rotation = len > 0.0F && std::isfinite(len) ? q / len : glm::quat(1.0F, 0.0F, 0.0F, 0.0F);
  }
  if (n.scale.size() == 3) {
    t.scale = {static_cast<float>(n.scale[0]), static_cast<float>(n.scale[1]), static_cast<float>(n.scale[2])};
  }
  return t;
}

base::Result<NodeTree> read_nodes(const tinygltf::Model& model, GltfDocument& doc, LabelSink& sink) {
  const std::size_t count = model.nodes.size();
  doc.nodes.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const tinygltf::Node& src = model.nodes[i];
    GltfNode& node = doc.nodes[i];
    node.name = src.name;
    node.local = node_transform(src);
    if (src.mesh >= 0 && static_cast<std::size_t>(src.mesh) < model.meshes.size()) {
      node.mesh = src.mesh;
    } else if (src.mesh >= 0) {
      sink.warn(fmt::format("node {} names missing mesh {}", i, src.mesh));
    }
    if (src.skin >= 0 && static_cast<std::size_t>(src.skin) < model.skins.size()) {
      node.skin = src.skin;
    } else if (src.skin >= 0) {
      sink.warn(fmt::format("node {} names missing skin {}", i, src.skin));
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    for (int child : model.nodes[i].children) {
      if (child < 0 || static_cast<std::size_t>(child) >= count) {
        return base::Error{fmt::format("node {} lists missing child {}", i, child)};
      }
      GltfNode& c = doc.nodes[static_cast<std::size_t>(child)];
      if (c.parent >= 0 || static_cast<std::size_t>(child) == i) {
        return base::Error{fmt::format("node {} has more than one parent", child)};
      }
      c.parent = static_cast<int>(i);
      doc.nodes[i].children.push_back(child);
    }
  }
  // Parents first, breadth first from the roots. With one parent each, a node that no root leads to sits on a
  // cycle or below one.
  NodeTree tree;
  tree.order.reserve(count);
  tree.top.assign(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    if (doc.nodes[i].parent < 0) {
      tree.order.push_back(static_cast<int>(i));
      tree.top[i] = static_cast<int>(i);
    }
  }
  for (std::size_t k = 0; k < tree.order.size(); ++k) {
    const int n = tree.order[k];
    for (const int child : doc.nodes[static_cast<std::size_t>(n)].children) {
      tree.top[static_cast<std::size_t>(child)] = tree.top[static_cast<std::size_t>(n)];
      tree.order.push_back(child);
    }
  }
  if (tree.order.size() < count) {
    return base::Error{"the node hierarchy has a cycle"};
  }
  return tree;
}

// Which nodes' names are not enough to find them among their siblings, and every node's target id, extending its
// parent's path.
void name_targets(const GltfDocument& doc, NodeTree& tree) {
  const std::size_t count = doc.nodes.size();
  tree.indexed.assign(count, false);
  std::unordered_map<std::string_view, int> uses;
  const auto mark_siblings = [&](const auto& siblings) {
    uses.clear();
    for (const int n : siblings) {
      ++uses[doc.nodes[static_cast<std::size_t>(n)].name];
    }
    for (const int n : siblings) {
      const std::string& name = doc.nodes[static_cast<std::size_t>(n)].name;
      tree.indexed[static_cast<std::size_t>(n)] = name.empty() || uses[name] > 1;
    }
  };
  mark_siblings(doc.root_nodes());
  for (const GltfNode& node : doc.nodes) {
    mark_siblings(node.children);
  }
  std::vector<AnimationTargetPath> paths(count);
  tree.target.resize(count);
  for (const int n : tree.order) {
    const auto i = static_cast<std::size_t>(n);
    const GltfNode& node = doc.nodes[i];
    AnimationTargetPath path = node.parent >= 0 ? paths[static_cast<std::size_t>(node.parent)] : AnimationTargetPath{};
    if (tree.indexed[i]) {
      path.push_indexed(node.name, static_cast<std::uint32_t>(n));
    } else {
      path.push(node.name);
    }
    tree.target[i] = path.id();
    paths[i] = path;
  }
}

void read_skins(const tinygltf::Model& model, GltfDocument& doc, LabelSink& sink,
                gltf_detail::ZeroFillBudget& zero_fill) {
  for (std::size_t s = 0; s < model.skins.size(); ++s) {
    const tinygltf::Skin& src = model.skins[s];
    GltfSkin skin;
    skin.name = src.name;
    std::vector<int> missing;
    for (int j : src.joints) {
      const bool valid = j >= 0 && static_cast<std::size_t>(j) < doc.nodes.size();
      if (!valid) {
        missing.push_back(j);
      }
      skin.joints.push_back(valid ? j : -1);
    }
    if (!missing.empty()) {
      constexpr std::size_t kListed = 8;
      const std::size_t listed = std::min(missing.size(), kListed);
      sink.warn(fmt::format("skin {}: {} of its {} joints name missing nodes ({}{}); they follow the scene's root", s,
                            missing.size(), src.joints.size(),
                            fmt::join(missing.begin(), missing.begin() + static_cast<std::ptrdiff_t>(listed), ", "),
                            missing.size() > listed ? ", ..." : ""));
    }
    skin.skeleton = src.skeleton >= 0 && static_cast<std::size_t>(src.skeleton) < doc.nodes.size() ? src.skeleton : -1;
    skin.inverse_bind_matrices.assign(skin.joints.size(), glm::mat4(1.0F));
    if (src.inverseBindMatrices >= 0) {
      auto flat = gltf_detail::read_floats(model, src.inverseBindMatrices, 16, zero_fill);
      if (!flat.ok()) {
        sink.warn(fmt::format("skin {}: inverse bind matrices ignored: {}", s, flat.error().message));
      } else {
        const std::size_t n = flat.value().size() / 16;
        if (n < skin.joints.size()) {
          sink.warn(fmt::format("skin {}: {} inverse bind matrices for {} joints", s, n, skin.joints.size()));
        }
        for (std::size_t k = 0; k < std::min(n, skin.joints.size()); ++k) {
          glm::mat4 m;
          for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
              m[c][r] = flat.value()[k * 16 + static_cast<std::size_t>(c * 4 + r)];
            }
          }
          skin.inverse_bind_matrices[k] = m;
        }
      }
    }
    doc.skins.push_back(std::move(skin));
  }
}

// A rig's nodes are animation targets when anything below its root is animated or is a skin joint, so clips from
// other files can drive rigs whose own file has none.
void mark_animated(const tinygltf::Model& model, const GltfDocument& doc, NodeTree& tree) {
  const std::size_t count = doc.nodes.size();
  std::vector<bool> rig(count, false); // by root
  for (const auto& anim : model.animations) {
    for (const auto& ch : anim.channels) {
      if (ch.target_node >= 0 && static_cast<std::size_t>(ch.target_node) < count) {
        rig[static_cast<std::size_t>(tree.top[static_cast<std::size_t>(ch.target_node)])] = true;
      }
    }
  }
  for (const auto& skin : doc.skins) {
    for (int j : skin.joints) {
      if (j >= 0) {
        rig[static_cast<std::size_t>(tree.top[static_cast<std::size_t>(j)])] = true;
      }
    }
  }
  tree.animated.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    tree.animated[i] = rig[static_cast<std::size_t>(tree.top[i])];
  }
}

} // namespace

base::Result<GltfDocument> read_glb(std::span<const std::uint8_t> bytes, LabelSink& sink) {
  if (bytes.size() > UINT_MAX) {
    return base::Error{"file too large for a glTF binary"};
  }
  const auto json = gltf_detail::glb_json_chunk(bytes);
  if (!json.ok()) {
    return base::Error{"not a readable glTF binary: " + json.error().message};
  }
  // The JSON reader recurses once per level and would overflow the stack long before it reports anything.
  if (const auto deep = gltf_detail::json_nesting_problem(json.value(), kMaxJsonDepth)) {
    return base::Error{"not a readable glTF binary: " + *deep};
  }
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks(tinygltf::FsCallbacks{deny_exists, deny_expand, deny_read, deny_write, nullptr});
  tinygltf::Model model;
  loader.SetImageLoader(load_image, &model);
  std::string err;
  std::string warn;
  if (!loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned int>(bytes.size()), "")) {
    return base::Error{"not a readable glTF binary: " + gltf_detail::log_text(first_line(err.empty() ? warn : err))};
  }
  // The JSON reader's warnings come as lines; each says something else.
  std::set<std::string> warned;
  for (std::size_t at = 0; at < warn.size();) {
    const std::size_t end = std::min(warn.find('\n', at), warn.size());
    if (end > at && warned.insert(warn.substr(at, end - at)).second) {
      sink.warn(gltf_detail::log_text(warn.substr(at, end - at)));
    }
    at = end + 1;
  }

  GltfDocument doc;
  auto nodes = read_nodes(model, doc, sink);
  if (!nodes.ok()) {
    return std::move(nodes).error();
  }
  NodeTree& tree = nodes.value();
  gltf_detail::ZeroFillBudget zero_fill;
  read_skins(model, doc, sink, zero_fill);
  mark_animated(model, doc, tree);
  name_targets(doc, tree);
  Context ctx{model, sink, doc, tree, zero_fill, {}};
  gltf_detail::convert_textures(ctx);
  gltf_detail::convert_materials(ctx);
  gltf_detail::convert_meshes(ctx);
  gltf_detail::convert_animations(ctx);
  gltf_detail::build_scenes(ctx);
  gltf_detail::note_unsupported(ctx);
  ctx.unsupported.report(sink);
  if (!doc.scenes.empty()) {
    const bool valid = model.defaultScene >= 0 && static_cast<std::size_t>(model.defaultScene) < doc.scenes.size();
    doc.default_scene = valid ? model.defaultScene : 0;
  }
  return doc;
}

void register_gltf_loader(AssetServer& server) {
  server.register_loader<GltfDocument>({"glb"}, "glTF document",
                                       [](std::span<const std::uint8_t> bytes, const std::any& /*settings*/,
                                          LabelSink& sink) { return read_glb(bytes, sink); });
}

} // namespace engine
