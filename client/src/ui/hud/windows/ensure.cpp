// ensure_windows: the six container windows follow their HUD flags and are rebuilt whole when what they show
// changed.
#include "ui/hud/keys.hpp"
#include "ui/hud/slots/contents.hpp"
#include "ui/hud/windows/corpse.hpp"
#include "ui/hud/windows/vendor.hpp"
#include "ui/hud/windows/windows.hpp"

#include <array>
#include <map>

namespace velkrin::client {

namespace {

// The frame is despawned to close a window; the content node inside it is what gets emptied and
// refilled.
struct OpenWindow {
  engine::Entity frame;
  engine::Entity content;
};

// Used when a window is spawned. A vendor or corpse that is not in the snapshot falls back to the
// fixed title from window_spec.
std::string window_title(WindowKind kind, const HudFlags& flags, const WorldSnapshot& snapshot) {
  if (kind == WindowKind::Vendor && flags.vendor) {
    if (auto npc = snapshot.npcs.find(*flags.vendor); npc != snapshot.npcs.end()) {
      return npc->second.name;
    }
  }
  if (kind == WindowKind::Corpse && flags.corpse) {
    if (auto corpse = snapshot.corpses.find(*flags.corpse); corpse != snapshot.corpses.end()) {
      return corpse->second.name;
    }
  }
  return std::string(window_spec(kind).title);
}

} // namespace

// Runs in three steps: close what can no longer stay open, despawn or spawn frames to match the
// flags, then refill contents that are out of date. A window spawned in this run is not in `open`,
// so its content is filled by a later run, which finds it empty.
void ensure_windows(engine::Commands cmd, engine::ResMut<HudFlags> flags, engine::ResMut<PlayerData> player,
                    engine::Res<WorldState> world, engine::ResMut<VendorUi> vendor_ui, engine::Res<VendorShop> shop,
                    engine::Res<CorpseLootState> corpse, engine::Res<HouseChestState> house_chest,
                    engine::Res<Session> session, engine::Res<WindowPositions> positions,
                    engine::Res<engine::AssetServer> assets,
                    std::optional<engine::Res<engine::ui::UiContext>> ui_context,
                    engine::Query<engine::Entity, const GameWindow&> frames,
                    engine::Query<const engine::Children&> children, EntityPositions entities,
                    engine::Local<WindowMemory> memory) {
  const WorldSnapshot& snapshot = world->snapshot;
  const std::optional<GroundPos> me = local_pos(*session, entities);

  // Changes are made to a copy and written back only when auto_close_windows returns true. The
  // rest of the function reads the copy, so a window closed here is despawned in the same run.
  HudFlags wanted = flags.get();
  if (auto_close_windows(wanted, snapshot, me ? std::optional(glm::vec2((*me)[0], (*me)[1])) : std::nullopt)) {
    *flags = wanted;
  }

  std::map<WindowKind, OpenWindow> open;
  for (auto [frame, window] : frames) {
    open[window.kind] = OpenWindow{frame, window.content};
  }

  // Admin and Tune windows are not listed, so this function neither opens nor closes them.
  const std::array<std::pair<WindowKind, bool>, 6> want = {{
      {WindowKind::Inventory, wanted.inventory},
      {WindowKind::Player, wanted.player},
      {WindowKind::Vendor, wanted.vendor.has_value()},
      {WindowKind::TradeChest, wanted.trade_chest},
      {WindowKind::Corpse, wanted.corpse.has_value()},
      {WindowKind::HouseChest, wanted.house_chest.has_value()},
  }};
  for (const auto& [kind, on] : want) {
    const auto it = open.find(kind);
    if (it != open.end() && !on) {
      cmd.entity(it->second.frame).despawn();
      // Dropped from the map as well, so that the rebuild loop below does not add children to a
      // frame that is going away.
      open.erase(it);
    } else if (it == open.end() && on) {
      const WindowSpec spec = window_spec(kind);
      glm::vec2 at(spec.left, spec.top);
      // A position the player dragged the window to wins over the default from the spec.
      if (auto remembered = positions->by_kind.find(kind); remembered != positions->by_kind.end()) {
        at = {remembered->second.first, remembered->second.second};
      }
      spawn_window(cmd, kind, window_title(kind, wanted, snapshot), spec.width, at.x, at.y);
    }
  }

  // Stays empty when the session's character is not in the snapshot. The pair is compared as a
  // whole, so a change of maximum health, or the character appearing or vanishing, also rebuilds
  // the Player window.
  std::optional<std::pair<std::int32_t, std::int32_t>> health;
  if (auto c = snapshot.characters.find(session->char_key()); c != snapshot.characters.end()) {
    health = std::pair(c->second.health, c->second.max_health);
  }
  const std::uint64_t signature = chest_signature(snapshot.chest);

  // One flag for all six container windows: when it is set, each one that is open is rebuilt.
  const bool dirty = player.get().dirty;
  bool rebuilt = false;
  for (const auto& [kind, window] : open) {
    if (kind == WindowKind::Admin || kind == WindowKind::Tune || window.content.is_null()) {
      continue;
    }
    const auto kids = children.get(window.content);
    // A missing child list counts as empty. A builder that adds nothing, such as
    // build_corpse_content without a corpse id, leaves the node empty and is called again on the
    // next run.
    const bool empty = !kids || kids->empty();
    bool rebuild = empty || dirty;
    const VendorUi& built = vendor_ui.get();
    switch (kind) {
    case WindowKind::Player:
      rebuild = rebuild || health != memory->player_health;
      break;
    // Three things can make the vendor content stale: another tab, a new stock revision or another
    // vendor. built_tab starts at 2, which matches neither tab.
    case WindowKind::Vendor:
      rebuild = rebuild || built.built_tab != built.tab || built.built_stock_rev != shop->revision ||
                built.built_vendor != wanted.vendor;
      break;
    case WindowKind::Corpse:
      rebuild = rebuild || built.built_corpse_rev != corpse->revision;
      break;
    case WindowKind::HouseChest:
      rebuild = rebuild || built.built_house_chest_rev != house_chest->revision;
      break;
    case WindowKind::TradeChest:
      rebuild = rebuild || signature != memory->trade_chest;
      break;
    default:
      break;
    }
    if (!rebuild) {
      continue;
    }
    // Builders such as build_corpse_content only add children, so the old ones have to go first or
    // the content would appear twice.
    cmd.entity(window.content).despawn_descendants();
    rebuilt = true;
    switch (kind) {
    case WindowKind::Inventory:
      build_inventory_content(cmd, window.content, player.get(), *assets);
      break;
    case WindowKind::Player:
      build_player_content(cmd, window.content, player.get(), *assets,
                           health ? std::optional(health->first) : std::nullopt);
      break;
    case WindowKind::Vendor:
      if (wanted.vendor) {
        // Without a UiContext the text engine is null, and the price footers are then laid out
        // without real measurements.
        build_vendor_content(cmd, window.content, *wanted.vendor, *shop, built, *assets,
                             ui_context ? &(*ui_context)->text() : nullptr);
        // Records what was just built; without these three writes the checks above would ask for a
        // rebuild on every run.
        vendor_ui->built_tab = vendor_ui.get().tab;
        vendor_ui->built_stock_rev = shop->revision;
        vendor_ui->built_vendor = wanted.vendor;
      }
      break;
    case WindowKind::TradeChest:
      build_chest_content(cmd, window.content, *world, *assets);
      break;
    case WindowKind::Corpse:
      build_corpse_content(cmd, window.content, *corpse, *assets);
      vendor_ui->built_corpse_rev = corpse->revision;
      break;
    case WindowKind::HouseChest:
      build_house_chest_content(cmd, window.content, *house_chest, player.get(), *assets);
      vendor_ui->built_house_chest_rev = house_chest->revision;
      break;
    default:
      break;
    }
  }
  // Stored on every run, whether or not those windows are open. Nothing is missed by that, because
  // a newly opened window is empty and gets built anyway.
  memory->player_health = health;
  memory->trade_chest = signature;
  // The flag is cleared only after the loop, so the first window rebuilt does not hide the change
  // from the others. With no window rebuilt it stays set.
  if (rebuilt) {
    player->dirty = false;
  }
}

} // namespace velkrin::client
