// Feeds arbitrary bytes to the asset loader's image decoder (the loader of ".png" files, which hands any bytes to
// the decoder). A decoded image must be exactly as large as its size says, in 8-bit RGBA.
#include "engine/asset/image_loader.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::ImageSettings settings;
  settings.srgb = size % 2 == 0;
  auto result = engine::decode_image(std::span<const std::uint8_t>(data, size), settings);
  if (!result.ok()) {
    if (result.error().message.empty()) {
      std::fputs("a refused image without a reason\n", stderr);
      std::abort();
    }
    return 0;
  }
  const engine::Image& image = result.value();
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    std::fputs("a decoded image whose pixels do not match its size\n", stderr);
    std::abort();
  }
  return 0;
}
