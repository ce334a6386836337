// The CPU glyph atlas: one 8-bit coverage image that rasterised glyphs are packed into, grown on demand. The
// renderer uploads its image whenever the image's version changes.
#pragma once

#include "engine/gfx/image.hpp"

#include <cstddef>
#include <cstdint>
#include <glm/vec4.hpp>
#include <optional>
#include <vector>

namespace engine::ui {

// A glyph's place in the atlas, in pixels. Growing keeps every rect where it is; only clear() invalidates them.
struct AtlasRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;

  bool operator==(const AtlasRect&) const = default;
};

class GlyphAtlas {
public:
  explicit GlyphAtlas(std::uint32_t initial_size = 512, std::uint32_t max_size = 4096);

  // Copies a coverage bitmap in (rows `pitch` bytes apart), growing the atlas when it is full. None when it does not
  // fit even at the largest size; the caller may clear() and retry.
  std::optional<AtlasRect> insert(std::uint32_t w, std::uint32_t h, const std::uint8_t* pixels, std::size_t pitch);
  // Empties the atlas back to its initial size; rects handed out before are no longer valid.
  void clear();

  [[nodiscard]] const Image& image() const { return image_; }
  [[nodiscard]] std::uint32_t width() const { return image_.width; }
  [[nodiscard]] std::uint32_t height() const { return image_.height; }
  // Bumped by clear(): a text laid out in an older epoch must be laid out again.
  [[nodiscard]] std::uint64_t epoch() const { return epoch_; }
  // (u0, v0, u1, v1) of a rect for the atlas's current size.
  [[nodiscard]] glm::vec4 uv(const AtlasRect& r) const;

private:
  struct Shelf {
    std::uint32_t y = 0;
    std::uint32_t height = 0;
    std::uint32_t used = 0;
  };
  bool grow();
  std::optional<AtlasRect> place(std::uint32_t w, std::uint32_t h);

  Image image_;
  std::vector<Shelf> shelves_;
  std::uint32_t initial_;
  std::uint32_t max_;
  std::uint64_t epoch_ = 0;
};

} // namespace engine::ui
