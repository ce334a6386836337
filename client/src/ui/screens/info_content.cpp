/*
 * Builds what hangs below the info screen's content row from the current tab and pick.
 * `build_info_content` is the way in: it hands the Models tab to the model browser's builder, and
 * for the other tabs spawns an entry list beside a detail panel. The panel gets its text as plain
 * label and value pairs from `detail_lines`, which picks a table or rule lookup by the variant the
 * pick holds, so the data side knows nothing of layout. The functions here only read the screen's
 * state and stage; the selection is changed elsewhere, through the components placed on the
 * buttons.
 */
#include "ui/screens/info_content.hpp"

#include "equipment/combat.hpp"
#include "items/catalogue.hpp"
#include "rules/mobs.hpp"
#include "theme.hpp"
#include "ui/screens/create.hpp"
#include "ui/screens/models.hpp"

#include <fmt/format.h>

namespace velkrin::client {

namespace ui = engine::ui;
using engine::ui::Val;

namespace {

// Strength and vitality are fed into the shared combat rules to work out the starting health and
// damage, while the health per level is only printed and enters no calculation here.
constexpr std::int32_t kStartStrength = 5;
constexpr std::int32_t kStartVitality = 5;
constexpr std::int32_t kHealthPerLevel = 10;
constexpr float kDetailGap = 12.0F; // least room between a detail line's label and its value

// The kind's number is used directly as the table index without a bounds check, so `kMobInfo`
// needs one row per kind, in the enum's order. "Loot" has an empty value on purpose: the panel
// draws it as a header above the rows added below.
std::vector<DetailLine> mob_lines(MobKind kind) {
  const MobInfo& info = kMobInfo[static_cast<std::size_t>(kind)];
  std::vector<DetailLine> lines = {
      {"Health", std::to_string(info.health)},
      {"Experience", std::to_string(info.experience)},
      {"Damage", mob_damage_text(kind)},
      {"Loot", ""},
  };
  float average = 0.0F;
  for (const LootEntry& row : mob_loot(kind)) {
    // The chance is a fraction, so 0.25 is shown as 25%. The text has no decimals, which makes a
    // chance of 0.004 read 0%.
    const float percent = row.chance * 100.0F;
    lines.push_back({"", fmt::format("{} x{}-{}  {:.0f}%", row.item, row.min, row.max, percent)});
    // Adds the middle of the amount range weighted by the chance: a row of 2 to 4 at chance 0.5
    // adds 6 * 0.5 * 0.5 = 1.5. The sum runs over every loot row.
    average += static_cast<float>(row.min + row.max) * row.chance * 0.5F;
  }
  lines.push_back({"Avg gold / kill", fmt::format("{:.2f}", average)});
  return lines;
}

// The empty equipment map makes health and damage those of a character without gear. They depend
// on the starting constants alone, so each class gets the same numbers and only the unlock line
// varies with the name.
std::vector<DetailLine> class_lines(const std::string& name) {
  const EquipmentMap none;
  const AttackStats attack = attack_stats(kStartStrength, none);
  std::string unlock = "Always available";
  // A class without a building of its own keeps the default text.
  if (const auto building = class_building(name)) {
    unlock = fmt::format("Needs a {} on this server", *building);
  }
  return {
      {"Starting values", ""},
      {"  Strength", std::to_string(kStartStrength)},
      {"  Vitality", std::to_string(kStartVitality)},
      {"  Health", std::to_string(max_health(kStartVitality, none))},
      {"  Damage", fmt::format("{}{}", attack.base_damage, dice_suffix(attack.dice))},
      {"Per level", ""},
      {"  Strength", "+1"},
      {"  Vitality", "+1"},
      {"  Health", fmt::format("+{}", kHealthPerLevel)},
      {"", "Heal to full"},
      {"Unlock", unlock},
  };
}

// Joins the cost pairs into one value, so a House reads as "100 ... + 40 ..." with the item names
// between. The kind indexes `kBuildingInfo` unchecked, as with the mobs.
std::vector<DetailLine> building_lines(HouseKind kind) {
  const BuildingInfo& info = kBuildingInfo[static_cast<std::size_t>(kind)];
  std::string cost;
  for (const auto& [item, count] : info.cost) {
    const ItemDef* def = item_by_name(item);
    if (!cost.empty()) {
      cost += " + ";
    }
    // An item the catalogue does not know is shown by its raw table name, so the count is never
    // left without a name.
    cost += fmt::format("{} {}", count, def != nullptr ? std::string_view(def->display_name) : item);
  }
  return {
      {"Footprint", fmt::format("{} x {} tiles", info.width, info.depth)},
      {"Cost (deed)", cost},
      {"Benefit", std::string(info.benefit)},
      {"Placement", "Grass, next to a road"},
      {"Rotate", "R \xE2\x80\x94 south or east"},
  };
}

void spawn_entry_list(engine::ChildBuilder& content, const InfoState& state) {
  ui::Style column{
      .flex_direction = ui::FlexDirection::Column,
      .row_gap = Val::px(6),
      .margin = ui::UiRect::px(0, 20, 0, 0),
  };
  content.spawn(column).with_children([&](engine::ChildBuilder& list) {
    for (InfoPick& pick : info_entries(state.tab)) {
      ui::Style button{
          .width = Val::px(170),
          .height = Val::px(34),
          .justify_content = ui::JustifyContent::Center,
          .align_items = ui::AlignItems::Center,
      };
      // Compared, and the label made, before the pick is moved into the button component below;
      // afterwards its string could be empty. With nothing selected the optional equals no entry,
      // and no button gets the pressed colour.
      const bool picked = state.pick == pick;
      const std::string label = info_label(pick);
      list.spawn(InfoEntryButton{std::move(pick)}, ui::Interaction::None, button,
                 ui::BackgroundColor{picked ? theme::kButtonPressed : theme::kButton}, ui::BorderRadius::all(5))
          .with_children([&](engine::ChildBuilder& b) { spawn_text(b, label, 14, theme::kText); });
    }
  });
}

// Without a pick the column is still spawned at its fixed width but stays empty.
void spawn_detail_panel(engine::ChildBuilder& content, const InfoState& state, const InfoStage& stage) {
  ui::Style column{
      .width = Val::px(320),
      .flex_direction = ui::FlexDirection::Column,
      .align_items = ui::AlignItems::Center,
      .row_gap = Val::px(8),
  };
  content.spawn(column).with_children([&](engine::ChildBuilder& panel) {
    if (!state.pick) {
      return;
    }
    const InfoPick& pick = *state.pick;
    ui::Style picture_row{
        .flex_direction = ui::FlexDirection::Row,
        .align_items = ui::AlignItems::Center,
        .column_gap = Val::px(8),
    };
    panel.spawn(picture_row).with_children([&](engine::ChildBuilder& row) {
      // The two buttons carry opposite steps of about 45 degrees, so eight presses of one make a
      // full turn and one press of each cancels out.
      rotate_button(row, "<", kQuarterTurn);
      ui::Style picture{.width = Val::px(240), .height = Val::px(240)};
      // With no stage image yet, a default handle stands in, because reading the empty optional
      // would be undefined.
      row.spawn(picture, ui::UiImage{.image = stage.image.value_or(engine::Handle<engine::Image>{})});
      rotate_button(row, ">", -kQuarterTurn);
    });
    spawn_text(panel, info_label(pick), 20, theme::kText);
    for (const DetailLine& line : detail_lines(pick)) {
      // Only the value decides between header and row. A line with an empty label but a value is
      // still a row, and its blank label keeps the text on the right.
      if (line.value.empty()) {
        ui::Style header{.margin = ui::UiRect::px(0, 0, 8, 0)};
        panel.spawn(header, ui::Text{.text = line.label, .font_size = 13, .color = theme::kText.with_alpha(0.55F)});
        continue;
      }
      ui::Style row{
          .width = Val::px(300),
          .flex_direction = ui::FlexDirection::Row,
          .justify_content = ui::JustifyContent::SpaceBetween,
          .column_gap = Val::px(kDetailGap),
      };
      panel.spawn(row).with_children([&](engine::ChildBuilder& r) {
        // The label keeps its line; a long value wraps beside it, never running into it.
        r.spawn(ui::Style{.flex_shrink = 0},
                ui::Text{.text = line.label, .font_size = 13, .color = theme::kText.with_alpha(0.65F)});
        spawn_text(r, line.value, 13, theme::kText);
      });
    }
    if (const std::string footer = detail_footer(pick); !footer.empty()) {
      ui::Style note{.margin = ui::UiRect::px(0, 0, 6, 0)};
      panel.spawn(note, ui::Text{.text = footer, .font_size = 12, .color = theme::kText.with_alpha(0.5F)});
    }
  });
}

} // namespace

// Mobs and buildings are made by casting 0 up to the count, so the enum values must run without
// gaps from zero. The list order is therefore the enum's order.
std::vector<InfoPick> info_entries(InfoTab tab) {
  std::vector<InfoPick> out;
  switch (tab) {
  case 0:
    for (std::uint32_t k = 0; k < kMobKindCount; ++k) {
      out.push_back(InfoPick::mob(static_cast<MobKind>(k)));
    }
    break;
  case 1:
    for (const std::string_view name : kClassOptions) {
      out.push_back(InfoPick::class_(std::string(name)));
    }
    break;
  case 2:
    for (std::uint32_t k = 0; k < kHouseKindCount; ++k) {
      out.push_back(InfoPick::building(static_cast<HouseKind>(k)));
    }
    break;
  default:
    break;
  }
  return out;
}

// A model pick matches none of the three cases and gets no lines.
std::vector<DetailLine> detail_lines(const InfoPick& pick) {
  if (const auto* kind = std::get_if<MobKind>(&pick.value)) {
    return mob_lines(*kind);
  }
  if (const auto* name = std::get_if<std::string>(&pick.value)) {
    return class_lines(*name);
  }
  if (const auto* kind = std::get_if<HouseKind>(&pick.value)) {
    return building_lines(*kind);
  }
  return {};
}

std::string detail_footer(const InfoPick& pick) {
  if (const auto* name = std::get_if<std::string>(&pick.value)) {
    return *name == "Rogue" || *name == "Priest" ? "Plays like the Warrior for now." : "";
  }
  if (std::holds_alternative<HouseKind>(pick.value)) {
    return "Demolish refunds 40% (owner only).";
  }
  return "";
}

// The filter and the browser matter to the Models tab alone. This function removes no children
// itself, so a rebuild needs the row emptied beforehand.
void build_info_content(engine::Commands& cmd, engine::Entity content, const InfoState& state, const InfoStage& stage,
                        const ModelBrowser& browser, const std::string& filter) {
  cmd.entity(content).with_children([&](engine::ChildBuilder& b) {
    if (state.tab == kModelsTab) {
      build_model_content(b, state, stage, browser, filter);
      return;
    }
    spawn_entry_list(b, state);
    spawn_detail_panel(b, state, stage);
  });
}

} // namespace velkrin::client
