// The UI plugin's draw step: gathers every node's looks, lays texts out for their boxes and rebuilds the overlay
// when anything it shows changed.
#include "engine/ui/plugin.hpp"

#include <algorithm>

namespace engine::ui {

namespace {

template <class Q> bool any(Q& q) {
  return q.begin() != q.end();
}

template <class T> std::size_t count(World& world) {
  const auto* s = world.storage<T>();
  return s != nullptr ? s->size() : 0;
}

} // namespace

struct UiDrawAccess {
  using Nodes = Query<Entity, const Node&, const BackgroundColor*, const BorderColor*, const BorderRadius*,
                      const UiImage*, const Text*>;

  static const TextLayout& text_layout(UiContext& c, Entity e, const Text& text, float width, float scale) {
    UiContext::DrawnText& d = c.drawn_texts_[e];
    d.seen = true;
    // Broken into lines exactly as layout measured it.
    const std::optional<float> wrap_at = text.wrap ? std::optional<float>(width) : std::nullopt;
    const float split_over = c.tree_.viewport().x;
    if (d.text != text.text || d.font_size != text.font_size || d.width != wrap_at || d.split_over != split_over ||
        d.scale != scale || d.epoch != c.text_.atlas().epoch()) {
      d.layout = c.text_.layout(text.text, {.font_size = text.font_size, .font = {}, .wrap = text.wrap}, wrap_at, scale,
                                split_over);
      d.text = text.text;
      d.font_size = text.font_size;
      d.width = wrap_at;
      d.split_over = split_over;
      d.scale = scale;
      d.epoch = d.layout.atlas_epoch;
    }
    return d.layout;
  }

  static void gather(UiContext& c, Nodes& nodes, const Assets<Image>* images, float scale) {
    c.visuals_.assign(c.entities_.size(), NodeVisual{});
    c.has_visual_.assign(c.entities_.size(), 0);
    for (auto& [e, d] : c.drawn_texts_) {
      d.seen = false;
    }
    for (auto [e, node, background, border, radius, image, text] : nodes) {
      const NodeId id = c.node_of(e);
      if (!id.valid() || !node.displayed) {
        continue;
      }
      NodeVisual& v = c.visuals_[id.index];
      c.has_visual_[id.index] = 1;
      if (background != nullptr) {
        v.background = *background;
      }
      if (border != nullptr) {
        v.border = *border;
      }
      if (radius != nullptr) {
        v.radius = *radius;
      }
      if (image != nullptr) {
        v.has_image = true;
        v.tint = image->tint;
        // An image that has not arrived (or none at all) shows the placeholder: a plain quad in the tint.
        const bool ready = image->image.is_valid() && (images == nullptr || images->contains(image->image.id()));
        v.image = ready ? image->image.id() : AssetId{};
      }
      if (text != nullptr) {
        const float width = std::max(0.0F, node.size.x - node.border.horizontal() - node.padding.horizontal());
        v.text = &text_layout(c, e, *text, width, scale);
        v.text_color = text->color;
        v.shadow = text->shadow;
      }
    }
    std::erase_if(c.drawn_texts_, [](const auto& entry) { return !entry.second.seen; });
  }

  static void saw_images(UiContext& c, std::uint64_t changes) { c.drawn_.image_changes = changes; }

  // Returns whether the overlay was rebuilt.
  static bool draw(Commands& cmd, UiOverlay& overlay, UiContext& c, const UiViewport& viewport,
                   const Assets<Image>* images, Nodes& nodes, bool looks_changed) {
    // The whole world: a removed visual leaves no mark, so the storages' counts tell it.
    World& world = cmd.world();
    UiContext::DrawInputs now;
    now.layout_passes = c.tree_.stats().passes;
    now.image_changes = images != nullptr ? images->changes() : 0;
    now.visual_count = count<BackgroundColor>(world) + count<BorderColor>(world) + count<BorderRadius>(world) +
                       count<UiImage>(world) + count<Text>(world) + count<Node>(world);
    now.scale_factor = viewport.scale_factor;
    now.ui_scale = c.tree_.ui_scale();
    now.built = true;
    if (!looks_changed && now == c.drawn_) {
      return false;
    }
    c.drawn_ = now;
    const float factor = viewport.scale_factor > 0.0F ? viewport.scale_factor : 1.0F;
    const float scale = c.tree_.ui_scale() * factor;
    const std::uint64_t epoch = c.text_.atlas().epoch();
    gather(c, nodes, images, scale);
    if (c.text_.atlas().epoch() != epoch) {
      gather(c, nodes, images, scale); // the atlas was full and started over: lay every text out again
    }
    OverlayTarget target;
    target.window_scale_factor = factor;
    target.atlas = overlay.atlas;
    target.atlas_size =
        glm::vec2(static_cast<float>(c.text_.atlas().width()), static_cast<float>(c.text_.atlas().height()));
    build_overlay(
        c.tree_,
        [&c](NodeId id) -> const NodeVisual* {
          return id.index < c.has_visual_.size() && c.has_visual_[id.index] != 0 ? &c.visuals_[id.index] : nullptr;
        },
        target, overlay.list);
    ++overlay.builds;
    return true;
  }
};

void ui_draw_system(Commands cmd, ResMut<UiOverlay> overlay, ResMut<UiContext> ctx, Res<UiViewport> viewport,
                    std::optional<ResMut<Assets<Image>>> images,
                    Query<Entity, const Node&, const BackgroundColor*, const BorderColor*, const BorderRadius*,
                          const UiImage*, const Text*>
                        nodes,
                    Query<Entity, Changed<BackgroundColor>> backgrounds, Query<Entity, Changed<BorderColor>> borders,
                    Query<Entity, Changed<BorderRadius>> radii, Query<Entity, Changed<UiImage>> pictures,
                    Query<Entity, Changed<Text>> texts) {
  const bool looks_changed = any(backgrounds) || any(borders) || any(radii) || any(pictures) || any(texts);
  Assets<Image>* store = images ? &images->bypass_change_detection() : nullptr;
  UiOverlay& out = overlay.bypass_change_detection();
  UiContext& c = ctx.bypass_change_detection();
  // The atlas joins the image store once there is one, so the renderer finds it with every other image.
  bool moved = false;
  if (store != nullptr && !out.atlas_asset.is_valid()) {
    out.atlas_asset = store->add(c.atlas_image());
    out.atlas = out.atlas_asset.id();
    out.atlas_version = c.atlas_image().version;
    moved = true;
  }
  // The overlay counts as changed only when it was rebuilt; the context's draw bookkeeping is nobody's news.
  if (UiDrawAccess::draw(cmd, out, c, *viewport, store, nodes, looks_changed || moved)) {
    overlay.set_changed();
  }
  if (store != nullptr && c.atlas_image().version != out.atlas_version) {
    if (Image* stored = store->get_mut(out.atlas_asset)) {
      *stored = c.atlas_image();
    }
    out.atlas_version = c.atlas_image().version;
    UiDrawAccess::saw_images(c, store->changes()); // our own write is no reason to rebuild
  }
}

} // namespace engine::ui
