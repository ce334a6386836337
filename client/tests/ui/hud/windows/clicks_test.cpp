// Presses on the container tiles: what is picked up onto the cursor and which client message a put-down, a vendor
// tile or a coin button sends, checked on what the server receives.
#include "ui/hud/slots/click.hpp"
#include "ui/hud/windows/corpse.hpp"
#include "ui/hud/windows/vendor.hpp"
#include "windows_fixture.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace velkrin::client::testing {
namespace {

namespace msg = client_msg;
using Messages = std::vector<ClientMessage>;

// A press on a filled tile with an empty cursor puts its item in HeldItem, and the next press on a
// tile turns that into a message, or into nothing, and empties the cursor. Corpse tiles, vendor
// tiles and coin buttons send straight away. The tests read sent(), which gives the messages since
// its last call, so each check also clears the way for the next.
class SlotClicks : public ::testing::Test {
public: // the case tables reach the helpers through a reference
  void SetUp() override {
    app_.open_containers();
    // Opening the containers must send nothing itself, or its messages would show up in the first
    // check of a test.
    ASSERT_TRUE(app_.sent().empty());
  }

  std::optional<engine::Entity> chest_slot(std::uint64_t i) {
    return app_.find<ChestSlot>([i](const ChestSlot& s) { return s.index == i; });
  }
  std::optional<engine::Entity> house_slot(std::uint64_t i) {
    return app_.find<HouseChestSlot>([i](const HouseChestSlot& s) { return s.index == i; });
  }
  std::optional<engine::Entity> corpse_tile(std::uint64_t i) {
    return app_.find<CorpseSlot>([i](const CorpseSlot& s) { return s.index == i; });
  }
  // A reference to the live resource, so assigning HeldItem{} to it empties the cursor without a
  // put-down and without a message.
  HeldItem& held() { return app_.res<HeldItem>(); }
  void shift(bool down) { app_.hold_key(engine::KeyCode::ShiftLeft, down); }

  WindowsApp app_;
};

TEST_F(SlotClicks, PickUpAndPutDownTable) {
  // The two tiles are functions and not entities, so each is looked up when its case runs and not
  // when the table is built.
  struct Case {
    std::string what;
    std::function<std::optional<engine::Entity>(SlotClicks&)> first;
    std::function<std::optional<engine::Entity>(SlotClicks&)> second;
    bool shift;
    Messages want;
  };
  auto inv = [](std::uint64_t i) { return [i](SlotClicks& t) { return t.app_.inv_slot(i); }; };
  auto tile = [](EquipSlot s) { return [s](SlotClicks& t) { return t.app_.equip_tile(s); }; };
  auto chest = [](std::uint64_t i) { return [i](SlotClicks& t) { return t.chest_slot(i); }; };
  auto house = [](std::uint64_t i) { return [i](SlotClicks& t) { return t.house_slot(i); }; };
  // An inventory move carries the real amount: slot 0 holds 5, so it sends 5, or 1 with shift. The
  // chests take 0 for the whole stack and 1 with shift. House chest messages begin with the
  // chest's tile, 163 and 500. An empty list marks a pair of places with no message between them.
  const Case cases[] = {
      {"inventory to inventory", inv(0), inv(4), false, {msg::InventoryMove{0, 4, 5}}},
      {"inventory to inventory, one with shift", inv(0), inv(4), true, {msg::InventoryMove{0, 4, 1}}},
      {"inventory onto its own slot", inv(5), inv(5), false, {msg::InventoryMove{5, 5, 7}}},
      {"equipment to inventory", tile(EquipSlot::Head), inv(4), false, {msg::UnequipItem{"Head"}}},
      {"inventory to equipment", inv(3), tile(EquipSlot::Head), false, {msg::EquipItem{3, "Head"}}},
      {"equipment to equipment",
       tile(EquipSlot::MainHand),
       tile(EquipSlot::OffHand),
       false,
       {msg::MoveEquipment{"MainHand", "OffHand"}}},
      {"equipment onto itself",
       tile(EquipSlot::Head),
       tile(EquipSlot::Head),
       false,
       {msg::MoveEquipment{"Head", "Head"}}},
      {"trade chest to inventory", chest(0), inv(4), false, {msg::ChestWithdraw{0, 0}}},
      {"trade chest to inventory, one", chest(0), inv(4), true, {msg::ChestWithdraw{0, 1}}},
      {"trade chest to equipment", chest(0), tile(EquipSlot::Head), false, {}},
      {"inventory to trade chest", inv(0), chest(3), false, {msg::ChestDeposit{0, 0}}},
      {"inventory to trade chest, one", inv(0), chest(3), true, {msg::ChestDeposit{0, 1}}},
      {"house chest to inventory", house(0), inv(4), false, {msg::HouseChestWithdraw{163, 500, 0, 0}}},
      {"inventory to house chest", inv(0), house(5), true, {msg::HouseChestDeposit{163, 500, 0, 1}}},
      {"house chest to trade chest", house(0), chest(4), false, {}},
      {"equipment to house chest", tile(EquipSlot::Head), house(3), false, {}},
  };
  // The cases share one app and pick up from the same slots again. That works because a put-down
  // only sends a message and leaves the local inventory as it is.
  for (const Case& c : cases) {
    app_.press(c.first(*this));
    EXPECT_TRUE(holding(held())) << c.what << ": nothing picked up";
    // Shift goes down after the pick-up, so it is the put-down that reads it.
    shift(c.shift);
    app_.press(c.second(*this));
    shift(false);
    // This covers both presses, so it also shows that the pick-up sent nothing.
    EXPECT_EQ(app_.sent(), c.want) << c.what;
    EXPECT_FALSE(holding(held())) << c.what << ": the put-down empties the cursor";
  }
}

TEST_F(SlotClicks, WhatAPickUpHolds) {
  app_.press(app_.inv_slot(4));
  EXPECT_FALSE(holding(held())) << "an empty slot gives nothing";
  app_.press(app_.equip_tile(EquipSlot::Feet));
  EXPECT_FALSE(holding(held())) << "an empty tile gives nothing";

  app_.press(app_.inv_slot(5));
  EXPECT_EQ(held().source, HeldSource::Inventory);
  EXPECT_EQ(held().index, 5U);
  ASSERT_TRUE(held().item);
  EXPECT_EQ(held().item->amount, 7);
  // Without this the next press would count as a put-down instead of a pick-up.
  held() = HeldItem{};

  app_.press(app_.equip_tile(EquipSlot::MainHand));
  EXPECT_EQ(held().source, HeldSource::Equipment);
  EXPECT_EQ(held().slot, static_cast<std::uint8_t>(EquipSlot::MainHand));
  ASSERT_TRUE(held().item);
  EXPECT_EQ(held().item->name, "Axe_01");
  // Equipment is known by name only, so the held stack is given an amount of 1.
  EXPECT_EQ(held().item->amount, 1);
  held() = HeldItem{};

  app_.press(house_slot(0));
  EXPECT_EQ(held().source, HeldSource::HouseChest);
  EXPECT_EQ(held().index, 0U);
  held() = HeldItem{};
  app_.press(house_slot(1));
  EXPECT_FALSE(holding(held())) << "an empty house chest slot gives nothing";
  EXPECT_TRUE(app_.sent().empty());
}

TEST_F(SlotClicks, CorpseTilesLootWhateverIsHeld) {
  app_.press(corpse_tile(1));
  EXPECT_EQ(app_.sent(), (Messages{msg::LootCorpseItem{9, 1}}));
  // The cursor is filled first to show that a corpse tile does not take the press as a put-down:
  // it loots entry 0 of corpse 9 and the log stays held.
  app_.press(app_.inv_slot(0));
  app_.press(corpse_tile(0));
  EXPECT_EQ(app_.sent(), (Messages{msg::LootCorpseItem{9, 0}}));
  EXPECT_EQ(held().source, HeldSource::Inventory) << "the corpse tile leaves the cursor alone";
}

TEST_F(SlotClicks, VendorTilesBuyOnlyWithAnEmptyCursor) {
  const auto bread = app_.find<VendorItemButton>([](const VendorItemButton& b) { return b.item_name == "Bread"; });
  app_.press(bread);
  EXPECT_EQ(app_.sent(), (Messages{msg::BuyItem{"smith", "Bread", 1}}));
  shift(true);
  app_.press(bread);
  shift(false);
  // A vendor tile buys one piece with or without shift, unlike the inventory and chest tiles.
  EXPECT_EQ(app_.sent(), (Messages{msg::BuyItem{"smith", "Bread", 1}})) << "no shift variant";

  app_.press(app_.inv_slot(0));
  app_.press(bread);
  EXPECT_TRUE(app_.sent().empty());
  EXPECT_TRUE(holding(held()));
  // The cursor is emptied before the buyback press, so that a held item plays no part in it.
  held() = HeldItem{};

  // The Sell tab's buyback tile buys back.
  const auto sell = app_.find<VendorTabButton>([](const VendorTabButton& b) { return b.tab == 1; });
  app_.press(sell);
  EXPECT_EQ(app_.res<VendorUi>().tab, 1);
  app_.press(app_.find<BuybackSlot>([](const BuybackSlot& b) { return b.index == 0; }));
  EXPECT_EQ(app_.sent(), (Messages{msg::VendorBuyback{"smith", 0}}));
}

TEST_F(SlotClicks, CoinButtonsSendTheirAmountUnchanged) {
  // The largest value goes out as it is: the client does not cut it down to the coins actually
  // there.
  constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
  const std::int64_t amounts[] = {1, 10, 100, 10'000, kAll};
  for (const bool deposit : {true, false}) {
    for (const std::int64_t amount : amounts) {
      app_.press(app_.find<ChestCoinButton>(
          [&](const ChestCoinButton& b) { return b.deposit == deposit && b.amount == amount; }));
      // Both branches name ClientMessage because the two message types have no common type for the
      // conditional operator.
      const ClientMessage want =
          deposit ? ClientMessage{msg::ChestDepositCoins{amount}} : ClientMessage{msg::ChestWithdrawCoins{amount}};
      EXPECT_EQ(app_.sent(), Messages{want}) << "trade chest " << deposit << " " << amount;

      app_.press(app_.find<HouseChestCoinButton>(
          [&](const HouseChestCoinButton& b) { return b.deposit == deposit && b.amount == amount; }));
      const ClientMessage house = deposit ? ClientMessage{msg::HouseChestDepositCoins{163, 500, amount}}
                                          : ClientMessage{msg::HouseChestWithdrawCoins{163, 500, amount}};
      EXPECT_EQ(app_.sent(), Messages{house}) << "house chest " << deposit << " " << amount;
    }
  }
  app_.press(app_.inv_slot(0));
  // This matches the deposit or the withdraw button, whichever is found first; a held item must
  // block either.
  app_.press(app_.find<ChestCoinButton>([](const ChestCoinButton& b) { return b.amount == 1; }));
  EXPECT_TRUE(app_.sent().empty()) << "nothing while an item is held";
  EXPECT_TRUE(holding(held()));
}

// The rules without the windows: the house chest's tile is missing, the vendor is closed, the corpse is gone.
TEST(SlotPressRules, MissingContextSendsNothing) {
  PlayerData player;
  player.inventory = inventory_of({stack("Log_01", 5)});
  WorldSnapshot world;
  CorpseLootState corpse;
  HouseChestState house;
  HudFlags flags;
  const ClickContext context{player, world, corpse, house, flags, false};

  HeldItem held{stack("Log_01", 5), HeldSource::Inventory, 0, 0};
  SlotPresses deposit;
  // The house state is empty, so there is no tile to put into the message. The put-down is
  // dropped, but the item must not stay stuck on the cursor.
  deposit.house_chest = {2};
  EXPECT_TRUE(apply_slot_presses(deposit, context, held).empty());
  EXPECT_FALSE(holding(held)) << "the cursor empties all the same";

  // The same gap in the other direction: a withdrawal also needs the chest's tile. The last value
  // is the slot index, here 1.
  held = HeldItem{std::nullopt, HeldSource::HouseChest, 0, 1};
  SlotPresses withdraw;
  withdraw.inventory = {3};
  EXPECT_TRUE(apply_slot_presses(withdraw, context, held).empty());
  EXPECT_FALSE(holding(held));

  SlotPresses buttons;
  buttons.vendor_items = {"Bread"};
  buttons.buyback = {0};
  buttons.corpse = {1};
  buttons.house_coins = {HouseChestCoinButton{5, true}};
  // The cursor is empty here, so a held item cannot be the reason why nothing is sent; only the
  // missing vendor, corpse and house chest are.
  held = HeldItem{};
  EXPECT_TRUE(apply_slot_presses(buttons, context, held).empty());

  // A held item without a stack (an unknown name taken off the equipment) moves with amount 0.
  held = HeldItem{std::nullopt, HeldSource::Inventory, 0, 2};
  SlotPresses move;
  move.inventory = {4};
  EXPECT_EQ(apply_slot_presses(move, context, held), (std::vector<ClientMessage>{msg::InventoryMove{2, 4, 0}}));
}

// A pick-up earlier in the frame is seen by the later tile kinds of the same frame.
TEST(SlotPressRules, KindsRunInTheirFixedOrder) {
  PlayerData player;
  player.inventory = inventory_of({stack("Log_01", 5)});
  WorldSnapshot world;
  CorpseLootState corpse;
  HouseChestState house;
  HudFlags flags;
  const ClickContext context{player, world, corpse, house, flags, false};
  HeldItem held;
  SlotPresses presses;
  // Both presses arrive in one frame. The inventory runs first and picks up slot 0, then the Chest
  // tile receives it, giving EquipItem{0, "Chest"}. In the other order the empty Chest tile would
  // give nothing and the log would stay on the cursor with no message sent.
  presses.inventory = {0};
  presses.equipment = {EquipSlot::Chest};
  EXPECT_EQ(apply_slot_presses(presses, context, held), (std::vector<ClientMessage>{msg::EquipItem{0, "Chest"}}));
  EXPECT_FALSE(holding(held));
}

} // namespace
} // namespace velkrin::client::testing
