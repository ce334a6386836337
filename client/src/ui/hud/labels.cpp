// The floating world labels and the FPS overlay (the plates module's second half).
#include "engine/render/camera.hpp"
#include "ui/hud/house.hpp"
#include "ui/hud/plates.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <iterator>
#include <variant>

namespace velkrin::client {

namespace ui = engine::ui;
using engine::KeyCode;

namespace {

constexpr float kFpsWindowSecs = 2.0F;
constexpr float kMinDelta = 0.000001F;
constexpr float kWorldLabelSize = 14.0F;

} // namespace

// ---- world labels

std::string world_label_text(const EntityId& id, const WorldSnapshot& snapshot) {
  std::string out;
  world_label_text(id, snapshot, out);
  return out;
}

void world_label_text(const EntityId& id, const WorldSnapshot& snapshot, std::string& out) {
  out.clear();
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, EntityId::Player>) {
          const auto it = snapshot.characters.find(v.key);
          if (it != snapshot.characters.end()) {
            append_name_level(it->second, out);
          }
        } else if constexpr (std::is_same_v<T, EntityId::Mob>) {
          const auto it = snapshot.mobs.find(v.id);
          if (it != snapshot.mobs.end()) {
            out.assign(it->second.name);
          }
        } else if constexpr (std::is_same_v<T, EntityId::Npc>) {
          const auto it = snapshot.npcs.find(v.key);
          if (it != snapshot.npcs.end()) {
            out.assign(it->second.name);
          }
        } else if constexpr (std::is_same_v<T, EntityId::House>) {
          if (const HouseSnapshot* house = house_at(snapshot, {v.tx, v.ty})) {
            fmt::format_to(std::back_inserter(out), "{}'s {}", house->placed_by, house_kind_name(house->kind));
          }
        } else if constexpr (std::is_same_v<T, EntityId::Chest>) {
          out.assign("Trade Chest");
        } else if constexpr (std::is_same_v<T, EntityId::Corpse>) {
          const auto it = snapshot.corpses.find(v.id);
          if (it != snapshot.corpses.end()) {
            out.assign(it->second.name);
          }
        }
        // resource nodes carry no label text
      },
      id.value);
}

float label_rise(const EntityId& id) {
  return std::holds_alternative<EntityId::House>(id.value) ? kHouseLabelRise : kLabelRise;
}

glm::vec2 label_offset(glm::vec2 projected) {
  return {projected.x / kHudScale - kLabelShift, projected.y / kHudScale};
}

// ---- FPS overlay

void fps_accumulate(FpsAccum& accum, float delta) {
  accum.seconds += delta;
  accum.frames += 1;
  if (!accum.started) {
    accum.rate = 1.0F / std::max(delta, kMinDelta);
    accum.time_ms = delta * 1000.0F;
    accum.started = true;
  }
  if (accum.seconds >= kFpsWindowSecs) {
    accum.rate = static_cast<float>(accum.frames) / accum.seconds;
    accum.time_ms = 1000.0F * accum.seconds / static_cast<float>(accum.frames);
    accum.seconds = 0.0F;
    accum.frames = 0;
  }
}

std::string fps_text(std::uint8_t mode, const FpsAccum& accum) {
  switch (mode) {
  case 1:
    return fmt::format("{:.0f} fps", accum.rate);
  case 2:
    return fmt::format("{:.0f} fps | {:.2f} ms", accum.rate, accum.time_ms);
  default:
    return {};
  }
}

void fps_overlay(engine::Res<engine::ButtonInput<KeyCode>> keys, engine::Res<engine::Time> time,
                 engine::ResMut<FpsMode> mode, engine::Local<FpsAccum> accum, TextsWith<FpsText> texts) {
  if (keys->just_pressed(KeyCode::F1)) {
    mode->value = static_cast<std::uint8_t>((mode.get().value + 1) % 3);
  }
  if (texts.count() != 1) {
    return;
  }
  fps_accumulate(*accum, time->delta_secs());
  std::string text = fps_text(mode.get().value, *accum);
  engine::Mut<ui::Text> node = *texts.single();
  // Compared with the node too: a node built afresh on re-entering the game must not wait for the text to change.
  if (text != accum->last_text || node.get().text != text) {
    if (node.get().text != text) {
      node->text = text;
    }
    accum->last_text = std::move(text);
  }
}

} // namespace velkrin::client

namespace velkrin::client {

void update_world_labels(
    engine::Commands cmd, engine::Res<WorldState> world, engine::Res<Session> session,
    engine::Res<ui::UiViewport> viewport, engine::ResMut<WorldLabels> labels, LabelledObjects objects,
    engine::Query<const engine::Camera&, const engine::Transform&, engine::With<GameCamera>> cameras,
    engine::Query<engine::Entity, engine::With<WorldLabelLayer>> layers, LabelNodes label_nodes,
    engine::Local<WorldLabelScratch> scratch) {
  if (cameras.count() != 1 || layers.count() != 1) {
    // Marks made before this run are not seen by the next one: it must look at every label again.
    scratch->valid = false;
    return;
  }
  const auto [camera, camera_at] = *cameras.single();
  const engine::Entity layer = *layers.single();
  const std::string own_key = session->char_key();
  const glm::vec2 view_size = viewport->logical_size();
  // The camera is the same for every label: its matrices are worked out once.
  const glm::mat4 clip = view_size.x > 0.0F && view_size.y > 0.0F
                             ? engine::clip_from_world(camera_at.to_matrix(), camera.projection, view_size)
                             : glm::mat4(1.0F);
  WorldLabelScratch& s = *scratch;
  const std::uint64_t run = ++s.run;
  // The label of each object found this run is marked with the run; the unmarked ones are the stale labels.
  const auto mark = [&](engine::Entity label) {
    if (label.index >= s.seen.size()) {
      s.seen.resize(std::max<std::size_t>(label.index + 1, s.seen.size() * 2));
    }
    s.seen[label.index] = {label, run};
  };
  std::string& text = s.text;

  // What was shown last run still holds while the objects, the label nodes, the own character and the map from ids
  // to labels are those of the last run; then each object's label is known without a lookup. An id written in place
  // (no layout change) may now name another label.
  const bool objects_moved = s.objects_layout.moved(objects).any();
  const bool labels_moved = s.labels_layout.moved(label_nodes).any();
  const bool steady = s.valid && !objects_moved && !labels_moved && own_key == s.own_key && !labels.is_changed() &&
                      !objects.column<EntityId>().any_changed();
  const bool same_view = steady && clip == s.clip && view_size == s.view_size;
  const bool same_texts = steady && !world.is_changed();
  s.own_key = own_key;
  s.clip = clip;
  s.view_size = view_size;
  s.valid = true;
  bool swept = steady; // no label can have gone stale

  // With the view and the texts the same, a label is set again only when its object's target or its own style or
  // text was marked since the last run; when none was anywhere, every label already shows what this run would give.
  if (same_view && same_texts) {
    const auto labels_changed = [&](const auto& rows) {
      const engine::Column<WorldLabel, false> marks = label_nodes.column<WorldLabel>();
      bool any = false;
      rows.for_each_changed([&](std::uint32_t r) { any = any || marks.contains(rows.owner(r)); });
      return any;
    };
    if (!objects.column<RenderTarget>().any_changed() && !labels_changed(label_nodes.column<ui::Style>()) &&
        !labels_changed(label_nodes.column<ui::Text>())) {
      return;
    }
  }

  const auto placed = [&](ui::Style& style, const std::optional<glm::vec2>& projected) {
    style.display = projected ? ui::Display::Flex : ui::Display::None;
    if (projected) {
      const glm::vec2 at = label_offset(*projected);
      style.left = ui::Val::px(at.x);
      style.top = ui::Val::px(at.y);
    }
  };

  for (auto [object, id, target] : objects) {
    if (object.index >= s.shown.size()) {
      s.shown.resize(std::max<std::size_t>(object.index + 1, s.shown.size() * 2));
    }
    WorldLabelScratch::Shown& shown = s.shown[object.index];
    if (steady && shown.object == object) {
      if (shown.own) {
        continue;
      }
      if (auto node = label_nodes.get(shown.label)) {
        mark(shown.label);
        auto& [style, label] = *node;
        if (!same_texts || label.is_changed()) {
          world_label_text(id, world->snapshot, text);
          if (label.get().text != text) {
            label->text = text;
          }
        }
        if (!same_view || target.value != shown.target || style.is_changed()) {
          const glm::vec3 anchor = target.value + glm::vec3(0.0F, label_rise(id), 0.0F);
          ui::Style want = style.get();
          placed(want, engine::clip_to_viewport(clip, view_size, anchor));
          style.set_if_neq(want);
          shown.target = target.value;
        }
        continue;
      }
    }
    swept = false;
    shown = {object, engine::Entity::null(), target.value, false};
    if (const auto* player = std::get_if<EntityId::Player>(&id.value); player != nullptr && player->key == own_key) {
      shown.own = true;
      continue;
    }
    const glm::vec3 anchor = target.value + glm::vec3(0.0F, label_rise(id), 0.0F);
    const std::optional<glm::vec2> projected = engine::clip_to_viewport(clip, view_size, anchor);
    world_label_text(id, world->snapshot, text);

    const auto known = labels.get().by_id.find(id);
    if (known != labels.get().by_id.end()) {
      if (auto node = label_nodes.get(known->second)) {
        mark(known->second);
        shown.label = known->second;
        auto& [style, label] = *node;
        ui::Style want = style.get();
        placed(want, projected);
        style.set_if_neq(want);
        if (label.get().text != text) {
          label->text = text;
        }
        continue;
      }
    }
    // New, or its node went away by other means: a fresh label replaces the stale entry.
    ui::Style style{.position = ui::PositionType::Absolute};
    placed(style, projected);
    engine::Entity spawned{};
    cmd.entity(layer).with_children([&](engine::ChildBuilder& b) {
      // One line: near the window's edge an absolute node has little room, which must not break the name.
      spawned = b.spawn(WorldLabel{}, style, ui::Text{.text = text, .font_size = kWorldLabelSize, .wrap = false}).id();
    });
    labels->by_id.insert_or_assign(id, spawned);
    shown.label = spawned;
    mark(spawned);
  }
  if (swept) {
    return;
  }

  for (auto it = labels.get().by_id.begin(); it != labels.get().by_id.end();) {
    const engine::Entity label = it->second;
    if (label.index < s.seen.size() && s.seen[label.index].first == label && s.seen[label.index].second == run) {
      ++it;
      continue;
    }
    cmd.entity(it->second).despawn();
    it = labels->by_id.erase(it);
  }
}

} // namespace velkrin::client
