/*
 * Exercises the slot inventory: making stacks, adding, counting, removing and moving them. Each
 * test builds an inventory with the helpers, runs one or more operations on it in place, and
 * compares a text picture of the slots along with the returned value. Operations may succeed in
 * part, so the picture matters even where a call reports failure. The last tests feed amounts at
 * the ends of the 32-bit range.
 */
#include "inventory/inventory.hpp"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin {
namespace {

// Takes the value without checking for an error, so the name must be one the catalogue knows.
ItemStack stack(const std::string& name, std::int32_t amount) {
  return make_stack(name, amount).value();
}

// A compact picture of the slots: "Bread:20" per slot, "-" for empty.
std::vector<std::string> picture(const Inventory& inv) {
  std::vector<std::string> out;
  for (const auto& s : inv.slots) {
    out.push_back(s ? s->name + ":" + std::to_string(s->amount) : "-");
  }
  return out;
}

// Slots are set directly, past the rules of add_item, so a test can start from states such as two
// half-full stacks or an amount above the stack size. The size is read before the vector is moved
// away.
Inventory with(std::vector<std::optional<ItemStack>> slots) {
  Inventory inv = make_inventory(slots.size(), 5);
  inv.slots = std::move(slots);
  return inv;
}

using P = std::vector<std::string>;

TEST(Inventory, MakeStack) {
  EXPECT_EQ(stack("Bread", 3), (ItemStack{"Bread", 3, 20, "Food"}));
  // The amount is kept as given: neither zero nor a negative number is rejected or clamped, so
  // later operations have to cope with both.
  EXPECT_EQ(stack("Sword_04", 0), (ItemStack{"Sword_04", 0, 1, "Equipment"}));
  EXPECT_EQ(stack("GoldCoin", -2), (ItemStack{"GoldCoin", -2, 100, "Currency"}));
  EXPECT_EQ(stack("Log_01", 1).type, "Material");
  EXPECT_EQ(stack("Chapel_Deed", 1).type, "Deed");
  const auto bad = make_stack("bread", 1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), (InventoryError{InventoryError::Kind::NoSuchItem, "bread", 0}));
}

TEST(Inventory, MakeInventory) {
  const Inventory inv = make_inventory(4, 2);
  EXPECT_EQ(picture(inv), (P{"-", "-", "-", "-"}));
  EXPECT_EQ(inv.row_length, 2U);
}

TEST(Inventory, AddMergesThenFills) {
  Inventory inv = make_inventory(3, 3);
  // With no Bread yet, 25 opens a full stack of 20 and one of 5. The next 30 first tops up the 5
  // with 15, and the remaining 15 opens the third slot.
  EXPECT_EQ(add_item(inv, "Bread", 25), std::nullopt);
  EXPECT_EQ(picture(inv), (P{"Bread:20", "Bread:5", "-"}));
  EXPECT_EQ(add_item(inv, "Bread", 30), std::nullopt);
  EXPECT_EQ(picture(inv), (P{"Bread:20", "Bread:20", "Bread:15"}));
  EXPECT_EQ(*inv.slots[2], (ItemStack{"Bread", 15, 20, "Food"}));

  Inventory partial = with({std::nullopt, stack("Log_01", 1), std::nullopt, stack("Bread", 12)});
  // Merging goes before filling: the stack in the last slot grows although two empty slots come
  // earlier.
  EXPECT_EQ(add_item(partial, "Bread", 5), std::nullopt);
  EXPECT_EQ(picture(partial), (P{"-", "Log_01:1", "-", "Bread:17"}));
}

TEST(Inventory, AddReportsWhatDidNotFit) {
  Inventory inv = with({stack("Bread", 15)});
  // What fits stays in. The stack takes 5 to reach 20, and the error carries the 45 left over, so
  // a caller must not add the full amount again.
  EXPECT_EQ(add_item(inv, "Bread", 50), (InventoryError{InventoryError::Kind::NoSpace, "Bread", 45}));
  EXPECT_EQ(picture(inv), (P{"Bread:20"}));

  Inventory swords = make_inventory(2, 2);
  EXPECT_EQ(add_item(swords, "Sword_04", 3), (InventoryError{InventoryError::Kind::NoSpace, "Sword_04", 1}));
  EXPECT_EQ(picture(swords), (P{"Sword_04:1", "Sword_04:1"}));

  Inventory none = make_inventory(0, 0);
  EXPECT_EQ(add_item(none, "Bread", 1), (InventoryError{InventoryError::Kind::NoSpace, "Bread", 1}));
  // The name is looked up before space is considered, so an unknown item reports NoSuchItem even
  // without slots.
  EXPECT_EQ(add_item(none, "Nope", 1), (InventoryError{InventoryError::Kind::NoSuchItem, "Nope", 0}));
  EXPECT_EQ(add_item(none, "Nope", 0), std::nullopt); // nothing to add is success before the lookup
  EXPECT_EQ(add_item(none, "Bread", -3), std::nullopt);
}

// Room is what same-item stacks lack plus a whole stack per empty slot: 5 + 20 = 25 fits and 26
// does not. An amount of zero or less passes once there is a slot, even one full of something
// else, but fails with no slots.
TEST(Inventory, HasSpaceFor) {
  struct Case {
    std::string what;
    Inventory inv;
    std::string item;
    std::int32_t amount;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"merge and empty", with({stack("Bread", 15), std::nullopt}), "Bread", 25, true},
      {"one short", with({stack("Bread", 15), std::nullopt}), "Bread", 26, false},
      {"other item full", with({stack("Log_01", 99)}), "Bread", 1, false},
      {"negative with a slot", with({stack("Log_01", 99)}), "Bread", -4, true},
      {"zero with a slot", with({stack("Log_01", 99)}), "Bread", 0, true},
      {"no slots", make_inventory(0, 0), "Bread", -1, false},
      {"unknown item", make_inventory(3, 3), "Nope", 1, false},
      {"full stack of same", with({stack("Bread", 20)}), "Bread", 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_space_for(c.inv, c.item, c.amount), c.expected) << c.what;
  }
}

TEST(Inventory, CountAndRemove) {
  Inventory inv = with({stack("Bread", 20), stack("Log_01", 4), stack("Bread", 5)});
  EXPECT_EQ(count_item(inv, "Bread"), 25);
  EXPECT_EQ(count_item(inv, "bread"), 0);

  EXPECT_TRUE(remove_item(inv, "Bread", 0));
  // Stacks are drained from the front: 20 from slot 0, then 2 from slot 2, leaving 3. A drained
  // slot becomes empty and the others keep their places.
  EXPECT_TRUE(remove_item(inv, "Bread", 22));
  EXPECT_EQ(picture(inv), (P{"-", "Log_01:4", "Bread:3"}));

  Inventory short_of = with({stack("Bread", 20), stack("Bread", 5)});
  // Asking for 30 of 25 returns false but still takes the 25. A caller that must keep the items on
  // a shortage has to count first.
  EXPECT_FALSE(remove_item(short_of, "Bread", 30));
  EXPECT_EQ(picture(short_of), (P{"-", "-"}));

  Inventory exact = with({stack("Bread", 20), stack("Bread", 5)});
  EXPECT_TRUE(remove_item(exact, "Bread", 20));
  EXPECT_EQ(picture(exact), (P{"-", "Bread:5"}));
}

// The total stops at INT32_MAX instead of wrapping to a negative count.
TEST(Inventory, CountSaturatesOnHostileAmounts) {
  const Inventory inv = with({stack("Bread", INT32_MAX), stack("Bread", INT32_MAX)});
  EXPECT_EQ(count_item(inv, "Bread"), INT32_MAX);
}

// The result is the amount really taken, so asking 99 of 7 gives 7. An empty slot, an index past
// the end and an amount of zero or less give 0 and change nothing.
TEST(Inventory, RemoveFromSlot) {
  Inventory inv = with({stack("Bread", 7), std::nullopt, stack("Log_01", 10)});
  EXPECT_EQ(remove_from_slot(inv, 0, 99), 7);
  EXPECT_EQ(remove_from_slot(inv, 0, 1), 0);
  EXPECT_EQ(remove_from_slot(inv, 1, 1), 0);
  EXPECT_EQ(remove_from_slot(inv, 3, 1), 0);
  EXPECT_EQ(remove_from_slot(inv, 2, 0), 0);
  EXPECT_EQ(remove_from_slot(inv, 2, -1), 0);
  EXPECT_EQ(remove_from_slot(inv, 2, 4), 4);
  EXPECT_EQ(picture(inv), (P{"-", "-", "Log_01:6"}));
}

TEST(Inventory, MoveBetweenSlots) {
  struct Case {
    std::string what;
    std::vector<std::optional<ItemStack>> slots;
    std::size_t from, to;
    std::int32_t amount;
    P after;
  };
  const auto bread = [](std::int32_t n) { return std::optional(stack("Bread", n)); };
  const auto log = [](std::int32_t n) { return std::optional(stack("Log_01", n)); };
  // Onto the same item, the move is cut to the room left: 18 has room for 2, so 2 of the 5 go over
  // and 18 stay behind. Two different items trade places when the amount covers the whole source
  // stack; a smaller amount does nothing, since the rest would have nowhere to stay.
  const std::vector<Case> cases = {
      {"part onto same item", {bread(20), bread(18)}, 0, 1, 5, {"Bread:18", "Bread:20"}},
      {"all onto same item", {bread(2), bread(10)}, 0, 1, 9, {"-", "Bread:12"}},
      {"onto full stack", {bread(5), bread(20)}, 0, 1, 5, {"Bread:5", "Bread:20"}},
      {"part onto other item", {bread(20), log(3)}, 0, 1, 5, {"Bread:20", "Log_01:3"}},
      {"whole onto other item swaps", {bread(20), log(3)}, 0, 1, 20, {"Log_01:3", "Bread:20"}},
      {"more than whole swaps", {bread(20), log(3)}, 0, 1, 99, {"Log_01:3", "Bread:20"}},
      {"part into empty", {bread(20), std::nullopt}, 0, 1, 5, {"Bread:15", "Bread:5"}},
      {"all into empty", {bread(20), std::nullopt}, 0, 1, 50, {"-", "Bread:20"}},
      {"same slot", {bread(20), std::nullopt}, 0, 0, 5, {"Bread:20", "-"}},
      {"from empty", {std::nullopt, bread(1)}, 0, 1, 5, {"-", "Bread:1"}},
      {"index past the end", {bread(20), std::nullopt}, 0, 2, 5, {"Bread:20", "-"}},
      {"zero amount", {bread(20), std::nullopt}, 0, 1, 0, {"Bread:20", "-"}},
      {"negative amount", {bread(20), log(1)}, 0, 1, -5, {"Bread:20", "Log_01:1"}},
  };
  for (const Case& c : cases) {
    Inventory inv = with(c.slots);
    move_between_slots(inv, c.from, c.to, c.amount);
    EXPECT_EQ(picture(inv), c.after) << c.what;
  }
}

TEST(Inventory, MoveKeepsTheStackRecord) {
  ItemStack odd{"Bread", 4, 7, "Food"}; // a stack made when Bread stacked to 7
  Inventory inv = with({odd, std::nullopt});
  move_between_slots(inv, 0, 1, 3);
  // The new stack copies the source record, so its size stays 7 and is not refreshed to the
  // catalogue's 20.
  EXPECT_EQ(*inv.slots[1], (ItemStack{"Bread", 3, 7, "Food"}));
}

TEST(Inventory, HostileAmountsDoNotOverflow) {
  // Stacks off the wire may hold any amount and stack size; the arithmetic on them runs in 64 bits.
  const ItemStack broken{"Bread", INT32_MIN, INT32_MAX, "Food"};
  EXPECT_TRUE(has_space_for(with({broken}), "Bread", INT32_MAX)); // room 20 - INT32_MIN exceeds 32 bits

  Inventory inv = with({broken, ItemStack{"Bread", INT32_MAX, 20, "Food"}});
  move_between_slots(inv, 1, 0, INT32_MAX); // space = 20 - INT32_MIN: all of the stack moves
  // INT32_MIN + INT32_MAX is -1, so the merged stack stays negative. Removing from it then fails
  // and clears the slot.
  EXPECT_EQ(picture(inv), (P{"Bread:-1", "-"}));
  EXPECT_FALSE(remove_item(inv, "Bread", INT32_MAX));
  EXPECT_EQ(picture(inv), (P{"-", "-"}));

  Inventory top = with({ItemStack{"Bread", -5, 20, "Food"}});
  // From -5 up to 20 there is room for 25, which is why the remainder is INT32_MAX - 25.
  EXPECT_EQ(add_item(top, "Bread", INT32_MAX),
            (InventoryError{InventoryError::Kind::NoSpace, "Bread", INT32_MAX - 25}));
  EXPECT_EQ(picture(top), (P{"Bread:20"}));
}

} // namespace
} // namespace velkrin
