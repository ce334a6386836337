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

// std::clamp would be undefined for a min above the max, which styles can ask for. Here 50 with a
// min of 80 and a max of 60 gives 80.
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
  // A value that does not resolve, such as a percentage of an unknown base, counts as zero. The
  // callers pass a width as the base for all four sides, so vertical padding in percent also
  // follows the width.
  auto one = [&](Val v) {
    const float x = v.resolve(base).value_or(0.0F);
    return allow_negative ? x : std::max(x, 0.0F);
  };
  return {one(r.left), one(r.right), one(r.top), one(r.bottom)};
}

// Axis 0 is horizontal and axis 1 vertical, here and in the helpers below. Layout code written
// against an axis index then serves rows and columns alike by swapping the two indices.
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

// The free space may be negative when an item is larger than its line: -20 gives Center a lead of
// -10, so the item sticks out equally at both sides. Stretch needs no lead, as it starts at the
// line's edge.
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

// Min-content and max-content requests pass unchanged, because they carry no amount to subtract
// from.
AvailableSpace shrink_avail(AvailableSpace a, float by) {
  if (a.is_definite()) {
    return AvailableSpace::definite(std::max(0.0F, a.value - by));
  }
  return a;
}

// Left wins over right and top over bottom when both are set. A right inset of 10 moves the node
// 10 to the left. The shift is added after siblings have been given their offsets, so it does not
// push them.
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

// One in-flow child while its container is laid out. Its main size goes through three stages: base
// before limits, hyp_main after clamping, and target after flexing. Sizes are border-box sizes,
// and pb, the padding plus border on an axis, is the floor they are held to. An empty size, min or
// max means the style gives none that can be resolved yet.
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
  // Kept once computed, since resolving a line may ask for it in several rounds and it takes a
  // measuring pass.
  OptF auto_min;
  bool frozen = false;
  // How far clamping moved the target in the current round, positive when it was raised.
  float violation = 0.0F;
  float hyp_cross = 0.0F;
  float used_cross = 0.0F;
  float offset_main = 0.0F;
  float offset_cross = 0.0F;
};

// A half-open range of indices into the container's items. break_lines() makes no empty lines, and
// code that computes the item count minus one depends on that.
struct FlexLayout::Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  float cross = 0.0F;
  float offset = 0.0F;
};

// One flex container being laid out: its resolved box, its items and lines, and the sizes the steps decide.
struct FlexLayout::Container {
  std::uint32_t index = 0;
  const Style* style = nullptr;
  Edges padding;
  Edges border;
  std::array<float, 2> pb{};
  Axes min;
  Axes max;
  Axes known; // border-box sizes fixed before the children are looked at
  int m = 0;  // main axis
  int c = 1;  // cross axis
  bool wrap = false;
  // Content-box sizes, set only on an axis whose outer size is known. They are the base for
  // children's percentages, so an empty entry leaves those unresolved.
  Axes inner_known;
  // The room children may use. It can be definite while inner_known is empty: a limit to wrap at
  // is not a size to take percentages of.
  std::array<AvailableSpace, 2> inner_avail;
  float gap_main = 0.0F;
  float gap_cross = 0.0F;
  std::vector<Item> items;
  std::vector<std::uint32_t> absolutes;
  std::vector<Line> lines;
  float inner_main = 0.0F;
  float inner_cross = 0.0F;
};

// Measures or places a node through its cache. A placed entry answers both kinds of request with
// the same key, since its subtree was already written. A measured entry answers only measuring
// requests: taking it for a placing one would leave the layouts below the node unwritten.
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
    // The measure slots form a ring: once they are full, the next result overwrites the oldest
    // one. The count stops at the number of slots, so the lookup above does not read past them.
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
  // The callback is skipped when both sizes are known, because its answer could not change the
  // result.
  if (n.measure && (!known[0] || !known[1])) {
    MeasureInput mi;
    std::array<AvailableSpace, 2> avail;
    for (int a = 0; a < 2; ++a) {
      const AvailableSpace outer = in.key.available[a];
      if (known[a]) {
        avail[a] = AvailableSpace::definite(std::max(0.0F, *known[a] - pb[a]));
      } else if (outer.is_definite()) {
        // The maximum is an outer size, so it applies before padding and border come off: 300
        // available, a max of 200 and 20 of padding leave 180 for the content.
        avail[a] =
            AvailableSpace::definite(std::max(0.0F, std::min(outer.value, max[a].value_or(outer.value)) - pb[a]));
      } else {
        avail[a] = outer;
      }
    }
    if (known[0]) {
      // For a known axis the available value is that size without padding and border, which is
      // what the callback must fill.
      mi.width = avail[0].value;
    }
    if (known[1]) {
      mi.height = avail[1].value;
    }
    mi.available_width = avail[0];
    mi.available_height = avail[1];
    mi.split_words_over = tree_.viewport_.x;
    content = n.measure(mi);
    ++tree_.stats_.measure_calls;
    // One NaN or infinity would spread into the sizes and positions of the ancestors, so such a
    // result counts as empty content.
    if (!finite_vec(content)) {
      content = glm::vec2(0.0F);
    }
    content = glm::max(content, glm::vec2(0.0F));
  }
  glm::vec2 size;
  for (int a = 0; a < 2; ++a) {
    // A known size is taken as it is, having been settled before this call. Otherwise content of
    // 100 with 20 of padding and a max of 90 gives 90, and padding alone sets the lower bound.
    size[a] = known[a] ? *known[a] : std::max(clamp_opt(content[a] + pb[a], min[a], max[a]), pb[a]);
  }
  if (in.place) {
    n.layout.size = size;
    // Border is excluded and padding is kept. The border read here must already be in the layout,
    // so compute_uncached() stores it before calling this.
    n.layout.visible_size =
        glm::max(size - glm::vec2(n.layout.border.horizontal(), n.layout.border.vertical()), glm::vec2(0.0F));
    n.layout.content_size = n.layout.visible_size;
  }
  return size;
}

// The floor used when shrinking an item that has no min of its own. content_axis makes the
// measured node ignore its own size, min and max on the main axis, so content of 120 under a set
// size of 80 gives 120 first and is then capped to 80. The scroll test looks at overflow_y even
// when the main axis is horizontal.
float FlexLayout::automatic_min_main(Item& item, int main, const Axes& inner_known) {
  if (item.auto_min) {
    return *item.auto_min;
  }
  // A scroll container may shrink to nothing. Anything else keeps its min-content size (the content's, not its own set
  // size), capped by its set size and its max size.
  float v = 0.0F;
  if (item.style->overflow_y != Overflow::Scroll) {
    const int cross = 1 - main;
    Input ci;
    ci.key.known[cross] = item.cross_known;
    ci.key.parent = inner_known;
    ci.key.available[main] = AvailableSpace::min_content();
    ci.key.available[cross] = item.cross_avail;
    ci.key.content_axis = static_cast<std::int8_t>(main);
    v = compute(item.index, ci)[main];
    if (item.size[main]) {
      v = std::min(v, std::max(*item.size[main], item.pb[main]));
    }
    if (item.max[main]) {
      v = std::min(v, *item.max[main]);
    }
  }
  item.auto_min = v;
  return v;
}

// Lays out one container in dependent steps: space, items, base sizes, main size, lines, flexing,
// cross sizes. Measuring stops once the size is known; placing goes on to offsets and recurses
// into the children. Main sizes must be final before cross sizes, because wrapped text gets its
// height from its width.
glm::vec2 FlexLayout::compute_uncached(std::uint32_t index, const Input& in) {
  Container box = resolve_box(index, in);
  UiTree::Node& n = tree_.nodes_[index];
  if (in.place) {
    n.layout.padding = box.padding;
    n.layout.border = box.border;
  }
  if (!has_flow_children(n)) {
    return compute_leaf(n, in, box.known, box.pb, box.min, box.max);
  }
  // A measuring request with both sizes fixed needs nothing from the children. A placing one must
  // go on, since the children still need their layouts.
  if (!in.place && box.known[0] && box.known[1]) {
    return {*box.known[0], *box.known[1]};
  }

  resolve_inner_space(box, in.key);
  collect_items(box);
  flex_base_sizes(box);
  box.inner_main = container_main_size(box);
  box.lines = break_lines(box, box.inner_main);
  for (const Line& line : box.lines) {
    resolve_flexible(std::span<Item>(box.items).subspan(line.begin, line.end - line.begin), box.inner_main,
                     box.gap_main, box.m, box.inner_known);
  }
  cross_sizes(box);

  glm::vec2 size;
  // A known size stands even if the content turned out larger; the excess then overflows.
  size[box.m] = box.known[box.m].value_or(box.inner_main + box.pb[box.m]);
  size[box.c] = box.known[box.c].value_or(box.inner_cross + box.pb[box.c]);
  if (!in.place) {
    return size;
  }
  n.layout.size = size;
  // Stored before place_absolutes(), which reads it as the box that insets and percentages refer
  // to.
  n.layout.visible_size = glm::max(size - glm::vec2(box.border.horizontal(), box.border.vertical()), glm::vec2(0.0F));
  justify_main(box);
  align_cross(box);
  place_items(box);
  place_absolutes(box);
  // Comes last because it reads the positions and sizes that the two placing steps write.
  n.layout.content_size = content_extent(box);
  return size;
}

FlexLayout::Container FlexLayout::resolve_box(std::uint32_t index, const Input& in) const {
  const UiTree::Node& n = tree_.nodes_[index];
  const Style& s = n.style;
  const detail::LayoutKey& key = in.key;
  Container box;
  box.index = index;
  box.style = &s;
  box.padding = resolve_edges(s.padding, key.parent[0], false);
  box.border = resolve_edges(s.border, key.parent[0], false);
  box.pb = {box.padding.horizontal() + box.border.horizontal(), box.padding.vertical() + box.border.vertical()};
  for (int a = 0; a < 2; ++a) {
    // Asked for its content's size along this axis: the node's own size, min and max do not apply.
    const bool content_only = key.content_axis == a;
    if (!content_only) {
      box.min[a] = min_val(s, a).resolve(key.parent[a]);
      box.max[a] = max_val(s, a).resolve(key.parent[a]);
    }
    if (key.known[a]) {
      // A size handed down by the caller is not clamped to min and max again; it is only kept from
      // falling below padding plus border.
      box.known[a] = std::max(*key.known[a], box.pb[a]);
    } else if (auto v = content_only ? OptF{} : size_val(s, a).resolve(key.parent[a])) {
      // With a width of 100, a max of 80 and padding plus border of 90, the clamp gives 80 and the
      // floor raises it to 90, so the content box cannot become negative.
      box.known[a] = std::max(clamp_opt(*v, box.min[a], box.max[a]), box.pb[a]);
    }
  }
  box.m = s.flex_direction == FlexDirection::Row ? 0 : 1;
  box.c = 1 - box.m;
  box.wrap = s.flex_wrap == FlexWrap::Wrap;
  return box;
}

// Absolute children count here too. A node that has no others still takes the full path with an
// empty item list, and place_absolutes() then positions them. A node with a measure callback is
// treated as a leaf even if it has children.
bool FlexLayout::has_flow_children(const UiTree::Node& n) const {
  if (n.measure) {
    return false;
  }
  return std::any_of(n.children.begin(), n.children.end(),
                     [&](NodeId c) { return tree_.nodes_[c.index].style.display != Display::None; });
}

void FlexLayout::resolve_inner_space(Container& box, const detail::LayoutKey& key) const {
  for (int a = 0; a < 2; ++a) {
    if (box.known[a]) {
      box.inner_known[a] = std::max(0.0F, *box.known[a] - box.pb[a]);
      box.inner_avail[a] = AvailableSpace::definite(*box.inner_known[a]);
    } else if (key.available[a].is_definite()) {
      // With 400 available, a max of 300 and 20 of padding and border, the children get 280 of
      // room, while inner_known stays empty on that axis.
      const float room = std::min(key.available[a].value, box.max[a].value_or(key.available[a].value));
      box.inner_avail[a] = AvailableSpace::definite(std::max(0.0F, room - box.pb[a]));
    } else {
      box.inner_avail[a] = key.available[a];
    }
  }
  const Style& s = *box.style;
  const int m = box.m;
  const int c = box.c;
  // Items in a row are separated by the column gap and its lines by the row gap; a column swaps
  // the two. A gap that cannot be resolved, or is negative, counts as zero.
  box.gap_main = std::max(0.0F, (m == 0 ? s.column_gap : s.row_gap).resolve(box.inner_known[m]).value_or(0.0F));
  box.gap_cross = std::max(0.0F, (m == 0 ? s.row_gap : s.column_gap).resolve(box.inner_known[c]).value_or(0.0F));
}

// Splits the children into items and absolutes, keeping their order. Absolute ones stay out of the
// lines, so they take no room there and add no gap.
void FlexLayout::collect_items(Container& box) const {
  const UiTree::Node& n = tree_.nodes_[box.index];
  box.items.reserve(n.children.size());
  for (NodeId child : n.children) {
    const Style& cs = tree_.nodes_[child.index].style;
    if (cs.display == Display::None) {
      continue;
    }
    if (cs.position == PositionType::Absolute) {
      box.absolutes.push_back(child.index);
      continue;
    }
    Item it;
    it.index = child.index;
    // A pointer into the tree's nodes, so that storage must not move while the container is being
    // laid out.
    it.style = &cs;
    it.align = effective_align(box.style->align_items, cs.align_self);
    it.margin = resolve_edges(cs.margin, box.inner_known[0], true);
    const Edges cp = resolve_edges(cs.padding, box.inner_known[0], false);
    const Edges cb = resolve_edges(cs.border, box.inner_known[0], false);
    it.pb = {cp.horizontal() + cb.horizontal(), cp.vertical() + cb.vertical()};
    for (int a = 0; a < 2; ++a) {
      it.size[a] = size_val(cs, a).resolve(box.inner_known[a]);
      it.min[a] = min_val(cs, a).resolve(box.inner_known[a]);
      it.max[a] = max_val(cs, a).resolve(box.inner_known[a]);
    }
    box.items.push_back(it);
  }
}

// Finds the size each item starts flexing from. The cross size is settled first where possible,
// because the content's main size can depend on it.
void FlexLayout::flex_base_sizes(Container& box) {
  const int m = box.m;
  const int c = box.c;
  for (Item& it : box.items) {
    const float margin_cross = sum_of(it.margin, c);
    if (it.size[c]) {
      it.cross_known = std::max(clamp_opt(*it.size[c], it.min[c], it.max[c]), it.pb[c]);
    } else if (it.align == AlignItems::Stretch && !box.wrap && box.inner_known[c]) {
      // Stretching can be settled this early only without wrapping, where the single line takes
      // the container's whole cross size. With wrapping, a line's cross size is unknown until its
      // items are measured.
      it.cross_known = std::max(clamp_opt(*box.inner_known[c] - margin_cross, it.min[c], it.max[c]), it.pb[c]);
    }
    it.cross_avail = shrink_avail(box.inner_avail[c], margin_cross);
    if (it.size[m]) {
      // Min and max are left out on purpose of the base: resolve_flexible() compares base with
      // hyp_main to see whether a limit has already acted.
      it.base = std::max(*it.size[m], it.pb[m]);
    } else {
      Input ci;
      ci.key.known[c] = it.cross_known;
      ci.key.parent = box.inner_known;
      // A min-content request is passed down so the container can report its narrowest size. In
      // the other cases the item starts from its unwrapped content and is shrunk later if needed.
      ci.key.available[m] = box.inner_avail[m].kind == AvailableKind::MinContent ? AvailableSpace::min_content()
                                                                                 : AvailableSpace::max_content();
      ci.key.available[c] = it.cross_avail;
      ci.key.content_axis = static_cast<std::int8_t>(m);
      it.base = compute(it.index, ci)[m];
    }
    // A base of 50 with a min of 80 gives 80 here, while base itself stays 50.
    it.hyp_main = std::max(clamp_opt(it.base, it.min[m], it.max[m]), it.pb[m]);
  }
}

float FlexLayout::outer_hyp_main(const Container& box, const Item& it) {
  return it.hyp_main + sum_of(it.margin, box.m);
}

// Gaps lie only between items: three items of 100 with a gap of 10 come to 320, not 330.
float FlexLayout::line_length(const Container& box, const Line& line) {
  float sum = 0.0F;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    sum += outer_hyp_main(box, box.items[i]) + (i > line.begin ? box.gap_main : 0.0F);
  }
  return sum;
}

// Fills lines greedily. With a limit of 200 and a gap of 10, items of 90 reach 90, then 190; a
// third would reach 290, so it starts a new line. An item wider than the limit stays alone on its
// line, since a break needs an earlier item there. Without wrapping, everything goes on one line.
std::vector<FlexLayout::Line> FlexLayout::break_lines(const Container& box, float limit) {
  std::vector<Line> lines;
  if (box.items.empty()) {
    return lines;
  }
  Line line;
  float used = 0.0F;
  for (std::size_t i = 0; i < box.items.size(); ++i) {
    const float o = outer_hyp_main(box, box.items[i]);
    if (box.wrap && i > line.begin && used + box.gap_main + o > limit + kEpsilon) {
      line.end = i;
      lines.push_back(line);
      line = Line{};
      line.begin = i;
      used = o;
    } else {
      used += (i > line.begin ? box.gap_main : 0.0F) + o;
    }
  }
  line.end = box.items.size();
  lines.push_back(line);
  return lines;
}

// Gives the content-box main size, derived from the items when the box has no known one. The line
// breaks made here are a trial; compute_uncached() breaks again with the final size.
float FlexLayout::container_main_size(Container& box) {
  const int m = box.m;
  if (box.inner_known[m]) {
    return *box.inner_known[m];
  }
  float content = 0.0F;
  if (box.wrap && box.inner_avail[m].is_definite()) {
    const auto lines = break_lines(box, box.inner_avail[m].value);
    for (const Line& line : lines) {
      content = std::max(content, line_length(box, line));
    }
    // Once the items wrap, the container takes the full available room, not just its longest line:
    // lines of 190 and 90 in 200 give 200.
    if (lines.size() > 1) {
      content = std::max(content, box.inner_avail[m].value);
    }
  } else if (box.wrap && box.inner_avail[m].kind == AvailableKind::MinContent) {
    // At its narrowest, a wrapping container can put each item on its own line, so the largest
    // item decides.
    for (const Item& it : box.items) {
      content = std::max(content, outer_hyp_main(box, it));
    }
  } else if (!box.items.empty()) {
    content = line_length(box, Line{0, box.items.size()});
  }
  // Min and max apply to the border box, so padding and border are added for the clamp and taken
  // off again.
  const float inner_main = std::max(clamp_opt(content + box.pb[m], box.min[m], box.max[m]), box.pb[m]) - box.pb[m];
  // Percentages of the main size can only be resolved now.
  for (Item& it : box.items) {
    // Until now such an item counted with its content's size. At an inner size of 200, 50% becomes
    // a base of 100, which the final line breaking and flexing then use. A known main size
    // returned earlier, having been resolved in collect_items().
    if (size_val(*it.style, m).unit == Unit::Percent) {
      it.size[m] = size_val(*it.style, m).resolve(inner_main);
      it.base = std::max(*it.size[m], it.pb[m]);
      it.hyp_main = std::max(clamp_opt(it.base, it.min[m], it.max[m]), it.pb[m]);
    }
  }
  return inner_main;
}

// Works from items to lines to container and back to items. The last pass must wait for the line
// sizes, because a stretched item fills a line that its neighbours may have made taller.
void FlexLayout::cross_sizes(Container& box) {
  const int m = box.m;
  const int c = box.c;
  // Hypothetical cross sizes: each item laid out at its flexed main size.
  for (Item& it : box.items) {
    if (it.cross_known) {
      it.hyp_cross = *it.cross_known;
      continue;
    }
    Input ci;
    // Fixing the main size at the flexed target makes text wrap at the width it will really have,
    // and so report the right height.
    ci.key.known[m] = it.target;
    ci.key.parent = box.inner_known;
    ci.key.available[m] = AvailableSpace::definite(it.target);
    ci.key.available[c] = it.cross_avail;
    it.hyp_cross = std::max(clamp_opt(compute(it.index, ci)[c], it.min[c], it.max[c]), it.pb[c]);
  }
  // Line cross sizes: a single line of a container with a definite cross size takes all of it.
  for (Line& line : box.lines) {
    if (!box.wrap && box.inner_known[c]) {
      line.cross = *box.inner_known[c];
      continue;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      // The largest item including its margins sets the line's cross size.
      line.cross = std::max(line.cross, box.items[i].hyp_cross + sum_of(box.items[i].margin, c));
    }
    if (!box.wrap) {
      // Limits are border-box sizes while a line lies in the content box, so padding and border
      // come off first. The result may be negative, which the outer max with zero catches.
      const OptF lo = box.min[c] ? OptF(*box.min[c] - box.pb[c]) : std::nullopt;
      const OptF hi = box.max[c] ? OptF(*box.max[c] - box.pb[c]) : std::nullopt;
      line.cross = std::max(0.0F, clamp_opt(line.cross, lo, hi));
    }
  }
  // The container's cross size.
  if (box.inner_known[c]) {
    box.inner_cross = *box.inner_known[c];
  } else {
    float sum = 0.0F;
    for (std::size_t i = 0; i < box.lines.size(); ++i) {
      sum += box.lines[i].cross + (i > 0 ? box.gap_cross : 0.0F);
    }
    box.inner_cross = std::max(clamp_opt(sum + box.pb[c], box.min[c], box.max[c]), box.pb[c]) - box.pb[c];
  }
  // Used cross sizes: stretched items fill their line.
  for (const Line& line : box.lines) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = box.items[i];
      // A line of 60 with margins of 5 on both sides stretches the item to 50, within its own
      // limits. An item with a set cross size keeps it even when its alignment is Stretch.
      if (it.align == AlignItems::Stretch && !it.size[c]) {
        it.used_cross = std::max(clamp_opt(line.cross - sum_of(it.margin, c), it.min[c], it.max[c]), it.pb[c]);
      } else {
        it.used_cross = it.hyp_cross;
      }
    }
  }
}

// Measured from the corner of the border box, the origin that child positions use.
std::array<float, 2> FlexLayout::content_start(const Container& box) {
  return {box.padding.left + box.border.left, box.padding.top + box.border.top};
}

// Turns the flexed sizes into main offsets, line by line. Free space is negative when a line
// overflows: Center then sticks out at both ends and End past the start, unless the scroll rule
// below raises it to zero.
void FlexLayout::justify_main(Container& box) {
  const int m = box.m;
  // A scroll container can only reach overflow past its end, so its content never starts above the top.
  const bool safe = box.style->overflow_y == Overflow::Scroll && m == 1;
  const float start = content_start(box)[m];
  for (const Line& line : box.lines) {
    const std::size_t count = line.end - line.begin;
    float used = box.gap_main * static_cast<float>(count - 1);
    for (std::size_t i = line.begin; i < line.end; ++i) {
      used += box.items[i].target + sum_of(box.items[i].margin, m);
    }
    float free = box.inner_main - used;
    if (safe) {
      free = std::max(free, 0.0F);
    }
    float lead = 0.0F;
    float between = box.gap_main;
    switch (box.style->justify_content) {
    case JustifyContent::Start:
      break;
    case JustifyContent::Center:
      lead = free / 2.0F;
      break;
    case JustifyContent::End:
      lead = free;
      break;
    case JustifyContent::SpaceBetween:
      // Three items of 60 with a gap of 10 in 300 use 200. The free 100 adds 50 to each gap, so
      // they start at 0, 120 and 240 and the last ends at 300. A lone item or an overflowing line
      // stays at the start.
      if (count > 1 && free > 0.0F) {
        between += free / static_cast<float>(count - 1);
      }
      break;
    }
    float pos = start + lead;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = box.items[i];
      it.offset_main = pos + start_of(it.margin, m);
      pos += it.target + sum_of(it.margin, m) + between;
    }
  }
}

// Stacks the lines from the content's start, so cross space left over by wrapped lines remains at
// the end. Inside a line, an item of 40 centred in 100 gets a lead of 30.
void FlexLayout::align_cross(Container& box) {
  const int c = box.c;
  const bool safe = box.style->overflow_y == Overflow::Scroll && c == 1;
  float cross_pos = content_start(box)[c];
  for (Line& line : box.lines) {
    line.offset = cross_pos;
    cross_pos += line.cross + box.gap_cross;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = box.items[i];
      float free = line.cross - it.used_cross - sum_of(it.margin, c);
      if (safe) {
        free = std::max(free, 0.0F);
      }
      it.offset_cross = line.offset + align_lead(it.align, free) + start_of(it.margin, c);
    }
  }
}

// Places the children with both sizes fixed, which makes them write their own subtrees.
// Percentages inside them now refer to the final content box, including axes that were unknown
// while measuring.
void FlexLayout::place_items(Container& box) {
  const int m = box.m;
  const int c = box.c;
  Axes content_box;
  content_box[m] = box.inner_main;
  content_box[c] = box.inner_cross;
  for (const Item& it : box.items) {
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
    UiTree::Node& cn = tree_.nodes_[it.index];
    // The parent writes the position after compute() returns. A child whose cached layout is
    // reused can therefore still move when a sibling changes size.
    cn.layout.position = pos + relative_offset(cn.style, content_box);
    cn.layout.margin = it.margin;
  }
}

// Insets and percentages refer to the box inside the border, padding included. The static box
// instead covers the content area, and serves children that have no inset on an axis.
void FlexLayout::place_absolutes(const Container& box) {
  const UiTree::Node& n = tree_.nodes_[box.index];
  const glm::vec2 cb_size = n.layout.visible_size;
  const glm::vec2 cb_origin(box.border.left, box.border.top);
  const std::array<float, 2> start = content_start(box);
  StaticBox stat;
  stat.origin = glm::vec2(start[0], start[1]);
  stat.size[box.m] = box.inner_main;
  stat.size[box.c] = box.inner_cross;
  stat.main = box.m;
  stat.justify = box.style->justify_content;
  stat.align = box.style->align_items;
  for (std::uint32_t a : box.absolutes) {
    place_absolute(a, cb_size, cb_origin, stat);
  }
}

glm::vec2 FlexLayout::content_extent(const Container& box) const {
  // What a scroll container can scroll through: every child's margin box, plus the end padding.
  const UiTree::Node& n = tree_.nodes_[box.index];
  const glm::vec2 cb_origin(box.border.left, box.border.top);
  // Starting at the leading padding means that children placed left of or above the content cannot
  // make the extent smaller.
  glm::vec2 extent(box.padding.left, box.padding.top);
  for (NodeId child : n.children) {
    const UiTree::Node& cn = tree_.nodes_[child.index];
    if (cn.style.display == Display::None) {
      continue;
    }
    // Positions count from the border box, so the border comes off: with a border of 2, a child at
    // 12 that is 50 tall with a margin of 5 reaches 65. End padding of 10 then makes the extent
    // 75.
    const glm::vec2 far =
        cn.layout.position + cn.layout.size + glm::vec2(cn.layout.margin.right, cn.layout.margin.bottom) - cb_origin;
    extent = glm::max(extent, far);
  }
  return extent + glm::vec2(box.padding.right, box.padding.bottom);
}

// Shares a line's free space among its items, repeating as limits take effect. An item held at a
// limit is frozen, and what it could not give or take is shared again among the rest.
void FlexLayout::resolve_flexible(std::span<Item> line, float inner_main, float gap, int m, const Axes& inner_known) {
  const float gaps = gap * static_cast<float>(line.size() - 1);
  float hyp_sum = gaps;
  for (const Item& it : line) {
    hyp_sum += it.hyp_main + sum_of(it.margin, m);
  }
  // Decided once from the clamped sizes and kept through the rounds, so items do not switch
  // between growing and shrinking.
  const bool growing = hyp_sum < inner_main - kEpsilon;
  auto factor = [growing](const Item& it) {
    return std::max(0.0F, growing ? it.style->flex_grow : it.style->flex_shrink);
  };
  for (Item& it : line) {
    it.target = it.hyp_main;
    // An item with no factor cannot flex. One whose limit already works against the direction is
    // settled too: a base of 100 with a max of 80 cannot grow, so it stays at 80.
    it.frozen = factor(it) <= 0.0F || (growing && it.base > it.hyp_main) || (!growing && it.base < it.hyp_main);
  }
  auto free_space = [&] {
    float used = gaps;
    for (const Item& it : line) {
      // Unfrozen items count at their base, not their last target, because each round shares out
      // the space from the beginning.
      used += (it.frozen ? it.target : it.base) + sum_of(it.margin, m);
    }
    return inner_main - used;
  };
  const float initial_free = free_space();
  // A round that finds unfrozen items freezes at least one, so one round per item is enough and
  // the last finds nothing left.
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
    // Factors that add up to less than 1 hand out only that part of the space: a lone item with a
    // grow factor of 0.5 and 100 free gains 50.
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
        // Bases of 50 and 50 in 300 leave 200 free; grow factors of 1 and 3 give targets of 100
        // and 200.
        it.target = it.base + (factors > 0.0F ? free * factor(it) / factors : 0.0F);
      } else {
        // Shrinking takes from each item in proportion to its size times its shrink factor.
        const float share = factor(it) * std::max(0.0F, it.base - it.pb[m]);
        // Padding and border cannot shrink, so they are left out of the weights. Without any,
        // bases of 200 and 100 in 200 with equal factors lose about 66.7 and 33.3.
        it.target = it.base + (scaled_sum > 0.0F ? free * share / scaled_sum : 0.0F);
      }
    }
    float total = 0.0F;
    for (Item& it : line) {
      if (it.frozen) {
        continue;
      }
      OptF lo = it.min[m];
      // Asked for only while shrinking, which saves growing lines the extra min-content pass.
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
      // Bases of 100 and 100 in 100 give 50 each. If the first has a min of 80, the total is +30
      // and only it freezes; the next round takes the remaining 80 from the second, leaving 20. A
      // negative total freezes the items cut by a max, and a total near zero settles the line.
      if (std::abs(total) < kEpsilon || (total > 0.0F && it.violation > 0.0F) ||
          (total < 0.0F && it.violation < 0.0F)) {
        it.frozen = true;
      }
    }
  }
}

// Sizes an absolute node first and positions it after, since an end inset or centring needs the
// final size.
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
    // A set size wins over a pair of insets. Without one, insets of 20 and 30 in a box of 300
    // stretch the node to 250 before margins and limits.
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
  // Measures to fill in the missing axes, so the placing call below can run with both sizes known.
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
    // The start inset decides when both are set, so a node with a fixed size as well keeps to the
    // left or top.
    if (start[a]) {
      pos[a] = cb_origin[a] + *start[a] + start_of(margin, a);
    } else if (end[a]) {
      // A node 50 wide with a right inset of 10 in a box of 300 starts at 240, measured from the
      // inside of the border.
      pos[a] = cb_origin[a] + cb_size[a] - *end[a] - end_of(margin, a) - size[a];
    } else {
      // With no inset the node lies where it would as the container's sole item, following justify
      // on the main axis and alignment on the other. SpaceBetween gives no lead, as for a single
      // item.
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

// Lays out a tree's top node, which has no container to size or position it. A node with display
// None returns at once and its stored layout is left as it was.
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
  // The viewport less the margins is offered as room, not as a known size, so a root without a set
  // size is sized by its content. Percentages still refer to the whole viewport.
  in.key.available = {AvailableSpace::definite(std::max(0.0F, viewport.x - margin.horizontal())),
                      AvailableSpace::definite(std::max(0.0F, viewport.y - margin.vertical()))};
  in.place = true;
  compute(index, in);
  UiTree::Node& after = tree_.nodes_[index];
  // Written here because compute() does not set the position of the node it lays out; for other
  // nodes their container does that.
  after.layout.position = glm::vec2(margin.left, margin.top) + relative_offset(after.style, vp);
  after.layout.margin = margin;
}

} // namespace engine::ui
