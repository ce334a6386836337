/*
 * Turns a laid-out UI tree into vertices, indices and draw commands for the 2D overlay.
 * build_overlay walks the nodes in stacking order and paints each one's background, border, image,
 * text shadow and text in that order, so later pieces cover earlier ones. Its Builder works in UI
 * pixels and multiplies by the UI scale only when it writes to the list. It also holds the current
 * scissor, so a node's clip must be set before its shapes are drawn.
 */
#include "engine/ui/draw.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace engine::ui {

namespace {

glm::vec4 display(Color c) {
  const Color s = c.to_srgb();
  return {s.r, s.g, s.b, s.a};
}

bool visible(Color c) {
  return c.a > 0.0F;
}

// Separate x and y radii, because a border with unequal side widths has elliptical inner corners.
struct Corners {
  std::array<glm::vec2, 4> radius; // (rx, ry) of top-left, top-right, bottom-right, bottom-left
};

class Builder {
public:
  Builder(OverlayList& out, float scale, float physical) : out_(out), s_(scale), physical_(physical) {}

  // Only a clip infinite on all four sides drops the scissor; one open along a single axis still
  // needs it for the other.
  void set_clip(const Rect& clip) {
    if (std::isinf(clip.min.x) && std::isinf(clip.max.x) && std::isinf(clip.min.y) && std::isinf(clip.max.y)) {
      scissor_.reset();
    } else {
      scissor_ = OverlayRect{clip.min * s_, clip.max * s_};
    }
  }

  void quad(const Rect& r, const glm::vec4& color, AssetId texture = {}, OverlayRect uv = {{0, 0}, {1, 1}}) {
    out_.quad({r.min * s_, r.max * s_}, uv, color, texture, scissor_);
  }

  void fill(const Rect& r, const BorderRadius& radius, Color color) {
    if (!visible(color)) {
      return;
    }
    const Corners corners = clamp_radii(r, radius);
    if (square(corners)) {
      quad(r, display(color));
      return;
    }
    // A fan around the centre fills the shape, which works because a rounded box is convex. Four
    // corners of 2 segments give 12 outline points, so 13 vertices and 12 triangles; the modulo
    // joins the last point to the first.
    outline(r, corners, segments(corners), outer_);
    const glm::vec2 centre = (r.min + r.max) * 0.5F;
    const glm::vec4 c = display(color);
    const auto base = begin(outer_.size() + 1);
    out_.vertices.push_back({centre * s_, {0.5F, 0.5F}, c});
    for (const glm::vec2& p : outer_) {
      out_.vertices.push_back({p * s_, {0.5F, 0.5F}, c});
    }
    const auto n = static_cast<std::uint32_t>(outer_.size());
    for (std::uint32_t i = 0; i < n; ++i) {
      triangle(base, base + 1 + i, base + 1 + (i + 1) % n);
    }
  }

  void border(const Rect& r, const Edges& w, const BorderRadius& radius, const BorderColor& colors) {
    if (w.left + w.right + w.top + w.bottom <= 0.0F ||
        !(visible(colors.left) || visible(colors.right) || visible(colors.top) || visible(colors.bottom))) {
      return;
    }
    const Corners corners = clamp_radii(r, radius);
    if (square(corners)) {
      // Top and bottom take the full width and the sides fit between them, so no corner is painted
      // twice, which would show with translucent colours.
      if (visible(colors.top) && w.top > 0.0F) {
        quad({r.min, {r.max.x, r.min.y + w.top}}, display(colors.top));
      }
      if (visible(colors.bottom) && w.bottom > 0.0F) {
        quad({{r.min.x, r.max.y - w.bottom}, r.max}, display(colors.bottom));
      }
      if (visible(colors.left) && w.left > 0.0F) {
        quad({{r.min.x, r.min.y + w.top}, {r.min.x + w.left, r.max.y - w.bottom}}, display(colors.left));
      }
      if (visible(colors.right) && w.right > 0.0F) {
        quad({{r.max.x - w.right, r.min.y + w.top}, {r.max.x, r.max.y - w.bottom}}, display(colors.right));
      }
      return;
    }
    // The inner edge follows the outer one, its corners shrunk by the widths of the sides they join.
    const std::array<int, 4> segs = segments(corners);
    // A radius of 10 where a left side of 4 meets a top of 2 becomes (6, 8). A side wider than the
    // radius gives 0 on that axis.
    Corners inner = corners;
    const float wx[4] = {w.left, w.right, w.right, w.left};
    const float wy[4] = {w.top, w.top, w.bottom, w.bottom};
    for (int k = 0; k < 4; ++k) {
      inner.radius[k] = glm::max(corners.radius[k] - glm::vec2(wx[k], wy[k]), glm::vec2(0.0F));
    }
    const Rect inside{r.min + glm::vec2(w.left, w.top), r.max - glm::vec2(w.right, w.bottom)};
    // Both outlines use the same segment counts, so point i of one faces point i of the other;
    // segment relies on that.
    outline(r, corners, segs, outer_);
    outline(inside, inner, segs, inner_);
    const std::array<Color, 4> side_colors{colors.left, colors.top, colors.right, colors.bottom};
    std::size_t i = 0;
    // Walk the outline as it was built: each corner's first half belongs to the side before it, the second half
    // and the straight edge after it to the side after it.
    for (int k = 0; k < 4; ++k) {
      // A top-left corner of 4 segments gives two to the left colour and two to the top colour. A
      // square corner has none and goes straight to its edge.
      const int n = segs[static_cast<std::size_t>(k)];
      for (int j = 0; j < n; ++j, ++i) {
        segment(i, side_colors[static_cast<std::size_t>(j < n / 2 ? k : (k + 1) % 4)]);
      }
      segment(i++, side_colors[static_cast<std::size_t>((k + 1) % 4)]);
    }
  }

private:
  static bool square(const Corners& c) {
    return std::all_of(c.radius.begin(), c.radius.end(), [](glm::vec2 r) { return r.x <= 0.0F && r.y <= 0.0F; });
  }

  // Radii larger than the box are scaled down together, as the web does.
  static Corners clamp_radii(const Rect& r, const BorderRadius& radius) {
    // One factor shrinks all four corners, so their proportions stay: a 100 by 20 box with radii
    // of 20 needs 40 along its height, so the factor is 0.5 and each radius becomes 10. Negative
    // radii count as 0.
    const glm::vec2 size = r.size();
    std::array<float, 4> rr{std::max(0.0F, radius.top_left), std::max(0.0F, radius.top_right),
                            std::max(0.0F, radius.bottom_right), std::max(0.0F, radius.bottom_left)};
    float f = 1.0F;
    auto limit = [&f](float side, float a, float b) {
      if (a + b > side && a + b > 0.0F) {
        f = std::min(f, side / (a + b));
      }
    };
    limit(size.x, rr[0], rr[1]);
    limit(size.x, rr[3], rr[2]);
    limit(size.y, rr[0], rr[3]);
    limit(size.y, rr[1], rr[2]);
    Corners c;
    for (std::size_t k = 0; k < 4; ++k) {
      c.radius[k] = glm::vec2(rr[k] * f);
    }
    return c;
  }

  // Enough segments that a corner looks round at its size on screen.
  [[nodiscard]] std::array<int, 4> segments(const Corners& c) const {
    // One segment per two physical pixels of radius, rounded up: radius 8 at UI scale 1 and window
    // scale 2 is 16 pixels, hence 8 segments. The minimum of 2 lets a border split a rounded
    // corner between its two sides.
    std::array<int, 4> n{};
    for (std::size_t k = 0; k < 4; ++k) {
      const float r = std::max(c.radius[k].x, c.radius[k].y) * s_ * physical_;
      n[k] = r <= 0.0F ? 0 : std::clamp(static_cast<int>(std::ceil(r / 2.0F)), 2, 16);
    }
    return n;
  }

  // The outline clockwise from the top-left corner's left end; corner k has segs[k] + 1 points.
  static void outline(const Rect& r, const Corners& c, const std::array<int, 4>& segs, std::vector<glm::vec2>& pts) {
    constexpr float kPi = 3.14159265358979F;
    pts.clear();
    const std::array<glm::vec2, 4> corner{r.min, glm::vec2(r.max.x, r.min.y), r.max, glm::vec2(r.min.x, r.max.y)};
    const std::array<glm::vec2, 4> inward{glm::vec2(1, 1), glm::vec2(-1, 1), glm::vec2(-1, -1), glm::vec2(1, -1)};
    for (std::size_t k = 0; k < 4; ++k) {
      const glm::vec2 centre = corner[k] + inward[k] * c.radius[k];
      // With y pointing down, corner 0 starts pointing left and turns a quarter circle to point
      // up; each next corner starts a quarter turn later. A corner with no segments still adds one
      // point, so the outline keeps its square corners.
      const float start = kPi * (1.0F + 0.5F * static_cast<float>(k));
      const int n = segs[k];
      for (int j = 0; j <= n; ++j) {
        const float a = start + (n == 0 ? 0.0F : 0.5F * kPi * static_cast<float>(j) / static_cast<float>(n));
        pts.push_back(centre + glm::vec2(std::cos(a), std::sin(a)) * c.radius[k]);
      }
    }
  }

  // Call before pushing a shape's vertices; the result is the index of the first. The last command
  // is extended if it is untextured, has the same scissor and ends where the index list ends.
  // Otherwise a new one is opened, which triangle then grows.
  std::uint32_t begin(std::size_t vertex_count) {
    const auto base = static_cast<std::uint32_t>(out_.vertices.size());
    out_.vertices.reserve(out_.vertices.size() + vertex_count);
    const auto first = static_cast<std::uint32_t>(out_.indices.size());
    if (out_.commands.empty() || out_.commands.back().texture.valid() || out_.commands.back().scissor != scissor_ ||
        out_.commands.back().first_index + out_.commands.back().index_count != first) {
      out_.commands.push_back({AssetId{}, first, 0, scissor_});
    }
    return base;
  }

  void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    out_.indices.insert(out_.indices.end(), {a, b, c});
    out_.commands.back().index_count += 3;
  }

  // The band between outline points i and i + 1 of the outer and inner edges.
  void segment(std::size_t i, Color color) {
    if (!visible(color)) {
      return;
    }
    const std::size_t n = outer_.size();
    // The last point wraps to the first, closing the band along the left side.
    const std::size_t next = (i + 1) % n;
    const glm::vec4 c = display(color);
    const auto base = begin(4);
    for (const glm::vec2& p : {outer_[i], outer_[next], inner_[next], inner_[i]}) {
      out_.vertices.push_back({p * s_, {0.5F, 0.5F}, c});
    }
    triangle(base, base + 1, base + 2);
    triangle(base, base + 2, base + 3);
  }

  OverlayList& out_;
  float s_;
  float physical_;
  std::optional<OverlayRect> scissor_;
  std::vector<glm::vec2> outer_;
  std::vector<glm::vec2> inner_;
};

} // namespace

void build_overlay(const UiTree& tree, const std::function<const NodeVisual*(NodeId)>& visual,
                   const OverlayTarget& target, OverlayList& out) {
  out.clear();
  out.scale_factor = target.window_scale_factor;
  Builder b(out, tree.ui_scale(), target.window_scale_factor);
  const glm::vec2 atlas_size = glm::max(target.atlas_size, glm::vec2(1.0F));
  for (NodeId id : tree.stack()) {
    const NodeVisual* v = visual(id);
    if (v == nullptr) {
      continue;
    }
    const NodeLayout& l = tree.layout(id);
    const Rect box = l.rect();
    // A node wholly outside its clip adds nothing to the list.
    if (box.intersect(l.clip).empty()) {
      continue;
    }
    b.set_clip(l.clip);
    b.fill(box, v->radius, v->background.color);
    b.border(box, l.border, v->radius, v->border);
    const glm::vec2 content_min = l.global + glm::vec2(l.border.left + l.padding.left, l.border.top + l.padding.top);
    const glm::vec2 content_max =
        l.global + l.size - glm::vec2(l.border.right + l.padding.right, l.border.bottom + l.padding.bottom);
    // Border and padding can exceed the box: a width of 10 with 8 of padding on each side puts the
    // minimum at 8 and the maximum at 2. Raising the maximum to the minimum leaves an empty quad,
    // not a flipped one.
    if (v->has_image && visible(v->tint)) {
      b.quad({content_min, glm::max(content_min, content_max)}, display(v->tint), v->image);
    }
    if (v->text != nullptr) {
      auto glyphs = [&](glm::vec2 offset, Color color) {
        if (!visible(color)) {
          return;
        }
        const glm::vec4 c = display(color);
        for (const GlyphQuad& q : v->text->glyphs) {
          const glm::vec2 at = content_min + offset + q.pos;
          // Atlas pixels become texture coordinates: in an atlas 512 wide, a glyph at x 64 and 16
          // wide spans 0.125 to 0.15625.
          const OverlayRect uv{
              glm::vec2(static_cast<float>(q.atlas.x), static_cast<float>(q.atlas.y)) / atlas_size,
              glm::vec2(static_cast<float>(q.atlas.x + q.atlas.w), static_cast<float>(q.atlas.y + q.atlas.h)) /
                  atlas_size};
          b.quad({at, at + q.size}, c, target.atlas, uv);
        }
      };
      if (v->shadow) {
        glyphs(v->shadow->offset, v->shadow->color);
      }
      glyphs(glm::vec2(0.0F), v->text_color);
    }
  }
}

} // namespace engine::ui
