// Everything the client asks of the game server. One ClientMessage travels in one frame (proto/frame.hpp).
// The variant index is the wire tag: the order of the alternatives below is part of the protocol.
//
//   ClientMessage msg = client_msg::Chat{.text = "hello"};
//   std::vector<std::uint8_t> frame = encode(msg);   // proto/frame.hpp
//
// Fields are written in declaration order. Slot indices are zero-based; coin amounts are copper.
#pragma once

#include "proto/common.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace velkrin {
namespace client_msg {

// As the first alternative it has tag 0, and it is also what a default-constructed ClientMessage
// holds.
struct Login {
  std::string account_name;
  std::string password;
  bool operator==(const Login&) const = default;
};
// Laid out exactly like Login, so only the tag tells the two apart on the wire.
struct CreateAccount {
  std::string account_name;
  std::string password;
  bool operator==(const CreateAccount&) const = default;
};
// Both fields are strings, so swapping them compiles unnoticed; the old password goes first. The
// message does not name an account.
struct ChangePassword {
  std::string old_password;
  std::string new_password;
  bool operator==(const ChangePassword&) const = default;
};
// Has no fields, so the tag says everything, and two of these always compare equal.
struct AdminListAccounts {
  bool operator==(const AdminListAccounts&) const = default;
};
struct AdminCreateAccount {
  std::string account_name;
  std::string password;
  bool operator==(const AdminCreateAccount&) const = default;
};
// Carries the wanted state rather than a toggle: false, the default, asks for the right to be
// removed.
struct AdminSetAdmin {
  std::string account_name;
  bool is_admin = false;
  bool operator==(const AdminSetAdmin&) const = default;
};
struct ListCharacters {
  bool operator==(const ListCharacters&) const = default;
};
// The class travels as text, not as an enum, so its spelling is part of what both sides must agree
// on.
struct CreateCharacter {
  std::string character_name;
  std::string class_name; // "Warrior", "Rogue" or "Priest"
  CharLook look;
  bool operator==(const CreateCharacter&) const = default;
};
struct SelectCharacter {
  std::string character_name;
  bool operator==(const SelectCharacter&) const = default;
};
// Distinct from Logout, which has its own tag at the end of the list.
struct LeaveWorld {
  bool operator==(const LeaveWorld&) const = default;
};
struct DeleteCharacter {
  std::string character_name;
  bool operator==(const DeleteCharacter&) const = default;
};
// Sends only a direction, with no position, speed or duration.
struct Move {
  Vec2 direction; // unit length, or (0, 0) to stop
  bool operator==(const Move&) const = default;
};
struct Chat {
  std::string text;
  bool operator==(const Chat&) const = default;
};
// The default value is already the clearing form. To pick a target, type and id must be set
// together, since the id alone does not say what kind of thing it names.
struct SetTarget {
  TargetType target_type = TargetType::None;
  std::string target_id; // empty with TargetType::None clears the target
  bool attack = false;
  bool operator==(const SetTarget&) const = default;
};
// Names no target, unlike SetTarget, which carries both an id and an attack flag.
struct AutoAttack {
  bool operator==(const AutoAttack&) const = default;
};
// The item is chosen by name here, while selling and buying back use a list index. The amount
// defaults to 0, so the sender has to fill it in.
struct BuyItem {
  std::string vendor_id;
  std::string item_name;
  std::int32_t amount = 0;
  bool operator==(const BuyItem&) const = default;
};
// Has no amount field, so a partial stack cannot be expressed.
struct SellItem {
  std::string vendor_id;
  std::uint64_t index = 0;
  bool operator==(const SellItem&) const = default;
};
// Same layout as SellItem, but a separate tag; the index here belongs to a buyback request, not a
// sale.
struct VendorBuyback {
  std::string vendor_id;
  std::uint64_t index = 0;
  bool operator==(const VendorBuyback&) const = default;
};
// Both slots have the same type, so their order matters: source first, then destination.
struct InventoryMove {
  std::uint64_t from_slot = 0;
  std::uint64_t to_slot = 0;
  std::int32_t amount = 0;
  bool operator==(const InventoryMove&) const = default;
};
struct UseItem {
  std::uint64_t index = 0;
  bool operator==(const UseItem&) const = default;
};
// Coin amounts are signed 64-bit throughout these messages, whereas item amounts are 32-bit.
struct CheatAddCoins {
  std::int64_t amount = 0;
  bool operator==(const CheatAddCoins&) const = default;
};
// The item is given by index and the destination by slot name, so the two cannot be confused by
// type.
struct EquipItem {
  std::uint64_t index = 0;
  std::string equipment_slot; // empty: the server picks the slot
  bool operator==(const EquipItem&) const = default;
};
struct UnequipItem {
  std::string equipment_slot;
  bool operator==(const UnequipItem&) const = default;
};
// Both ends are slot names, source first; no inventory index is involved.
struct MoveEquipment {
  std::string from_slot;
  std::string to_slot;
  bool operator==(const MoveEquipment&) const = default;
};
// Holds the same four values that house_footprint_for in map/placement.hpp takes. A Tavern facing
// South at (100, 400) is 7 x 4 there, filling columns 100 to 106 and rows 400 to 403.
struct PlaceHouse {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  HouseKind kind = HouseKind::House;
  HouseFacing facing = HouseFacing::South;
  bool operator==(const PlaceHouse&) const = default;
};
// Identifies the building by tile alone, without kind or facing.
struct DemolishHouse {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  bool operator==(const DemolishHouse&) const = default;
};
// Names no chest, unlike HouseChestDeposit, which has to carry a tile to say which house is meant.
struct ChestDeposit {
  std::uint64_t index = 0;
  std::int32_t amount = 0;
  bool operator==(const ChestDeposit&) const = default;
};
// Same fields as ChestDeposit; the direction of the transfer lies only in the tag, so amounts need
// no sign for it.
struct ChestWithdraw {
  std::uint64_t index = 0;
  std::int32_t amount = 0;
  bool operator==(const ChestWithdraw&) const = default;
};
struct ChestDepositCoins {
  std::int64_t amount = 0;
  bool operator==(const ChestDepositCoins&) const = default;
};
struct ChestWithdrawCoins {
  std::int64_t amount = 0; // the largest i64 asks for everything
  bool operator==(const ChestWithdrawCoins&) const = default;
};
struct OpenVendor {
  std::string npc_id;
  bool operator==(const OpenVendor&) const = default;
};
// Has no index and so refers to the corpse as a whole; LootCorpseItem adds one to single out an
// entry.
struct LootCorpse {
  std::uint32_t corpse_id = 0;
  bool operator==(const LootCorpse&) const = default;
};
struct LootCorpseItem {
  std::uint32_t corpse_id = 0;
  std::uint64_t index = 0;
  bool operator==(const LootCorpseItem&) const = default;
};
// Later house chest messages repeat the tile, so each can be read without remembering which chest
// was opened.
struct OpenHouseChest {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  bool operator==(const OpenHouseChest&) const = default;
};
// The tile comes before index and amount. All four are integers, so a positional initializer in
// the wrong order may still compile; naming the fields avoids that.
struct HouseChestDeposit {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  std::uint64_t index = 0;
  std::int32_t amount = 0;
  bool operator==(const HouseChestDeposit&) const = default;
};
struct HouseChestWithdraw {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  std::uint64_t index = 0;
  std::int32_t amount = 0;
  bool operator==(const HouseChestWithdraw&) const = default;
};
struct HouseChestDepositCoins {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  std::int64_t amount = 0;
  bool operator==(const HouseChestDepositCoins&) const = default;
};
// Kept apart from ChestWithdrawCoins by the tile in front of the amount.
struct HouseChestWithdrawCoins {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  std::int64_t amount = 0;
  bool operator==(const HouseChestWithdrawCoins&) const = default;
};
// States the wanted mode instead of flipping it, so the meaning does not depend on earlier
// messages.
struct SetRunning {
  bool running = false;
  bool operator==(const SetRunning&) const = default;
};
// Run speed is written before walk speed. Both are always sent, so changing one means repeating
// the other, or it goes out as 0.
struct CheatSetMoveSpeed {
  float run = 0.0F;
  float walk = 0.0F;
  bool operator==(const CheatSetMoveSpeed&) const = default;
};
// The last alternative, with tag 40.
struct Logout {
  bool operator==(const Logout&) const = default;
};

} // namespace client_msg

using ClientMessage = std::variant< //
    client_msg::Login, client_msg::CreateAccount, client_msg::ChangePassword, client_msg::AdminListAccounts,
    client_msg::AdminCreateAccount, client_msg::AdminSetAdmin, client_msg::ListCharacters, client_msg::CreateCharacter,
    client_msg::SelectCharacter, client_msg::LeaveWorld, client_msg::DeleteCharacter, client_msg::Move,
    client_msg::Chat, client_msg::SetTarget, client_msg::AutoAttack, client_msg::BuyItem, client_msg::SellItem,
    client_msg::VendorBuyback, client_msg::InventoryMove, client_msg::UseItem, client_msg::CheatAddCoins,
    client_msg::EquipItem, client_msg::UnequipItem, client_msg::MoveEquipment, client_msg::PlaceHouse,
    client_msg::DemolishHouse, client_msg::ChestDeposit, client_msg::ChestWithdraw, client_msg::ChestDepositCoins,
    client_msg::ChestWithdrawCoins, client_msg::OpenVendor, client_msg::LootCorpse, client_msg::LootCorpseItem,
    client_msg::OpenHouseChest, client_msg::HouseChestDeposit, client_msg::HouseChestWithdraw,
    client_msg::HouseChestDepositCoins, client_msg::HouseChestWithdrawCoins, client_msg::SetRunning,
    client_msg::CheatSetMoveSpeed, client_msg::Logout>;

// Catches an alternative added or dropped by accident, but not two that changed places. Appending
// at the end and raising this number keeps tags 0 to 40 as they are; inserting in the middle
// shifts every later tag.
static_assert(std::variant_size_v<ClientMessage> == 41);

} // namespace velkrin
