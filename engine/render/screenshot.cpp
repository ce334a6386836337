// Reading pixels back from the window or a render-target image, and writing PNG files.
#include "engine/render/renderer_impl.hpp"

#include <cstring>
#include <stb/stb_image_write.h>

namespace engine {
namespace {

// GL rows run bottom-up; images here run top-down.
void flip_rows(std::vector<std::uint8_t>& pixels, std::size_t row_bytes, std::size_t rows) {
  std::vector<std::uint8_t> tmp(row_bytes);
  for (std::size_t y = 0; y < rows / 2; ++y) {
    std::uint8_t* a = pixels.data() + y * row_bytes;
    std::uint8_t* b = pixels.data() + (rows - 1 - y) * row_bytes;
    std::memcpy(tmp.data(), a, row_bytes);
    std::memcpy(a, b, row_bytes);
    std::memcpy(b, tmp.data(), row_bytes);
  }
}

} // namespace

Image Renderer::capture_window(glm::uvec2 size) {
  Image image;
  if (size.x == 0 || size.y == 0) {
    return image;
  }
  image.width = size.x;
  image.height = size.y;
  image.format = ImageFormat::Rgba8Srgb;
  image.pixels.resize(static_cast<std::size_t>(size.x) * size.y * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.data());
  flip_rows(image.pixels, static_cast<std::size_t>(size.x) * 4, size.y);
  // The window has no meaningful alpha; a screenshot is opaque.
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    image.pixels[i] = 255;
  }
  return image;
}

Image Renderer::capture_image(AssetId id) {
  Image image;
  auto it = impl_->targets.find(id);
  if (it == impl_->targets.end()) {
    return image;
  }
  const detail::GpuTarget& t = it->second;
  image.width = t.size.x;
  image.height = t.size.y;
  image.format = ImageFormat::Rgba8Srgb;
  image.pixels.resize(static_cast<std::size_t>(t.size.x) * t.size.y * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Targets are drawn with their first row at the top already.
  glReadPixels(0, 0, static_cast<GLsizei>(t.size.x), static_cast<GLsizei>(t.size.y), GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return image;
}

bool write_png(const Image& image, const std::string& path, std::string* error) {
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  int channels = 0;
  if (pixels > 0 && image.pixels.size() == pixels * 4) {
    channels = 4;
  } else if (pixels > 0 && image.pixels.size() == pixels * 3) {
    channels = 3;
  }
  if (channels == 0) {
    if (error != nullptr) {
      *error = "no RGB or RGBA pixels to write";
    }
    return false;
  }
  const int ok = stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), channels,
                                image.pixels.data(), static_cast<int>(image.width) * channels);
  if (ok == 0) {
    if (error != nullptr) {
      *error = "cannot write " + path;
    }
    return false;
  }
  return true;
}

} // namespace engine
