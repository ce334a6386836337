// CPU-side image data as the asset loader produces it and the renderer uploads it.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

enum class ImageFormat : std::uint8_t { Rgba8, Rgba8Srgb, R8, Rgba16F, Depth32F };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };

struct Sampler {
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  FilterMode mag = FilterMode::Linear;
  FilterMode min = FilterMode::Linear;
  bool mipmaps = true;

  bool operator==(const Sampler&) const = default;
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t layers = 1; // 6 for a cube map (faces +X, -X, +Y, -Y, +Z, -Z, one after the other)
  ImageFormat format = ImageFormat::Rgba8Srgb;
  std::vector<std::uint8_t> pixels; // packed rows, top row first, layer after layer; empty for a render target
  Sampler sampler;
  bool render_target = false; // a camera can draw into it; the UI can show it
  bool keep_cpu_copy = true;  // false: the renderer may free `pixels` once uploaded
  std::uint64_t version = 0;  // bumped on every CPU write so the renderer re-uploads
};

} // namespace engine
