// Reading pixels back from the window or a render-target image, and writing PNG files.
#include "engine/render/renderer_impl.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stb/stb_image_write.h>
#include <system_error>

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

void append_bytes(void* context, void* data, int size) {
  auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

std::string errno_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// The bytes go to a new file beside `path` that then replaces it, so a full disk or a write that fails part way
// leaves whatever file was there before, never a cut-off picture under its name.
bool replace_file(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  static std::atomic<unsigned> serial{0};
  std::string temp;
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(nullptr, &std::fclose);
  // Another write of the same name may be under way, in this process or another: each takes a name of its own.
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temp = path + ".tmp" + std::to_string(serial.fetch_add(1));
    errno = 0;
    file.reset(std::fopen(temp.c_str(), "wbx"));
    if (!file && errno != EEXIST) {
      break;
    }
  }
  if (!file) {
    error = "cannot write " + path + ": " + errno_text(errno);
    return false;
  }
  errno = 0;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() && std::fflush(file.get()) == 0;
  int code = errno;
  if (std::fclose(file.release()) != 0 && code == 0) {
    code = errno;
  }
  std::error_code ec;
  if (!written || code != 0) {
    std::filesystem::remove(temp, ec);
    error = "cannot write " + path + ": " + errno_text(code != 0 ? code : EIO);
    return false;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    error = "cannot write " + path + ": " + ec.message();
    return false;
  }
  return true;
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
  std::vector<std::uint8_t> png;
  const int ok =
      stbi_write_png_to_func(&append_bytes, &png, static_cast<int>(image.width), static_cast<int>(image.height),
                             channels, image.pixels.data(), static_cast<int>(image.width) * channels);
  std::string problem;
  if (ok == 0) {
    problem = "cannot encode " + path;
  } else if (replace_file(path, png, problem)) {
    return true;
  }
  if (error != nullptr) {
    *error = std::move(problem);
  }
  return false;
}

} // namespace engine
