// glTF textures and materials into engine images and standard materials.
#include "engine/gltf/convert_internal.hpp"
#include "engine/render/tonemap.hpp"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <map>
#include <set>
#include <tuple>

namespace engine::gltf_detail {
namespace {

AddressMode address_mode(int wrap) {
  switch (wrap) {
  case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE:
    return AddressMode::ClampToEdge;
  case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT:
    return AddressMode::MirrorRepeat;
  default:
    return AddressMode::Repeat;
  }
}

Sampler convert_sampler(const tinygltf::Sampler& s) {
  Sampler out;
  out.address_u = address_mode(s.wrapS);
  out.address_v = address_mode(s.wrapT);
  out.mag = s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST ? FilterMode::Nearest : FilterMode::Linear;
  switch (s.minFilter) {
  case TINYGLTF_TEXTURE_FILTER_NEAREST:
    out.min = FilterMode::Nearest;
    out.mipmaps = false;
    break;
  case TINYGLTF_TEXTURE_FILTER_LINEAR:
    out.min = FilterMode::Linear;
    out.mipmaps = false;
    break;
  case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
  case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR:
    out.min = FilterMode::Nearest;
    break;
  default:
    out.min = FilterMode::Linear;
    break;
  }
  return out;
}

// tinygltf decodes to `component` channels of `bits` each; the engine wants 8-bit RGBA.
bool to_rgba8(const tinygltf::Image& src, std::vector<std::uint8_t>& out) {
  if (src.width <= 0 || src.height <= 0 || src.component < 1 || src.component > 4 ||
      (src.bits != 8 && src.bits != 16)) {
    return false;
  }
  const auto pixels = static_cast<std::size_t>(src.width) * static_cast<std::size_t>(src.height);
  const auto comps = static_cast<std::size_t>(src.component);
  const std::size_t bytes = src.bits == 16 ? 2 : 1;
  if (src.image.size() != pixels * comps * bytes) {
    return false;
  }
  out.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t c[4] = {0, 0, 0, 255};
    for (std::size_t k = 0; k < comps; ++k) {
      const std::size_t at = (i * comps + k) * bytes;
      if (bytes == 2) {
        std::uint16_t v = 0;
        std::memcpy(&v, &src.image[at], 2);
        c[k] = static_cast<std::uint8_t>(v >> 8);
      } else {
        c[k] = src.image[at];
      }
    }
    if (comps == 1 || comps == 2) { // grey or grey + alpha
      c[3] = comps == 2 ? c[1] : 255;
      c[1] = c[0];
      c[2] = c[0];
    }
    std::memcpy(&out[i * 4], c, 4);
  }
  return true;
}

// Textures of a material that the standard material has no place for, and texture features it does not follow.
void note_textures(Context& ctx, const tinygltf::Material& m, const std::string& where) {
  const auto& pbr = m.pbrMetallicRoughness;
  if (m.normalTexture.index >= 0) {
    ctx.unsupported.note("normal textures are not drawn", where);
  }
  if (m.occlusionTexture.index >= 0) {
    ctx.unsupported.note("occlusion textures are not drawn", where);
  }
  if (pbr.metallicRoughnessTexture.index >= 0) {
    ctx.unsupported.note("metallic-roughness textures are not drawn", where);
  }
  if (pbr.baseColorTexture.index >= 0 && pbr.baseColorTexture.texCoord != 0) {
    ctx.unsupported.note("second UV sets are not read (the base colour texture is drawn with the first)", where);
  }
  const std::string transform(kTextureTransform);
  if (pbr.baseColorTexture.extensions.contains(transform) || m.emissiveTexture.extensions.contains(transform) ||
      m.normalTexture.extensions.contains(transform) || m.occlusionTexture.extensions.contains(transform) ||
      pbr.metallicRoughnessTexture.extensions.contains(transform)) {
    ctx.unsupported.note("texture transforms (KHR_texture_transform) are not applied", where);
  }
}

} // namespace

void convert_textures(Context& ctx) {
  const auto& model = ctx.model;
  std::set<int> colour_textures;
  for (const auto& m : model.materials) {
    colour_textures.insert(m.pbrMetallicRoughness.baseColorTexture.index);
    colour_textures.insert(m.emissiveTexture.index);
  }
  // Textures of one image, colour space and sampler share one converted image: each copy holds every pixel, and the
  // limit on an image's pixels does not bound how many textures name it. A shared image has the label of the first.
  using Key = std::tuple<int, ImageFormat, AddressMode, AddressMode, FilterMode, FilterMode, bool>;
  std::map<Key, Handle<Image>> converted;
  ctx.doc.textures.resize(model.textures.size());
  for (std::size_t i = 0; i < model.textures.size(); ++i) {
    const tinygltf::Texture& tex = model.textures[i];
    if (tex.source < 0 || static_cast<std::size_t>(tex.source) >= model.images.size()) {
      ctx.sink.warn(fmt::format("texture {} has no image", i));
      continue;
    }
    const ImageFormat format =
        colour_textures.contains(static_cast<int>(i)) ? ImageFormat::Rgba8Srgb : ImageFormat::Rgba8;
    Sampler sampler{AddressMode::Repeat, AddressMode::Repeat, FilterMode::Linear, FilterMode::Linear, true};
    if (tex.sampler >= 0 && static_cast<std::size_t>(tex.sampler) < model.samplers.size()) {
      sampler = convert_sampler(model.samplers[static_cast<std::size_t>(tex.sampler)]);
    }
    const Key key{tex.source, format, sampler.address_u, sampler.address_v, sampler.mag, sampler.min, sampler.mipmaps};
    if (const auto it = converted.find(key); it != converted.end()) {
      ctx.doc.textures[i] = it->second;
      continue;
    }
    Image image;
    const tinygltf::Image& src = model.images[static_cast<std::size_t>(tex.source)];
    if (!to_rgba8(src, image.pixels)) {
      ctx.sink.warn(fmt::format("texture {}: image {} could not be read", i, tex.source));
      continue;
    }
    image.width = static_cast<std::uint32_t>(src.width);
    image.height = static_cast<std::uint32_t>(src.height);
    image.format = format;
    image.sampler = sampler;
    ctx.doc.textures[i] = ctx.sink.add_labelled(gltf_label::texture(i), std::move(image));
    converted.emplace(key, ctx.doc.textures[i]);
  }
}

void convert_materials(Context& ctx) {
  const auto& model = ctx.model;
  ctx.doc.materials.reserve(model.materials.size());
  for (std::size_t i = 0; i < model.materials.size(); ++i) {
    const tinygltf::Material& src = model.materials[i];
    const auto& pbr = src.pbrMetallicRoughness;
    StandardMaterial mat;
    mat.name = src.name;
    if (pbr.baseColorFactor.size() == 4) {
      mat.base_color =
          Color::linear(static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                        static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3]));
    }
    const int tex = pbr.baseColorTexture.index;
    if (tex >= 0 && static_cast<std::size_t>(tex) < ctx.doc.textures.size()) {
      mat.base_color_texture = ctx.doc.textures[static_cast<std::size_t>(tex)];
    }
    const std::string where = fmt::format("material {}", i);
    note_textures(ctx, src, where);
    mat.metallic = std::clamp(static_cast<float>(pbr.metallicFactor), 0.0F, 1.0F);
    mat.perceptual_roughness = std::clamp(static_cast<float>(pbr.roughnessFactor), 0.0F, 1.0F);
    glm::vec3 emissive(0.0F);
    if (src.emissiveFactor.size() == 3) {
      emissive = {static_cast<float>(src.emissiveFactor[0]), static_cast<float>(src.emissiveFactor[1]),
                  static_cast<float>(src.emissiveFactor[2])};
    }
    if (auto ext = src.extensions.find("KHR_materials_emissive_strength"); ext != src.extensions.end()) {
      const auto& strength = ext->second.Get("emissiveStrength");
      if (strength.IsNumber()) {
        emissive *= static_cast<float>(strength.GetNumberAsDouble());
      }
    }
    if (src.emissiveTexture.index >= 0) {
      // The factor scales a texture the renderer does not draw: alone it would light the whole surface.
      ctx.unsupported.note("emissive textures are not drawn, nor the emission they scale",
                           fmt::format("material {}", i));
      emissive = glm::vec3(0.0F);
    }
    // glTF's emissive is a display colour (1 is full white), the renderer's is radiance that goes through the
    // camera exposure like the sky: divided by the default exposure it reaches the screen as the file means it.
    mat.emissive = emissive / exposure_from_ev100(kDefaultEv100);
    if (src.alphaMode == "MASK") {
      mat.alpha_mode = AlphaMode::Mask;
    } else if (src.alphaMode == "BLEND") {
      mat.alpha_mode = AlphaMode::Blend;
    }
    mat.alpha_cutoff = static_cast<float>(src.alphaCutoff);
    mat.cull = src.doubleSided ? CullMode::None : CullMode::Back;
    mat.unlit = src.extensions.contains("KHR_materials_unlit");
    ctx.doc.materials.push_back(ctx.sink.add_labelled(gltf_label::material(i), std::move(mat)));
  }
}

} // namespace engine::gltf_detail
