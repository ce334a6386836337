// Right-clicks and drag and drop with the pointer placed over the laid-out tiles, as the window would report it.
#include "ui/hud/slots/click.hpp"
#include "ui/hud/windows/corpse.hpp"
#include "ui/hud/windows/vendor.hpp"
#include "windows_fixture.hpp"
#include "world/placement.hpp"

#include <gtest/gtest.h>

namespace velkrin::client::testing {
namespace {

namespace msg = client_msg;
using Messages = std::vector<ClientMessage>;
using engine::Entity;

// GoogleTest builds a new fixture for each test, so each one starts with its own client and
// server, the filled windows of open_containers() and an empty cursor.
class PointerActions : public ::testing::Test {
public: // the case tables reach the helpers through a reference
  // The sent() check closes the batch of the set-up as well, so the first comparison in a test
  // sees only messages caused by that test.
  void SetUp() override {
    app_.open_containers();
    ASSERT_TRUE(app_.sent().empty());
  }

  // Looked up anew on each call, because a rebuilt window has new entities. The result is nullopt
  // while no such slot is shown, and hover() and drag() fail the test on that.
  std::optional<Entity> chest_slot(std::uint64_t i) {
    return app_.find<ChestSlot>([i](const ChestSlot& s) { return s.index == i; });
  }
  std::optional<Entity> house_slot(std::uint64_t i) {
    return app_.find<HouseChestSlot>([i](const HouseChestSlot& s) { return s.index == i; });
  }
  std::optional<Entity> corpse_tile(std::uint64_t i) {
    return app_.find<CorpseSlot>([i](const CorpseSlot& s) { return s.index == i; });
  }
  HeldItem& held() { return app_.res<HeldItem>(); }
  // Changes the key state without running a frame. The state therefore has to be set before the
  // pointer call whose frames should see it, and reset after that call.
  void shift(bool down) { app_.hold_key(engine::KeyCode::ShiftLeft, down); }

  WindowsApp app_;
};

TEST_F(PointerActions, RightClickTable) {
  struct Case {
    std::string what;
    // A function rather than an entity: the tile is looked up when its case runs, so a rebuild
    // during an earlier case cannot leave a stale entity in the table.
    std::function<std::optional<Entity>(PointerActions&)> tile;
    bool shift;
    Messages want;
  };
  // The index is captured by value because the returned function outlives the call that made it.
  auto inv = [](std::uint64_t i) { return [i](PointerActions& t) { return t.app_.inv_slot(i); }; };
  // The indices refer to the contents set by open_containers(). Trade chest slot 2 and house chest
  // slot 1 are empty there, yet a withdrawal is expected: a right-click on a chest slot sends its
  // message whatever the slot holds. The amount 0 in these messages stands for the whole stack,
  // and 163, 500 is the tile of the house chest.
  const Case cases[] = {
      {"bread is eaten", inv(1), false, {msg::UseItem{1}}},
      {"a single bread is eaten also with shift", inv(1), true, {msg::UseItem{1}}},
      {"gear is equipped where the server chooses", inv(3), false, {msg::EquipItem{3, ""}}},
      {"a material does nothing", inv(0), false, {}},
      {"an empty slot does nothing", inv(4), false, {}},
      {"an empty equipment tile is still taken off",
       [](PointerActions& t) { return t.app_.equip_tile(EquipSlot::Feet); },
       false,
       {msg::UnequipItem{"Feet"}}},
      {"a trade chest slot is emptied whole",
       [](PointerActions& t) { return t.chest_slot(2); },
       false,
       {msg::ChestWithdraw{2, 0}}},
      {"a corpse item is looted",
       [](PointerActions& t) { return t.corpse_tile(0); },
       false,
       {msg::LootCorpseItem{9, 0}}},
      {"a house chest slot is emptied whole",
       [](PointerActions& t) { return t.house_slot(1); },
       false,
       {msg::HouseChestWithdraw{163, 500, 1, 0}}},
  };
  for (const Case& c : cases) {
    shift(c.shift);
    app_.right_click(c.tile(*this));
    shift(false);
    // sent() returns only what arrived since its previous call, so each case is compared with its
    // own messages. The server only listens and changes no data, which is why the bread is still
    // in slot 1 for the second case.
    EXPECT_EQ(app_.sent(), c.want) << c.what;
    EXPECT_FALSE(holding(held())) << c.what;
  }
}

TEST_F(PointerActions, ShiftRightClickSplitsOneOntoTheCursor) {
  // press() sets the interaction state without a mouse button, so there is no button release that
  // would drop the logs again before the split.
  app_.press(app_.inv_slot(0)); // something else on the cursor first: the split replaces it
  shift(true);
  app_.right_click(app_.inv_slot(5));
  shift(false);
  // The split exists only on the client's cursor; the server hears of it when the item is put
  // somewhere.
  EXPECT_TRUE(app_.sent().empty());
  EXPECT_EQ(held().source, HeldSource::Inventory);
  EXPECT_EQ(held().index, 5U);
  // An assertion that ends the test, since the next lines dereference the item.
  ASSERT_TRUE(held().item);
  EXPECT_EQ(held().item->name, "Log_01");
  EXPECT_EQ(held().item->amount, 1);

  // Released over inventory slot 9 (the press was on no tile): one item moves.
  app_.move_off_windows();
  // The button goes down away from the windows so that this press neither puts the split item down
  // nor picks up another. The release over slot 9 then does the drop: InventoryMove{5, 9, 1} takes
  // 1 of the 7 logs from slot 5.
  app_.mouse(engine::MouseButton::Left, true);
  app_.hover(app_.inv_slot(9));
  app_.mouse(engine::MouseButton::Left, false);
  EXPECT_EQ(app_.sent(), (Messages{msg::InventoryMove{5, 9, 1}}));
  EXPECT_FALSE(holding(held()));

  // A split item put into a chest deposits that one item, not its whole source stack, whether it is dropped there
  // or put down by a press without shift.
  struct Case {
    std::string what;
    std::function<std::optional<Entity>(PointerActions&)> target;
    // Chooses between the two ways to put the item down: press() on the target, or a button
    // release over it.
    bool by_press;
    ClientMessage want;
  };
  // The deposits name the source slot 5 and the amount 1, where a drag of the whole stack sends 0.
  // The target slots 7 and 6 do not appear in the messages.
  const Case cases[] = {
      {"dropped on the trade chest", [](PointerActions& t) { return t.chest_slot(7); }, false, msg::ChestDeposit{5, 1}},
      {"dropped on the house chest", [](PointerActions& t) { return t.house_slot(6); }, false,
       msg::HouseChestDeposit{163, 500, 5, 1}},
      {"pressed on the trade chest", [](PointerActions& t) { return t.chest_slot(7); }, true, msg::ChestDeposit{5, 1}},
      {"pressed on the house chest", [](PointerActions& t) { return t.house_slot(6); }, true,
       msg::HouseChestDeposit{163, 500, 5, 1}},
  };
  for (const Case& c : cases) {
    // Each case splits again because the one before emptied the cursor. Shift is let go before the
    // item is put down, so only the split sees the key.
    shift(true);
    app_.right_click(app_.inv_slot(5));
    shift(false);
    ASSERT_TRUE(holding(held())) << c.what;
    if (c.by_press) {
      app_.press(c.target(*this));
    } else {
      app_.move_off_windows();
      app_.mouse(engine::MouseButton::Left, true);
      app_.hover(c.target(*this));
      app_.mouse(engine::MouseButton::Left, false);
    }
    EXPECT_EQ(app_.sent(), (Messages{c.want})) << c.what;
    EXPECT_FALSE(holding(held())) << c.what;
  }
}

TEST_F(PointerActions, DeedsStartHousePlacement) {
  // Slot 2 holds a single deed. The click only fills the client's placement state, so no message
  // is expected yet.
  app_.right_click(app_.inv_slot(2));
  EXPECT_TRUE(app_.sent().empty());
  const PlacingDeed& deed = app_.res<PlacingDeed>();
  EXPECT_TRUE(deed.active);
  EXPECT_EQ(deed.kind, HouseKind::House);
  EXPECT_FALSE(deed.rotated);

  // Two deeds with shift: split, not placed.
  app_.res<PlacingDeed>() = PlacingDeed{};
  shift(true);
  // Slot 6 holds two deeds, so there is something to split. With a single item shift makes no
  // difference, as the bread in RightClickTable shows.
  app_.right_click(app_.inv_slot(6));
  shift(false);
  EXPECT_FALSE(app_.res<PlacingDeed>().active);
  EXPECT_EQ(held().index, 6U);
}

TEST_F(PointerActions, RightClickWhileTheLeftButtonHoldsATileDoesNothing) {
  app_.hover(app_.inv_slot(1));
  app_.mouse(engine::MouseButton::Left, true);
  // With the cursor emptied by hand, the left button that is still down is the only thing left to
  // stop the right-click. Without it, slot 1 would send UseItem{1}.
  held() = HeldItem{}; // the left press picked the bread up; only the right-click is under test
  // The press is made directly instead of through right_click(), so that the messages are read
  // while both buttons are down.
  app_.mouse(engine::MouseButton::Right, true);
  EXPECT_TRUE(app_.sent().empty());
  app_.mouse(engine::MouseButton::Right, false);
  app_.mouse(engine::MouseButton::Left, false);
}

TEST_F(PointerActions, DropTable) {
  struct Case {
    std::string what;
    std::function<std::optional<Entity>(PointerActions&)> from;
    std::function<std::optional<Entity>(PointerActions&)> to;
    Messages want;
  };
  auto inv = [](std::uint64_t i) { return [i](PointerActions& t) { return t.app_.inv_slot(i); }; };
  auto tile = [](EquipSlot s) { return [s](PointerActions& t) { return t.app_.equip_tile(s); }; };
  auto chest = [](std::uint64_t i) { return [i](PointerActions& t) { return t.chest_slot(i); }; };
  auto house = [](std::uint64_t i) { return [i](PointerActions& t) { return t.house_slot(i); }; };
  // The argument is used for its type only, which lets the table write pane(ChestPane{}). The
  // first node with that component is the target; if there is none, the nullopt makes drag() fail
  // the test.
  auto pane = [](auto marker) {
    return [](PointerActions& t) -> std::optional<Entity> {
      const auto all = t.app_.all_with<decltype(marker)>();
      return all.empty() ? std::nullopt : std::optional(all.front());
    };
  };
  // A move inside the inventory carries the real amount, 5 for the logs of slot 0, while a deposit
  // or withdrawal of a whole stack carries 0. A drop on the tile it came from still sends a
  // message for each source, but a chest stack dropped on another slot of the same chest sends
  // none. Pairs with an empty list, such as equipment into a chest, are refused on the client.
  const Case cases[] = {
      {"inventory to another slot", inv(0), inv(4), {msg::InventoryMove{0, 4, 5}}},
      {"inventory back onto its slot", inv(0), inv(0), {msg::InventoryMove{0, 0, 5}}},
      {"inventory to equipment", inv(3), tile(EquipSlot::Head), {msg::EquipItem{3, "Head"}}},
      {"inventory into the trade chest", inv(0), chest(6), {msg::ChestDeposit{0, 0}}},
      {"inventory onto the trade chest's area", inv(0), pane(ChestPane{}), {msg::ChestDeposit{0, 0}}},
      {"inventory into the house chest", inv(5), house(4), {msg::HouseChestDeposit{163, 500, 5, 0}}},
      {"equipment to inventory", tile(EquipSlot::Head), inv(8), {msg::UnequipItem{"Head"}}},
      {"equipment onto the same tile",
       tile(EquipSlot::MainHand),
       tile(EquipSlot::MainHand),
       {msg::MoveEquipment{"MainHand", "MainHand"}}},
      {"equipment into a chest", tile(EquipSlot::Head), chest(5), {}},
      {"trade chest to inventory", chest(0), inv(4), {msg::ChestWithdraw{0, 0}}},
      {"trade chest into the house chest", chest(0), house(3), {}},
      {"a click on a trade chest slot takes the stack out", chest(0), chest(0), {msg::ChestWithdraw{0, 0}}},
      {"trade chest onto another of its slots", chest(0), chest(3), {}},
      {"a click on a house chest slot takes the stack out",
       house(0),
       house(0),
       {msg::HouseChestWithdraw{163, 500, 0, 0}}},
      {"house chest onto another of its slots", house(0), house(3), {}},
      {"house chest to inventory", house(0), inv(4), {msg::HouseChestWithdraw{163, 500, 0, 0}}},
      {"house chest to equipment", house(0), tile(EquipSlot::Chest), {}},
  };
  for (const Case& c : cases) {
    shift(true); // shift does not change a drop
    app_.drag(c.from(*this), c.to(*this));
    shift(false);
    EXPECT_EQ(app_.sent(), c.want) << c.what;
    // Checked for refused drops too: the cursor has to be empty after every release, or the next
    // case would start with an item in hand.
    EXPECT_FALSE(holding(held())) << c.what;
  }
}

TEST_F(PointerActions, DroppingOnTheSellAreaSells) {
  // The sell pane is built only on tab 1, so the tab has to be opened before the pane can be a
  // target.
  app_.press(app_.find<VendorTabButton>([](const VendorTabButton& b) { return b.tab == 1; }));
  ASSERT_EQ(app_.all_with<SellPane>().size(), 1U);
  // A drop on a buyback entry counts as a sale like one on the pane itself. SellItem carries the
  // vendor's id and the inventory slot, but no amount.
  app_.drag(app_.inv_slot(0), app_.find<BuybackSlot>([](const BuybackSlot& b) { return b.index == 0; }));
  EXPECT_EQ(app_.sent(), (Messages{msg::SellItem{"smith", 0}}));
  app_.drag(app_.inv_slot(3), app_.all_with<SellPane>().front());
  EXPECT_EQ(app_.sent(), (Messages{msg::SellItem{"smith", 3}}));
  app_.drag(app_.equip_tile(EquipSlot::Head), app_.all_with<SellPane>().front());
  EXPECT_TRUE(app_.sent().empty()) << "equipment is not sold";
}

TEST_F(PointerActions, ASplitItemDroppedOnTheSellAreaGoesBack) {
  // Selling names only the slot, so the one log split off the 7 of slot 5 would sell all 7: the drop is cancelled.
  app_.press(app_.find<VendorTabButton>([](const VendorTabButton& b) { return b.tab == 1; }));
  using Target = std::function<std::optional<Entity>(PointerActions&)>;
  // Both places that accept a sale are tried, the pane and a buyback entry.
  const Target targets[] = {
      [](PointerActions& t) { return std::optional<Entity>(t.app_.all_with<SellPane>().front()); },
      [](PointerActions& t) { return t.app_.find<BuybackSlot>([](const BuybackSlot& b) { return b.index == 0; }); },
  };
  for (const Target& target : targets) {
    shift(true);
    app_.right_click(app_.inv_slot(5));
    shift(false);
    // Without this check an unsuccessful split would go unnoticed, because an empty cursor sends
    // nothing either.
    ASSERT_TRUE(holding(held()));
    app_.move_off_windows();
    app_.mouse(engine::MouseButton::Left, true);
    app_.hover(target(*this));
    app_.mouse(engine::MouseButton::Left, false);
    EXPECT_TRUE(app_.sent().empty());
    EXPECT_FALSE(holding(held()));
  }
  // The same slot and the same target as in the loop, now with all 7 logs held, so the refusals
  // above come from the amount alone.
  app_.drag(app_.inv_slot(5), app_.all_with<SellPane>().front());
  EXPECT_EQ(app_.sent(), (Messages{msg::SellItem{"smith", 5}})) << "the whole stack still sells";
}

TEST_F(PointerActions, DroppingOnNothingCancels) {
  app_.hover(app_.inv_slot(0));
  app_.mouse(engine::MouseButton::Left, true);
  EXPECT_TRUE(holding(held()));
  app_.move_off_windows();
  app_.mouse(engine::MouseButton::Left, false);
  EXPECT_TRUE(app_.sent().empty());
  EXPECT_FALSE(holding(held()));

  // A release with nothing held does nothing.
  app_.hover(app_.inv_slot(4));
  // Slot 4 is empty, so the press picks nothing up and the release has nothing to drop.
  app_.mouse(engine::MouseButton::Left, true);
  app_.mouse(engine::MouseButton::Left, false);
  EXPECT_TRUE(app_.sent().empty());
}

// Calls apply_drop() directly, without a client. DropTargets says what lies under the pointer, and
// the held amount is measured against the stack in the player's inventory.
TEST(DropRules, SellingNeedsTheWholeStackOfItsSlot) {
  HudFlags flags;
  flags.vendor = "smith";
  PlayerData player;
  player.inventory = inventory_of({stack("Log_01", 12), stack("Bread", 1)});
  DropTargets sell;
  sell.sell = true;
  struct Case {
    std::string what;
    std::uint64_t slot;
    std::int32_t held_amount;
    std::optional<ClientMessage> want;
  };
  // The amount 1 appears twice on purpose: 1 of the 12 logs is refused, while 1 of 1 bread is
  // sold. The comparison with the slot decides, not the number itself.
  const Case cases[] = {
      {"the whole stack", 0, 12, msg::SellItem{"smith", 0}},
      {"one split off twelve", 0, 1, std::nullopt},
      {"a single item, its whole stack", 1, 1, msg::SellItem{"smith", 1}},
  };
  for (const Case& c : cases) {
    const std::string name = c.slot == 0 ? "Log_01" : "Bread";
    HeldItem held{stack(name, c.held_amount), HeldSource::Inventory, 0, c.slot};
    EXPECT_EQ(apply_drop(sell, flags, player, held), c.want) << c.what;
    // The held item is emptied whether or not a message results, so a refused sale leaves the
    // stack in its slot.
    EXPECT_FALSE(holding(held)) << c.what;
  }
}

TEST(DropRules, MissingContextCancelsTheDrag) {
  const PlayerData player;
  HudFlags flags;
  HeldItem held{stack("Log_01", 5), HeldSource::Inventory, 0, 1};
  DropTargets sell;
  sell.sell = true;
  // The pointer is over a sell area but the flags name no vendor, so there is nobody to address
  // the message to.
  EXPECT_FALSE(apply_drop(sell, flags, player, held));
  EXPECT_FALSE(holding(held));

  // Filled again because the previous call emptied it.
  held = HeldItem{stack("Log_01", 5), HeldSource::Inventory, 0, 1};
  DropTargets house;
  house.house_chest = true;
  // A house chest deposit needs the tile of the chest, and the flags hold none here.
  EXPECT_FALSE(apply_drop(house, flags, player, held));

  // The same gap on the source side: a withdrawal also needs the tile of the house chest.
  held = HeldItem{std::nullopt, HeldSource::HouseChest, 0, 1};
  DropTargets inventory;
  inventory.inventory = 2;
  EXPECT_FALSE(apply_drop(inventory, flags, player, held));
  EXPECT_FALSE(holding(held));

  // The inventory wins over other kinds under the pointer.
  flags.vendor = "smith";
  held = HeldItem{stack("Log_01", 5), HeldSource::Inventory, 0, 1};
  DropTargets both;
  both.inventory = 2;
  both.sell = true;
  // Slot 1 to slot 2 with all 5 held. The player here was given no stacks, so the 5 comes from the
  // held item and not from the inventory.
  EXPECT_EQ(apply_drop(both, flags, player, held), std::optional<ClientMessage>(msg::InventoryMove{1, 2, 5}));
}

} // namespace
} // namespace velkrin::client::testing
