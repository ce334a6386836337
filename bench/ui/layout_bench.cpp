// UI layout cost: a 2,000-node HUD-like tree from scratch, a frame in which nothing changed (no layout at all),
// and a frame in which one text changed.
#include "engine/ui/plugin.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/tree.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace engine::ui;

// Wraps one UiTree with the ids of its text nodes. The constructor pushes ids in creation order,
// so a benchmark can pick a text by index: each window adds its title first and then its 33 lines,
// 34 entries in all, which puts window w's title at texts[34 * w].
struct Hud {
  UiTree tree;
  std::vector<NodeId> texts;

  NodeId add(NodeId parent, const Style& s) {
    const NodeId id = tree.create(s);
    tree.add_child(parent, id);
    return id;
  }
  // The node keeps a default Style, so its size is left to the measure function that the engine
  // builds from the string and font size.
  NodeId text(NodeId parent, TextEngine& engine, const std::string& s, float size) {
    const NodeId id = add(parent, Style{});
    tree.set_measure(id, engine.measure_fn(s, {.font_size = size, .font = {}}));
    texts.push_back(id);
    return id;
  }

  // 20 windows of 100 nodes under one root: title bar, a wrapping grid of 30 slots with icons, 33 text lines.
  explicit Hud(TextEngine& engine) {
    Style root_style;
    root_style.width = Val::percent(100);
    root_style.height = Val::percent(100);
    root_style.flex_wrap = FlexWrap::Wrap;
    const NodeId root = tree.create(root_style);
    // Each window adds 7 single nodes (frame, bar, title, close, content, grid, lines), 30 slots
    // with one icon each and 33 texts: 7 + 60 + 33 = 100. With the root the tree holds 2,001
    // nodes. Changing a loop bound changes what every Hud benchmark measures.
    for (int w = 0; w < 20; ++w) {
      Style frame;
      frame.width = Val::px(300);
      frame.flex_direction = FlexDirection::Column;
      frame.border = UiRect::all(Val::px(2));
      const NodeId f = add(root, frame);
      Style bar;
      bar.height = Val::px(28);
      bar.padding = UiRect::axes(Val::px(8), Val::px(0));
      bar.justify_content = JustifyContent::SpaceBetween;
      bar.align_items = AlignItems::Center;
      const NodeId b = add(f, bar);
      text(b, engine, "Window " + std::to_string(w), 14.0F);
      Style close;
      close.width = Val::px(18);
      close.height = Val::px(18);
      add(b, close);
      Style content;
      content.flex_direction = FlexDirection::Column;
      content.padding = UiRect::all(Val::px(10));
      content.row_gap = Val::px(6);
      const NodeId c = add(f, content);
      Style grid;
      grid.flex_wrap = FlexWrap::Wrap;
      grid.column_gap = Val::px(4);
      grid.row_gap = Val::px(4);
      const NodeId g = add(c, grid);
      // Six slots fit in a row, 6 * 40 + 5 * 4 = 260 px, while seven need 304 px, more than the
      // 300 px frame. The 30 slots therefore exercise wrapping over five rows.
      for (int s = 0; s < 30; ++s) {
        Style slot;
        slot.width = Val::px(40);
        slot.height = Val::px(40);
        slot.border = UiRect::all(Val::px(1));
        const NodeId sl = add(g, slot);
        Style icon;
        icon.width = Val::percent(100);
        icon.height = Val::percent(100);
        add(sl, icon);
      }
      Style lines;
      lines.flex_direction = FlexDirection::Column;
      lines.overflow_y = Overflow::Scroll;
      // 33 lines of 13 px text come to at least 429 px, so this cap makes the list overflow.
      lines.max_height = Val::px(200);
      const NodeId l = add(c, lines);
      for (int t = 0; t < 33; ++t) {
        text(l, engine, "Line " + std::to_string(t) + ": a chat message that may wrap inside the window", 13.0F);
      }
    }
  }
};

TextEngine& fonts() {
  static TextEngine engine;
  // A function-local static runs its initialiser once, so the font is loaded on the first call and
  // every later Hud shares the same engine. It must stay below the engine, which it uses.
  static const bool loaded = engine.load_default_font(VELKRIN_BUILD_FONT).ok();
  (void)loaded;
  return engine;
}

void BM_LayoutFromScratch(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration needs a new Hud, because a second update_layout on the same tree would find
    // nothing changed. Creating the nodes and their measure functions is kept out of the time.
    state.PauseTiming();
    Hud hud(fonts());
    state.ResumeTiming();
    hud.tree.update_layout({1920.0F, 1080.0F});
    benchmark::DoNotOptimize(hud.tree.layout(hud.texts.back()));
    state.counters["nodes"] = static_cast<double>(hud.tree.size());
  }
}
BENCHMARK(BM_LayoutFromScratch)->Unit(benchmark::kMicrosecond);

void BM_LayoutNothingChanged(benchmark::State& state) {
  Hud hud(fonts());
  // This first call does the full layout, so the loop starts from a settled tree. It has to come
  // before the counters are copied, or its own pass would count as one made by an unchanged frame.
  hud.tree.update_layout({1920.0F, 1080.0F});
  const auto before = hud.tree.stats();
  for (auto _ : state) {
    benchmark::DoNotOptimize(hud.tree.update_layout({1920.0F, 1080.0F}));
  }
  // The time alone would not reveal a layout that ran needlessly, so the counters are compared
  // too, and any growth turns the result into an error.
  if (hud.tree.stats().passes != before.passes || hud.tree.stats().node_computations != before.node_computations) {
    state.SkipWithError("an unchanged frame ran layout");
  }
  state.counters["layout_passes"] = static_cast<double>(hud.tree.stats().passes - before.passes);
}
BENCHMARK(BM_LayoutNothingChanged)->Unit(benchmark::kNanosecond);

void BM_LayoutOneTextChanged(benchmark::State& state) {
  Hud hud(fonts());
  hud.tree.update_layout({1920.0F, 1080.0F});
  TextEngine& engine = fonts();
  int frame = 0;
  const auto before = hud.tree.stats().node_computations;
  for (auto _ : state) {
    hud.tree.set_measure(hud.texts[5],
                         engine.measure_fn(std::to_string(++frame) + " fps", {.font_size = 14.0F, .font = {}}));
    hud.tree.update_layout({1920.0F, 1080.0F});
  }
  // kAvgIterations divides the total by the iteration count, so the counter reads as nodes
  // computed per changed frame.
  state.counters["nodes_laid_out"] = benchmark::Counter(
      static_cast<double>(hud.tree.stats().node_computations - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LayoutOneTextChanged)->Unit(benchmark::kMicrosecond);

// A whole app frame with 2,000 UI entities of which none changed: the plugin's change checks, no layout, no
// overlay rebuild.
void BM_UiFrameNothingChanged(benchmark::State& state) {
  engine::App app = engine::App::headless();
  app.insert_resource(UiSettings{VELKRIN_BUILD_FONT});
  app.add_plugins(engine::InputPlugin{}, UiPlugin{});
  engine::World& w = app.world();
  Style root_style;
  root_style.width = Val::percent(100);
  root_style.height = Val::percent(100);
  root_style.flex_wrap = FlexWrap::Wrap;
  const engine::Entity root = w.spawn(root_style);
  // One root, 400 buttons and four texts under each button make 1 + 400 * 5 = 2,001 entities.
  for (int i = 0; i < 400; ++i) {
    Style button;
    button.width = Val::px(90);
    button.padding = UiRect::all(Val::px(4));
    const engine::Entity b =
        w.spawn(button, BackgroundColor{engine::Color::srgb(0.25F, 0.28F, 0.30F)}, Interaction::None);
    w.add_child(root, b);
    for (int k = 0; k < 4; ++k) {
      w.add_child(
          b, w.spawn(Style{}, Text{"Item " + std::to_string(k), 13.0F, engine::Color::srgb(1, 1, 1), std::nullopt}));
    }
  }
  // The first update takes in the new entities. The pass and build counts are read only after it,
  // so that this work is not mistaken for work done by an unchanged frame.
  app.update();
  const auto passes = w.resource<UiContext>().tree().stats().passes;
  const auto builds = w.resource<UiOverlay>().builds;
  for (auto _ : state) {
    app.update();
  }
  if (w.resource<UiContext>().tree().stats().passes != passes || w.resource<UiOverlay>().builds != builds) {
    state.SkipWithError("an unchanged frame ran layout or rebuilt the overlay");
  }
  state.counters["entities"] = static_cast<double>(w.resource<UiContext>().tree().size());
}
BENCHMARK(BM_UiFrameNothingChanged)->Unit(benchmark::kMicrosecond);

} // namespace
