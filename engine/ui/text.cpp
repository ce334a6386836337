/*
 * Turns UTF-8 text into block sizes for layout and into glyph quads for drawing. Text is first
 * shaped into pen positions on one endless line and then cut into lines; measuring stops there,
 * while `layout` goes on to rasterise the glyphs into the atlas. Both paths share the shaping and
 * breaking code, so the same text, style and widths give the same lines when measured and when
 * drawn. The glyph cache holds rects that point into the atlas, so the two are cleared together,
 * and layouts handed out before that are stale.
 */
#include "engine/ui/text.hpp"

#include "engine/ui/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace engine::ui {

namespace {

// Widths computed along different paths must not wrap a text that was measured to fit.
constexpr float kFitSlack = 1e-3F;
// Larger glyphs would not fit the atlas; no UI text is near this.
constexpr float kMaxPixelSize = 1024.0F;

// One glyph of the shaped text, or a line break. Breaks stay in the list as entries without
// advance, so that `LineBreaker` can find the paragraphs without going back to the text.
struct Shaped {
  std::uint32_t glyph = 0;
  float x = 0.0F; // pen position within the unwrapped paragraph, kerning included
  float advance = 0.0F;
  bool space = false;
  bool newline = false;
};

// A half-open range of indices into the shaped glyphs; `begin == end` is a blank line, which still
// takes up a line height.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0; // trailing spaces excluded
  float width = 0.0F;
};

// Maps NaN, infinite, zero and negative sizes to 0, the one value the callers test for to treat
// the text as empty.
float sane_size(float font_size) {
  return std::isfinite(font_size) && font_size > 0.0F ? font_size : 0.0F;
}

// Font metrics are multiplied by `size` in UI pixels and the UI scale plays no part, which keeps
// line breaks the same at each scale.
std::vector<Shaped> shape(Font& font, std::string_view text, float size) {
  std::vector<Shaped> out;
  out.reserve(text.size());
  float pen = 0.0F;
  std::optional<std::uint32_t> prev;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8(text, pos);
    pos += step.length;
    // Dropping "\r" makes "\r\n" count as a single line break.
    if (step.code_point == U'\r') {
      continue;
    }
    if (step.code_point == U'\n') {
      // The pen restarts at 0 and the previous glyph is forgotten, so no kerning reaches across
      // the break.
      out.push_back({0, pen, 0.0F, false, true});
      pen = 0.0F;
      prev.reset();
      continue;
    }
    const std::uint32_t g = font.glyph_for(step.code_point);
    // Kerning moves the pen before the glyph is placed, so it is part of the glyph's `x` and not
    // of the previous glyph's advance.
    if (prev) {
      pen += font.kerning(*prev, g) * size;
    }
    const float adv = font.advance(g) * size;
    out.push_back({g, pen, adv, step.code_point == U' ', false});
    pen += adv;
    prev = g;
  }
  return out;
}

// Cuts shaped glyphs into lines by comparing pen positions, without measuring anything again. It
// keeps only a reference, so the glyph vector must outlive it.
class LineBreaker {
public:
  explicit LineBreaker(const std::vector<Shaped>& glyphs) : gs_(glyphs) {}

  // Handles the text paragraph by paragraph, and each paragraph gives at least one line. Empty
  // text therefore gives one blank line, and "a\n" gives two lines, the second blank.
  std::vector<Line> run(std::optional<float> max_width, std::optional<float> split_over) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (true) {
      std::size_t end = begin;
      while (end < gs_.size() && !gs_[end].newline) {
        ++end;
      }
      paragraph(begin, end, max_width, split_over, lines);
      if (end == gs_.size()) {
        break;
      }
      begin = end + 1;
    }
    return lines;
  }

  // The widest run of non-space glyphs.
  [[nodiscard]] float widest_word() const {
    float widest = 0.0F;
    for (std::size_t i = 0; i < gs_.size();) {
      if (gs_[i].space || gs_[i].newline) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < gs_.size() && !gs_[end].space && !gs_[end].newline) {
        ++end;
      }
      widest = std::max(widest, width(i, end));
      i = end;
    }
    return widest;
  }

private:
  // The width of glyphs [a, z): from the first pen position to the end of the last advance. Since
  // it is a difference, it also holds for lines that start in the middle of a paragraph: glyphs at
  // 65 to 110 with a last advance of 10 are 55 wide.
  [[nodiscard]] float width(std::size_t a, std::size_t z) const {
    return z <= a ? 0.0F : gs_[z - 1].x + gs_[z - 1].advance - gs_[a].x;
  }
  [[nodiscard]] std::size_t trim(std::size_t a, std::size_t z) const {
    while (z > a && gs_[z - 1].space) {
      --z;
    }
    return z;
  }
  // Trailing spaces are cut here, so callers may pass a range that runs up to the next word.
  void push(std::vector<Line>& lines, std::size_t a, std::size_t z) const {
    const std::size_t end = trim(a, z);
    lines.push_back({a, end, width(a, end)});
  }

  // Greedy: words go on the line while they fit, and a line breaks only at spaces (the spaces at a break are dropped).
  // A word wider than the whole width sticks out of its line; only one wider than `split_over` (the window) is broken
  // between glyphs, so that it stays readable on screen.
  void paragraph(std::size_t begin, std::size_t end, std::optional<float> max_width, std::optional<float> split_over,
                 std::vector<Line>& lines) const {
    if (!max_width) {
      push(lines, begin, end);
      return;
    }
    const float limit = *max_width + kFitSlack;
    // `line` is where the open line starts and `i` where the search for the next word goes on.
    // `has_word` is false until the paragraph's first word is placed, so leading spaces never
    // become a line of their own.
    std::size_t line = begin;
    bool has_word = false;
    std::size_t i = begin;
    while (i < end) {
      std::size_t ws = i;
      while (ws < end && gs_[ws].space) {
        ++ws;
      }
      // Only spaces are left; the final push trims them.
      if (ws == end) {
        break;
      }
      std::size_t we = ws;
      while (we < end && !gs_[we].space) {
        ++we;
      }
      // With a limit of 100, words of 60 and a space of 5, the second word would end at 125, so
      // the line is closed before it and the next one starts at the word itself, not at the space.
      if (has_word && width(line, we) > limit) {
        push(lines, line, ws);
        line = ws;
      }
      // Decided once for the whole word, so its later pieces go on being cut even when what
      // remains is narrower than `split_over`.
      const bool split = split_over && width(line, we) > *split_over + kFitSlack;
      // With glyphs 10 wide, a limit of 100 and `split_over` 200, a word of 25 glyphs becomes
      // pieces of 10, 10 and 5, and the last piece stays open for the words after it. Starting `k`
      // at `line + 1` puts at least one glyph on each line, so the loop ends even at width 0.
      while (split && width(line, we) > limit && we - line > 1) {
        std::size_t k = line + 1;
        while (k < we && width(line, k + 1) <= limit) {
          ++k;
        }
        push(lines, line, k);
        line = k;
      }
      has_word = true;
      i = we;
    }
    push(lines, line, end);
  }

  const std::vector<Shaped>& gs_;
};

// Blank lines count towards the height but add no width.
glm::vec2 block_size(const Font& font, const std::vector<Line>& lines, float size) {
  float w = 0.0F;
  for (const Line& l : lines) {
    w = std::max(w, l.width);
  }
  return {w, static_cast<float>(lines.size()) * font.line_height() * size};
}

// NaN counts as no limit and a negative width as 0, at which each word gets its own line.
std::optional<float> sane_width(std::optional<float> w) {
  if (!w || std::isnan(*w)) {
    return std::nullopt;
  }
  return std::max(*w, 0.0F);
}

glm::vec2 measure_with(Font& font, std::string_view text, const TextStyle& style, std::optional<float> max_width,
                       std::optional<float> split_over) {
  const float size = sane_size(style.font_size);
  if (size == 0.0F) {
    return glm::vec2(0.0F);
  }
  const auto glyphs = shape(font, text, size);
  // Without a wrap width `split_over` has no effect either, because `paragraph` returns before it
  // looks at it.
  const std::optional<float> wrap_at = style.wrap ? sane_width(max_width) : std::nullopt;
  return block_size(font, LineBreaker(glyphs).run(wrap_at, sane_width(split_over)), size);
}

float min_content_with(Font& font, std::string_view text, const TextStyle& style) {
  const float size = sane_size(style.font_size);
  if (size == 0.0F) {
    return 0.0F;
  }
  const auto glyphs = shape(font, text, size);
  if (!style.wrap) {
    return block_size(font, LineBreaker(glyphs).run(std::nullopt, std::nullopt), size).x;
  }
  return LineBreaker(glyphs).widest_word();
}

} // namespace

TextEngine::TextEngine() = default;
TextEngine::~TextEngine() = default;
TextEngine::TextEngine(TextEngine&&) noexcept = default;
TextEngine& TextEngine::operator=(TextEngine&&) noexcept = default;

// Tries the files in order and stops at the first that opens. When none does, a default font
// loaded earlier stays in place.
base::Result<std::filesystem::path> TextEngine::load_default_font(const std::filesystem::path& preferred) {
  std::string errors;
  std::vector<std::filesystem::path> tries;
  if (!preferred.empty()) {
    tries.push_back(preferred);
  }
  tries.emplace_back(kSystemDefaultFont);
  for (const auto& path : tries) {
    base::Result<std::shared_ptr<Font>> opened = Font::open(path);
    if (opened) {
      if (fonts_.empty()) {
        fonts_.push_back(nullptr);
      }
      fonts_[0] = std::move(opened).value();
      // Cached glyphs are keyed by font slot, and slot 0 now holds another font, so its old glyphs
      // must not be found again. Measure functions already handed out keep the font they were made
      // with.
      glyphs_.clear();
      atlas_.clear();
      return path;
    }
    errors += (errors.empty() ? "" : "; ") + opened.error().message;
  }
  return base::Error{std::move(errors)};
}

// Ids are indices into `fonts_`, which only grows, so an id stays valid for the engine's lifetime.
base::Result<FontId> TextEngine::load_font(const std::filesystem::path& path) {
  base::Result<std::shared_ptr<Font>> opened = Font::open(path);
  if (!opened) {
    return std::move(opened).error();
  }
  if (fonts_.empty()) {
    fonts_.push_back(nullptr); // slot 0 stays for the default font
  }
  fonts_.push_back(std::move(opened).value());
  return FontId{static_cast<std::uint32_t>(fonts_.size() - 1)};
}

// An unknown or empty slot falls back to the default font; the result is null only when that is
// not loaded either.
std::shared_ptr<Font> TextEngine::font(FontId id) const {
  if (id.index < fonts_.size() && fonts_[id.index]) {
    return fonts_[id.index];
  }
  return fonts_.empty() ? nullptr : fonts_[0];
}

bool TextEngine::covers(char32_t code_point, FontId id) const {
  const auto f = font(id);
  return f && f->has_glyph(code_point);
}

glm::vec2 TextEngine::measure(std::string_view text, const TextStyle& style, std::optional<float> max_width,
                              std::optional<float> split_over) const {
  const auto f = font(style.font);
  return f ? measure_with(*f, text, style, max_width, split_over) : glm::vec2(0.0F);
}

float TextEngine::min_content_width(std::string_view text, const TextStyle& style) const {
  const auto f = font(style.font);
  return f ? min_content_with(*f, text, style) : 0.0F;
}

// The text is shaped here, once, so the function describes the text, style and font of this
// moment; a change to one of them needs a new function.
MeasureFn TextEngine::measure_fn(const std::string& text, const TextStyle& style) const {
  std::shared_ptr<Font> f = font(style.font);
  const float size = sane_size(style.font_size);
  if (!f || size == 0.0F) {
    return [](const MeasureInput&) { return glm::vec2(0.0F); };
  }
  // Layout asks several times per pass; the shaping is done once, only line breaking is repeated.
  struct Shaping {
    std::vector<Shaped> glyphs;
    float widest_word = 0.0F;
  };
  auto shaped = std::make_shared<Shaping>();
  shaped->glyphs = shape(*f, text, size);
  shaped->widest_word = LineBreaker(shaped->glyphs).widest_word();
  const bool wrap = style.wrap;
  // A width already fixed by layout goes before the available room. Under min-content the widest
  // word becomes the limit, so shorter words may still share a line; in the remaining case nothing
  // wraps.
  return [f = std::move(f), shaped = std::move(shaped), size, wrap](const MeasureInput& in) -> glm::vec2 {
    std::optional<float> wrap_at;
    if (!wrap) {
      // One line per paragraph, whatever the room.
    } else if (in.width) {
      wrap_at = *in.width;
    } else if (in.available_width.kind == AvailableKind::Definite) {
      wrap_at = in.available_width.value;
    } else if (in.available_width.kind == AvailableKind::MinContent) {
      wrap_at = shaped->widest_word;
    }
    return block_size(*f, LineBreaker(shaped->glyphs).run(sane_width(wrap_at), sane_width(in.split_words_over)), size);
  };
}

// Fills `out` from the cache or renders the glyph and stores it. On false nothing is cached and
// the atlas is left as it is; clearing it and trying again is up to `layout`.
bool TextEngine::rasterise(FontId id, Font& f, std::uint32_t glyph, std::uint32_t size_64, CachedGlyph& out) {
  // Font in the top byte, size from bit 32, glyph in the low 32 bits. `layout` caps the size at
  // 1024 pixels, 65536 in 64ths, so it cannot reach the font's byte.
  const std::uint64_t key =
      (static_cast<std::uint64_t>(id.index & 0xFFU) << 56U) | (static_cast<std::uint64_t>(size_64) << 32U) | glyph;
  if (auto it = glyphs_.find(key); it != glyphs_.end()) {
    out = it->second;
    return true;
  }
  CachedGlyph cg;
  GlyphBitmap bm;
  if (f.render(glyph, size_64, bm) && bm.width > 0 && bm.height > 0) {
    const auto rect = atlas_.insert(bm.width, bm.height, bm.pixels.data(), bm.width);
    if (!rect) {
      return false;
    }
    cg.rect = rect;
    // `bm.top` counts upwards from the baseline while UI coordinates grow downwards, hence the
    // minus.
    cg.offset = glm::vec2(static_cast<float>(bm.left), -static_cast<float>(bm.top));
    cg.size = glm::vec2(static_cast<float>(bm.width), static_cast<float>(bm.height));
  }
  // Glyphs FreeType cannot render are remembered as empty, so they are not tried again every frame.
  glyphs_.emplace(key, cg);
  out = cg;
  return true;
}

TextLayout TextEngine::layout(std::string_view text, const TextStyle& style, std::optional<float> max_width,
                              float scale, std::optional<float> split_over) {
  TextLayout result;
  const auto f = font(style.font);
  const float size = sane_size(style.font_size);
  if (!f || size == 0.0F) {
    result.atlas_epoch = atlas_.epoch();
    return result;
  }
  if (!std::isfinite(scale) || scale <= 0.0F) {
    scale = 1.0F;
  }
  // A text that falls back to the default font also uses its id, so it shares the cached glyphs
  // instead of storing them again under an unknown id.
  const FontId id = style.font.index < fonts_.size() && fonts_[style.font.index] ? style.font : FontId{};
  const auto glyphs = shape(*f, text, size);
  const auto lines = LineBreaker(glyphs).run(style.wrap ? sane_width(max_width) : std::nullopt, sane_width(split_over));
  result.size = block_size(*f, lines, size);
  result.line_count = lines.size();
  const float pixel_size = std::min(size * scale, kMaxPixelSize);
  // Sizes are in 64ths of a pixel: 16 UI pixels at scale 1.5 are 24 physical pixels, passed as
  // 1536.
  const auto size_64 = static_cast<std::uint32_t>(std::lround(pixel_size * 64.0F));
  const float line_height = f->line_height() * size;
  const float ascent = f->ascender() * size;

  // When the atlas fills up it is cleared, which strands the glyphs placed so far: start over once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    result.glyphs.clear();
    bool complete = true;
    for (std::size_t li = 0; li < lines.size() && complete; ++li) {
      const Line& line = lines[li];
      const float baseline = static_cast<float>(li) * line_height + ascent;
      // Pen positions run on through the whole paragraph, so the first glyph's position is taken
      // off to start each line at x = 0.
      const float origin = line.begin < line.end ? glyphs[line.begin].x : 0.0F;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        CachedGlyph cg;
        if (!rasterise(id, *f, glyphs[i].glyph, size_64, cg)) {
          if (attempt == 0) {
            atlas_.clear();
            glyphs_.clear();
            complete = false;
            break;
          }
          continue; // larger than an empty atlas: left out rather than looping
        }
        // Spaces and other glyphs without pixels have already moved the pen in shaping and need no
        // quad.
        if (!cg.rect) {
          continue;
        }
        GlyphQuad q;
        // Bitmap offsets and sizes are physical pixels; dividing by the scale brings them back to
        // UI pixels, so a bitmap 24 wide at scale 1.5 covers 16.
        q.pos = glm::vec2(glyphs[i].x - origin, baseline) + cg.offset / scale;
        q.size = cg.size / scale;
        q.atlas = *cg.rect;
        result.glyphs.push_back(q);
      }
    }
    if (complete) {
      break;
    }
  }
  // Read after the loop, because the atlas may have been cleared during this very layout.
  result.atlas_epoch = atlas_.epoch();
  return result;
}

} // namespace engine::ui
