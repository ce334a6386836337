// A headless client in the game state, connected to a scripted server that only listens, with helpers to open
// windows, press and hover their tiles (by interaction state or by a cursor placed over the laid-out node) and
// read back the client messages the server received.
#pragma once

#include "client_fixture.hpp"
#include "engine/input/input.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "items/catalogue.hpp"
#include "net.hpp"
#include "proto/client_message.hpp"
#include "test_server/server.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/slots/slots.hpp"
#include "ui/hud/windows/windows.hpp"
#include "world/entities.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velkrin::client::testing {

#ifdef VELKRIN_STANDIN_ASSETS
inline constexpr const char* kAssetRoot = VELKRIN_STANDIN_ASSETS;
#else
inline constexpr const char* kAssetRoot = "assets";
#endif

inline constexpr const char* kMarkPrefix = "#mark ";

inline ItemStack stack(std::string_view name, std::int32_t amount) {
  const ItemDef* def = item_by_name(name);
  return ItemStack{std::string(name), amount, def != nullptr ? def->stack_size : 1, "Material"};
}

inline Inventory inventory_of(std::vector<std::optional<ItemStack>> slots) {
  slots.resize(std::max<std::size_t>(slots.size(), 15));
  return Inventory{std::move(slots), 5};
}

class WindowsApp {
public:
  WindowsApp() : server_(test_server::Script{}), app_(MapEnv{}, kAssetRoot) {
    engine::PrimaryWindow window;
    window.physical_size = {1920, 1080};
    window.scale_factor = 1.0F;
    world().insert_resource(window);
    auto& session = app_.res<Session>();
    session.account = "alice";
    session.character = "Ann";
    app_.res<NetClient>().connect(server_.address());
    EXPECT_TRUE(app_.update_until([&] { return app_.res<NetClient>().connected(); })) << "no connection";
    app_.enter(AppState::Game);
    place_player({160.0F, 500.0F});
  }

  engine::App& app() { return app_.app(); }
  engine::World& world() { return app_.world(); }
  template <class T> T& res() { return app_.res<T>(); }
  void update(int frames = 1) { app_.update(frames); }

  // The player's own character in the snapshot, standing at `at` (ground x, z), with the given health.
  void place_player(Vec2 at, std::int32_t health = 80, std::int32_t max_health = 100) {
    auto& ws = res<WorldState>();
    CharacterSnapshot me;
    me.key = res<Session>().char_key();
    me.account = "alice";
    me.name = "Ann";
    me.class_name = "Warrior";
    me.position = at;
    me.health = health;
    me.max_health = max_health;
    ws.snapshot.characters[me.key] = me;
    ws.received = true;
    ++ws.revision;
    update(2);
  }

  // ---- messages

  // The client messages the server received since the last call (a marker chat line closes each batch).
  std::vector<ClientMessage> sent() {
    const std::string mark = kMarkPrefix + std::to_string(++marks_);
    res<NetClient>().send(client_msg::Chat{mark});
    const bool arrived = server_.wait_for([&](const test_server::Transcript& t) {
      for (const ClientMessage& m : test_server::messages(t)) {
        if (const auto* chat = std::get_if<client_msg::Chat>(&m); chat != nullptr && chat->text == mark) {
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(arrived) << "the marker never reached the server";
    std::vector<ClientMessage> out;
    const std::vector<ClientMessage> all = test_server::messages(server_.transcript());
    for (std::size_t i = seen_; i < all.size(); ++i) {
      const auto* chat = std::get_if<client_msg::Chat>(&all[i]);
      if (chat != nullptr && chat->text.starts_with(kMarkPrefix)) {
        if (chat->text == mark) {
          seen_ = i + 1;
          break;
        }
        continue;
      }
      out.push_back(all[i]);
    }
    return out;
  }

  // ---- nodes

  template <class C> std::vector<engine::Entity> all_with() {
    std::vector<engine::Entity> out;
    for (auto [e, c] : world().query<engine::Entity, const C&>()) {
      out.push_back(e);
    }
    return out;
  }
  // The node whose component matches.
  template <class C> std::optional<engine::Entity> find(const std::function<bool(const C&)>& match) {
    for (auto [e, c] : world().query<engine::Entity, const C&>()) {
      if (match(c)) {
        return e;
      }
    }
    return std::nullopt;
  }
  std::optional<engine::Entity> inv_slot(std::uint64_t i) {
    return find<InvSlot>([i](const InvSlot& s) { return s.index == i; });
  }
  std::optional<engine::Entity> equip_tile(EquipSlot slot) {
    return find<EquipSlotButton>([slot](const EquipSlotButton& t) { return t.slot == slot; });
  }
  std::optional<engine::Entity> frame_of(WindowKind kind) {
    return find<GameWindow>([kind](const GameWindow& w) { return w.kind == kind; });
  }

  void set_interaction(engine::Entity e, engine::ui::Interaction state) {
    auto* i = world().get_mut<engine::ui::Interaction>(e);
    ASSERT_NE(i, nullptr) << "not an interactive node";
    *i = state;
  }
  // A press as the engine reports it: pressed for one frame, released on the next.
  void press(std::optional<engine::Entity> e) {
    ASSERT_TRUE(e) << "no such node";
    set_interaction(*e, engine::ui::Interaction::Pressed);
    update();
    set_interaction(*e, engine::ui::Interaction::None);
    update();
  }

  // ---- the pointer and the buttons, as the window reports them

  // The node's centre in physical window pixels, from the last layout.
  glm::vec2 centre_of(engine::Entity e) {
    const auto* node = world().get<engine::ui::Node>(e);
    EXPECT_NE(node, nullptr) << "node not laid out";
    if (node == nullptr) {
      return {};
    }
    const float scale = world().resource<engine::ui::UiScale>().value;
    return (node->global + node->size * 0.5F) * scale;
  }
  void move_to(glm::vec2 physical) {
    engine::write_input_event(world(), engine::CursorMoved{physical});
    update();
  }
  // A spot of the screen with neither a window nor a HUD button on it.
  void move_off_windows() { move_to({1820.0F, 520.0F}); }
  void hover(std::optional<engine::Entity> e) {
    ASSERT_TRUE(e) << "no such node";
    move_to(centre_of(*e));
  }
  void mouse(engine::MouseButton button, bool down) {
    engine::write_input_event(
        world(),
        engine::MouseButtonInput{button, 0, down ? engine::ButtonState::Pressed : engine::ButtonState::Released});
    update();
  }
  void hold_key(engine::KeyCode key, bool down) {
    auto& keys = res<engine::ButtonInput<engine::KeyCode>>();
    if (down) {
      keys.press(key);
    } else {
      keys.release(key);
    }
  }
  // Press on one node, release over another, with the real pointer.
  void drag(std::optional<engine::Entity> from, std::optional<engine::Entity> to) {
    ASSERT_TRUE(from && to);
    hover(from);
    mouse(engine::MouseButton::Left, true);
    hover(to);
    mouse(engine::MouseButton::Left, false);
  }
  void right_click(std::optional<engine::Entity> e) {
    hover(e);
    mouse(engine::MouseButton::Right, true);
    mouse(engine::MouseButton::Right, false);
  }

  // Every container window open and filled, the player in reach of all of them:
  //   inventory 0 Log_01 x5, 1 Bread, 2 House_Deed, 3 Cloth_Head_04, 4 empty, 5 Log_01 x7, 6 House_Deed x2;
  //   equipment MainHand Axe_01, Head Leather_Head_04;
  //   trade chest 0 Stone_01 x3; house chest at (163, 500) with 0 Log_01 x2; corpse 9 with Log_01, Bread;
  //   vendor "smith" selling Bread, with one buyback entry.
  void open_containers() {
    place_player({162.0F, 500.0F});
    auto& player = res<PlayerData>();
    player.inventory =
        inventory_of({stack("Log_01", 5), stack("Bread", 1), stack("House_Deed", 1), stack("Cloth_Head_04", 1),
                      std::nullopt, stack("Log_01", 7), stack("House_Deed", 2)});
    player.equipment = {{"MainHand", "Axe_01"}, {"Head", "Leather_Head_04"}};
    player.coins = 1'234'567;
    player.dirty = true;

    WorldSnapshot& snap = res<WorldState>().snapshot;
    ChestSnapshot chest;
    chest.position = {162.5F, 502.5F};
    chest.items = inventory_of({stack("Stone_01", 3)});
    snap.chest = chest;
    snap.houses.push_back(HouseSnapshot{163, 500, HouseKind::House, HouseFacing::South, "alice", "Ann"});
    CorpseSnapshot corpse;
    corpse.id = 9;
    corpse.name = "Goblin";
    corpse.position = {163.0F, 501.0F};
    snap.corpses[9] = corpse;
    snap.npcs["smith"] = NpcSnapshot{"smith", "Smith", 1, {164.0F, 500.0F}, 0.0F, true};

    auto& house = res<HouseChestState>();
    house.tile = Tile{163, 500};
    house.items = Inventory{{stack("Log_01", 2), std::nullopt}, 5};
    ++house.revision;
    auto& loot = res<CorpseLootState>();
    loot.corpse_id = 9;
    loot.items = {stack("Log_01", 1), stack("Bread", 1)};
    ++loot.revision;
    auto& shop = res<VendorShop>();
    shop.npc_id = "smith";
    shop.stock = {StockEntry{"Bread", 5, true, {}}};
    shop.buyback = {BuybackEntry{"Log_01", 3, 2}};
    ++shop.revision;

    auto& flags = res<HudFlags>();
    flags.inventory = true;
    flags.player = true;
    flags.trade_chest = true;
    flags.house_chest = Tile{163, 500};
    flags.corpse = 9;
    flags.vendor = "smith";
    update(3);
  }

private:
  test_server::TestServer server_;
  ClientApp app_;
  std::size_t seen_ = 0;
  int marks_ = 0;
};

} // namespace velkrin::client::testing
