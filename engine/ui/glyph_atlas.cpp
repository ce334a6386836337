/*
 * Packs bitmaps into one single-channel image as shelves: horizontal rows filled left to right,
 * with a new shelf opened below the last. insert() asks place() for a spot and, while there is
 * none, calls grow() and asks again until grow() reports the size limit. Pixel rects survive
 * growth but texture coordinates do not, because uv() divides by the current size. The image
 * version moves with changed content or size, the epoch only when clear() drops the shelves.
 */
#include "engine/ui/glyph_atlas.hpp"

#include <algorithm>
#include <cstring>

namespace engine::ui {

namespace {
// Empty pixels around every glyph keep linear filtering from bleeding neighbours in.
constexpr std::uint32_t kPad = 1;
} // namespace

// max_ is built from initial_, which works because the class declares initial_ first.
GlyphAtlas::GlyphAtlas(std::uint32_t initial_size, std::uint32_t max_size)
    : initial_(std::max<std::uint32_t>(initial_size, 16)), max_(std::max(max_size, initial_)) {
  clear();
  // clear() has just counted the epoch up, so it is put back to start at 0.
  epoch_ = 0;
}

void GlyphAtlas::clear() {
  image_.width = initial_;
  image_.height = initial_;
  image_.format = ImageFormat::R8;
  image_.sampler = Sampler{.mipmaps = false};
  image_.pixels.assign(static_cast<std::size_t>(initial_) * initial_, 0);
  ++image_.version;
  shelves_.clear();
  ++epoch_;
}

glm::vec4 GlyphAtlas::uv(const AtlasRect& r) const {
  const auto w = static_cast<float>(image_.width);
  const auto h = static_cast<float>(image_.height);
  return {static_cast<float>(r.x) / w, static_cast<float>(r.y) / h, static_cast<float>(r.x + r.w) / w,
          static_cast<float>(r.y + r.h) / h};
}

std::optional<AtlasRect> GlyphAtlas::place(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t pw = w + kPad;
  const std::uint32_t ph = h + kPad;
  // The lowest shelf that is tall enough without wasting more than a third of its height.
  Shelf* best = nullptr;
  for (Shelf& s : shelves_) {
    // The subtraction cannot wrap, since used never exceeds the width. A 12 pixel glyph needs 13
    // rows: a shelf of 19 qualifies (38 <= 39), one of 20 does not (40 > 39).
    if (s.height >= ph && s.height * 2 <= ph * 3 && image_.width - s.used >= pw &&
        (best == nullptr || s.height < best->height)) {
      best = &s;
    }
  }
  if (best == nullptr) {
    const std::uint32_t top = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
    if (top + ph > image_.height || pw > image_.width) {
      return std::nullopt;
    }
    shelves_.push_back({top, ph, 0});
    best = &shelves_.back();
  }
  const AtlasRect r{best->used, best->y, w, h};
  best->used += pw;
  return r;
}

bool GlyphAtlas::grow() {
  const std::uint32_t old_w = image_.width;
  const std::uint32_t old_h = image_.height;
  std::uint32_t new_w = old_w;
  std::uint32_t new_h = old_h;
  // Taller first: existing shelves keep their rows and new shelves go below.
  if (old_h < max_) {
    new_h = std::min(max_, old_h * 2);
  } else if (old_w < max_) {
    new_w = std::min(max_, old_w * 2);
  } else {
    return false;
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(new_w) * new_h, 0);
  // Copied row by row because a wider image moves the start of each row after the first.
  for (std::uint32_t y = 0; y < old_h; ++y) {
    std::memcpy(&pixels[static_cast<std::size_t>(y) * new_w], &image_.pixels[static_cast<std::size_t>(y) * old_w],
                old_w);
  }
  image_.pixels = std::move(pixels);
  image_.width = new_w;
  image_.height = new_h;
  ++image_.version;
  return true;
}

std::optional<AtlasRect> GlyphAtlas::insert(std::uint32_t w, std::uint32_t h, const std::uint8_t* pixels,
                                            std::size_t pitch) {
  // Checked first, or a glyph that cannot fit would grow the atlas to its limit before failing.
  if (w + kPad > max_ || h + kPad > max_) {
    return std::nullopt;
  }
  std::optional<AtlasRect> r = place(w, h);
  while (!r) {
    if (!grow()) {
      return std::nullopt;
    }
    r = place(w, h);
  }
  // Null pixels still reserve the rect, which stays zero.
  if (pixels != nullptr) {
    for (std::uint32_t y = 0; y < h; ++y) {
      std::memcpy(&image_.pixels[static_cast<std::size_t>(r->y + y) * image_.width + r->x], pixels + y * pitch, w);
    }
  }
  ++image_.version;
  return r;
}

} // namespace engine::ui
