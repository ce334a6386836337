/*
 * Builds the sample messages and the sample world from small helpers that fill the nested parts:
 * look, stack, bag, character and summary. server_messages embeds full_world in its WorldState, so
 * one list reaches the snapshot types too. The numbers sit where the integer encoding changes
 * length: up to 250 takes one byte, 251 to 65535 three, 65536 to 4294967295 five, and larger
 * values nine. Signed values are zigzagged first, so 125 becomes 250 and -126 becomes 251. Strings
 * mix empty, ASCII and multi-byte UTF-8 text, and optional or repeated parts appear both filled
 * and empty.
 */
#include "samples.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace velkrin::samples {

namespace {

namespace cm = client_msg;
namespace sm = server_msg;

// The limits are the values most likely to show a field that is read or written with the wrong
// width or sign.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

CharLook look() {
  return CharLook{.body = "f",
                  .hair = "hair_braid_02",
                  .brows = "brows_ß",
                  .beard = "",
                  .skin = {0.85F, 0.7F, -0.0F},
                  .hair_color = {1.5F, 0.25F, 1e-30F}};
}

// Amount is signed and not checked here, so callers can pass -1.
ItemStack stack(std::string name, std::int32_t amount) {
  return ItemStack{.name = std::move(name), .amount = amount, .stack_size = 20, .type = "Material"};
}

Inventory bag() {
  Inventory inv;
  // Empty slots lie between filled ones, so a reader has to keep positions and not just the items.
  // The amounts zigzag to 40, 502 and 1, giving both one-byte and three-byte forms.
  inv.slots = {stack("Bread", 20), std::nullopt, stack("Log_01", 251), std::nullopt, stack("Épée_03", -1)};
  // Unrelated to the five slots above; 251 is the first unsigned value that needs three bytes.
  inv.row_length = 251;
  return inv;
}

// Fills each part of a character, including the optional ones. The caller picks the key and the
// level, and full_world then strips a second copy down to get the empty forms.
CharacterSnapshot character(std::string key, std::uint32_t level) {
  CharacterSnapshot c;
  c.key = std::move(key);
  c.account = "Ärger";
  c.name = "Ünïcødé 名前";
  c.class_name = "Rogue";
  c.level = level;
  c.xp = -126; // zigzag 251: first three-byte value
  c.position = {162.5F, -502.25F};
  c.direction = {0.0F, -1.0F};
  c.facing = -3.14159F;
  c.health = 65535;
  c.max_health = 65536;
  // The half second survives in a double but not in a float, whose neighbouring values are 128
  // apart at this size.
  c.food_buff_end = 1.7e9 + 0.5;
  // The flags next to each other differ, so swapping the two would be noticed.
  c.seated = true;
  c.near_campfire = false;
  c.equipment = {{"MainHand", "Dagger_02"}, {"OffHand", "Dagger_03"}, {"Back", "Cloak_04"}};
  c.look = look();
  c.running = true;
  return c;
}

// The level is left to the caller: 3, 251 and 65536 are passed, one for each of the three shorter
// integer forms.
CharacterSummary summary(std::string name, std::uint32_t level) {
  return CharacterSummary{.name = std::move(name),
                          .class_name = "Priest",
                          .level = level,
                          .equipment = {{"MainHand", "Staff_01"}, {"Chest", "Cloth_Chest_05"}},
                          .look = look()};
}

} // namespace

// Map keys repeat the key or id stored in their value, here and in the mobs, NPCs and corpses
// below. Keep the two equal when adding an entry.
WorldSnapshot full_world() {
  WorldSnapshot w;
  w.characters.emplace("ann:ärwen", character("ann:ärwen", 250));
  // The counterpart of the first character: no buff end, no equipment, a default look and not
  // running. Its level of 251 takes three bytes where 250 takes one.
  CharacterSnapshot plain = character("bob:b", 251);
  plain.food_buff_end.reset();
  plain.equipment.clear();
  plain.look = CharLook{};
  plain.running = false;
  // Key and value are both copied from `plain`, so the order in which the arguments are evaluated
  // does not matter.
  w.characters.emplace(plain.key, plain);
  // The lowest id, no health and a negative level, which needs a signed field.
  w.mobs.emplace(0U, MobSnapshot{.id = 0,
                                 .name = "Skeleton",
                                 .kind = MobKind::Skeleton,
                                 .position = {1.0F, 2.0F},
                                 .facing = 0.5F,
                                 .health = 0,
                                 .max_health = 30,
                                 .level = -1});
  // The highest id with health at both ends of the signed range. They zigzag to 4294967294 and
  // 4294967295, the largest values the five-byte form can hold.
  w.mobs.emplace(kU32Max, MobSnapshot{.id = kU32Max,
                                      .name = "Lich König",
                                      .kind = MobKind::Lich,
                                      .position = {-1.0F, 1e9F},
                                      .facing = -0.0F,
                                      .health = kI32Max,
                                      .max_health = kI32Min,
                                      .level = 65536});
  w.npcs.emplace("vendor_1", NpcSnapshot{.id = "vendor_1",
                                         .name = "Händler",
                                         .level = 65535,
                                         .position = {10.5F, 20.5F},
                                         .facing = 1.0F,
                                         .has_shop = true});
  // A filled entry and an empty one. The first time zigzags to 3,400,000,000, which still fits in
  // five bytes; -1 becomes 1 and takes one.
  w.chat_log = {ChatEntry{.sender = "ann", .text = "hi ☺", .time = 1'700'000'000},
                ChatEntry{.sender = "", .text = "", .time = -1}};
  // One tile coordinate is negative, so these fields have to be signed, and a remaining time of
  // zero is still listed as an entry.
  w.depleted_nodes = {DepletedNode{.tx = 3, .ty = -2, .remaining_secs = 1.5F},
                      DepletedNode{.tx = 319, .ty = 575, .remaining_secs = 0.0F}};
  // The owner and placed_by names differ in case, so a change of letter case on the way would be
  // seen.
  w.houses = {
      HouseSnapshot{
          .tx = 162, .ty = 502, .kind = HouseKind::Chapel, .facing = HouseFacing::East, .owner = "a", .placed_by = "B"},
      HouseSnapshot{.tx = -5,
                    .ty = 0,
                    .kind = HouseKind::Tavern,
                    .facing = HouseFacing::South,
                    .owner = "ann",
                    .placed_by = "Ann"}};
  // Holds the bag with its gaps and the largest signed coin count, which takes the nine-byte form.
  w.chest = ChestSnapshot{.position = {160.0F, 500.0F}, .items = bag(), .coins = kI64Max};
  // The coin count is 2 to the power of 32, so cutting it to 32 bits would turn it into 0.
  w.corpses.emplace(7U, CorpseSnapshot{.id = 7,
                                       .kind = MobKind::ShadowStalker,
                                       .name = "Shadow",
                                       .position = {4.0F, 5.0F},
                                       .killer = "ann:ärwen",
                                       .items = {stack("Bone", 2), stack("Ring_01", 1)},
                                       .coins = 4'294'967'296});
  // The empty corpse: no name, killer, items or coins. Its id is the first one that needs five
  // bytes.
  w.corpses.emplace(
      65536U,
      CorpseSnapshot{
          .id = 65536, .kind = MobKind::FrostGiant, .name = "", .position = {}, .killer = "", .items = {}, .coins = 0});
  w.full = true;
  // The largest value of the five-byte form, next to a chest_rev at the top of the nine-byte form.
  w.houses_rev = 4'294'967'295;
  w.chest_rev = kU64Max;
  w.move_run_speed = 6.0F;
  w.move_walk_speed = 3.0F;
  return w;
}

// Order matters: a new alternative has to be inserted at its own position, not appended. The
// passwords of 251 and 65536 letters push the length prefix into its three-byte and five-byte
// forms. Slot and index values walk the same edges: 250 is FA, 251 is FB FB 00, 65535 is FB FF FF,
// 65536 is FC 00 00 01 00, and 4294967296 needs FD and eight bytes. The amount -2147483649 is one
// below the 32-bit minimum, so it needs a 64-bit field.
std::vector<ClientMessage> client_messages() {
  return {
      cm::Login{.account_name = "Ann ", .password = "pässwörd ☂"},
      cm::CreateAccount{.account_name = "新しい", .password = std::string(251, 'x')},
      cm::ChangePassword{.old_password = "", .new_password = std::string(65536, 'y')},
      cm::AdminListAccounts{},
      cm::AdminCreateAccount{.account_name = "bob", .password = "b0b"},
      cm::AdminSetAdmin{.account_name = "bob", .is_admin = true},
      cm::ListCharacters{},
      cm::CreateCharacter{.character_name = "Ærwen", .class_name = "Rogue", .look = look()},
      cm::SelectCharacter{.character_name = "Ærwen"},
      cm::LeaveWorld{},
      cm::DeleteCharacter{.character_name = "Old One"},
      cm::Move{.direction = {-0.70710677F, 0.70710677F}},
      cm::Chat{.text = "hello wörld 👋"},
      cm::SetTarget{.target_type = TargetType::Corpse, .target_id = "65536", .attack = true},
      cm::AutoAttack{},
      cm::BuyItem{.vendor_id = "vendor_1", .item_name = "Bread", .amount = -1},
      cm::SellItem{.vendor_id = "vendor_1", .index = 250},
      cm::VendorBuyback{.vendor_id = "vendor_1", .index = 251},
      cm::InventoryMove{.from_slot = 65535, .to_slot = 65536, .amount = kI32Min},
      cm::UseItem{.index = 4'294'967'295},
      cm::CheatAddCoins{.amount = kI64Min},
      cm::EquipItem{.index = 4'294'967'296, .equipment_slot = ""},
      cm::UnequipItem{.equipment_slot = "Finger2"},
      cm::MoveEquipment{.from_slot = "Finger1", .to_slot = "Finger2"},
      cm::PlaceHouse{.tx = 162, .ty = 502, .kind = HouseKind::Tavern, .facing = HouseFacing::East},
      cm::DemolishHouse{.tx = -1, .ty = kI32Max},
      cm::ChestDeposit{.index = kU64Max, .amount = 125},
      cm::ChestWithdraw{.index = 5, .amount = 0},
      cm::ChestDepositCoins{.amount = 10'000},
      cm::ChestWithdrawCoins{.amount = kI64Max},
      cm::OpenVendor{.npc_id = "vendor_2"},
      cm::LootCorpse{.corpse_id = kU32Max},
      cm::LootCorpseItem{.corpse_id = 251, .index = 0},
      cm::OpenHouseChest{.tx = -32768, .ty = 32767},
      cm::HouseChestDeposit{.tx = 1, .ty = 2, .index = 3, .amount = -126},
      cm::HouseChestWithdraw{.tx = -1, .ty = -2, .index = 251, .amount = 0},
      cm::HouseChestDepositCoins{.tx = 10, .ty = 20, .amount = -2'147'483'649LL},
      cm::HouseChestWithdrawCoins{.tx = 10, .ty = 20, .amount = 100},
      cm::SetRunning{.running = false},
      cm::CheatSetMoveSpeed{.run = 7.5F, .walk = -0.0F},
      cm::Logout{},
  };
}

// Follows the same order rule as the client list. Empty messages appear as bare braces, and lists
// come both empty and filled, as in CreateAccountOk and LoginOk. Entity ids in Attack and Heal are
// strings, so the largest mob id is written out as digits there.
std::vector<ServerMessage> server_messages() {
  // Built ahead of the list for PlayerData. The last dice pair holds both signed 32-bit limits,
  // and the negative vitality needs a signed field.
  Stats stats{.strength = 12,
              .vitality = -3,
              .armor = 65535,
              .base_damage = 24,
              .dice = {{4, 4}, {2, 4}, {kI32Min, kI32Max}},
              .max_health = 30,
              .dps = 7.5F};
  return {
      sm::ConnectOk{.protocol_version = "0.19.0", .account_creation_open = true},
      sm::ConnectFail{.reason = "Server voll — später"},
      sm::LoginOk{
          .characters = {summary("Ærwen", 3), summary("Bob", 251)}, .is_admin = true, .max_characters = kU32Max},
      sm::LoginFail{.reason = "wrong password"},
      sm::CreateAccountOk{.characters = {}, .is_admin = false, .max_characters = 3},
      sm::CreateAccountFail{.reason = "name taken"},
      sm::AdminStatus{.is_admin = true},
      sm::PasswordChangeOk{},
      sm::PasswordChangeFail{.reason = "too short"},
      sm::AdminAccounts{.accounts = {AdminAccountInfo{.name = "ann", .is_admin = false, .character_count = 3},
                                     AdminAccountInfo{.name = "root", .is_admin = true, .character_count = kU64Max}}},
      sm::AdminActionFail{.reason = "no such account"},
      sm::CharacterList{.characters = {summary("Cleric", 65536)},
                        .max_characters = 250,
                        .unlocked_classes = {"Warrior", "Rogue", "Priest"}},
      sm::CreateCharacterOk{},
      sm::CreateCharacterFail{.reason = "bad name"},
      sm::SelectCharacterOk{},
      sm::SelectCharacterFail{.reason = "in use"},
      sm::DeleteCharacterOk{},
      sm::DeleteCharacterFail{.reason = "not found"},
      sm::WorldState{.data = full_world()},
      sm::Chat{.sender = "[SERVER]", .text = "Neustart in 5 Minuten", .time = -62'135'596'800, .is_private = true},
      sm::Attack{.attacker_type = TargetType::Mob,
                 .attacker_id = "4294967295",
                 .target_type = TargetType::Player,
                 .target_id = "ann:ärwen",
                 .damage = -7,
                 .weapon_image = "Fist01",
                 .attacker_pos = {1.0F, -1.0F},
                 .target_pos = {2.0F, -2.0F}},
      sm::Heal{.target_type = TargetType::Npc, .target_id = "vendor_1", .amount = 250, .target_pos = {3.0F, 4.0F}},
      sm::Xp{.amount = kI32Max, .target_pos = {-5.5F, 6.5F}},
      sm::PlayerData{.inventory = bag(),
                     .equipment = {{"Head", "Plate_Head_20"}, {"Finger1", "Ring_01"}},
                     .stats = stats,
                     .coins = -5},
      sm::BuyItemFail{.reason = "not enough coins"},
      sm::GatherStart{.tx = 100, .ty = -100, .duration_secs = 2.5F},
      sm::PlaceHouseFail{.reason = "blocked"},
      sm::DemolishHouseFail{.reason = "not yours"},
      sm::GatherEnd{.item = "Log_01", .amount = 1},
      sm::VendorStock{.npc_id = "vendor_1",
                      .stock = {StockEntry{.item_name = "Log_01", .cost_copper = 8, .buyable = true, .cost_items = {}},
                                StockEntry{.item_name = "Deed_House",
                                           .cost_copper = 0,
                                           .buyable = false,
                                           .cost_items = {{"Log_01", 20}, {"Stone_01", -1}}}},
                      .buyback = {BuybackEntry{.item_name = "Bread", .amount = 2, .cost_copper = 10}}},
      sm::CorpseLoot{.corpse_id = 65536, .items = {stack("Bone", 1)}, .coins = kI64Min},
      sm::CorpseLootFail{.reason = "too far"},
      sm::HouseChest{.tx = 162, .ty = 502, .items = Inventory{}, .coins = 4'294'967'296},
      sm::HouseChestFail{.reason = "not your house"},
  };
}

} // namespace velkrin::samples
