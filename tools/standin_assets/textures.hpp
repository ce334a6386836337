// Patterned PNG images for the stand-in folder: ground, water, GUI and item icons, sky faces.
#pragma once

#include "catalogue.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  Picture(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w * h * 4), 0) {}
  void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
};

std::vector<std::uint8_t> encode_png(const Picture& picture);

// Ground kinds by texture name ("grass", "water", ...).
Picture ground_texture(const std::string& name);
Picture item_icon(const std::string& image, ItemShape shape, int level);
Picture gui_icon(const std::string& name);
// Faces px, nx, py, ny, pz, nz by index 0..5.
Picture sky_face(int face);

} // namespace standin
