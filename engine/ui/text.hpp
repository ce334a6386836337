// Text for the UI: measuring for layout, line breaking ("\n" and wrapping inside a width) and glyph quads placed in
// UI pixels with their rects in the glyph atlas. Glyphs are rasterised at the font size times the UI scale; layout
// uses unhinted metrics, so a text measures the same at every scale.
#pragma once

#include "engine/ui/font.hpp"
#include "engine/ui/glyph_atlas.hpp"
#include "engine/ui/tree.hpp"

#include <cstdint>
#include <filesystem>
#include <glm/vec2.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::ui {

// A loaded font; the default-constructed id names the default font.
struct FontId {
  std::uint32_t index = 0;
  bool operator==(const FontId&) const = default;
};

struct TextStyle {
  float font_size = 16.0F; // UI pixels
  FontId font;
  bool wrap = true; // false: lines break only at "\n", whatever the width
};

struct GlyphQuad {
  glm::vec2 pos{0.0F};  // top-left in UI pixels, relative to the text block's top-left
  glm::vec2 size{0.0F}; // UI pixels
  AtlasRect atlas;      // atlas pixels; see GlyphAtlas::uv
};

struct TextLayout {
  glm::vec2 size{0.0F}; // the block: widest line by line count times the line height
  std::vector<GlyphQuad> glyphs;
  std::size_t line_count = 0;
  std::uint64_t atlas_epoch = 0; // lay the text out again when the atlas's epoch moves on
};

class TextEngine {
public:
  TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;
  TextEngine(TextEngine&&) noexcept;
  TextEngine& operator=(TextEngine&&) noexcept;
  ~TextEngine();

  // Loads the default font from `preferred` (the copy shipped with the program), falling back to the system's
  // copy; gives the file loaded, else every failed attempt. Without a default font every text measures empty and
  // draws nothing.
  base::Result<std::filesystem::path> load_default_font(const std::filesystem::path& preferred);
  // Loads one more font; fails when the file is not a usable font.
  base::Result<FontId> load_font(const std::filesystem::path& path);
  [[nodiscard]] bool has_default_font() const { return !fonts_.empty() && fonts_[0] != nullptr; }
  // Whether the font has its own glyph for the code point (without falling back to the replacement glyph).
  [[nodiscard]] bool covers(char32_t code_point, FontId font = {}) const;

  // The block size of `text` in UI pixels, wrapped inside `max_width` when given. Lines break at spaces; a word wider
  // than the width sticks out, unless it is wider than `split_over` (the window), which breaks it between glyphs.
  [[nodiscard]] glm::vec2 measure(std::string_view text, const TextStyle& style,
                                  std::optional<float> max_width = std::nullopt,
                                  std::optional<float> split_over = std::nullopt) const;
  // The widest word (the widest line when the style does not wrap): how narrow wrapping can make the text.
  [[nodiscard]] float min_content_width(std::string_view text, const TextStyle& style) const;
  // Lays the text out as `measure` breaks it and rasterises its glyphs at font size times `scale` into the atlas.
  TextLayout layout(std::string_view text, const TextStyle& style, std::optional<float> max_width, float scale,
                    std::optional<float> split_over = std::nullopt);

  // A measure function for a UI node showing this text; it keeps the font alive on its own.
  [[nodiscard]] MeasureFn measure_fn(const std::string& text, const TextStyle& style) const;

  [[nodiscard]] const GlyphAtlas& atlas() const { return atlas_; }

private:
  struct CachedGlyph {
    std::optional<AtlasRect> rect; // none for glyphs with no pixels
    glm::vec2 offset{0.0F};        // bitmap top-left from the pen on the baseline, physical pixels, y down
    glm::vec2 size{0.0F};
  };
  [[nodiscard]] std::shared_ptr<Font> font(FontId id) const;
  // False when the atlas ran out of room and was cleared.
  bool rasterise(FontId id, Font& font, std::uint32_t glyph, std::uint32_t size_64, CachedGlyph& out);

  std::vector<std::shared_ptr<Font>> fonts_; // [0] is the default font
  GlyphAtlas atlas_;
  std::unordered_map<std::uint64_t, CachedGlyph> glyphs_;
};

} // namespace engine::ui
