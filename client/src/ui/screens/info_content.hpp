// What the game-info screen shows on the Mobs, Classes and Buildings tabs: the entry list and, for the selected
// entry, the preview picture with its turn buttons, the name and the detail lines. The numbers come from the
// screen's own tables (mob health and experience, building sizes and costs) and from the shared rules (mob damage
// and loot, class health and damage, item names).
#pragma once

#include "ui/screens/info.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkrin::client {

// A label and a value; an empty value makes the line a section header.
struct DetailLine {
  std::string label;
  std::string value;
  bool operator==(const DetailLine&) const = default;
};

struct MobInfo {
  std::uint16_t health = 0;
  std::uint16_t experience = 0;
};
// By MobKind.
inline constexpr std::array<MobInfo, 12> kMobInfo = {{{35, 20},
                                                      {70, 50},
                                                      {100, 90},
                                                      {140, 130},
                                                      {185, 180},
                                                      {235, 240},
                                                      {290, 310},
                                                      {350, 390},
                                                      {415, 480},
                                                      {485, 580},
                                                      {560, 690},
                                                      {640, 810}}};

struct BuildingInfo {
  std::string_view label;
  int width = 0; // tiles
  int depth = 0;
  std::array<std::pair<std::string_view, std::int32_t>, 2> cost; // (item name, count)
  std::string_view benefit;
};
// By HouseKind.
inline constexpr std::array<BuildingInfo, 3> kBuildingInfo = {{
    {"House", 2, 3, {{{"Log_01", 100}, {"Stone_01", 40}}}, "+2 character slots (per house)"},
    {"Chapel", 4, 6, {{{"Log_01", 150}, {"Stone_01", 500}}}, "Unlocks the Priest class for the whole server"},
    {"Tavern", 7, 4, {{{"Log_01", 350}, {"Stone_01", 100}}}, "Unlocks the Rogue class for the whole server"},
}};

// The entries of tabs 0 to 2, in list order (none for the Models tab, which lists files).
[[nodiscard]] std::vector<InfoPick> info_entries(InfoTab tab);
[[nodiscard]] std::vector<DetailLine> detail_lines(const InfoPick& pick);
// The note under a pick's lines: classes other than the Warrior and every building have one.
[[nodiscard]] std::string detail_footer(const InfoPick& pick);

// Spawns the content row's children for the state's tab (the Models tab through the model browser).
void build_info_content(engine::Commands& cmd, engine::Entity content, const InfoState& state, const InfoStage& stage,
                        const ModelBrowser& browser, const std::string& filter);

} // namespace velkrin::client
