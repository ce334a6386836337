// Field lists of every wire record and message variant, in wire order. Included by proto/codec.hpp only.
// A field added to a record must be added here too, in its place; the round-trip tests catch a missing one.
#pragma once

#include <string_view>

// Declares the field list of `Type`: `Name` is how reading failures call it, the rest are its fields as `v.field`.
#define VELKRIN_WIRE_RECORD(Type, Name, ...)                                                                           \
  template <> struct Record<Type> {                                                                                    \
    static constexpr std::string_view name = Name;                                                                     \
    template <class Ar, class S> [[gnu::always_inline]] static decltype(auto) fields(Ar&& ar, [[maybe_unused]] S& v) { \
      return ar(__VA_ARGS__);                                                                                          \
    }                                                                                                                  \
  }

// Specialising Enum gives a type its `count`, which is what the WireEnum concept looks for. For a
// plain enum that turns on the u32 branches of put_in and get; a std::variant is caught by the
// earlier IsVariant branch and takes only name and count from here. The reader gets no other bound
// than Count, so it has to equal the number of values, which must run from 0 without gaps.
#define VELKRIN_WIRE_ENUM(Type, Name, Count)                                                                           \
  template <> struct Enum<Type> {                                                                                      \
    static constexpr std::string_view name = Name;                                                                     \
    static constexpr std::uint32_t count = Count;                                                                      \
  }

namespace velkrin::wire {

// The count is a constant kept by hand beside the enum, so a new enumerator needs both edits.
// Player is 0 and Corpse is 5, hence 6. The number itself goes on the wire: inserting an
// enumerator anywhere but at the end renumbers the ones after it for every peer.
VELKRIN_WIRE_ENUM(TargetType, "enum TargetType", kTargetTypeCount);
// Skeleton is 0 and Lich is 11, so the count is 12, and a thirteenth kind appended after Lich
// would travel as 12 and need a count of 13. get assigns the enum even when the read failed, so
// the value means nothing until r.failed() has been checked.
VELKRIN_WIRE_ENUM(MobKind, "enum MobKind", kMobKindCount);
VELKRIN_WIRE_ENUM(HouseKind, "enum HouseKind", kHouseKindCount);
VELKRIN_WIRE_ENUM(HouseFacing, "enum HouseFacing", kHouseFacingCount);
// The count comes from the variant, so it follows when an alternative is added. It must not be
// larger than the variant: get_alternative uses the index it bounds to pick from a table with one
// entry per alternative and does no check of its own. The index is the alternative's position in
// the variant, so reordering alternatives changes the wire format.
VELKRIN_WIRE_ENUM(ClientMessage, "enum ClientMessage", std::variant_size_v<ClientMessage>);
VELKRIN_WIRE_ENUM(ServerMessage, "enum ServerMessage", std::variant_size_v<ServerMessage>);

// The arguments are pasted as expressions on the parameter `v` of fields(), so one list binds
// const references for writing and sizing and mutable ones for reading. Both floats have a fixed
// size, so max_fixed gives 4 + 4 = 8 bytes, which is also the exact size. All lists must come
// before the first use of the codec with their type, because until then Record of that type is
// undefined and WireRecord is false.
VELKRIN_WIRE_RECORD(Vec2, "struct Vec2", v.x, v.y);
// The two colours are std::array, so their three floats each go out with no length in front, and
// changing the array size changes the format. The room check for a look on its own is 4 * 9 for
// the string prefixes plus 2 * 12 for the floats, 60 bytes, plus the string contents: 61 when body
// is "m" and the rest are empty.
VELKRIN_WIRE_RECORD(CharLook, "struct CharLook", v.body, v.hair, v.brows, v.beard, v.skin, v.hair_color);
// The fixed part is at most 4 * 5 bytes for the two integers and two enums plus 2 * 9 for the
// string prefixes, 38 in all. The order of this list, not that of the struct's members, decides
// the wire order.
VELKRIN_WIRE_RECORD(HouseSnapshot, "struct HouseSnapshot", v.tx, v.ty, v.kind, v.facing, v.owner, v.placed_by);
// max_fixed only takes the return type of this call, through decltype, so the greatest size is
// summed from the field types at compile time without any record existing.
VELKRIN_WIRE_RECORD(ItemStack, "struct ItemStack", v.name, v.amount, v.stack_size, v.type);
VELKRIN_WIRE_RECORD(Inventory, "struct Inventory", v.slots, v.row_length);
VELKRIN_WIRE_RECORD(Stats, "struct Stats", v.strength, v.vitality, v.armor, v.base_damage, v.dice, v.max_health, v.dps);
// Reading stops at the first field that fails. If `level` fails, `xp` and all fields after it keep
// what they held before the read, so a failed record can mix new and old values.
VELKRIN_WIRE_RECORD(CharacterSnapshot, "struct CharacterSnapshot", v.key, v.account, v.name, v.class_name, v.level,
                    v.xp, v.position, v.direction, v.facing, v.health, v.max_health, v.food_buff_end, v.seated,
                    v.near_campfire, v.equipment, v.look, v.running);
VELKRIN_WIRE_RECORD(MobSnapshot, "struct MobSnapshot", v.id, v.name, v.kind, v.position, v.facing, v.health,
                    v.max_health, v.level);
VELKRIN_WIRE_RECORD(NpcSnapshot, "struct NpcSnapshot", v.id, v.name, v.level, v.position, v.facing, v.has_shop);
VELKRIN_WIRE_RECORD(CorpseSnapshot, "struct CorpseSnapshot", v.id, v.kind, v.name, v.position, v.killer, v.items,
                    v.coins);
VELKRIN_WIRE_RECORD(ChestSnapshot, "struct ChestSnapshot", v.position, v.items, v.coins);
VELKRIN_WIRE_RECORD(DepletedNode, "struct DepletedNode", v.tx, v.ty, v.remaining_secs);
VELKRIN_WIRE_RECORD(ChatEntry, "struct ChatEntry", v.sender, v.text, v.time);
// After any field that is a list or map, put_in checks room again for the whole enclosing unit,
// since the elements used up the earlier check. That covers the plain fields at the end, such as
// houses_rev, without a check for each.
VELKRIN_WIRE_RECORD(WorldSnapshot, "struct WorldSnapshot", v.characters, v.mobs, v.npcs, v.chat_log, v.depleted_nodes,
                    v.houses, v.chest, v.corpses, v.full, v.houses_rev, v.chest_rev, v.move_run_speed,
                    v.move_walk_speed);
VELKRIN_WIRE_RECORD(CharacterSummary, "struct CharacterSummary", v.name, v.class_name, v.level, v.equipment, v.look);
VELKRIN_WIRE_RECORD(AdminAccountInfo, "struct AdminAccountInfo", v.name, v.is_admin, v.character_count);
VELKRIN_WIRE_RECORD(StockEntry, "struct StockEntry", v.item_name, v.cost_copper, v.buyable, v.cost_items);
VELKRIN_WIRE_RECORD(BuybackEntry, "struct BuybackEntry", v.item_name, v.amount, v.cost_copper);

// An alternative with no list here does not compile once its message is written or read: it falls
// through to the static_assert in max_fixed, put_in or get. A field left out of an existing list
// does compile. The order of these lines has no effect on the index a message is sent under.
VELKRIN_WIRE_RECORD(client_msg::Login, "struct variant ClientMessage::Login", v.account_name, v.password);
VELKRIN_WIRE_RECORD(client_msg::CreateAccount, "struct variant ClientMessage::CreateAccount", v.account_name,
                    v.password);
VELKRIN_WIRE_RECORD(client_msg::ChangePassword, "struct variant ClientMessage::ChangePassword", v.old_password,
                    v.new_password);
// With no fields the macro calls ar() with nothing: sizes sum to 0, nothing is written and the
// read fold succeeds at once. The whole message is its variant index.
VELKRIN_WIRE_RECORD(client_msg::AdminListAccounts, "unit variant ClientMessage::AdminListAccounts");
VELKRIN_WIRE_RECORD(client_msg::AdminCreateAccount, "struct variant ClientMessage::AdminCreateAccount", v.account_name,
                    v.password);
VELKRIN_WIRE_RECORD(client_msg::AdminSetAdmin, "struct variant ClientMessage::AdminSetAdmin", v.account_name,
                    v.is_admin);
VELKRIN_WIRE_RECORD(client_msg::ListCharacters, "unit variant ClientMessage::ListCharacters");
VELKRIN_WIRE_RECORD(client_msg::CreateCharacter, "struct variant ClientMessage::CreateCharacter", v.character_name,
                    v.class_name, v.look);
VELKRIN_WIRE_RECORD(client_msg::SelectCharacter, "struct variant ClientMessage::SelectCharacter", v.character_name);
VELKRIN_WIRE_RECORD(client_msg::LeaveWorld, "unit variant ClientMessage::LeaveWorld");
VELKRIN_WIRE_RECORD(client_msg::DeleteCharacter, "struct variant ClientMessage::DeleteCharacter", v.character_name);
VELKRIN_WIRE_RECORD(client_msg::Move, "struct variant ClientMessage::Move", v.direction);
VELKRIN_WIRE_RECORD(client_msg::Chat, "struct variant ClientMessage::Chat", v.text);
VELKRIN_WIRE_RECORD(client_msg::SetTarget, "struct variant ClientMessage::SetTarget", v.target_type, v.target_id,
                    v.attack);
VELKRIN_WIRE_RECORD(client_msg::AutoAttack, "unit variant ClientMessage::AutoAttack");
VELKRIN_WIRE_RECORD(client_msg::BuyItem, "struct variant ClientMessage::BuyItem", v.vendor_id, v.item_name, v.amount);
VELKRIN_WIRE_RECORD(client_msg::SellItem, "struct variant ClientMessage::SellItem", v.vendor_id, v.index);
VELKRIN_WIRE_RECORD(client_msg::VendorBuyback, "struct variant ClientMessage::VendorBuyback", v.vendor_id, v.index);
// Swapping from_slot and to_slot here would still pass a round trip, because writing and reading
// share this list. Only a peer built with the other order would see the slots exchanged.
VELKRIN_WIRE_RECORD(client_msg::InventoryMove, "struct variant ClientMessage::InventoryMove", v.from_slot, v.to_slot,
                    v.amount);
VELKRIN_WIRE_RECORD(client_msg::UseItem, "struct variant ClientMessage::UseItem", v.index);
VELKRIN_WIRE_RECORD(client_msg::CheatAddCoins, "struct variant ClientMessage::CheatAddCoins", v.amount);
VELKRIN_WIRE_RECORD(client_msg::EquipItem, "struct variant ClientMessage::EquipItem", v.index, v.equipment_slot);
VELKRIN_WIRE_RECORD(client_msg::UnequipItem, "struct variant ClientMessage::UnequipItem", v.equipment_slot);
VELKRIN_WIRE_RECORD(client_msg::MoveEquipment, "struct variant ClientMessage::MoveEquipment", v.from_slot, v.to_slot);
// The request has no owner or placed_by, unlike HouseSnapshot, so the receiver must get those from
// somewhere other than this message.
VELKRIN_WIRE_RECORD(client_msg::PlaceHouse, "struct variant ClientMessage::PlaceHouse", v.tx, v.ty, v.kind, v.facing);
VELKRIN_WIRE_RECORD(client_msg::DemolishHouse, "struct variant ClientMessage::DemolishHouse", v.tx, v.ty);
VELKRIN_WIRE_RECORD(client_msg::ChestDeposit, "struct variant ClientMessage::ChestDeposit", v.index, v.amount);
VELKRIN_WIRE_RECORD(client_msg::ChestWithdraw, "struct variant ClientMessage::ChestWithdraw", v.index, v.amount);
VELKRIN_WIRE_RECORD(client_msg::ChestDepositCoins, "struct variant ClientMessage::ChestDepositCoins", v.amount);
VELKRIN_WIRE_RECORD(client_msg::ChestWithdrawCoins, "struct variant ClientMessage::ChestWithdrawCoins", v.amount);
VELKRIN_WIRE_RECORD(client_msg::OpenVendor, "struct variant ClientMessage::OpenVendor", v.npc_id);
VELKRIN_WIRE_RECORD(client_msg::LootCorpse, "struct variant ClientMessage::LootCorpse", v.corpse_id);
VELKRIN_WIRE_RECORD(client_msg::LootCorpseItem, "struct variant ClientMessage::LootCorpseItem", v.corpse_id, v.index);
VELKRIN_WIRE_RECORD(client_msg::OpenHouseChest, "struct variant ClientMessage::OpenHouseChest", v.tx, v.ty);
// The house chest requests lead with tx and ty, which the plain chest requests do not send, so the
// two families cannot be decoded as each other.
VELKRIN_WIRE_RECORD(client_msg::HouseChestDeposit, "struct variant ClientMessage::HouseChestDeposit", v.tx, v.ty,
                    v.index, v.amount);
VELKRIN_WIRE_RECORD(client_msg::HouseChestWithdraw, "struct variant ClientMessage::HouseChestWithdraw", v.tx, v.ty,
                    v.index, v.amount);
VELKRIN_WIRE_RECORD(client_msg::HouseChestDepositCoins, "struct variant ClientMessage::HouseChestDepositCoins", v.tx,
                    v.ty, v.amount);
VELKRIN_WIRE_RECORD(client_msg::HouseChestWithdrawCoins, "struct variant ClientMessage::HouseChestWithdrawCoins", v.tx,
                    v.ty, v.amount);
VELKRIN_WIRE_RECORD(client_msg::SetRunning, "struct variant ClientMessage::SetRunning", v.running);
VELKRIN_WIRE_RECORD(client_msg::CheatSetMoveSpeed, "struct variant ClientMessage::CheatSetMoveSpeed", v.run, v.walk);
VELKRIN_WIRE_RECORD(client_msg::Logout, "unit variant ClientMessage::Logout");

// Records carry no field names, tags or lengths, so peers with different lists misread each other.
// A peer of another build can still read protocol_version only while it stays first here with the
// same encoding and this message keeps its variant index.
VELKRIN_WIRE_RECORD(server_msg::ConnectOk, "struct variant ServerMessage::ConnectOk", v.protocol_version,
                    v.account_creation_open);
VELKRIN_WIRE_RECORD(server_msg::ConnectFail, "struct variant ServerMessage::ConnectFail", v.reason);
VELKRIN_WIRE_RECORD(server_msg::LoginOk, "struct variant ServerMessage::LoginOk", v.characters, v.is_admin,
                    v.max_characters);
VELKRIN_WIRE_RECORD(server_msg::LoginFail, "struct variant ServerMessage::LoginFail", v.reason);
// These are the same fields as in LoginOk, but nothing links the two lists; a field added to one
// has to be added to the other by hand if both should carry it.
VELKRIN_WIRE_RECORD(server_msg::CreateAccountOk, "struct variant ServerMessage::CreateAccountOk", v.characters,
                    v.is_admin, v.max_characters);
VELKRIN_WIRE_RECORD(server_msg::CreateAccountFail, "struct variant ServerMessage::CreateAccountFail", v.reason);
VELKRIN_WIRE_RECORD(server_msg::AdminStatus, "struct variant ServerMessage::AdminStatus", v.is_admin);
VELKRIN_WIRE_RECORD(server_msg::PasswordChangeOk, "unit variant ServerMessage::PasswordChangeOk");
VELKRIN_WIRE_RECORD(server_msg::PasswordChangeFail, "struct variant ServerMessage::PasswordChangeFail", v.reason);
VELKRIN_WIRE_RECORD(server_msg::AdminAccounts, "struct variant ServerMessage::AdminAccounts", v.accounts);
VELKRIN_WIRE_RECORD(server_msg::AdminActionFail, "struct variant ServerMessage::AdminActionFail", v.reason);
VELKRIN_WIRE_RECORD(server_msg::CharacterList, "struct variant ServerMessage::CharacterList", v.characters,
                    v.max_characters, v.unlocked_classes);
VELKRIN_WIRE_RECORD(server_msg::CreateCharacterOk, "unit variant ServerMessage::CreateCharacterOk");
VELKRIN_WIRE_RECORD(server_msg::CreateCharacterFail, "struct variant ServerMessage::CreateCharacterFail", v.reason);
VELKRIN_WIRE_RECORD(server_msg::SelectCharacterOk, "unit variant ServerMessage::SelectCharacterOk");
VELKRIN_WIRE_RECORD(server_msg::SelectCharacterFail, "struct variant ServerMessage::SelectCharacterFail", v.reason);
VELKRIN_WIRE_RECORD(server_msg::DeleteCharacterOk, "unit variant ServerMessage::DeleteCharacterOk");
VELKRIN_WIRE_RECORD(server_msg::DeleteCharacterFail, "struct variant ServerMessage::DeleteCharacterFail", v.reason);
// A record adds no bytes of its own, so the message body is exactly the encoding of `data`.
VELKRIN_WIRE_RECORD(server_msg::WorldState, "struct variant ServerMessage::WorldState", v.data);
// This is a separate type from client_msg::Chat with its own layout. The prefix in the name is
// what tells the two apart in a reading failure.
VELKRIN_WIRE_RECORD(server_msg::Chat, "struct variant ServerMessage::Chat", v.sender, v.text, v.time, v.is_private);
VELKRIN_WIRE_RECORD(server_msg::Attack, "struct variant ServerMessage::Attack", v.attacker_type, v.attacker_id,
                    v.target_type, v.target_id, v.damage, v.weapon_image, v.attacker_pos, v.target_pos);
VELKRIN_WIRE_RECORD(server_msg::Heal, "struct variant ServerMessage::Heal", v.target_type, v.target_id, v.amount,
                    v.target_pos);
VELKRIN_WIRE_RECORD(server_msg::Xp, "struct variant ServerMessage::Xp", v.amount, v.target_pos);
VELKRIN_WIRE_RECORD(server_msg::PlayerData, "struct variant ServerMessage::PlayerData", v.inventory, v.equipment,
                    v.stats, v.coins);
VELKRIN_WIRE_RECORD(server_msg::BuyItemFail, "struct variant ServerMessage::BuyItemFail", v.reason);
VELKRIN_WIRE_RECORD(server_msg::GatherStart, "struct variant ServerMessage::GatherStart", v.tx, v.ty, v.duration_secs);
VELKRIN_WIRE_RECORD(server_msg::PlaceHouseFail, "struct variant ServerMessage::PlaceHouseFail", v.reason);
VELKRIN_WIRE_RECORD(server_msg::DemolishHouseFail, "struct variant ServerMessage::DemolishHouseFail", v.reason);
VELKRIN_WIRE_RECORD(server_msg::GatherEnd, "struct variant ServerMessage::GatherEnd", v.item, v.amount);
VELKRIN_WIRE_RECORD(server_msg::VendorStock, "struct variant ServerMessage::VendorStock", v.npc_id, v.stock, v.buyback);
VELKRIN_WIRE_RECORD(server_msg::CorpseLoot, "struct variant ServerMessage::CorpseLoot", v.corpse_id, v.items, v.coins);
VELKRIN_WIRE_RECORD(server_msg::CorpseLootFail, "struct variant ServerMessage::CorpseLootFail", v.reason);
VELKRIN_WIRE_RECORD(server_msg::HouseChest, "struct variant ServerMessage::HouseChest", v.tx, v.ty, v.items, v.coins);
// New lists belong above this point: both macros are undefined right after the namespace closes.
VELKRIN_WIRE_RECORD(server_msg::HouseChestFail, "struct variant ServerMessage::HouseChestFail", v.reason);

} // namespace velkrin::wire

#undef VELKRIN_WIRE_RECORD
#undef VELKRIN_WIRE_ENUM
