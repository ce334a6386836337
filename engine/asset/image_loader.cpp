/*
 * Reads image sizes from PNG and JPEG headers and decodes whole files to four-channel, 8-bit
 * pixels through stb_image. Decoding runs its cheap checks first (signature, chunk lengths, header
 * size), so that the decoder reserves pixel memory only for a size already accepted. The asset
 * server's loader takes the PNG-only path, which then applies the caller's settings to the decoded
 * image. Failures come back as error results with a readable reason.
 */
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

// Only PNG is decoded: the decoder's other formats are never needed, and its PNM reader overruns its buffer on a
// damaged 16-bit file.
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool is_png(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

bool is_jpeg(std::span<const std::uint8_t> bytes) {
  // The start-of-image marker FF D8, plus the FF that opens the next marker.
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// A chunk that claims more bytes than the file holds is damage. The decoder would first reserve room for it: up to
// 2 GiB for a file of a few hundred bytes.
bool png_chunks_fit(std::span<const std::uint8_t> bytes) {
  // Needs at least the 8 signature bytes, which is_png has checked; otherwise the subtractions
  // below would wrap. `at` never passes the end. An IHDR of 13 bytes at 8 moves it to 8 + 8 + 13 =
  // 29, then to 33 after the checksum.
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

// Does no bounds check: callers make sure at + bytes lies within b, and at most 4 bytes fit the
// result. Bytes 02 80 give 640.
std::uint32_t big_endian(std::span<const std::uint8_t> b, std::size_t at, std::size_t bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    v = (v << 8U) | b[at + i];
  }
  return v;
}

// The frame header (SOFn) of a JPEG, found by stepping over the segments before it.
std::optional<ImageHeader> jpeg_header(std::span<const std::uint8_t> b) {
  std::size_t at = 2; // after the start-of-image marker
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) {
      return std::nullopt;
    }
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) { // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length follows
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) { // end of image, start of scan: no frame header came first
      return std::nullopt;
    }
    const std::uint32_t length = big_endian(b, at + 2, 2);
    // C4, C8 and CC lie inside the SOF range but are not frame headers: Huffman tables, a reserved
    // code and arithmetic-coding conditioning.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // 7 covers the length field (2), precision (1), height (2) and width (2). Height is stored
      // before width, hence the swapped offsets below.
      if (length < 7 || at + 9 > b.size()) {
        return std::nullopt;
      }
      return ImageHeader{big_endian(b, at + 7, 2), big_endian(b, at + 5, 2)};
    }
    // The length counts its own two bytes but not the marker, so less than 2 is damage. A segment
    // at 2 with length 16 puts the next marker at 2 + 2 + 16 = 20.
    if (length < 2) {
      return std::nullopt;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

} // namespace

std::optional<ImageHeader> read_image_header(std::span<const std::uint8_t> bytes) {
  // A PNG's first chunk is its IHDR: length, "IHDR", width and height.
  static constexpr std::array<std::uint8_t, 4> kIhdr = {'I', 'H', 'D', 'R'};
  if (is_png(bytes)) {
    // 24 bytes reach the end of the height: signature 8, chunk length 4, type 4, width 4, height
    // 4.
    if (bytes.size() < 24 || !std::equal(kIhdr.begin(), kIhdr.end(), bytes.begin() + 12)) {
      return std::nullopt;
    }
    return ImageHeader{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
  }
  if (is_jpeg(bytes)) {
    return jpeg_header(bytes);
  }
  return std::nullopt;
}

std::optional<std::string> image_size_problem(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) {
    return fmt::format("image size {}x{} is empty", width, height);
  }
  if (width > kMaxImageSide || height > kMaxImageSide) {
    return fmt::format("image size {}x{} refused: a side may have at most {} pixels", width, height, kMaxImageSide);
  }
  // Header sizes are 32-bit, so their product fits in 64 bits.
  if (width * height > kMaxImagePixels) {
    return fmt::format("image size {}x{} refused: {} pixels, an image may have at most {}", width, height,
                       width * height, kMaxImagePixels);
  }
  return std::nullopt;
}

// Builds a compact text from the settings; no sampler, a kept CPU copy and sRGB give an empty one,
// while no sampler, no copy and linear give "gl". The sampler digits have no separators, so they
// stay unambiguous only while each enumerator prints as one digit. A setting left out here would
// not tell two keys apart.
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

base::Result<Image> decode_rgba8(std::span<const std::uint8_t> bytes, ImageKinds kinds) {
  if (bytes.empty()) {
    return base::Error{"empty image file"};
  }
  // stb_image takes the length as an int.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    return base::Error{"image file too large"};
  }
  const bool png = is_png(bytes);
  if (!png && (kinds == ImageKinds::Png || !is_jpeg(bytes))) {
    return base::Error{kinds == ImageKinds::Png ? "not a readable image: not a PNG file"
                                                : "not a readable image: not a PNG or JPEG file"};
  }
  if (png && !png_chunks_fit(bytes)) {
    return base::Error{"not a readable image: a PNG chunk runs past the end of the file"};
  }
  const auto header = read_image_header(bytes);
  if (!header) {
    return base::Error{png ? "not a readable image: the PNG has no IHDR header"
                           : "not a readable image: the JPEG has no frame header"};
  }
  // Must run before the decoder is asked for pixels, since a tiny file can declare a huge image.
  if (const auto problem = image_size_problem(header->width, header->height)) {
    return base::Error{*problem};
  }
  const auto length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0) {
    return base::Error{std::string("not a readable image: ") + stbi_failure_reason()};
  }
  // The limits were applied to the size read here, so the decoder has to agree on it; otherwise it
  // could allocate for a size that was never checked.
  if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) != header->width ||
      static_cast<std::uint32_t>(height) != header->height) {
    return base::Error{fmt::format("not a readable image: its header gives {}x{}", header->width, header->height)};
  }
  // The final 4 forces RGBA output; `channels` still receives the count stored in the file.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4);
  if (pixels == nullptr) {
    return base::Error{std::string("image decode failed: ") + stbi_failure_reason()};
  }
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  // Widened before multiplying, so the byte count is not computed in int: 640x480 takes 1,228,800
  // bytes.
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::memcpy(image.pixels.data(), pixels, image.pixels.size());
  stbi_image_free(pixels);
  return image;
}

base::Result<Image> decode_image(std::span<const std::uint8_t> bytes, const ImageSettings& settings) {
  auto decoded = decode_rgba8(bytes, ImageKinds::Png);
  if (!decoded.ok()) {
    return decoded;
  }
  Image& image = decoded.value();
  // Only labels how the bytes are to be read; the pixel values are not converted. `image` refers
  // into `decoded`, so these edits are part of the returned result.
  image.format = settings.srgb ? ImageFormat::Rgba8Srgb : ImageFormat::Rgba8;
  if (settings.sampler) {
    image.sampler = *settings.sampler;
  }
  image.keep_cpu_copy = settings.keep_cpu_copy;
  return decoded;
}

void register_image_loader(AssetServer& server) {
  server.register_loader<Image>({"png"}, "image",
                                [](std::span<const std::uint8_t> bytes, const std::any& settings, LabelSink& /*sink*/) {
                                  // The pointer form of any_cast gives null for empty settings or
                                  // another type instead of throwing, and the defaults then apply.
                                  const auto* s = std::any_cast<ImageSettings>(&settings);
                                  return decode_image(bytes, s != nullptr ? *s : ImageSettings{});
                                });
}

} // namespace engine
