// The house panel shown while an owned house is selected, with its Demolish button, and the full-screen
// confirmation that sends DemolishHouse for the house it was opened for.
#pragma once

#include "engine/app/app.hpp"
#include "engine/ui/components.hpp"
#include "net.hpp"
#include "state.hpp"
#include "ui/hud/hud.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkrin::client {

struct HousePanel {};
struct DemolishButton {};
// The confirmation's root, with the tile selected when it opened: a click behind the dialog, or a selection changed
// while it is up, must never turn "Demolish" onto another house.
struct DemolishConfirmRoot {
  std::optional<Tile> tile;
};
// A button of the confirmation.
enum class DemolishAction : std::uint8_t { Confirm = 0, Cancel = 1 };

// "House", "Chapel", "Tavern".
[[nodiscard]] std::string_view house_kind_name(HouseKind kind);
// Byte-for-byte equality with ASCII letters matched regardless of case.
[[nodiscard]] bool same_account(std::string_view a, std::string_view b);
// The first house of the snapshot standing on the tile, or null.
[[nodiscard]] const HouseSnapshot* house_at(const WorldSnapshot& snapshot, Tile tile);
// The selected house when it stands and belongs to the account, else null.
[[nodiscard]] const HouseSnapshot* owned_selected_house(const SelectedHouse& selected, const WorldSnapshot& snapshot,
                                                        const Session& session);
// The confirmation's title for the house on the selected tile ("house" when there is none).
[[nodiscard]] std::string demolish_title(const SelectedHouse& selected, const WorldSnapshot& snapshot);

void ensure_house_panel(engine::Commands cmd, engine::Res<WorldState> world, engine::Res<Session> session,
                        engine::ResMut<SelectedHouse> selected,
                        engine::Query<engine::Entity, engine::With<HousePanel>> panels);

void house_panel_system(engine::Query<const engine::ui::Interaction&, engine::With<DemolishButton>,
                                      engine::Changed<engine::ui::Interaction>>
                            buttons,
                        engine::Res<SelectedHouse> selected, engine::Res<WorldState> world,
                        engine::Res<Session> session, engine::ResMut<HudFlags> flags);

void ensure_demolish_confirm(engine::Commands cmd, engine::Res<HudFlags> flags, engine::Res<SelectedHouse> selected,
                             engine::Res<WorldState> world,
                             engine::Query<engine::Entity, engine::With<DemolishConfirmRoot>> roots);

void demolish_confirm_system(
    engine::Query<const engine::ui::Interaction&, const DemolishAction&, engine::Changed<engine::ui::Interaction>>
        buttons,
    engine::Query<const DemolishConfirmRoot&> roots, engine::Res<WorldState> world, engine::ResMut<HudFlags> flags,
    engine::ResMut<SelectedHouse> selected, engine::ResMut<NetClient> net);

} // namespace velkrin::client
