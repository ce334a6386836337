/*
 * Turns the world snapshot, the current target and the gathering progress into texts, bar widths
 * and visibility for existing HUD nodes. Small functions without UI access work out the values,
 * and three systems look up their nodes by marker and apply them. Writes pass through helpers that
 * compare first, so an unchanged frame leaves styles and texts untouched. Bar widths are
 * percentages from 0 to 100, whereas gather_fraction gives 0 to 1 and is scaled by its caller.
 */
#include "ui/hud/plates.hpp"

#include "map/island.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <string_view>

namespace velkrin::client {

namespace ui = engine::ui;

namespace {

// Accepts a number only if it fills the whole text: "12" parses, while "12a", "" and a value too
// large for T give nullopt.
template <class T> std::optional<T> parse_number(std::string_view text) {
  // A leading plus sign is accepted, as the server's own parser does.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars takes no plus sign but does take a minus for signed types, so without this check
    // "+-5" would be read as -5 once the plus is gone.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      return std::nullopt;
    }
  }
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

void set_display(engine::Mut<ui::Style>& style, bool shown) {
  const ui::Display want = shown ? ui::Display::Flex : ui::Display::None;
  // The comparison reads through get() and the write goes through the arrow, so the style is only
  // accessed for writing when the value really differs.
  if (style.get().display != want) {
    style->display = want;
  }
}

void set_width_percent(engine::Mut<ui::Style>& style, float percent) {
  const ui::Val want = ui::Val::percent(percent);
  if (style.get().width != want) {
    style->width = want;
  }
}

void set_text(engine::Mut<ui::Text>& text, const std::string& value) {
  if (text.get().text != value) {
    text->text = value;
  }
}

template <class Q> void set_only_text(Q& texts, const std::string& value) {
  // single() is dereferenced only after the count confirms exactly one node; with none or several,
  // nothing is written.
  if (texts.count() == 1) {
    engine::Mut<ui::Text> text = *texts.single();
    set_text(text, value);
  }
}

} // namespace

// ---- plates

double now_secs_f64() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const double secs = std::chrono::duration<double>(since).count();
  return secs > 0.0 ? secs : 0.0;
}

float health_fill(std::int32_t health, std::int32_t max_health) {
  if (max_health < 1) {
    return 0.0F;
  }
  // The division is done in double because integer division would drop the fraction: 30 of 120
  // gives 25. The clamp holds negative health at 0 and health above the maximum at 100.
  const double pct = static_cast<double>(health) / static_cast<double>(max_health) * 100.0;
  return static_cast<float>(std::clamp(pct, 0.0, 100.0));
}

float xp_fill(std::uint32_t level, std::int32_t xp) {
  // Wrapping 32-bit arithmetic, then an arithmetic halving, as the server computes it.
  const std::uint32_t product = level * (level + 1U) * 100U;
  // Level 3 gives 3 * 4 * 100 = 1200, halved to 600, so 150 xp fills 25 percent. From level 4634
  // the product no longer fits a positive signed value; there it turns negative and the bar shows
  // full. Computing this in a wider type would give different results from the server at such
  // levels.
  const std::int32_t needed = static_cast<std::int32_t>(product) >> 1;
  if (needed <= 0) {
    return 100.0F;
  }
  const double pct = static_cast<double>(xp) / static_cast<double>(needed) * 100.0;
  return static_cast<float>(std::clamp(pct, 0.0, 100.0));
}

std::string buff_countdown(double remaining) {
  // Written as a negated comparison so that NaN also ends up here and yields an empty text.
  if (!(remaining > 0.0)) {
    return {};
  }
  const double up = std::ceil(remaining);
  // Rounding up means 4.2 shows as "5s" and the last fraction of a second still as "1s". The cap
  // is applied before the cast, because converting a double outside the int32 range is undefined.
  const auto secs = up >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
                        ? std::numeric_limits<std::int32_t>::max()
                        : static_cast<std::int32_t>(up);
  return fmt::format("{}s", secs);
}

std::string name_level(const CharacterSnapshot& character) {
  std::string out;
  append_name_level(character, out);
  return out;
}

void append_name_level(const CharacterSnapshot& character, std::string& out) {
  fmt::format_to(std::back_inserter(out), "{} [{}]", character.name, character.level);
}

// Looks the target up by type, since the id string means something different for each: a map key
// for players and NPCs, a number for mobs and corpses, a tile pair for nodes. An id that does not
// parse or is no longer in the snapshot gives nullopt, which hides the plate.
std::optional<TargetView> resolve_target(const CurrentTarget& target, const WorldSnapshot& snapshot) {
  const std::string& id = target.target_id;
  switch (target.target_type) {
  case TargetType::Player:
    if (const auto it = snapshot.characters.find(id); it != snapshot.characters.end()) {
      return TargetView{name_level(it->second), it->second.health, it->second.max_health, true};
    }
    break;
  case TargetType::Mob:
    if (const auto number = parse_number<std::uint32_t>(id)) {
      if (const auto it = snapshot.mobs.find(*number); it != snapshot.mobs.end()) {
        return TargetView{it->second.name, it->second.health, it->second.max_health, true};
      }
    }
    break;
  case TargetType::Npc:
    if (const auto it = snapshot.npcs.find(id); it != snapshot.npcs.end()) {
      // NPCs show no real health here; 1 of 1 makes their bar full.
      return TargetView{it->second.name, 1, 1, true};
    }
    break;
  case TargetType::Node: {
    const std::size_t comma = id.find(',');
    if (comma == std::string::npos) {
      break;
    }
    // An id such as "12,-3" becomes tx 12 and ty -3. With a second comma the rest fails to parse,
    // because parse_number must consume all of it.
    const auto tx = parse_number<std::int32_t>(std::string_view(id).substr(0, comma));
    const auto ty = parse_number<std::int32_t>(std::string_view(id).substr(comma + 1));
    if (!tx || !ty) {
      break;
    }
    if (const std::optional<PropKind> prop = prop_at(*tx, *ty)) {
      return TargetView{*prop == PropKind::Tree ? "Tree" : "Boulder", 1, 1, false};
    }
    break;
  }
  case TargetType::Corpse:
    if (const auto number = parse_number<std::uint32_t>(id)) {
      if (const auto it = snapshot.corpses.find(*number); it != snapshot.corpses.end()) {
        return TargetView{it->second.name, 1, 1, false};
      }
    }
    break;
  case TargetType::None:
    break;
  }
  return std::nullopt;
}

void update_player_plate(engine::Res<WorldState> world, engine::Res<Session> session,
                         TextsWith<PlayerPlateText> name_texts, TextsWith<PlayerBuffText> buff_texts,
                         StylesWith<PlayerHpBar> hp_bars, StylesWith<PlayerXpBar> xp_bars,
                         StylesWith<BuffIconBread> bread_icons, StylesWith<BuffIconCampfire> campfire_icons) {
  if (!world->received) {
    return;
  }
  // When the own character is not in the snapshot, the plate keeps what it last showed.
  const auto it = world->snapshot.characters.find(session->char_key());
  if (it == world->snapshot.characters.end()) {
    return;
  }
  const CharacterSnapshot& me = it->second;
  set_only_text(name_texts, name_level(me));
  // The buff end is an absolute time on the same clock as now_secs_f64. A missing or past end
  // leaves nothing above zero, which both empties the countdown and hides the bread icon.
  const double remaining = me.food_buff_end ? *me.food_buff_end - now_secs_f64() : 0.0;
  set_only_text(buff_texts, buff_countdown(remaining));
  for (engine::Mut<ui::Style> style : hp_bars) {
    set_width_percent(style, health_fill(me.health, me.max_health));
  }
  for (engine::Mut<ui::Style> style : xp_bars) {
    set_width_percent(style, xp_fill(me.level, me.xp));
  }
  for (engine::Mut<ui::Style> style : bread_icons) {
    set_display(style, remaining > 0.0);
  }
  for (engine::Mut<ui::Style> style : campfire_icons) {
    set_display(style, me.near_campfire);
  }
}

void update_target_plate(engine::Res<WorldState> world, engine::Res<CurrentTarget> target,
                         StylesWith<TargetPlate> plates, TextsWith<TargetPlateText> texts,
                         StylesWith<TargetHpBarBg> bar_bgs, StylesWith<TargetHpBar> bars) {
  if (plates.count() != 1) {
    return;
  }
  engine::Mut<ui::Style> plate = *plates.single();
  const std::optional<TargetView> view = resolve_target(*target, world->snapshot);
  // Visibility is settled before the early return, so losing the target hides the plate; its old
  // text and width stay in place until the next target overwrites them.
  set_display(plate, view.has_value());
  if (!view) {
    return;
  }
  set_only_text(texts, view->label);
  if (bar_bgs.count() == 1) {
    engine::Mut<ui::Style> bg = *bar_bgs.single();
    set_display(bg, view->has_bar);
  }
  if (bars.count() == 1) {
    engine::Mut<ui::Style> bar = *bars.single();
    set_width_percent(bar, health_fill(view->health, view->max_health));
  }
}

// ---- gathering bar

float gather_fraction(double elapsed_secs, float duration_secs) {
  const double fraction = elapsed_secs / static_cast<double>(duration_secs);
  // Zero divided by zero is NaN, which fails this test and gives 0. A positive time over a zero
  // duration is infinite and is cut to 1 below.
  if (!(fraction > 0.0)) {
    return 0.0F; // negative, or no time at all into a gathering of no length
  }
  return static_cast<float>(std::min(fraction, 1.0));
}

std::string_view gather_verb(std::int32_t tx, std::int32_t ty) {
  const std::optional<PropKind> prop = prop_at(tx, ty);
  if (!prop) {
    return "Gathering";
  }
  return *prop == PropKind::Tree ? "Chopping" : "Mining";
}

std::string gather_label(std::string_view verb, float percent) {
  // The percentage is rounded, not truncated, so 49.6 reads as 50%.
  return fmt::format("{}\u2026 {:.0f}%", verb, percent);
}

void gather_bar_system(
    engine::Res<GatherProgress> gather, StylesWith<GatherBar> bars, StylesWith<GatherBarFill> fills,
    engine::Query<engine::Mut<ui::Style>, engine::Mut<ui::Text>, engine::With<GatherBarLabel>> labels) {
  if (!gather->active) {
    for (engine::Mut<ui::Style> style : bars) {
      set_display(style, false);
    }
    return;
  }
  const GatherAction& action = *gather->active;
  const double elapsed = std::chrono::duration<double>(engine::now() - action.started).count();
  // With 1.5 of 6 seconds elapsed the fraction is 0.25 and the percentage 25. The label and the
  // fill width share this one value, so they cannot drift apart within a frame.
  const float percent = gather_fraction(elapsed, action.duration_secs) * 100.0F;
  const std::string label = gather_label(gather_verb(action.tx, action.ty), percent);
  for (engine::Mut<ui::Style> style : bars) {
    set_display(style, true);
  }
  for (engine::Mut<ui::Style> style : fills) {
    set_width_percent(style, percent);
  }
  for (auto [style, text] : labels) {
    set_text(text, label);
    set_display(style, true);
  }
}

} // namespace velkrin::client
