// State the HUD plugin creates for the game windows, the held item, the paperdoll and the admin window, with the
// defaults those windows start from. The windows' own modules read and write it.
#pragma once

#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/gfx/image.hpp"
#include "proto/common.hpp"
#include "proto/item_stack.hpp"
#include "proto/world.hpp"
#include "state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace velkrin::client {

// The identity of a movable window; the key of the position memory.
enum class WindowKind : std::uint8_t {
  Inventory = 0,
  Player = 1,
  Vendor = 2,
  Admin = 3,
  TradeChest = 4,
  Corpse = 5,
  HouseChest = 6,
  Tune = 7,
};

// Where each window was last dragged to, in UI pixels (left, top); kept for the whole process.
struct WindowPositions {
  std::unordered_map<WindowKind, std::pair<float, float>> by_kind;
};

// The frame being dragged and the grab offset (pointer minus the frame's left and top), or nothing.
struct Dragging {
  std::optional<std::pair<engine::Entity, std::pair<float, float>>> active;
};

// Where the held item was taken from.
enum class HeldSource : std::uint8_t {
  Inventory = 0,
  Equipment = 1,
  TradeChest = 2,
  HouseChest = 3,
  Nothing = 255,
};

// The item on the cursor. Something is held while `source` is not Nothing.
struct HeldItem {
  std::optional<ItemStack> item;
  HeldSource source = HeldSource::Nothing;
  std::uint8_t slot = 0;   // equipment slot, for the Equipment source
  std::uint64_t index = 0; // container slot, for the other sources
};

// The vendor window's tab and what the vendor, corpse and house chest contents were last built from.
struct VendorUi {
  std::optional<std::string> built_vendor;
  std::uint64_t built_stock_rev = 0;
  std::uint64_t built_corpse_rev = 0;
  std::uint64_t built_house_chest_rev = 0;
  std::uint8_t tab = 0;       // 0 Buy, 1 Sell
  std::uint8_t built_tab = 2; // 2: never built
};

// The paperdoll's off-screen stage and its view.
struct PaperdollStage {
  std::string cached_class;
  CharLook cached_look;
  std::optional<engine::Handle<engine::Image>> image;
  std::optional<engine::Entity> camera;
  std::optional<engine::Entity> model;
  std::optional<engine::Entity> light;
  std::optional<EquipmentMap> cached_equipment;
  std::optional<std::pair<float, float>> left_drag;
  std::optional<std::pair<float, float>> right_drag;
  // The camera starts on the light's side, in front of the figure, which faces +z.
  float yaw = 0.0F;
  float distance = 3.6F;
  float height = 0.0F;
};

// The move speeds the admin window shows and sends, in tiles per second.
struct SpeedTune {
  float run = 0.0F;
  float walk = 0.0F;
  float last_server_run = 0.0F;
  float last_server_walk = 0.0F;
  bool initialised = false;
};

} // namespace velkrin::client
