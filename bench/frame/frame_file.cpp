/*
 * Saves an engine frame to one binary file and loads it back into objects that the loaded frame
 * can point to. Writing appends everything to a byte buffer through Writer and touches the disk
 * once at the end; reading loads the file whole and steps a Reader through it. The layout has no
 * field tags, so both sides must handle the same fields, in the same order and with the same
 * types. Meshes and materials come before the draws that index them, the joint buffer after the
 * draws, and images last, once their ids are known.
 */
#include "frame_file.hpp"

#include <cstdio>
#include <cstring>
#include <set>
#include <type_traits>
#include <unordered_map>

namespace velkrin::bench {
namespace {

// Eight characters with no terminating null, so writing and comparing use the full array size.
constexpr char kMagic[8] = {'V', 'K', 'F', 'R', 'A', 'M', 'E', '1'};

// Growing output buffer. Values go in as their in-memory bytes, padding and byte order included,
// so a file suits builds that share the same type layouts.
class Writer {
public:
  std::vector<std::uint8_t> bytes;

  // Writes no length or type mark. An array argument keeps its array type here, so kMagic goes in
  // as exactly 8 bytes.
  template <class T> void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }
  // Writes a 64-bit element count, then the raw elements. Three 32-bit indices take 8 + 12 = 20
  // bytes; an empty list is just the 8-byte zero count.
  template <class T> void put_list(const T* data, std::size_t n) {
    put(static_cast<std::uint64_t>(n));
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n * sizeof(T));
  }
  template <class T> void put_list(const std::vector<T>& v) { put_list(v.data(), v.size()); }
  void put_text(const std::string& s) { put_list(s.data(), s.size()); }
};

// Cursor over the loaded bytes. A failed read clears ok, and nothing in the class sets it again,
// so callers can run through many reads and test once. Values returned after a failure carry no
// meaning.
class Reader {
public:
  explicit Reader(std::vector<std::uint8_t> b) : bytes_(std::move(b)) {}
  bool ok = true;

  // Copies with memcpy because the cursor may not be aligned for T. When too few bytes remain, it
  // returns a value-initialized T and leaves the cursor where it was.
  template <class T> T get() {
    T v{};
    if (at_ + sizeof(T) > bytes_.size()) {
      ok = false;
      return v;
    }
    std::memcpy(&v, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  template <class T> std::vector<T> get_list() {
    const auto n = get<std::uint64_t>();
    std::vector<T> v;
    // Dividing the remaining bytes avoids overflow in n * sizeof(T) and refuses an oversized count
    // before resize allocates. With 10 bytes left and 4-byte elements the limit is 2, so a count
    // of 3 fails.
    if (!ok || n > (bytes_.size() - at_) / std::max<std::size_t>(sizeof(T), 1)) {
      ok = false;
      return v;
    }
    v.resize(n);
    std::memcpy(v.data(), bytes_.data() + at_, n * sizeof(T));
    at_ += n * sizeof(T);
    return v;
  }
  std::string get_text() {
    const std::vector<char> c = get_list<char>();
    return {c.begin(), c.end()};
  }

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Field order here is mirrored by get_standard; change both together. The texture goes out as its
// bare id, and the caller has to note that id for the image section.
void put_standard(Writer& w, const engine::StandardMaterial& m) {
  w.put_text(m.name);
  w.put(m.base_color);
  w.put(m.base_color_texture.id().value);
  w.put(m.perceptual_roughness);
  w.put(m.metallic);
  w.put(m.emissive);
  w.put(m.alpha_mode);
  w.put(m.alpha_cutoff);
  w.put(m.unlit);
  w.put(m.cull);
  w.put(m.fog);
  w.put(m.version);
}

// Builds a handle that carries just the stored id, without looking up an asset. Id 0 gives a
// default handle.
template <class T> engine::Handle<T> handle_for(std::uint64_t id) {
  if (id == 0) {
    return {};
  }
  return engine::Handle<T>::adopt(std::make_shared<engine::detail::HandleCore>(engine::detail::HandleCore{{id}}));
}

// Reads in the order put_standard writes. It does not test for failure itself; a short read shows
// up in r.ok.
engine::StandardMaterial get_standard(Reader& r) {
  engine::StandardMaterial m;
  m.name = r.get_text();
  m.base_color = r.get<engine::Color>();
  m.base_color_texture = handle_for<engine::Image>(r.get<std::uint64_t>());
  m.perceptual_roughness = r.get<float>();
  m.metallic = r.get<float>();
  m.emissive = r.get<glm::vec3>();
  m.alpha_mode = r.get<engine::AlphaMode>();
  m.alpha_cutoff = r.get<float>();
  m.unlit = r.get<bool>();
  m.cull = r.get<engine::CullMode>();
  m.fog = r.get<bool>();
  m.version = r.get<std::uint64_t>();
  return m;
}

} // namespace

// Serializes in memory before opening the file. An existing file at path is overwritten. On false,
// error holds the reason.
bool write_frame_file(const std::string& path, const engine::Frame& f, const engine::Assets<engine::Image>& images,
                      std::string& error) {
  Writer w;
  w.put(kMagic);
  // Collects ids as cameras, materials and overlays are written. The set keeps one entry per id in
  // ascending order, so shared textures are stored once and the image order is repeatable.
  std::set<std::uint64_t> image_ids;
  auto note_image = [&](engine::AssetId id) {
    if (id.valid()) {
      image_ids.insert(id.value);
    }
  };

  w.put(static_cast<std::uint64_t>(f.cameras.size()));
  for (const engine::CameraView& c : f.cameras) {
    w.put_text(c.label);
    w.put(c.world_from_view);
    w.put(c.projection);
    w.put(c.order);
    w.put(c.active);
    w.put(c.clear);
    w.put(c.clear_color);
    w.put(c.target.value);
    note_image(c.target);
    // A presence flag precedes an optional value, and the value's bytes follow just when the flag
    // is true. The reader branches on the same flag.
    w.put(c.fog.has_value());
    if (c.fog) {
      w.put(*c.fog);
    }
    w.put(c.sky.has_value());
    if (c.sky) {
      w.put(c.sky->image.value);
      w.put(c.sky->brightness);
      w.put(c.sky->rotation);
      note_image(c.sky->image);
    }
    w.put(c.exposure_ev100);
  }

  // Meshes and materials once each, the draws by index.
  std::unordered_map<const engine::Mesh*, std::uint32_t> mesh_index;
  // Keyed by address, since a material may be either standard or custom. The value is its position
  // in the materials list, which is the index the draws store.
  std::unordered_map<const void*, std::uint32_t> material_index;
  std::vector<const engine::Mesh*> meshes;
  std::vector<engine::MaterialRef> materials;
  for (const engine::DrawItem& d : f.draws) {
    // emplace succeeds only for a new pointer, and the size before the push is the new index.
    // Draws using meshes A, B, A give A = 0 and B = 1, with two meshes stored.
    if (d.mesh != nullptr && mesh_index.emplace(d.mesh, static_cast<std::uint32_t>(meshes.size())).second) {
      meshes.push_back(d.mesh);
    }
    // Custom wins when both pointers are set. The draw loop further down must choose the same way,
    // or its lookup would miss the entry made here.
    const void* m = d.material.custom != nullptr ? static_cast<const void*>(d.material.custom) : d.material.standard;
    if (m != nullptr && material_index.emplace(m, static_cast<std::uint32_t>(materials.size())).second) {
      materials.push_back(d.material);
    }
  }
  w.put(static_cast<std::uint64_t>(meshes.size()));
  for (const engine::Mesh* m : meshes) {
    w.put(m->topology);
    w.put_list(m->positions);
    w.put_list(m->normals);
    w.put_list(m->uvs);
    w.put_list(m->colors);
    w.put_list(m->joints);
    w.put_list(m->weights);
    w.put_list(m->indices);
    w.put(m->version);
  }
  w.put(static_cast<std::uint64_t>(materials.size()));
  for (const engine::MaterialRef& ref : materials) {
    w.put(ref.id.value);
    w.put(ref.custom != nullptr);
    // Entries were added only for a non-null pointer, so without a custom material the standard
    // one is present.
    if (ref.custom == nullptr) {
      put_standard(w, *ref.standard);
      note_image(ref.standard->base_color_texture.id());
      continue;
    }
    const engine::CustomMaterial& c = *ref.custom;
    w.put_text(c.label);
    w.put_text(c.vertex_source);
    w.put_text(c.fragment_source);
    w.put_list(c.params);
    w.put(static_cast<std::uint64_t>(c.textures.size()));
    for (const auto& t : c.textures) {
      w.put(t.id().value);
      note_image(t.id());
    }
    w.put(c.base.has_value());
    if (c.base) {
      put_standard(w, *c.base);
      note_image(c.base->base_color_texture.id());
    }
    w.put(c.alpha_mode);
    w.put(c.cull);
    w.put(c.version);
  }

  const glm::mat4* shared = f.joint_buffer.data();
  w.put(static_cast<std::uint64_t>(f.draws.size()));
  for (const engine::DrawItem& d : f.draws) {
    w.put(d.mesh_id.value);
    // The all-ones index stands for no mesh. On loading it falls outside the mesh list and so
    // becomes a null pointer.
    w.put(d.mesh != nullptr ? mesh_index[d.mesh] : 0xFFFFFFFFU);
    // The id is stored per draw as well as per material, because materials are merged by address
    // and draws sharing one may carry different ids.
    w.put(d.material.id.value);
    const void* m = d.material.custom != nullptr ? static_cast<const void*>(d.material.custom) : d.material.standard;
    w.put(m != nullptr ? material_index[m] : 0xFFFFFFFFU);
    w.put(d.transform);
    w.put(d.visible);
    w.put(d.cast_shadows);
    w.put(d.receive_shadows);
    // Tests whether the draw's joints lie wholly inside the shared buffer. If so, a position and
    // count suffice: a span starting 40 matrices in and 20 long is stored as 40 and 20. Otherwise
    // the matrices are written in full with the draw.
    const bool in_buffer = shared != nullptr && d.joints.data() >= shared &&
                           d.joints.data() + d.joints.size() <= shared + f.joint_buffer.size();
    w.put(in_buffer);
    if (in_buffer) {
      w.put(static_cast<std::uint64_t>(d.joints.data() - shared));
      w.put(static_cast<std::uint64_t>(d.joints.size()));
    } else {
      w.put_list(d.joints.data(), d.joints.size());
    }
  }
  w.put_list(f.joint_buffer.data(), f.joint_buffer.size());
  w.put_list(f.joint_scales.data(), f.joint_scales.size());
  w.put(f.items_serial);

  w.put_list(f.directional_lights);
  w.put_list(f.point_lights);
  w.put(f.ambient);
  w.put(f.clear_color);
  w.put_list(f.gizmos.vertices().data(), f.gizmos.vertices().size());
  w.put(static_cast<std::uint64_t>(f.overlays.size()));
  for (const engine::OverlayList& o : f.overlays) {
    w.put(o.target.value);
    note_image(o.target);
    w.put(o.scale_factor);
    w.put_list(o.vertices);
    w.put_list(o.indices);
    w.put(static_cast<std::uint64_t>(o.commands.size()));
    for (const engine::OverlayCommand& c : o.commands) {
      w.put(c.texture.value);
      note_image(c.texture);
      w.put(c.first_index);
      w.put(c.index_count);
      w.put(c.scissor.has_value());
      if (c.scissor) {
        w.put(*c.scissor);
      }
    }
  }
  w.put(f.window_size);
  w.put(f.time);

  // The count precedes the entries, so the images that exist are gathered first. Ids that the
  // asset store cannot resolve are left out.
  std::vector<std::pair<std::uint64_t, const engine::Image*>> found;
  for (const std::uint64_t id : image_ids) {
    if (const engine::Image* image = images.get(engine::AssetId{id})) {
      found.emplace_back(id, image);
    }
  }
  w.put(static_cast<std::uint64_t>(found.size()));
  for (const auto& [id, image] : found) {
    w.put(id);
    w.put(image->width);
    w.put(image->height);
    w.put(image->layers);
    w.put(image->format);
    w.put_list(image->pixels);
    w.put(image->sampler);
    w.put(image->render_target);
    w.put(image->version);
  }

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create " + path;
    return false;
  }
  const bool written = std::fwrite(w.bytes.data(), 1, w.bytes.size(), file) == w.bytes.size();
  // Buffered data may reach the disk only at close, so a failed close counts as a failed write.
  // The close also runs after a short write, which releases the file.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Returns a pointer into this object's own image map, or null for an id the file did not hold.
const engine::Image* LoadedFrame::find(engine::AssetId id) const {
  const auto it = images_.find(id.value);
  return it == images_.end() ? nullptr : &it->second;
}

// Fills out with both the frame and the storage its pointers and spans refer to. Mesh indices
// count from the start of out.meshes_, so pass an object whose storage is still empty. On false,
// out may be partly filled.
bool read_frame_file(const std::string& path, LoadedFrame& out, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (std::size_t n = 0; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  std::fclose(file);
  Reader r(std::move(bytes));
  const auto magic = r.get<std::array<char, 8>>();
  if (!r.ok || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) {
    error = path + " is not a frame file";
    return false;
  }
  engine::Frame& f = out.frame;
  f = engine::Frame{};

  const auto cameras = r.get<std::uint64_t>();
  // Testing r.ok in this and the later count loops stops a bad count at the first failed read
  // instead of running it to the end.
  for (std::uint64_t i = 0; i < cameras && r.ok; ++i) {
    engine::CameraView c;
    c.label = r.get_text();
    c.world_from_view = r.get<glm::mat4>();
    c.projection = r.get<engine::PerspectiveProjection>();
    c.order = r.get<int>();
    c.active = r.get<bool>();
    c.clear = r.get<engine::ClearMode>();
    c.clear_color = r.get<engine::Color>();
    c.target = engine::AssetId{r.get<std::uint64_t>()};
    if (r.get<bool>()) {
      c.fog = r.get<engine::Fog>();
    }
    if (r.get<bool>()) {
      engine::Sky sky;
      sky.image = engine::AssetId{r.get<std::uint64_t>()};
      sky.brightness = r.get<float>();
      sky.rotation = r.get<glm::quat>();
      c.sky = sky;
    }
    c.exposure_ev100 = r.get<float>();
    f.cameras.push_back(std::move(c));
  }

  const auto mesh_count = r.get<std::uint64_t>();
  for (std::uint64_t i = 0; i < mesh_count && r.ok; ++i) {
    // Each mesh is allocated separately, so the addresses given to draws stay valid while the
    // owning list grows. Materials are held the same way.
    auto m = std::make_unique<engine::Mesh>();
    m->topology = r.get<engine::Topology>();
    m->positions = r.get_list<glm::vec3>();
    m->normals = r.get_list<glm::vec3>();
    m->uvs = r.get_list<glm::vec2>();
    m->colors = r.get_list<glm::vec4>();
    m->joints = r.get_list<glm::u16vec4>();
    m->weights = r.get_list<glm::vec4>();
    m->indices = r.get_list<std::uint32_t>();
    m->version = r.get<std::uint64_t>();
    out.meshes_.push_back(std::move(m));
  }
  std::vector<engine::MaterialRef> materials;
  const auto material_count = r.get<std::uint64_t>();
  for (std::uint64_t i = 0; i < material_count && r.ok; ++i) {
    engine::MaterialRef ref;
    ref.id = engine::AssetId{r.get<std::uint64_t>()};
    if (!r.get<bool>()) {
      out.standard_.push_back(std::make_unique<engine::StandardMaterial>(get_standard(r)));
      ref.standard = out.standard_.back().get();
      materials.push_back(ref);
      continue;
    }
    auto c = std::make_unique<engine::CustomMaterial>();
    c->label = r.get_text();
    c->vertex_source = r.get_text();
    c->fragment_source = r.get_text();
    c->params = r.get_list<glm::vec4>();
    const auto textures = r.get<std::uint64_t>();
    for (std::uint64_t t = 0; t < textures && r.ok; ++t) {
      c->textures.push_back(handle_for<engine::Image>(r.get<std::uint64_t>()));
    }
    if (r.get<bool>()) {
      c->base = get_standard(r);
    }
    c->alpha_mode = r.get<engine::AlphaMode>();
    c->cull = r.get<engine::CullMode>();
    c->version = r.get<std::uint64_t>();
    out.custom_.push_back(std::move(c));
    ref.custom = out.custom_.back().get();
    materials.push_back(ref);
  }

  // Remembers where a draw's joints are until the shared buffer, stored after the draws, has been
  // read. offset and count apply when in_buffer is set; loose is an index into loose_joints_
  // otherwise.
  struct JointRef {
    bool in_buffer = false;
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    std::size_t loose = 0;
  };
  std::vector<JointRef> joint_refs;
  const auto draw_count = r.get<std::uint64_t>();
  for (std::uint64_t i = 0; i < draw_count && r.ok; ++i) {
    engine::DrawItem d;
    d.mesh_id = engine::AssetId{r.get<std::uint64_t>()};
    const auto mesh = r.get<std::uint32_t>();
    d.mesh = mesh < out.meshes_.size() ? out.meshes_[mesh].get() : nullptr;
    const auto material_id = r.get<std::uint64_t>();
    const auto material = r.get<std::uint32_t>();
    if (material < materials.size()) {
      d.material = materials[material];
    }
    // Set after the material is copied, so the draw's own id replaces the shared entry's. A draw
    // without a material keeps its id too.
    d.material.id = engine::AssetId{material_id};
    d.transform = r.get<glm::mat4>();
    d.visible = r.get<bool>();
    d.cast_shadows = r.get<bool>();
    d.receive_shadows = r.get<bool>();
    JointRef j;
    j.in_buffer = r.get<bool>();
    if (j.in_buffer) {
      j.offset = r.get<std::uint64_t>();
      j.count = r.get<std::uint64_t>();
    } else {
      out.loose_joints_.push_back(r.get_list<glm::mat4>());
      j.loose = out.loose_joints_.size() - 1;
    }
    // Pushed together with the draw, so joint_refs[i] always belongs to f.draws[i].
    joint_refs.push_back(j);
    f.draws.push_back(d);
  }
  out.joints_ = r.get_list<glm::mat4>();
  out.joint_scales_ = r.get_list<float>();
  // The draws' joint spans are set below to point into storage owned by out, so that storage must
  // not be resized while the frame is in use.
  f.joint_buffer = out.joints_;
  f.joint_scales = out.joint_scales_;
  for (std::size_t i = 0; i < f.draws.size() && r.ok; ++i) {
    const JointRef& j = joint_refs[i];
    if (!j.in_buffer) {
      f.draws[i].joints = out.loose_joints_[j.loose];
    } else if (j.offset + j.count <= out.joints_.size()) {
      f.draws[i].joints = std::span<const glm::mat4>(out.joints_).subspan(j.offset, j.count);
    } else {
      r.ok = false;
    }
  }
  f.items_serial = r.get<std::uint64_t>();

  f.directional_lights = r.get_list<engine::ExtractedDirectionalLight>();
  f.point_lights = r.get_list<engine::ExtractedPointLight>();
  f.ambient = r.get<engine::AmbientLight>();
  f.clear_color = r.get<engine::Color>();
  const std::vector<engine::GizmoVertex> gizmos = r.get_list<engine::GizmoVertex>();
  // Vertices are taken in pairs, one line per pair, with the first vertex's color for the whole
  // line. Five vertices give two lines and the fifth is ignored.
  for (std::size_t i = 0; i + 1 < gizmos.size(); i += 2) {
    const glm::vec4& c = gizmos[i].color;
    f.gizmos.line(gizmos[i].position, gizmos[i + 1].position, engine::Color::linear(c.r, c.g, c.b, c.a));
  }
  const auto overlays = r.get<std::uint64_t>();
  for (std::uint64_t i = 0; i < overlays && r.ok; ++i) {
    engine::OverlayList o;
    o.target = engine::AssetId{r.get<std::uint64_t>()};
    o.scale_factor = r.get<float>();
    o.vertices = r.get_list<engine::OverlayVertex>();
    o.indices = r.get_list<std::uint32_t>();
    const auto commands = r.get<std::uint64_t>();
    for (std::uint64_t c = 0; c < commands && r.ok; ++c) {
      engine::OverlayCommand cmd;
      cmd.texture = engine::AssetId{r.get<std::uint64_t>()};
      cmd.first_index = r.get<std::uint32_t>();
      cmd.index_count = r.get<std::uint32_t>();
      if (r.get<bool>()) {
        cmd.scissor = r.get<engine::OverlayRect>();
      }
      o.commands.push_back(cmd);
    }
    f.overlays.push_back(std::move(o));
  }
  f.window_size = r.get<glm::uvec2>();
  f.time = r.get<float>();

  const auto image_count = r.get<std::uint64_t>();
  for (std::uint64_t i = 0; i < image_count && r.ok; ++i) {
    const auto id = r.get<std::uint64_t>();
    engine::Image image;
    image.width = r.get<std::uint32_t>();
    image.height = r.get<std::uint32_t>();
    image.layers = r.get<std::uint32_t>();
    image.format = r.get<engine::ImageFormat>();
    image.pixels = r.get_list<std::uint8_t>();
    image.sampler = r.get<engine::Sampler>();
    image.render_target = r.get<bool>();
    image.version = r.get<std::uint64_t>();
    out.images_.emplace(id, std::move(image));
  }
  if (!r.ok) {
    error = path + " is truncated";
    return false;
  }
  // Image lookups by the frame now go to out itself, so out must stay at this address while the
  // frame is used. This is set only after a full read.
  f.images = &out;
  return true;
}

} // namespace velkrin::bench
