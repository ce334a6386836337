#include "engine/asset/image_loader.hpp"

#include "engine/asset/server.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <fmt/format.h>
#include <stb_image.h>

namespace engine {
namespace {

// Larger images are refused rather than allocated: a corrupt header must not exhaust memory.
constexpr int kMaxImageSide = 16384;

// Only PNG is decoded: the decoder's other formats are never needed, and its PNM reader overruns its buffer on a
// damaged 16-bit file.
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool is_png(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

// A chunk that claims more bytes than the file holds is damage. The decoder would first reserve room for it: up to
// 2 GiB for a file of a few hundred bytes.
bool png_chunks_fit(std::span<const std::uint8_t> bytes) {
  std::size_t at = kPngSignature.size();
  while (bytes.size() - at >= 8) {
    const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                               (std::size_t{bytes[at + 2]} << 8) | std::size_t{bytes[at + 3]};
    if (length > bytes.size() - at - 8) {
      return false;
    }
    at += 8 + length;
    if (bytes.size() - at < 4) {
      break;
    }
    at += 4; // the chunk's checksum
  }
  return true;
}

} // namespace

std::string ImageSettings::key() const {
  std::string out;
  if (sampler) {
    out += fmt::format("s{}{}{}{}{}", static_cast<int>(sampler->address_u), static_cast<int>(sampler->address_v),
                       static_cast<int>(sampler->mag), static_cast<int>(sampler->min), sampler->mipmaps ? 1 : 0);
  }
  if (!keep_cpu_copy) {
    out += "g";
  }
  if (!srgb) {
    out += "l";
  }
  return out;
}

AssetResult<Image> decode_image(std::span<const std::uint8_t> bytes, const ImageSettings& settings) {
  if (bytes.empty()) {
    return asset_error("empty image file");
  }
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    return asset_error("image file too large");
  }
  if (!is_png(bytes)) {
    return asset_error("not a readable image: not a PNG file");
  }
  if (!png_chunks_fit(bytes)) {
    return asset_error("not a readable image: a PNG chunk runs past the end of the file");
  }
  const auto length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0) {
    return asset_error(std::string("not a readable image: ") + stbi_failure_reason());
  }
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
    return asset_error(fmt::format("image size {}x{} out of range", width, height));
  }
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4);
  if (pixels == nullptr) {
    return asset_error(std::string("image decode failed: ") + stbi_failure_reason());
  }
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.format = settings.srgb ? ImageFormat::Rgba8Srgb : ImageFormat::Rgba8;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::memcpy(image.pixels.data(), pixels, image.pixels.size());
  stbi_image_free(pixels);
  if (settings.sampler) {
    image.sampler = *settings.sampler;
  }
  image.keep_cpu_copy = settings.keep_cpu_copy;
  return image;
}

void register_image_loader(AssetServer& server) {
  server.register_loader<Image>({"png"}, "image",
                                [](std::span<const std::uint8_t> bytes, const std::any& settings, LabelSink& /*sink*/) {
                                  const auto* s = std::any_cast<ImageSettings>(&settings);
                                  return decode_image(bytes, s != nullptr ? *s : ImageSettings{});
                                });
}

} // namespace engine
