// PNG (and the other formats stb_image reads) into engine::Image, with per-request settings.
#pragma once

#include "engine/asset/result.hpp"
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

// Decodes to tightly packed 8-bit RGBA.
AssetResult<Image> decode_image(std::span<const std::uint8_t> bytes, const ImageSettings& settings = {});

void register_image_loader(AssetServer& server);

} // namespace engine
