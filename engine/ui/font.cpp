/*
 * Reads a font file through FreeType and serves its glyph indices, spacing and bitmaps. open loads
 * and checks the file; glyph_for then turns a code point into the glyph index that advance,
 * kerning and render take. Spacing is in em, so one cached value serves every font size, and only
 * render sets a size on the face. Lookups fill shared caches without a lock, so use a Font from
 * one thread at a time.
 */
#include "engine/ui/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "engine/ui/utf8.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace engine::ui {

struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<unsigned char> bytes; // FreeType reads the face from here for as long as it is open
  float units_per_em = 1.0F;
  std::uint32_t replacement = 0;
  std::unordered_map<char32_t, std::uint32_t> glyphs;
  std::vector<float> advances; // em, negative while not looked up
  std::unordered_map<std::uint64_t, float> kerning;
  std::uint32_t sized_at = 0; // the 1/64-pixel size the face is set to

  // The face must go before the library that made it; bytes, a member, is freed only after this
  // body. A failed open ends here too, hence the null checks.
  ~Impl() {
    if (face != nullptr) {
      FT_Done_Face(face);
    }
    if (library != nullptr) {
      FT_Done_FreeType(library);
    }
  }
};

Font::Font(std::unique_ptr<Impl> impl, std::filesystem::path path) : impl_(std::move(impl)), path_(std::move(path)) {
  const FT_Face face = impl_->face;
  ascender_ = static_cast<float>(face->ascender) / impl_->units_per_em;
  line_height_ = static_cast<float>(face->height) / impl_->units_per_em;
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
Font::~Font() = default;

base::Result<std::shared_ptr<Font>> Font::open(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return base::Error{"cannot read font file " + path.string()};
  }
  auto impl = std::make_unique<Impl>();
  impl->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (FT_Init_FreeType(&impl->library) != 0) {
    impl->library = nullptr;
    return base::Error{"FreeType failed to start"};
  }
  if (impl->bytes.empty() || FT_New_Memory_Face(impl->library, impl->bytes.data(),
                                                static_cast<FT_Long>(impl->bytes.size()), 0, &impl->face) != 0) {
    impl->face = nullptr;
    return base::Error{"not a usable font file: " + path.string()};
  }
  // Later metrics divide by the units per em, so zero is refused, and lookups by code point need
  // the Unicode charmap.
  if (!FT_IS_SCALABLE(impl->face) || impl->face->units_per_EM == 0 ||
      FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE) != 0) {
    return base::Error{"font has no scalable Unicode glyphs: " + path.string()};
  }
  impl->units_per_em = static_cast<float>(impl->face->units_per_EM);
  impl->replacement = FT_Get_Char_Index(impl->face, kReplacementChar); // 0 is the font's missing-glyph box
  impl->advances.assign(static_cast<std::size_t>(impl->face->num_glyphs), -1.0F);
  return std::shared_ptr<Font>(new Font(std::move(impl), path));
}

bool Font::has_glyph(char32_t code_point) const {
  return FT_Get_Char_Index(impl_->face, code_point) != 0;
}

// A code point the font lacks maps to the replacement glyph, or to 0 if that is missing too; the
// answer is cached either way.
std::uint32_t Font::glyph_for(char32_t code_point) {
  auto it = impl_->glyphs.find(code_point);
  if (it != impl_->glyphs.end()) {
    return it->second;
  }
  std::uint32_t g = FT_Get_Char_Index(impl_->face, code_point);
  if (g == 0) {
    g = impl_->replacement;
  }
  impl_->glyphs.emplace(code_point, g);
  return g;
}

float Font::advance(std::uint32_t glyph) {
  if (glyph >= impl_->advances.size()) {
    return 0.0F;
  }
  float& a = impl_->advances[glyph];
  // A failed lookup is stored as 0 and not tried again. An advance of 500 units at 1000 per em
  // gives 0.5, or 8 pixels at size 16.
  if (a < 0.0F) {
    FT_Fixed units = 0;
    if (FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &units) != 0) {
      units = 0;
    }
    a = static_cast<float>(units) / impl_->units_per_em;
  }
  return a;
}

float Font::kerning(std::uint32_t left, std::uint32_t right) {
  if (!FT_HAS_KERNING(impl_->face)) {
    return 0.0F;
  }
  // Order matters in a pair, so left fills the high 32 bits and right the low ones.
  const std::uint64_t key = (static_cast<std::uint64_t>(left) << 32U) | right;
  auto it = impl_->kerning.find(key);
  if (it != impl_->kerning.end()) {
    return it->second;
  }
  FT_Vector v{};
  float k = 0.0F;
  if (FT_Get_Kerning(impl_->face, left, right, FT_KERNING_UNSCALED, &v) == 0) {
    k = static_cast<float>(v.x) / impl_->units_per_em;
  }
  impl_->kerning.emplace(key, k);
  return k;
}

// At 72 dpi a point is a pixel, so size_64 counts 1/64 pixels: 16 pixels is 1024. On false, out
// may be partly filled and must not be used.
bool Font::render(std::uint32_t glyph, std::uint32_t size_64, GlyphBitmap& out) {
  FT_Face face = impl_->face;
  if (impl_->sized_at != size_64) {
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size_64), 72, 72) != 0) {
      return false;
    }
    impl_->sized_at = size_64;
  }
  // Light hinting moves outlines only vertically, so rendered glyphs keep the unhinted advances layout uses.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
    return false;
  }
  // The slot belongs to the face and the next load overwrites it, so the pixels are copied out.
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  out.width = bm.width;
  out.height = bm.rows;
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.pixels.assign(static_cast<std::size_t>(bm.width) * bm.rows, 0);
  const int pitch = bm.pitch;
  for (std::uint32_t y = 0; y < bm.rows; ++y) {
    // Pitch is the signed byte step between rows: it can exceed the width or be negative.
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * pitch;
    for (std::uint32_t x = 0; x < bm.width; ++x) {
      std::uint8_t v = 0;
      if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        v = row[x];
      } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Eight pixels share a byte, leftmost in the top bit: x = 10 tests 0x20 in byte 1.
        v = (row[x / 8] & (0x80U >> (x % 8))) != 0 ? 255 : 0;
      } else {
        return false;
      }
      out.pixels[static_cast<std::size_t>(y) * bm.width + x] = v;
    }
  }
  return true;
}

} // namespace engine::ui
