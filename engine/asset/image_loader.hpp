// PNG (and the other formats stb_image reads) into engine::Image, with per-request settings.
#pragma once

#include "base/result.hpp"
#include "engine/gfx/image.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace engine {

class AssetServer;

struct ImageSettings {
  std::optional<Sampler> sampler; // replaces the loader's default sampler
  bool keep_cpu_copy = true;      // false: only the renderer keeps the pixels
  bool srgb = true;               // colour data; false for data such as normals

  // Distinguishes requests of one file with different settings; empty for the defaults.
  [[nodiscard]] std::string key() const;
};

// Larger images are refused before any pixel is decoded: a corrupt or hostile header must not exhaust memory, and
// a texture of many hundred megabytes stalls every frame that uploads it. Both limits lie far above the game's own
// textures.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 8192ULL * 8192ULL;

struct ImageHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Width and height from a PNG's or a JPEG's header, read without decoding; none when neither header is there.
std::optional<ImageHeader> read_image_header(std::span<const std::uint8_t> bytes);

// Why an image of this size is refused (empty, a side or the pixel count over the limits); none when it is not.
std::optional<std::string> image_size_problem(std::uint64_t width, std::uint64_t height);

enum class ImageKinds : std::uint8_t { Png, PngOrJpeg };

// The one way outside image bytes reach the decoder: the header's size within the limits and a PNG's chunks inside
// the file are checked first (the decoder would reserve what a damaged chunk claims), then the image is decoded to
// tightly packed 8-bit RGBA; format, sampler and the CPU copy keep their defaults.
base::Result<Image> decode_rgba8(std::span<const std::uint8_t> bytes, ImageKinds kinds);

// Decodes a PNG file to tightly packed 8-bit RGBA.
base::Result<Image> decode_image(std::span<const std::uint8_t> bytes, const ImageSettings& settings = {});

void register_image_loader(AssetServer& server);

} // namespace engine
