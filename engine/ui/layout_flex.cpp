// Flexbox as the web lays it out, for the subset our styles have: one axis pass per line (base sizes, line
// breaking, flexing, cross sizes, alignment), then absolute children against the padding box.
#include "engine/ui/layout_internal.hpp"

#include <algorithm>
#include <cmath>
#include <glm/common.hpp>
#include <span>
#include <vector>

namespace engine::ui {

namespace {

using OptF = std::optional<float>;
using Axes = std::array<OptF, 2>;

// Float sums of the same sizes in a different order must not break a line or flip grow/shrink.
constexpr float kEpsilon = 1e-3F;

float clamp_opt(float v, OptF lo, OptF hi) {
  if (hi) {
    v = std::min(v, *hi);
  }
  if (lo) {
    v = std::max(v, *lo); // min wins over max, as on the web
  }
  return v;
}

// Padding and border cannot be negative; margins can.
Edges resolve_edges(const UiRect& r, OptF base, bool allow_negative) {
  auto one = [&](Val v) {
    const float x = v.resolve(base).value_or(0.0F);
    return allow_negative ? x : std::max(x, 0.0F);
  };
  return {one(r.left), one(r.right), one(r.top), one(r.bottom)};
}

float start_of(const Edges& e, int axis) {
  return axis == 0 ? e.left : e.top;
}
float end_of(const Edges& e, int axis) {
  return axis == 0 ? e.right : e.bottom;
}
float sum_of(const Edges& e, int axis) {
  return axis == 0 ? e.horizontal() : e.vertical();
}

Val size_val(const Style& s, int axis) {
  return axis == 0 ? s.width : s.height;
}
Val min_val(const Style& s, int axis) {
  return axis == 0 ? s.min_width : s.min_height;
}
Val max_val(const Style& s, int axis) {
  return axis == 0 ? s.max_width : s.max_height;
}

AlignItems effective_align(AlignItems parent, AlignSelf self) {
  switch (self) {
  case AlignSelf::Auto:
    return parent;
  case AlignSelf::Stretch:
    return AlignItems::Stretch;
  case AlignSelf::Start:
    return AlignItems::Start;
  case AlignSelf::Center:
    return AlignItems::Center;
  case AlignSelf::End:
    return AlignItems::End;
  }
  return parent;
}

float align_lead(AlignItems align, float free) {
  switch (align) {
  case AlignItems::Center:
    return free / 2.0F;
  case AlignItems::End:
    return free;
  case AlignItems::Stretch:
  case AlignItems::Start:
    break;
  }
  return 0.0F;
}

AvailableSpace shrink_avail(AvailableSpace a, float by) {
  if (a.is_definite()) {
    return AvailableSpace::definite(std::max(0.0F, a.value - by));
  }
  return a;
}

glm::vec2 relative_offset(const Style& s, const Axes& cb) {
  glm::vec2 d(0.0F);
  if (auto l = s.left.resolve(cb[0])) {
    d.x = *l;
  } else if (auto r = s.right.resolve(cb[0])) {
    d.x = -*r;
  }
  if (auto t = s.top.resolve(cb[1])) {
    d.y = *t;
  } else if (auto b = s.bottom.resolve(cb[1])) {
    d.y = -*b;
  }
  return d;
}

bool finite_vec(glm::vec2 v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}

} // namespace

struct FlexLayout::Item {
  std::uint32_t index = 0;
  const Style* style = nullptr;
  AlignItems align = AlignItems::Stretch;
  Edges margin;
  Axes size;
  Axes min;
  Axes max;
  std::array<float, 2> pb{};
  OptF cross_known; // the cross size when it is fixed before flexing (set, or stretched in a definite line)
  AvailableSpace cross_avail;
  float base = 0.0F;
  float hyp_main = 0.0F;
  float target = 0.0F;
  OptF auto_min;
  bool frozen = false;
  float violation = 0.0F;
  float hyp_cross = 0.0F;
  float used_cross = 0.0F;
  float offset_main = 0.0F;
  float offset_cross = 0.0F;
};

struct FlexLayout::Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  float cross = 0.0F;
  float offset = 0.0F;
};

glm::vec2 FlexLayout::compute(std::uint32_t index, const Input& in) {
  detail::LayoutCache& cache = tree_.caches_[index];
  if (cache.placed && cache.placed->key == in.key) {
    return cache.placed->size;
  }
  if (!in.place) {
    for (std::size_t i = 0; i < cache.measure_count; ++i) {
      if (cache.measures[i].key == in.key) {
        return cache.measures[i].size;
      }
    }
  }
  ++tree_.stats_.node_computations;
  const glm::vec2 size = compute_uncached(index, in);
  detail::LayoutCache& after = tree_.caches_[index];
  if (in.place) {
    after.placed = detail::CacheEntry{in.key, size};
  } else {
    after.measures[after.next_slot] = detail::CacheEntry{in.key, size};
    after.next_slot = static_cast<std::uint8_t>((after.next_slot + 1) % detail::LayoutCache::kMeasureSlots);
    after.measure_count =
        static_cast<std::uint8_t>(std::min<std::size_t>(after.measure_count + 1U, detail::LayoutCache::kMeasureSlots));
  }
  return size;
}

glm::vec2 FlexLayout::compute_leaf(UiTree::Node& n, const Input& in, const Axes& known, const std::array<float, 2>& pb,
                                   const Axes& min, const Axes& max) {
  glm::vec2 content(0.0F);
  if (n.measure && (!known[0] || !known[1])) {
    MeasureInput mi;
    std::array<AvailableSpace, 2> avail;
    for (int a = 0; a < 2; ++a) {
      const AvailableSpace outer = in.key.available[a];
      if (known[a]) {
        avail[a] = AvailableSpace::definite(std::max(0.0F, *known[a] - pb[a]));
      } else if (outer.is_definite()) {
        avail[a] =
            AvailableSpace::definite(std::max(0.0F, std::min(outer.value, max[a].value_or(outer.value)) - pb[a]));
      } else {
        avail[a] = outer;
      }
    }
    if (known[0]) {
      mi.width = avail[0].value;
    }
    if (known[1]) {
      mi.height = avail[1].value;
    }
    mi.available_width = avail[0];
    mi.available_height = avail[1];
    content = n.measure(mi);
    ++tree_.stats_.measure_calls;
    if (!finite_vec(content)) {
      content = glm::vec2(0.0F);
    }
    content = glm::max(content, glm::vec2(0.0F));
  }
  glm::vec2 size;
  for (int a = 0; a < 2; ++a) {
    size[a] = known[a] ? *known[a] : std::max(clamp_opt(content[a] + pb[a], min[a], max[a]), pb[a]);
  }
  if (in.place) {
    n.layout.size = size;
    n.layout.visible_size =
        glm::max(size - glm::vec2(n.layout.border.horizontal(), n.layout.border.vertical()), glm::vec2(0.0F));
    n.layout.content_size = n.layout.visible_size;
  }
  return size;
}

float FlexLayout::automatic_min_main(Item& item, int main, const Axes& inner_known) {
  if (item.auto_min) {
    return *item.auto_min;
  }
  // A scroll container may shrink to nothing; anything else not below its narrowest content.
  float v = 0.0F;
  if (item.style->overflow_y != Overflow::Scroll) {
    const int cross = 1 - main;
    Input ci;
    ci.key.known[cross] = item.cross_known;
    ci.key.parent = inner_known;
    ci.key.available[main] = AvailableSpace::min_content();
    ci.key.available[cross] = item.cross_avail;
    v = compute(item.index, ci)[main];
    if (item.size[main]) {
      v = std::min(v, *item.size[main]);
    }
    if (item.max[main]) {
      v = std::min(v, *item.max[main]);
    }
  }
  item.auto_min = v;
  return v;
}

glm::vec2 FlexLayout::compute_uncached(std::uint32_t index, const Input& in) {
  auto& nodes = tree_.nodes_;
  UiTree::Node& n = nodes[index];
  const Style& s = n.style;
  const detail::LayoutKey& key = in.key;

  const Edges padding = resolve_edges(s.padding, key.parent[0], false);
  const Edges border = resolve_edges(s.border, key.parent[0], false);
  const std::array<float, 2> pb{padding.horizontal() + border.horizontal(), padding.vertical() + border.vertical()};
  Axes min;
  Axes max;
  Axes known;
  for (int a = 0; a < 2; ++a) {
    if (key.unclamped != a) {
      min[a] = min_val(s, a).resolve(key.parent[a]);
      max[a] = max_val(s, a).resolve(key.parent[a]);
    }
    if (key.known[a]) {
      known[a] = std::max(*key.known[a], pb[a]);
    } else if (auto v = size_val(s, a).resolve(key.parent[a])) {
      known[a] = std::max(clamp_opt(*v, min[a], max[a]), pb[a]);
    }
  }
  if (in.place) {
    n.layout.padding = padding;
    n.layout.border = border;
  }

  bool has_children = false;
  if (!n.measure) {
    for (NodeId c : n.children) {
      if (nodes[c.index].style.display != Display::None) {
        has_children = true;
        break;
      }
    }
  }
  if (!has_children) {
    return compute_leaf(n, in, known, pb, min, max);
  }
  if (!in.place && known[0] && known[1]) {
    return {*known[0], *known[1]};
  }

  const int m = s.flex_direction == FlexDirection::Row ? 0 : 1;
  const int c = 1 - m;
  const bool wrap = s.flex_wrap == FlexWrap::Wrap;
  Axes inner_known;
  std::array<AvailableSpace, 2> inner_avail;
  for (int a = 0; a < 2; ++a) {
    if (known[a]) {
      inner_known[a] = std::max(0.0F, *known[a] - pb[a]);
      inner_avail[a] = AvailableSpace::definite(*inner_known[a]);
    } else if (key.available[a].is_definite()) {
      const float room = std::min(key.available[a].value, max[a].value_or(key.available[a].value));
      inner_avail[a] = AvailableSpace::definite(std::max(0.0F, room - pb[a]));
    } else {
      inner_avail[a] = key.available[a];
    }
  }
  const float gap_main = std::max(0.0F, (m == 0 ? s.column_gap : s.row_gap).resolve(inner_known[m]).value_or(0.0F));
  const float gap_cross = std::max(0.0F, (m == 0 ? s.row_gap : s.column_gap).resolve(inner_known[c]).value_or(0.0F));

  // Flex items: displayed children in flow, in child order.
  std::vector<Item> items;
  std::vector<std::uint32_t> absolutes;
  items.reserve(n.children.size());
  for (NodeId child : n.children) {
    const Style& cs = nodes[child.index].style;
    if (cs.display == Display::None) {
      continue;
    }
    if (cs.position == PositionType::Absolute) {
      absolutes.push_back(child.index);
      continue;
    }
    Item it;
    it.index = child.index;
    it.style = &cs;
    it.align = effective_align(s.align_items, cs.align_self);
    it.margin = resolve_edges(cs.margin, inner_known[0], true);
    const Edges cp = resolve_edges(cs.padding, inner_known[0], false);
    const Edges cb = resolve_edges(cs.border, inner_known[0], false);
    it.pb = {cp.horizontal() + cb.horizontal(), cp.vertical() + cb.vertical()};
    for (int a = 0; a < 2; ++a) {
      it.size[a] = size_val(cs, a).resolve(inner_known[a]);
      it.min[a] = min_val(cs, a).resolve(inner_known[a]);
      it.max[a] = max_val(cs, a).resolve(inner_known[a]);
    }
    items.push_back(it);
  }

  // Flex base sizes and hypothetical main sizes.
  for (Item& it : items) {
    const float margin_cross = sum_of(it.margin, c);
    if (it.size[c]) {
      it.cross_known = std::max(clamp_opt(*it.size[c], it.min[c], it.max[c]), it.pb[c]);
    } else if (it.align == AlignItems::Stretch && !wrap && inner_known[c]) {
      it.cross_known = std::max(clamp_opt(*inner_known[c] - margin_cross, it.min[c], it.max[c]), it.pb[c]);
    }
    it.cross_avail = shrink_avail(inner_avail[c], margin_cross);
    if (it.size[m]) {
      it.base = std::max(*it.size[m], it.pb[m]);
    } else {
      Input ci;
      ci.key.known[c] = it.cross_known;
      ci.key.parent = inner_known;
      ci.key.available[m] = inner_avail[m].kind == AvailableKind::MinContent ? AvailableSpace::min_content()
                                                                             : AvailableSpace::max_content();
      ci.key.available[c] = it.cross_avail;
      ci.key.unclamped = static_cast<std::int8_t>(m);
      it.base = compute(it.index, ci)[m];
    }
    it.hyp_main = std::max(clamp_opt(it.base, it.min[m], it.max[m]), it.pb[m]);
  }
  auto outer_hyp = [m](const Item& it) { return it.hyp_main + sum_of(it.margin, m); };

  // Breaks items into lines no longer than `limit`; returns [begin, end) ranges.
  auto break_lines = [&](float limit) {
    std::vector<Line> lines;
    if (items.empty()) {
      return lines;
    }
    Line line;
    float used = 0.0F;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float o = outer_hyp(items[i]);
      if (wrap && i > line.begin && used + gap_main + o > limit + kEpsilon) {
        line.end = i;
        lines.push_back(line);
        line = Line{};
        line.begin = i;
        used = o;
      } else {
        used += (i > line.begin ? gap_main : 0.0F) + o;
      }
    }
    line.end = items.size();
    lines.push_back(line);
    return lines;
  };
  auto line_length = [&](const Line& line) {
    float sum = 0.0F;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      sum += outer_hyp(items[i]) + (i > line.begin ? gap_main : 0.0F);
    }
    return sum;
  };

  // The container's inner main size.
  float inner_main = 0.0F;
  if (inner_known[m]) {
    inner_main = *inner_known[m];
  } else {
    float content = 0.0F;
    if (wrap && inner_avail[m].is_definite()) {
      const auto lines = break_lines(inner_avail[m].value);
      for (const Line& line : lines) {
        content = std::max(content, line_length(line));
      }
      if (lines.size() > 1) {
        content = std::max(content, inner_avail[m].value);
      }
    } else if (wrap && inner_avail[m].kind == AvailableKind::MinContent) {
      for (const Item& it : items) {
        content = std::max(content, outer_hyp(it));
      }
    } else if (!items.empty()) {
      content = line_length(Line{0, items.size()});
    }
    inner_main = std::max(clamp_opt(content + pb[m], min[m], max[m]), pb[m]) - pb[m];
    // Percentages of the main size can only be resolved now.
    for (Item& it : items) {
      if (size_val(*it.style, m).unit == Unit::Percent) {
        it.size[m] = size_val(*it.style, m).resolve(inner_main);
        it.base = std::max(*it.size[m], it.pb[m]);
        it.hyp_main = std::max(clamp_opt(it.base, it.min[m], it.max[m]), it.pb[m]);
      }
    }
  }

  std::vector<Line> lines = break_lines(inner_main);
  for (Line& line : lines) {
    resolve_flexible(std::span<Item>(items).subspan(line.begin, line.end - line.begin), inner_main, gap_main, m,
                     inner_known);
  }

  // Hypothetical cross sizes, line cross sizes, the container's cross size.
  for (Item& it : items) {
    if (it.cross_known) {
      it.hyp_cross = *it.cross_known;
      continue;
    }
    Input ci;
    ci.key.known[m] = it.target;
    ci.key.parent = inner_known;
    ci.key.available[m] = AvailableSpace::definite(it.target);
    ci.key.available[c] = it.cross_avail;
    it.hyp_cross = std::max(clamp_opt(compute(it.index, ci)[c], it.min[c], it.max[c]), it.pb[c]);
  }
  for (Line& line : lines) {
    if (!wrap && inner_known[c]) {
      line.cross = *inner_known[c];
      continue;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      line.cross = std::max(line.cross, items[i].hyp_cross + sum_of(items[i].margin, c));
    }
    if (!wrap) {
      const OptF lo = min[c] ? OptF(*min[c] - pb[c]) : std::nullopt;
      const OptF hi = max[c] ? OptF(*max[c] - pb[c]) : std::nullopt;
      line.cross = std::max(0.0F, clamp_opt(line.cross, lo, hi));
    }
  }
  float inner_cross = 0.0F;
  if (inner_known[c]) {
    inner_cross = *inner_known[c];
  } else {
    float sum = 0.0F;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      sum += lines[i].cross + (i > 0 ? gap_cross : 0.0F);
    }
    inner_cross = std::max(clamp_opt(sum + pb[c], min[c], max[c]), pb[c]) - pb[c];
  }
  for (const Line& line : lines) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      if (it.align == AlignItems::Stretch && !it.size[c]) {
        it.used_cross = std::max(clamp_opt(line.cross - sum_of(it.margin, c), it.min[c], it.max[c]), it.pb[c]);
      } else {
        it.used_cross = it.hyp_cross;
      }
    }
  }

  glm::vec2 size;
  size[m] = inner_main + pb[m];
  size[c] = inner_cross + pb[c];
  if (known[m]) {
    size[m] = *known[m];
  }
  if (known[c]) {
    size[c] = *known[c];
  }
  if (!in.place) {
    return size;
  }

  // Placement: main-axis distribution, cross-axis alignment, then each item's own subtree.
  n.layout.size = size;
  n.layout.visible_size = glm::max(size - glm::vec2(border.horizontal(), border.vertical()), glm::vec2(0.0F));
  const std::array<float, 2> content_start{padding.left + border.left, padding.top + border.top};
  // A scroll container can only reach overflow past its end, so its content never starts above the top.
  const bool safe_y = s.overflow_y == Overflow::Scroll;
  for (const Line& line : lines) {
    const std::size_t count = line.end - line.begin;
    float used = gap_main * static_cast<float>(count - 1);
    for (std::size_t i = line.begin; i < line.end; ++i) {
      used += items[i].target + sum_of(items[i].margin, m);
    }
    float free = inner_main - used;
    if (safe_y && m == 1) {
      free = std::max(free, 0.0F);
    }
    float lead = 0.0F;
    float between = gap_main;
    switch (s.justify_content) {
    case JustifyContent::Start:
      break;
    case JustifyContent::Center:
      lead = free / 2.0F;
      break;
    case JustifyContent::End:
      lead = free;
      break;
    case JustifyContent::SpaceBetween:
      if (count > 1 && free > 0.0F) {
        between += free / static_cast<float>(count - 1);
      }
      break;
    }
    float pos = content_start[m] + lead;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      it.offset_main = pos + start_of(it.margin, m);
      pos += it.target + sum_of(it.margin, m) + between;
    }
  }
  float cross_pos = content_start[c];
  for (Line& line : lines) {
    line.offset = cross_pos;
    cross_pos += line.cross + gap_cross;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      float free = line.cross - it.used_cross - sum_of(it.margin, c);
      if (safe_y && c == 1) {
        free = std::max(free, 0.0F);
      }
      it.offset_cross = line.offset + align_lead(it.align, free) + start_of(it.margin, c);
    }
  }

  Axes content_box;
  content_box[m] = inner_main;
  content_box[c] = inner_cross;
  for (const Item& it : items) {
    Input ci;
    ci.key.known[m] = it.target;
    ci.key.known[c] = it.used_cross;
    ci.key.parent = content_box;
    ci.key.available[m] = AvailableSpace::definite(it.target);
    ci.key.available[c] = AvailableSpace::definite(it.used_cross);
    ci.place = true;
    compute(it.index, ci);
    glm::vec2 pos;
    pos[m] = it.offset_main;
    pos[c] = it.offset_cross;
    UiTree::Node& cn = nodes[it.index];
    cn.layout.position = pos + relative_offset(cn.style, content_box);
    cn.layout.margin = it.margin;
  }

  const glm::vec2 cb_size = n.layout.visible_size;
  const glm::vec2 cb_origin(border.left, border.top);
  StaticBox stat;
  stat.origin = glm::vec2(content_start[0], content_start[1]);
  stat.size = glm::vec2(*content_box[0], *content_box[1]);
  stat.main = m;
  stat.justify = s.justify_content;
  stat.align = s.align_items;
  for (std::uint32_t a : absolutes) {
    place_absolute(a, cb_size, cb_origin, stat);
  }

  // What a scroll container can scroll through: every child's margin box, plus the end padding.
  glm::vec2 extent(padding.left, padding.top);
  for (NodeId child : n.children) {
    const UiTree::Node& cn = nodes[child.index];
    if (cn.style.display == Display::None) {
      continue;
    }
    const glm::vec2 far =
        cn.layout.position + cn.layout.size + glm::vec2(cn.layout.margin.right, cn.layout.margin.bottom) - cb_origin;
    extent = glm::max(extent, far);
  }
  n.layout.content_size = extent + glm::vec2(padding.right, padding.bottom);
  return size;
}

void FlexLayout::resolve_flexible(std::span<Item> line, float inner_main, float gap, int m, const Axes& inner_known) {
  const float gaps = gap * static_cast<float>(line.size() - 1);
  float hyp_sum = gaps;
  for (const Item& it : line) {
    hyp_sum += it.hyp_main + sum_of(it.margin, m);
  }
  const bool growing = hyp_sum < inner_main - kEpsilon;
  auto factor = [growing](const Item& it) {
    return std::max(0.0F, growing ? it.style->flex_grow : it.style->flex_shrink);
  };
  for (Item& it : line) {
    it.target = it.hyp_main;
    it.frozen = factor(it) <= 0.0F || (growing && it.base > it.hyp_main) || (!growing && it.base < it.hyp_main);
  }
  auto free_space = [&] {
    float used = gaps;
    for (const Item& it : line) {
      used += (it.frozen ? it.target : it.base) + sum_of(it.margin, m);
    }
    return inner_main - used;
  };
  const float initial_free = free_space();
  for (std::size_t round = 0; round <= line.size(); ++round) {
    float factors = 0.0F;
    float scaled_sum = 0.0F;
    bool any = false;
    for (const Item& it : line) {
      if (!it.frozen) {
        any = true;
        factors += factor(it);
        scaled_sum += factor(it) * std::max(0.0F, it.base - it.pb[m]);
      }
    }
    if (!any) {
      break;
    }
    float free = free_space();
    if (factors < 1.0F) {
      const float scaled = initial_free * factors;
      if (std::abs(scaled) < std::abs(free)) {
        free = scaled;
      }
    }
    for (Item& it : line) {
      if (it.frozen) {
        continue;
      }
      if (growing) {
        it.target = it.base + (factors > 0.0F ? free * factor(it) / factors : 0.0F);
      } else {
        // Shrinking takes from each item in proportion to its size times its shrink factor.
        const float share = factor(it) * std::max(0.0F, it.base - it.pb[m]);
        it.target = it.base + (scaled_sum > 0.0F ? free * share / scaled_sum : 0.0F);
      }
    }
    float total = 0.0F;
    for (Item& it : line) {
      if (it.frozen) {
        continue;
      }
      OptF lo = it.min[m];
      if (!lo && !growing) {
        lo = automatic_min_main(it, m, inner_known);
      }
      const float clamped = std::max(clamp_opt(it.target, lo, it.max[m]), it.pb[m]);
      it.violation = clamped - it.target;
      it.target = clamped;
      total += it.violation;
    }
    for (Item& it : line) {
      if (it.frozen) {
        continue;
      }
      if (std::abs(total) < kEpsilon || (total > 0.0F && it.violation > 0.0F) ||
          (total < 0.0F && it.violation < 0.0F)) {
        it.frozen = true;
      }
    }
  }
}

void FlexLayout::place_absolute(std::uint32_t index, glm::vec2 cb_size, glm::vec2 cb_origin, const StaticBox& stat) {
  UiTree::Node& n = tree_.nodes_[index];
  const Style& s = n.style;
  const Axes cb{cb_size.x, cb_size.y};
  const Edges margin = resolve_edges(s.margin, cb[0], true);
  const Edges padding = resolve_edges(s.padding, cb[0], false);
  const Edges border = resolve_edges(s.border, cb[0], false);
  const std::array<float, 2> pb{padding.horizontal() + border.horizontal(), padding.vertical() + border.vertical()};
  const Axes start{s.left.resolve(cb[0]), s.top.resolve(cb[1])};
  const Axes end{s.right.resolve(cb[0]), s.bottom.resolve(cb[1])};
  Axes known;
  for (int a = 0; a < 2; ++a) {
    const OptF lo = min_val(s, a).resolve(cb[a]);
    const OptF hi = max_val(s, a).resolve(cb[a]);
    if (auto v = size_val(s, a).resolve(cb[a])) {
      known[a] = std::max(clamp_opt(*v, lo, hi), pb[a]);
    } else if (start[a] && end[a]) {
      // Both insets set: the node stretches between them.
      known[a] = std::max(clamp_opt(cb_size[a] - *start[a] - *end[a] - sum_of(margin, a), lo, hi), pb[a]);
    }
  }
  Input in;
  in.key.parent = cb;
  for (int a = 0; a < 2; ++a) {
    in.key.available[a] = AvailableSpace::definite(
        std::max(0.0F, cb_size[a] - start[a].value_or(0.0F) - end[a].value_or(0.0F) - sum_of(margin, a)));
  }
  in.key.known = known;
  if (!known[0] || !known[1]) {
    const glm::vec2 measured = compute(index, in);
    for (int a = 0; a < 2; ++a) {
      if (!known[a]) {
        known[a] = measured[a];
      }
    }
  }
  in.key.known = known;
  in.key.available = {AvailableSpace::definite(*known[0]), AvailableSpace::definite(*known[1])};
  in.place = true;
  const glm::vec2 size = compute(index, in);

  glm::vec2 pos;
  for (int a = 0; a < 2; ++a) {
    if (start[a]) {
      pos[a] = cb_origin[a] + *start[a] + start_of(margin, a);
    } else if (end[a]) {
      pos[a] = cb_origin[a] + cb_size[a] - *end[a] - end_of(margin, a) - size[a];
    } else {
      const float free = stat.size[a] - size[a] - sum_of(margin, a);
      float lead = 0.0F;
      if (a == stat.main) {
        if (stat.justify == JustifyContent::Center) {
          lead = free / 2.0F;
        } else if (stat.justify == JustifyContent::End) {
          lead = free;
        }
      } else {
        lead = align_lead(effective_align(stat.align, s.align_self), free);
      }
      pos[a] = stat.origin[a] + lead + start_of(margin, a);
    }
  }
  n.layout.position = pos;
  n.layout.margin = margin;
}

void FlexLayout::layout_root(std::uint32_t index, glm::vec2 viewport) {
  UiTree::Node& n = tree_.nodes_[index];
  if (n.style.display == Display::None) {
    return;
  }
  if (n.style.position == PositionType::Absolute) {
    StaticBox stat;
    stat.size = viewport;
    place_absolute(index, viewport, glm::vec2(0.0F), stat);
    return;
  }
  const Axes vp{viewport.x, viewport.y};
  const Edges margin = resolve_edges(n.style.margin, vp[0], true);
  Input in;
  in.key.parent = vp;
  in.key.available = {AvailableSpace::definite(std::max(0.0F, viewport.x - margin.horizontal())),
                      AvailableSpace::definite(std::max(0.0F, viewport.y - margin.vertical()))};
  in.place = true;
  compute(index, in);
  UiTree::Node& after = tree_.nodes_[index];
  after.layout.position = glm::vec2(margin.left, margin.top) + relative_offset(after.style, vp);
  after.layout.margin = margin;
}

} // namespace engine::ui
