// One font file opened with FreeType: code point to glyph lookup with the font's replacement glyph, unscaled
// metrics for measuring, and glyph rasterisation for the atlas. Text nodes share a font through shared_ptr.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine::ui {

// Where Debian's fonts-dejavu-core puts the default font; the build also copies it to "fonts/" in the build tree.
inline constexpr const char* kSystemDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDefaultFontFile = "DejaVuSans.ttf";

struct GlyphBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t left = 0;            // pen to the bitmap's left edge, pixels
  std::int32_t top = 0;             // baseline to the bitmap's top edge, pixels (up is positive)
  std::vector<std::uint8_t> pixels; // width * height coverage bytes, top row first
};

class Font {
public:
  // The font, or an error text naming the file and what went wrong.
  static base::Result<std::shared_ptr<Font>> open(const std::filesystem::path& path);

  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] bool has_glyph(char32_t code_point) const;
  // The glyph for a code point; the font's replacement glyph (U+FFFD, else its missing-glyph box) when it has none.
  [[nodiscard]] std::uint32_t glyph_for(char32_t code_point);

  // Metrics as fractions of the font size (em), so measuring does not depend on the size or the UI scale.
  [[nodiscard]] float ascender() const { return ascender_; }
  [[nodiscard]] float line_height() const { return line_height_; }
  [[nodiscard]] float advance(std::uint32_t glyph);
  [[nodiscard]] float kerning(std::uint32_t left, std::uint32_t right);

  // Rasterises a glyph at a pixel size given in 1/64 pixels. False when FreeType cannot render it; an empty bitmap
  // (a space) is a success.
  bool render(std::uint32_t glyph, std::uint32_t size_64, GlyphBitmap& out);

private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl, std::filesystem::path path);

  std::unique_ptr<Impl> impl_;
  std::filesystem::path path_;
  float ascender_ = 0.0F;
  float line_height_ = 0.0F;
};

} // namespace engine::ui
