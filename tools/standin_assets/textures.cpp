/*
 * Draws small pictures pixel by pixel and encodes them as PNG bytes in memory. Each drawing
 * function fills a Picture from its arguments alone, mixing float colours by patterns, distances
 * and hash noise, then converts them to bytes on the way into the buffer. No random generator or
 * clock is involved, so equal arguments give equal pixels, which the repeat-run test relies on.
 */
#include "textures.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stb_image_write.h>

namespace standin {
namespace {

// Integer hash noise: the same picture on every run and machine.
float noise(int x, int y, std::uint32_t seed) {
  // Unsigned arithmetic wraps by definition, where the same products in int could overflow. The
  // low 16 bits of the hash become a value from 0 to 1, both ends included.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393U + static_cast<std::uint32_t>(y) * 668265263U + seed;
  h = (h ^ (h >> 13)) * 1274126177U;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFFU) / 65535.0F;
}

std::uint8_t channel(float v) {
  // Clamping first keeps mixes that overshoot from wrapping around in the byte. Rounding gives 128
  // for 0.5, where truncation would give 127.
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0F, 1.0F) * 255.0F));
}

struct Rgb {
  float r, g, b;
};

// `t` is not clamped: 0 gives `a`, 1 gives `b`, and values outside extrapolate until channel()
// limits them.
Rgb mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void put(Picture& p, int x, int y, Rgb c, float alpha = 1.0F) {
  p.set(x, y, channel(c.r), channel(c.g), channel(c.b), channel(alpha));
}

} // namespace

void Picture::set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  // Pixels outside the picture are dropped, so drawing code may run over an edge.
  if (x < 0 || y < 0 || x >= width || y >= height) {
    return;
  }
  // Rows run from the top, four bytes per pixel: in a picture 64 wide, x 1 and y 2 give (2 * 64 +
  // 1) * 4 = 516.
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  rgba[i] = r;
  rgba[i + 1] = g;
  rgba[i + 2] = b;
  rgba[i + 3] = a;
}

std::vector<std::uint8_t> encode_png(const Picture& picture) {
  std::vector<std::uint8_t> out;
  // The library takes a plain function pointer, so the lambda cannot capture and gets `out`
  // through the context argument. It appends, so output arriving in several pieces stays in order.
  // The last argument is the row stride in bytes, with no padding.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        v->insert(v->end(), bytes, bytes + size);
      },
      &out, picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4);
  return out;
}

Picture ground_texture(const std::string& name) {
  struct Style {
    Rgb base;
    Rgb accent;
    int pattern; // 0 speckle, 1 planks, 2 tiles, 3 waves, 4 pebbles
    std::uint32_t seed;
  };
  static const std::map<std::string, Style> styles = {
      {"grass", {{0.30F, 0.55F, 0.20F}, {0.42F, 0.68F, 0.26F}, 0, 1}},
      {"path", {{0.55F, 0.45F, 0.32F}, {0.68F, 0.60F, 0.48F}, 4, 2}},
      {"desert", {{0.86F, 0.74F, 0.50F}, {0.78F, 0.64F, 0.40F}, 0, 3}},
      {"beach", {{0.92F, 0.86F, 0.66F}, {0.84F, 0.78F, 0.58F}, 0, 4}},
      {"wood", {{0.52F, 0.34F, 0.18F}, {0.40F, 0.25F, 0.12F}, 1, 5}},
      {"deadgrass", {{0.62F, 0.56F, 0.30F}, {0.50F, 0.44F, 0.22F}, 0, 6}},
      {"darkmoss", {{0.14F, 0.28F, 0.14F}, {0.22F, 0.36F, 0.18F}, 0, 7}},
      {"crag", {{0.45F, 0.44F, 0.42F}, {0.32F, 0.31F, 0.30F}, 4, 8}},
      {"ash", {{0.25F, 0.24F, 0.24F}, {0.38F, 0.35F, 0.33F}, 0, 9}},
      {"snow", {{0.92F, 0.94F, 0.98F}, {0.82F, 0.87F, 0.95F}, 0, 10}},
      {"crypt", {{0.30F, 0.29F, 0.33F}, {0.18F, 0.17F, 0.20F}, 2, 11}},
      {"water", {{0.16F, 0.38F, 0.62F}, {0.40F, 0.62F, 0.85F}, 3, 12}},
  };
  // An unknown name throws std::out_of_range instead of giving a blank picture.
  const Style& s = styles.at(name);
  Picture p(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Base noise reaches at most 0.35 of the way to the accent colour; the patterns below scale
      // it down or replace it.
      float t = noise(x, y, s.seed) * 0.35F;
      switch (s.pattern) {
      case 1: // planks with dark seams
        // Seams fall on every 16th row, and upright joints every 48 pixels, shifted by 23 per
        // plank row so that they do not line up: x 0 and 48 in the first row, x 25 in the second.
        t = (y % 16 == 0 || (x + (y / 16) * 23) % 48 == 0) ? 1.0F : t * 0.6F;
        break;
      case 2: // stone tiles
        t = (x % 16 == 0 || y % 16 == 0) ? 1.0F : t * 0.5F;
        break;
      case 3: // wave stripes
        // The inner sine bends the stripes from row to row. This replaces the noise, so the seed
        // has no effect on this pattern.
        t = 0.5F + 0.5F * std::sin((static_cast<float>(x) + 6.0F * std::sin(static_cast<float>(y) * 0.2F)) * 0.3F);
        t *= 0.6F;
        break;
      case 4: // pebbles
        // Integer division gives each 4 by 4 block one noise value, so a whole block turns into a
        // pebble or none of it does.
        t = noise(x / 4, y / 4, s.seed) > 0.8F ? 0.9F : t;
        break;
      default:
        break;
      }
      put(p, x, y, mix(s.base, s.accent, t));
    }
  }
  return p;
}

Picture item_icon(const std::string& image, ItemShape shape, int level) {
  Picture p(64, 64);
  // Level 20 gives the full second background colour, level 0 the first.
  const float tier = static_cast<float>(level) / 20.0F;
  const Rgb background = mix({0.22F, 0.20F, 0.18F}, {0.35F, 0.28F, 0.12F}, tier);
  std::uint32_t seed = 7;
  for (char c : image) {
    // Hashing the name gives each image its own seed, so the ink colour depends on the name and
    // not on shape or level. The 0.4 floor below keeps the ink brighter than the background.
    seed = seed * 31U + static_cast<unsigned char>(c);
  }
  const Rgb ink = {0.4F + 0.6F * noise(1, 2, seed), 0.4F + 0.6F * noise(3, 4, seed), 0.4F + 0.6F * noise(5, 6, seed)};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool border = x < 2 || y < 2 || x > 61 || y > 61;
      put(p, x, y, border ? Rgb{0.6F, 0.55F, 0.4F} : background);
      // Pixels run from 0 to 63, so the centre lies at 31.5.
      const float dx = static_cast<float>(x) - 31.5F;
      const float dy = static_cast<float>(y) - 31.5F;
      bool on = false;
      switch (shape) {
      case ItemShape::Sword:
      case ItemShape::Dagger:
      case ItemShape::Staff: {
        const float len = shape == ItemShape::Dagger ? 14.0F : 24.0F;
        // The blade follows the diagonal where dx + dy is 0, rising to the right because y grows
        // downward. There dx - dy equals 2 * dx, hence the doubled length: 24 reaches about 24
        // pixels to each side of the centre.
        on = std::abs(dx + dy) < 4.0F && std::abs(dx - dy) < 2.0F * len;
        // The cross-guard is a short bar at right angles to the blade, below and left of the
        // centre; a staff has none.
        on = on || (shape != ItemShape::Staff && std::abs(dx - dy + 10.0F) < 3.0F && std::abs(dx + dy) < 12.0F);
        break;
      }
      case ItemShape::Shield:
      case ItemShape::Coin:
        on = dx * dx + dy * dy < 22.0F * 22.0F;
        break;
      case ItemShape::Axe:
      case ItemShape::Pickaxe:
        on = (std::abs(dx) < 3.0F && std::abs(dy) < 24.0F) || (dy < -12.0F && dy > -22.0F && std::abs(dx) < 16.0F);
        break;
      case ItemShape::Deed:
        // Every eighth row is left as background, which rules the page with lines.
        on = std::abs(dx) < 18.0F && std::abs(dy) < 22.0F && (y % 8 != 0);
        break;
      default:
        on = std::abs(dx) < 18.0F && std::abs(dy) < 18.0F;
        break;
      }
      if (on) {
        put(p, x, y, mix(ink, {1, 1, 1}, 0.2F * noise(x, y, seed)));
      }
    }
  }
  return p;
}

Picture gui_icon(const std::string& name) {
  Picture p(64, 64);
  // Any name other than "BackPack" draws the chest.
  const bool bag = name == "BackPack";
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const float dx = static_cast<float>(x) - 31.5F;
      const float dy = static_cast<float>(y) - 31.5F;
      bool on = bag ? (dx * dx / 400.0F + (dy - 6.0F) * (dy - 6.0F) / 500.0F < 1.0F) ||
                          (std::abs(dx) < 8.0F && dy < -16.0F && dy > -26.0F)
                    : std::abs(dx) < 26.0F && dy > -14.0F && dy < 22.0F;
      const bool band = !bag && (std::abs(dy + 2.0F) < 2.0F || std::abs(dx) < 3.0F);
      // Pixels outside the shape are never set and keep the zero alpha of a new Picture, so these
      // icons have a transparent background, unlike the item icons.
      if (on) {
        put(p, x, y, band ? Rgb{0.85F, 0.7F, 0.2F} : (bag ? Rgb{0.55F, 0.35F, 0.18F} : Rgb{0.45F, 0.28F, 0.12F}));
      }
    }
  }
  return p;
}

Picture sky_face(int face) {
  constexpr int kSize = 128;
  Picture p(kSize, kSize);
  const Rgb zenith = {0.25F, 0.45F, 0.85F};
  const Rgb horizon = {0.75F, 0.85F, 0.95F};
  const Rgb ground = {0.35F, 0.38F, 0.32F};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      Rgb c{};
      // The side faces start at the zenith colour in their top row and end at the ground colour,
      // so these plain faces meet them without a seam.
      if (face == 2) {
        c = zenith;
      } else if (face == 3) {
        c = ground;
      } else {
        const float v = static_cast<float>(y) / static_cast<float>(kSize - 1); // 0 top .. 1 bottom
        // The ground fade is three times as steep as the sky's: it is complete at v = 0.5 + 1/6,
        // about two thirds down, and std::min holds it there.
        c = v < 0.5F ? mix(zenith, horizon, v * 2.0F) : mix(horizon, ground, std::min((v - 0.5F) * 6.0F, 1.0F));
        // Clouds are blocks 8 wide and 6 high, kept above the horizon by the 0.45 limit (rows 0 to
        // 57). Adding the face to the seed gives each side its own clouds.
        if (v < 0.45F && noise(x / 8, y / 6, static_cast<std::uint32_t>(face) + 40U) > 0.86F) {
          c = mix(c, {1, 1, 1}, 0.6F); // clouds
        }
      }
      put(p, x, y, c);
    }
  }
  return p;
}

} // namespace standin
