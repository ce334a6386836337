#include "engine/ui/plugin.hpp"

#include "engine/log/log.hpp"

#include <algorithm>
#include <vector>

namespace engine::ui {

NodeId UiContext::node_of(Entity e) const {
  const auto it = nodes_.find(e);
  return it == nodes_.end() ? NodeId{} : it->second;
}

Entity UiContext::entity_of(NodeId node) const {
  if (!tree_.contains(node) || node.index >= entities_.size()) {
    return Entity::null();
  }
  return entities_[node.index];
}

std::optional<Entity> UiContext::entity_at(glm::vec2 window_point) const {
  const auto hit = hit_test(tree_, window_point / tree_.ui_scale());
  if (!hit) {
    return std::nullopt;
  }
  return entity_of(*hit);
}

namespace {

// Removals leave no trace in the world; a tracked set is scanned only when its component's count moved or an entity
// of it changed.
template <class T, class Set>
bool should_scan(World& world, std::size_t& last_count, const Set& tracked, bool touched) {
  const auto* storage = world.storage<T>();
  const std::size_t count = storage != nullptr ? storage->size() : 0;
  const bool scan = touched || count != last_count || tracked.size() > count;
  last_count = count;
  return scan;
}

// Calls f(entity, value) for every T changed since `last_run`, in storage order (the order a query walks it), with
// one pass over the storage's change ticks: a query with a change filter looks every owner up on the way, which
// for a storage as large as the scene's Children cost more than the rest of a steady frame's layout.
template <class T, class F> void for_each_changed(World& world, Tick last_run, F&& f) {
  Storage<T>* storage = world.storage<T>();
  if (storage == nullptr) {
    return;
  }
  const std::span<const Entity> owners = storage->entities();
  for_each_newer(storage->changed_ticks(), last_run,
                 [&](std::size_t i) { f(owners[i], storage->value_at(static_cast<std::uint32_t>(i))); });
}

Node to_node(const NodeLayout& l) {
  Node n;
  static_cast<NodeLayout&>(n) = l;
  return n;
}

} // namespace

struct UiContextAccess {
  static void bind(UiContext& c, Entity e, NodeId id) {
    c.nodes_.emplace(e, id);
    if (c.entities_.size() <= id.index) {
      c.entities_.resize(std::size_t{id.index} + 1);
    }
    c.entities_[id.index] = e;
  }

  static void set_text(UiContext& c, Entity e, NodeId id, const Text& text) {
    auto& measured = c.texts_[e];
    if (measured.text == text.text && measured.font_size == text.font_size && measured.wrap == text.wrap &&
        c.tree_.has_measure(id)) {
      return; // a colour or shadow change needs no layout
    }
    measured = {text.text, text.font_size, text.wrap};
    c.tree_.set_measure(id,
                        c.text_.measure_fn(text.text, {.font_size = text.font_size, .font = {}, .wrap = text.wrap}));
  }

  static void layout(UiContext& c, Commands& cmd, float scale, glm::vec2 viewport,
                     Query<Entity, const Style&, Changed<Style>>& styles,
                     Query<Entity, const Children&, Changed<Children>>& children,
                     Query<Entity, const Text&, Changed<Text>>& texts,
                     Query<Entity, const ScrollPosition&, Changed<ScrollPosition>>& scrolls,
                     Query<Entity, Added<IgnorePointer>>& ignored, Query<Entity, Mut<Node>>& laid_out) {
    // The whole world: removals leave no mark, so storages' counts tell them, and the tree follows the hierarchy
    // and the components of whichever nodes it holds.
    World& world = cmd.world();
    UiTree& tree = c.tree_;
    std::vector<Entity> created;
    std::vector<Entity> resync; // UI parents whose UI children are read again

    for_each_changed<Style>(world, styles.ticks().last_run, [&](Entity e, const Style& style) {
      if (auto it = c.nodes_.find(e); it != c.nodes_.end()) {
        tree.set_style(it->second, style);
        return;
      }
      bind(c, e, tree.create(style));
      created.push_back(e);
      resync.push_back(e);
      if (const Entity p = world.parent_of(e); !p.is_null()) {
        resync.push_back(p);
      }
    });

    // Every Style entity is in the map, so a map larger than the storage means nodes went away.
    const auto* style_storage = world.storage<Style>();
    if (c.nodes_.size() > (style_storage != nullptr ? style_storage->size() : 0)) {
      for (auto it = c.nodes_.begin(); it != c.nodes_.end();) {
        if (world.has<Style>(it->first)) {
          ++it;
          continue;
        }
        if (world.is_alive(it->first)) {
          if (const Entity p = world.parent_of(it->first); !p.is_null()) {
            resync.push_back(p);
          }
        }
        tree.remove(it->second);
        c.texts_.erase(it->first);
        c.ignoring_.erase(it->first);
        it = c.nodes_.erase(it);
      }
    }

    // Only UI nodes' children matter. When the nodes are fewer than the scene's parents, each node's children mark
    // is looked up instead of scanning every parent's.
    const Tick children_run = children.ticks().last_run;
    const Storage<Children>* child_storage = world.storage<Children>();
    if (child_storage != nullptr && style_storage != nullptr && style_storage->size() < child_storage->size()) {
      Storage<Children>& kids = *world.storage<Children>();
      const Tick* marks = kids.changed_data();
      for (const Entity e : style_storage->entities()) {
        const std::uint32_t slot = kids.slot(e);
        if (slot != StorageBase::kNone && kids.entities()[slot] == e && marks[slot] > children_run &&
            c.nodes_.count(e) != 0) {
          resync.push_back(e);
        }
      }
    } else {
      for_each_changed<Children>(world, children_run, [&](Entity e, const Children&) {
        if (c.nodes_.count(e) != 0) {
          resync.push_back(e);
        }
      });
    }
    std::sort(resync.begin(), resync.end());
    resync.erase(std::unique(resync.begin(), resync.end()), resync.end());
    std::vector<NodeId> kids;
    for (Entity p : resync) {
      const auto it = c.nodes_.find(p);
      if (it == c.nodes_.end()) {
        continue;
      }
      kids.clear();
      for (Entity k : world.children_of(p)) {
        if (const auto kit = c.nodes_.find(k); kit != c.nodes_.end()) {
          kids.push_back(kit->second);
        }
      }
      tree.set_children(it->second, kids);
    }

    // Texts, scroll offsets and pointer flags: those that changed, and those of nodes new this frame.
    bool texts_touched = false;
    for_each_changed<Text>(world, texts.ticks().last_run, [&](Entity e, const Text& text) {
      texts_touched = true;
      if (const NodeId id = c.node_of(e); id.valid()) {
        set_text(c, e, id, text);
      }
    });
    for (auto [e, sp] : scrolls) {
      if (const NodeId id = c.node_of(e); id.valid()) {
        tree.set_scroll_y(id, sp.y);
      }
    }
    bool ignore_touched = false;
    for (Entity e : ignored) {
      ignore_touched = true;
      if (const NodeId id = c.node_of(e); id.valid()) {
        tree.set_ignore_pointer(id, true);
        c.ignoring_.insert(e);
      }
    }
    for (Entity e : created) {
      const NodeId id = c.node_of(e);
      if (const Text* t = world.get<Text>(e)) {
        set_text(c, e, id, *t);
      }
      if (const auto* sp = world.get<ScrollPosition>(e)) {
        tree.set_scroll_y(id, sp->y);
      }
      if (world.has<IgnorePointer>(e)) {
        tree.set_ignore_pointer(id, true);
        c.ignoring_.insert(e);
      }
    }
    if (should_scan<Text>(world, c.text_count_, c.texts_, texts_touched)) {
      for (auto it = c.texts_.begin(); it != c.texts_.end();) {
        if (world.has<Text>(it->first)) {
          ++it;
          continue;
        }
        if (const NodeId id = c.node_of(it->first); id.valid()) {
          tree.set_measure(id, nullptr);
        }
        it = c.texts_.erase(it);
      }
    }
    if (should_scan<IgnorePointer>(world, c.ignore_count_, c.ignoring_, ignore_touched)) {
      for (auto it = c.ignoring_.begin(); it != c.ignoring_.end();) {
        if (world.has<IgnorePointer>(*it)) {
          ++it;
          continue;
        }
        if (const NodeId id = c.node_of(*it); id.valid()) {
          tree.set_ignore_pointer(id, false);
        }
        it = c.ignoring_.erase(it);
      }
    }

    tree.set_ui_scale(scale);
    if (!tree.update_layout(viewport)) {
      return;
    }
    for (auto [e, node] : laid_out) {
      if (const NodeId id = c.node_of(e); id.valid()) {
        node.set_if_neq(to_node(tree.layout(id)));
      }
    }
    for (Entity e : created) {
      if (!world.has<Node>(e)) {
        cmd.entity(e).insert(to_node(tree.layout(c.node_of(e))));
      }
    }
  }

  static void interact(UiContext& c, const PointerInput& input, Query<Entity, Mut<Interaction>>& interactive,
                       Query<Entity, With<BlockPointer>>& blocking) {
    std::vector<InteractiveNode> nodes;
    std::vector<Mut<Interaction>> states;
    for (auto [e, state] : interactive) {
      if (const NodeId id = c.node_of(e); id.valid()) {
        nodes.push_back({id, state.get()});
        states.push_back(state);
      }
    }
    std::vector<NodeId> blockers;
    for (Entity e : blocking) {
      if (const NodeId id = c.node_of(e); id.valid()) {
        blockers.push_back(id);
      }
    }
    if (!c.tracker_.update(c.tree_, input, nodes, blockers)) {
      return;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].went_down) {
        *states[i] = nodes[i].state; // pressed again after a release: a change even where the value is the same
      } else {
        states[i].set_if_neq(nodes[i].state);
      }
    }
  }
};

void ui_layout_system(Commands cmd, ResMut<UiContext> ctx, Res<UiScale> scale, Res<UiViewport> viewport,
                      Query<Entity, const Style&, Changed<Style>> styles,
                      Query<Entity, const Children&, Changed<Children>> children,
                      Query<Entity, const Text&, Changed<Text>> texts,
                      Query<Entity, const ScrollPosition&, Changed<ScrollPosition>> scrolls,
                      Query<Entity, Added<IgnorePointer>> ignored, Query<Entity, Mut<Node>> laid_out) {
  // The context is the layout's own bookkeeping: other systems need not see it as changed every frame.
  UiContextAccess::layout(ctx.bypass_change_detection(), cmd, scale->value, viewport->logical_size(), styles, children,
                          texts, scrolls, ignored, laid_out);
}

void ui_interaction_system(ResMut<UiContext> ctx, Res<UiViewport> viewport, std::optional<Res<CursorPosition>> cursor,
                           std::optional<Res<ButtonInput<MouseButton>>> buttons,
                           std::optional<MessageReader<MouseButtonInput>> button_events,
                           Query<Entity, Mut<Interaction>> interactive, Query<Entity, With<BlockPointer>> blockers) {
  PointerInput input;
  const float factor = viewport->scale_factor > 0.0F ? viewport->scale_factor : 1.0F;
  if (cursor && (*cursor)->position) {
    input.cursor = *(*cursor)->position / factor;
  }
  if (button_events) {
    // Each click is hit where it happened: by the frame's end the pointer may be elsewhere.
    for (const MouseButtonInput& e : button_events->read()) {
      if (e.button == MouseButton::Left) {
        const std::optional<glm::vec2> at = e.position ? std::optional(*e.position / factor) : std::nullopt;
        input.left.push_back({e.state == ButtonState::Pressed, at});
      }
    }
  }
  if (buttons) {
    input.left_just_pressed = (*buttons)->just_pressed(MouseButton::Left);
    input.left_just_released = (*buttons)->just_released(MouseButton::Left);
  }
  UiContextAccess::interact(ctx.bypass_change_detection(), input, interactive, blockers);
}

void ui_viewport_system(std::optional<Res<PrimaryWindow>> window, ResMut<UiViewport> viewport) {
  if (window) {
    viewport.set_if_neq(UiViewport{glm::vec2((*window)->physical_size), (*window)->scale_factor});
  }
}

void ui_extract_system(std::optional<ResMut<RenderFrame>> frame, Res<UiOverlay> overlay) {
  if (!frame) {
    return;
  }
  RenderFrame& rf = **frame;
  auto& lists = rf.frame.overlays;
  // The list copied last frame was held by the extraction: while the UI's list is unchanged it is still the same.
  const OverlayList& ui = overlay->list;
  if (rf.kept_overlay != 0 && rf.kept_overlay <= lists.size() && !overlay.is_changed() &&
      lists[rf.kept_overlay - 1].commands.size() == ui.commands.size() &&
      lists[rf.kept_overlay - 1].vertices.size() == ui.vertices.size()) {
    rf.hold_overlay = rf.kept_overlay;
    return;
  }
  // The frame keeps its overlay lists (emptied) from turn to turn: reuse the held one or an empty window list
  // before adding one.
  std::size_t at = rf.kept_overlay;
  for (std::size_t i = 0; i < lists.size() && at == 0; ++i) {
    const OverlayList& list = lists[i];
    if (!list.target.valid() && list.commands.empty() && list.vertices.empty()) {
      at = i + 1;
    }
  }
  if (at == 0) {
    lists.emplace_back();
    at = lists.size();
  }
  lists[at - 1] = ui;
  rf.hold_overlay = at;
}

void UiPlugin::build(App& app) const {
  app.init_resource<UiScale>();
  app.init_resource<UiViewport>();
  app.init_resource<UiSettings>();
  app.init_resource<UiOverlay>();
  if (!app.world().has_resource<UiContext>()) {
    UiContext ctx;
    const auto font = ctx.text().load_default_font(app.world().resource<UiSettings>().font_path);
    if (font) {
      log::info("ui: default font {}", font->string());
    } else {
      log::error("ui: no default font, texts stay empty: {}", font.error().message);
    }
    app.insert_resource(std::move(ctx));
  }
  app.add_systems(PreUpdate, sys<ui_viewport_system>.before(UiSystems::Interaction),
                  sys<ui_interaction_system>.in_set(UiSystems::Interaction));
  app.add_systems(PostUpdate, sys<ui_layout_system>.in_set(UiSystems::Layout));
  app.add_systems(PostUpdate, sys<ui_draw_system>.in_set(UiSystems::Draw).after(UiSystems::Layout));
  app.add_systems(Render, sys<ui_extract_system>.in_set(RenderSystems::Extract).after(sys<extract_frame>));
}

} // namespace engine::ui
