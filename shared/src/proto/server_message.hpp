// Everything the game server sends to the client. One ServerMessage travels in one frame (proto/frame.hpp).
// The variant index is the wire tag: the order of the alternatives below is part of the protocol.
//
//   std::vector<std::uint8_t> inbox = ...;                     // bytes read from the socket
//   auto msgs = decode_frames<ServerMessage>(inbox);            // proto/frame.hpp
//   for (auto& m : *msgs) std::visit(handler, m);
//
// Fields are read and written in declaration order. Variants that carry only `reason` hold the server's refusal
// text, shown to the player unchanged.
#pragma once

#include "proto/account.hpp"
#include "proto/common.hpp"
#include "proto/item_stack.hpp"
#include "proto/stats.hpp"
#include "proto/world.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace velkrin {
namespace server_msg {

// First alternative of ServerMessage, so its tag is 0; a type inserted ahead of it there would
// renumber every message.
struct ConnectOk {
  std::string protocol_version;
  bool account_creation_open = false;
  bool operator==(const ConnectOk&) const = default;
};
struct ConnectFail {
  std::string reason;
  bool operator==(const ConnectFail&) const = default;
};
struct LoginOk {
  std::vector<CharacterSummary> characters;
  bool is_admin = false;
  std::uint32_t max_characters = 0; // the largest u32 means no limit
  bool operator==(const LoginOk&) const = default;
};
// The reason-only structs share one layout, so the tag alone tells the receiver which request was
// refused.
struct LoginFail {
  std::string reason;
  bool operator==(const LoginFail&) const = default;
};
// Same three fields as LoginOk in the same order, yet a type of its own, so a visitor can tell a
// new account from a login.
struct CreateAccountOk {
  std::vector<CharacterSummary> characters;
  bool is_admin = false;
  std::uint32_t max_characters = 0;
  bool operator==(const CreateAccountOk&) const = default;
};
struct CreateAccountFail {
  std::string reason;
  bool operator==(const CreateAccountFail&) const = default;
};
// Sends the admin flag by itself, without the character list that accompanies it in LoginOk.
struct AdminStatus {
  bool is_admin = false;
  bool operator==(const AdminStatus&) const = default;
};
// Has no fields: the tag is the whole answer, and two values of this type always compare equal.
struct PasswordChangeOk {
  bool operator==(const PasswordChangeOk&) const = default;
};
struct PasswordChangeFail {
  std::string reason;
  bool operator==(const PasswordChangeFail&) const = default;
};
struct AdminAccounts {
  std::vector<AdminAccountInfo> accounts;
  bool operator==(const AdminAccounts&) const = default;
};
// No field names the refused action; the text is all the receiver gets.
struct AdminActionFail {
  std::string reason;
  bool operator==(const AdminActionFail&) const = default;
};
// Unlike LoginOk it leaves out the admin flag and adds the unlocked classes. The limit sits
// between the two lists on the wire, so moving it changes the format.
struct CharacterList {
  std::vector<CharacterSummary> characters;
  std::uint32_t max_characters = 0;
  std::vector<std::string> unlocked_classes;
  bool operator==(const CharacterList&) const = default;
};
// Reports success only and describes no character; the roster travels in CharacterList.
struct CreateCharacterOk {
  bool operator==(const CreateCharacterOk&) const = default;
};
struct CreateCharacterFail {
  std::string reason;
  bool operator==(const CreateCharacterFail&) const = default;
};
struct SelectCharacterOk {
  bool operator==(const SelectCharacterOk&) const = default;
};
struct SelectCharacterFail {
  std::string reason;
  bool operator==(const SelectCharacterFail&) const = default;
};
struct DeleteCharacterOk {
  bool operator==(const DeleteCharacterOk&) const = default;
};
struct DeleteCharacterFail {
  std::string reason;
  bool operator==(const DeleteCharacterFail&) const = default;
};
struct WorldState {
  WorldSnapshot data;
  bool operator==(const WorldState&) const = default;
};
struct Chat {
  std::string sender;
  std::string text;
  // 64 bits wide because a signed 32-bit count of seconds runs out in 2038.
  std::int64_t time = 0;   // seconds since 1970
  bool is_private = false; // a private line for this player
  bool operator==(const Chat&) const = default;
};
// Both positions travel with the ids, so a receiver can place the hit without looking up either
// side.
struct Attack {
  TargetType attacker_type = TargetType::None;
  std::string attacker_id;
  TargetType target_type = TargetType::None;
  std::string target_id;
  std::int32_t damage = 0;
  std::string weapon_image;
  Vec2 attacker_pos;
  Vec2 target_pos;
  bool operator==(const Attack&) const = default;
};
// Describes only the receiving side: no field says who healed.
struct Heal {
  TargetType target_type = TargetType::None;
  std::string target_id;
  std::int32_t amount = 0;
  Vec2 target_pos;
  bool operator==(const Heal&) const = default;
};
// Carries a position but no target id, unlike Heal, so it cannot be tied to an entity through this
// message alone.
struct Xp {
  std::int32_t amount = 0;
  Vec2 target_pos;
  bool operator==(const Xp&) const = default;
};
// Holds the inventory, equipment and stats themselves, not a change to them. Coins are a separate
// 64-bit count, while an ItemStack amount has 32 bits. Equality includes the float dps in Stats,
// so a NaN there makes a message unequal even to its own copy.
struct PlayerData {
  Inventory inventory;
  EquipmentMap equipment;
  Stats stats;
  std::int64_t coins = 0;
  bool operator==(const PlayerData&) const = default;
};
// ServerMessage has no BuyItemOk, so a completed purchase has no acknowledgement type of its own.
struct BuyItemFail {
  std::string reason;
  bool operator==(const BuyItemFail&) const = default;
};
struct GatherStart {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  float duration_secs = 0.0F;
  bool operator==(const GatherStart&) const = default;
};
struct PlaceHouseFail {
  std::string reason;
  bool operator==(const PlaceHouseFail&) const = default;
};
struct DemolishHouseFail {
  std::string reason;
  bool operator==(const DemolishHouseFail&) const = default;
};
// Carries no tx or ty, so it cannot be matched to a GatherStart by position.
struct GatherEnd {
  std::string item;
  std::int32_t amount = 0;
  bool operator==(const GatherEnd&) const = default;
};
// Both lists belong to the one NPC in npc_id; either may be empty.
struct VendorStock {
  std::string npc_id;
  std::vector<StockEntry> stock;
  std::vector<BuybackEntry> buyback;
  bool operator==(const VendorStock&) const = default;
};
// The items are a plain list without gaps or row length, whereas HouseChest sends an Inventory
// whose slots may be empty.
struct CorpseLoot {
  std::uint32_t corpse_id = 0;
  std::vector<ItemStack> items;
  std::int64_t coins = 0;
  bool operator==(const CorpseLoot&) const = default;
};
struct CorpseLootFail {
  std::string reason;
  bool operator==(const CorpseLootFail&) const = default;
};
// Slots are optional stacks, so an item's place in the grid survives the trip, empty slots
// included.
struct HouseChest {
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  Inventory items;
  std::int64_t coins = 0;
  bool operator==(const HouseChest&) const = default;
};
// Last alternative, with tag 33. A new message appended after it in ServerMessage leaves the
// existing tags unchanged.
struct HouseChestFail {
  std::string reason;
  bool operator==(const HouseChestFail&) const = default;
};

} // namespace server_msg

using ServerMessage = std::variant< //
    server_msg::ConnectOk, server_msg::ConnectFail, server_msg::LoginOk, server_msg::LoginFail,
    server_msg::CreateAccountOk, server_msg::CreateAccountFail, server_msg::AdminStatus, server_msg::PasswordChangeOk,
    server_msg::PasswordChangeFail, server_msg::AdminAccounts, server_msg::AdminActionFail, server_msg::CharacterList,
    server_msg::CreateCharacterOk, server_msg::CreateCharacterFail, server_msg::SelectCharacterOk,
    server_msg::SelectCharacterFail, server_msg::DeleteCharacterOk, server_msg::DeleteCharacterFail,
    server_msg::WorldState, server_msg::Chat, server_msg::Attack, server_msg::Heal, server_msg::Xp,
    server_msg::PlayerData, server_msg::BuyItemFail, server_msg::GatherStart, server_msg::PlaceHouseFail,
    server_msg::DemolishHouseFail, server_msg::GatherEnd, server_msg::VendorStock, server_msg::CorpseLoot,
    server_msg::CorpseLootFail, server_msg::HouseChest, server_msg::HouseChestFail>;

// Catches an alternative added or removed without updating this count. It does not see a
// reordering: swapping Heal (21) and Xp (22) still gives 34 and compiles, but changes the
// protocol.
static_assert(std::variant_size_v<ServerMessage> == 34);

} // namespace velkrin
