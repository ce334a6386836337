/*
 * Checks the binary encoding of messages and records from several sides. Tables pair values with
 * exact bytes and broken bytes with the expected error text, then generated maps and the shared
 * samples cover shapes that nobody would write out by hand. The value encoder serves as the
 * reference: the span writer used for frames must produce the same bytes wherever its memory runs
 * out. The sample lists must follow the order of the variant alternatives, because the round-trip
 * check compares position, variant index and first byte.
 */
#include "proto/codec.hpp"
#include "samples.hpp"
#include "test_util.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkrin {
namespace {

using test::Bytes;
using test::hex;

// One value with its exact bytes: it must encode to them and decode from them back to itself.
struct WorkedCase {
  std::string name;
  Bytes bytes;
  // Type-erased, so that integers, enums, records and whole messages fit in one table.
  std::function<Bytes()> encode;
  std::function<std::string(const Bytes&)> decode_mismatch; // empty when the bytes decode to the value
};

// Builds both directions from one value. Each lambda holds its own copy of it, so the case stays
// usable after the arguments are gone.
template <class T> WorkedCase worked(std::string name, T value, std::string_view bytes) {
  return WorkedCase{std::move(name), hex(bytes), [value] { return wire::encode_value(value); },
                    [value](const Bytes& b) -> std::string {
                      // T is named explicitly because the bytes carry no type. A decoding error
                      // comes back as its own text, which then shows up in the failed comparison
                      // with the empty string.
                      auto got = wire::decode_value<T>(b);
                      if (!got) {
                        return got.error().text;
                      }
                      return *got == value ? "" : "decoded to a different value";
                    }};
}

// Converts a single alternative to the variant, so that worked() deduces ClientMessage and the
// variant index is part of the bytes. Passing cm::Logout{} directly would deduce the bare struct
// instead.
ClientMessage cmsg(ClientMessage m) {
  return m;
}
// The same conversion for the server's variant; PasswordChangeOk then encodes as its index, 07.
ServerMessage smsg(ServerMessage m) {
  return m;
}

// A world with nothing in it but the two speeds. It takes 19 bytes: 11 zero bytes for the empty
// fields, then 6.0F as 00 00 C0 40 and 3.0F as 00 00 40 40.
WorldSnapshot smallest_world() {
  WorldSnapshot w;
  w.move_run_speed = 6.0F;
  w.move_walk_speed = 3.0F;
  return w;
}

TEST(Codec, WorkedBytes) {
  namespace cm = client_msg;
  namespace sm = server_msg;
  // Unsigned integers up to 250 take one byte. Larger ones get a marker and a little-endian value:
  // FB with two bytes, FC with four, FD with eight. So 300, which is 0x012C, becomes FB 2C 01.
  // Signed integers are first folded so that small negatives stay short: n becomes 2n, or -2n - 1
  // when negative. That turns -1 into 1, and -200 into 399, or FB 8F 01. In PlaceHouse, tx 162 is
  // folded to 324 and written as FB 44 01.
  const std::vector<WorkedCase> cases = {
      // primitives and enums
      worked("u32 300", std::uint32_t{300}, "FB 2C 01"),
      worked("u32 250", std::uint32_t{250}, "FA"),
      worked("u32 251", std::uint32_t{251}, "FB FB 00"),
      worked("u32 65535", std::uint32_t{65535}, "FB FF FF"),
      worked("u32 65536", std::uint32_t{65536}, "FC 00 00 01 00"),
      worked("i32 -1", std::int32_t{-1}, "01"),
      worked("i32 1", std::int32_t{1}, "02"),
      worked("i64 -200", std::int64_t{-200}, "FB 8F 01"),
      worked("string abc", std::string("abc"), "03 61 62 63"),
      worked("option<f64> none", std::optional<double>{}, "00"),
      worked("option<f64> 1.5", std::optional<double>{1.5}, "01 00 00 00 00 00 00 F8 3F"),
      worked("enum index 2", HouseKind::Tavern, "02"),
      // client messages
      worked("Logout", cmsg(cm::Logout{}), "28"),
      worked("Chat hi", cmsg(cm::Chat{.text = "hi"}), "0C 02 68 69"),
      worked("Move (0, 0)", cmsg(cm::Move{}), "0B 00 00 00 00 00 00 00 00"),
      worked("SetTarget clear", cmsg(cm::SetTarget{.target_type = TargetType::None, .target_id = "", .attack = false}),
             "0D 03 00 00"),
      worked("PlaceHouse",
             cmsg(cm::PlaceHouse{.tx = 162, .ty = 502, .kind = HouseKind::House, .facing = HouseFacing::South}),
             "18 FB 44 01 FB EC 03 00 00"),
      worked("DemolishHouse", cmsg(cm::DemolishHouse{.tx = -1, .ty = 0}), "19 01 00"),
      worked("ChestWithdraw", cmsg(cm::ChestWithdraw{.index = 5, .amount = 0}), "1B 05 00"),
      worked("ChestWithdrawCoins all", cmsg(cm::ChestWithdrawCoins{.amount = std::numeric_limits<std::int64_t>::max()}),
             "1D FD FE FF FF FF FF FF FF FF"),
      worked("InventoryMove", cmsg(cm::InventoryMove{.from_slot = 3, .to_slot = 7, .amount = 1}), "12 03 07 02"),
      // server messages
      worked("PasswordChangeOk", smsg(sm::PasswordChangeOk{}), "07"),
      worked("AdminStatus true", smsg(sm::AdminStatus{.is_admin = true}), "06 01"),
      worked("LoginOk empty", smsg(sm::LoginOk{.characters = {}, .is_admin = false, .max_characters = 3}),
             "02 00 00 03"),
      worked("Chat negative time", smsg(sm::Chat{.sender = "a", .text = "", .time = -1, .is_private = true}),
             "13 01 61 00 01 01"),
      // records
      worked("smallest WorldSnapshot", smallest_world(), "00 00 00 00 00 00 00 00 00 00 00 00 00 C0 40 00 00 40 40"),
      worked("Vec2", Vec2{1.0F, -0.5F}, "00 00 80 3F 00 00 00 BF"),
      worked("DepletedNode", DepletedNode{.tx = 3, .ty = -2, .remaining_secs = 1.5F}, "06 03 00 00 C0 3F"),
      worked("HouseSnapshot",
             HouseSnapshot{.tx = 162,
                           .ty = 502,
                           .kind = HouseKind::Chapel,
                           .facing = HouseFacing::East,
                           .owner = "a",
                           .placed_by = "B"},
             "FB 44 01 FB EC 03 01 01 01 61 01 42"),
      worked("BuybackEntry", BuybackEntry{.item_name = "Bread", .amount = 2, .cost_copper = 10},
             "05 42 72 65 61 64 04 14"),
      worked("StockEntry", StockEntry{.item_name = "Log_01", .cost_copper = 8, .buyable = true, .cost_items = {}},
             "06 4C 6F 67 5F 30 31 10 01 00"),
      worked("AdminAccountInfo", AdminAccountInfo{.name = "ann", .is_admin = false, .character_count = 3},
             "03 61 6E 6E 00 03"),
      worked("AdminAccountInfo 300", AdminAccountInfo{.name = "", .is_admin = true, .character_count = 300},
             "00 01 FB 2C 01"),
      worked("CharacterSummary no equipment",
             CharacterSummary{.name = "A", .class_name = "Rogue", .level = 2, .equipment = {}, .look = CharLook{}},
             "01 41 05 52 6F 67 75 65 02 00 00 00 00 00 "
             "00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F"),
  };
  // The two directions are checked apart, so a mistake made alike in encoder and decoder still
  // shows against the fixed bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(c.encode(), c.bytes) << c.name;
    EXPECT_EQ(c.decode_mismatch(c.bytes), "") << c.name;
  }
}

// The encoder picks the shortest form, as ChestWithdraw 5 shows in WorkedBytes with 1B 05 00. The
// decoder must also take the same numbers in a wider form.
TEST(Codec, LongerVarintFormsAreAccepted) {
  // ChestWithdraw 5 with the index in the 3-byte form and the amount in the 5-byte form.
  auto got = wire::decode_value<ClientMessage>(hex("1B FB 05 00 FC 00 00 00 00"));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, ClientMessage(client_msg::ChestWithdraw{.index = 5, .amount = 0}));
  // CorpseLoot's coins take the 9-byte form.
  auto loot = wire::decode_value<ServerMessage>(hex("1E 07 00 FD 02 00 00 00 00 00 00 00"));
  ASSERT_TRUE(loot) << loot.error().text;
  // The eight bytes hold 2, which unfolds to the signed value 1.
  EXPECT_EQ(std::get<server_msg::CorpseLoot>(*loot).coins, 1);
}

// Bytes that must not decode, and pieces the description must contain.
struct FailCase {
  std::string name;
  Bytes bytes;
  // The int is only a placeholder for success; it lets decoders of different types share one
  // signature.
  std::function<base::Result<int, IoError>(const Bytes&)> decode;
  // Each piece is searched for on its own, so neither their order nor the text between them is
  // checked.
  std::vector<std::string> description;
};

// T appears only in the body and cannot be deduced, so callers spell it out, as in
// decoder<ServerMessage>().
template <class T> std::function<base::Result<int, IoError>(const Bytes&)> decoder() {
  return [](const Bytes& b) -> base::Result<int, IoError> {
    auto got = wire::decode_value<T>(b);
    if (!got) {
      return got.error();
    }
    // The decoded value is dropped, because these cases look only at the error.
    return 0;
  };
}

TEST(Codec, RejectsBadInput) {
  // The same bytes as the smallest WorldSnapshot in WorkedBytes; its last four are the walking
  // speed, which the next line cuts off.
  const Bytes smallest = hex("00 00 00 00 00 00 00 00 00 00 00 00 00 C0 40 00 00 40 40");
  const Bytes no_walk_speed(smallest.begin(), smallest.end() - 4);
  Bytes bad_food_buff_tag = wire::encode_value(CharacterSnapshot{});
  // The offset adds up as 4 + 2 + 16 + 4 + 2 = 28. It holds only while the default snapshot has
  // empty strings and one-byte numbers, and a field added ahead of food_buff_end would move the
  // tag.
  bad_food_buff_tag.at(28) = 2; // the tag of food_buff_end, after 4 strings, 2 varints, 2 Vec2, f32 and 2 varints
  // The index cases use the first value past the end: 0x22 is 34 and 0x29 is 41. Error texts name
  // the innermost type first and then what encloses it, as the cut Move shows with Vec2 before
  // ClientMessage::Move. The list count of eight FF bytes is the largest 64-bit number; the
  // decoder must report that the input ended and not try to make room for that many elements.
  const std::vector<FailCase> cases = {
      {"ServerMessage index 34",
       hex("22"),
       decoder<ServerMessage>(),
       {"invalid variant index 34", "variant index 0 <= i < 34", "enum ServerMessage"}},
      {"ClientMessage index 41",
       hex("29"),
       decoder<ClientMessage>(),
       {"invalid variant index 41", "variant index 0 <= i < 41", "enum ClientMessage"}},
      {"TargetType 6",
       hex("0D 06 00 00"),
       decoder<ClientMessage>(),
       {"variant index 0 <= i < 6", "enum TargetType", "struct variant ClientMessage::SetTarget"}},
      {"MobKind 12",
       hex("00 00 00 00 00 00 00 01 00 00 0C"),
       decoder<WorldSnapshot>(),
       {"variant index 0 <= i < 12", "enum MobKind", "struct CorpseSnapshot", "struct WorldSnapshot"}},
      {"HouseKind 3", hex("18 00 00 03 00"), decoder<ClientMessage>(), {"variant index 0 <= i < 3", "enum HouseKind"}},
      {"HouseFacing 2",
       hex("18 00 00 00 02"),
       decoder<ClientMessage>(),
       {"variant index 0 <= i < 2", "enum HouseFacing"}},
      {"AdminStatus bool 2",
       hex("06 02"),
       decoder<ServerMessage>(),
       {"invalid bool byte 2", "struct variant ServerMessage::AdminStatus"}},
      {"option tag 2",
       bad_food_buff_tag,
       decoder<CharacterSnapshot>(),
       {"invalid option tag 2", "struct CharacterSnapshot"}},
      {"253 in u32 corpse_id",
       hex("1E FD 07 00 00 00 00 00 00 00 00 00"),
       decoder<ServerMessage>(),
       {"first byte 253", "struct variant ServerMessage::CorpseLoot"}},
      {"253 as variant index", hex("FD 00 00 00 00 00 00 00 00"), decoder<ServerMessage>(), {"enum ServerMessage"}},
      {"254 first byte", hex("14 FE"), decoder<ClientMessage>(), {"first byte 254"}},
      {"255 first byte", hex("13 01 61 00 FF"), decoder<ServerMessage>(), {"first byte 255"}},
      {"invalid UTF-8", hex("0C 02 C3 28"), decoder<ClientMessage>(), {"invalid UTF-8", "ClientMessage::Chat"}},
      {"string longer than payload", hex("0C 05 68 69"), decoder<ClientMessage>(), {"unexpected end of input"}},
      {"snapshot without walking speed",
       no_walk_speed,
       decoder<WorldSnapshot>(),
       {"unexpected end of input in struct WorldSnapshot"}},
      {"Move cut inside Vec2",
       hex("0B 00 00 80 3F 00"),
       decoder<ClientMessage>(),
       {"unexpected end of input in struct Vec2 in struct variant ClientMessage::Move"}},
      {"empty payload", {}, decoder<ServerMessage>(), {"unexpected end of input", "enum ServerMessage"}},
      {"list count beyond the payload",
       hex("02 FD FF FF FF FF FF FF FF FF 00 03"),
       decoder<ServerMessage>(),
       {"unexpected end of input"}},
      {"map count beyond the payload", hex("05 00"), decoder<WorldSnapshot>(), {"unexpected end of input"}},
  };
  for (const auto& c : cases) {
    const auto got = c.decode(c.bytes);
    // Stops the test here on an unexpected success, since the next lines read error(), which
    // exists only on failure.
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, IoErrorKind::InvalidData) << c.name;
    for (const auto& piece : c.description) {
      EXPECT_NE(got.error().text.find(piece), std::string::npos) << c.name << ": " << got.error().text;
    }
  }
}

TEST(Codec, RepeatedMapKeyKeepsTheLaterEntry) {
  WorldSnapshot w;
  CharacterSnapshot first;
  first.key = "a:x";
  first.level = 1;
  // A copy with the same key and another level, so the level tells which entry survived. The
  // encoder cannot produce this input, as a std::map holds a key once.
  CharacterSnapshot second = first;
  second.level = 2;
  // Write a characters map of two entries with the same key by hand.
  Bytes bytes{0x02};
  // An entry is the key string followed by the whole snapshot, which carries the key a second time
  // as a field.
  for (const auto* c : {&first, &second}) {
    auto k = wire::encode_value(c->key);
    auto v = wire::encode_value(*c);
    bytes.insert(bytes.end(), k.begin(), k.end());
    bytes.insert(bytes.end(), v.begin(), v.end());
  }
  // The characters map comes first in the record, and when empty it is the single count byte 00.
  // Skipping that byte joins the remaining fields to the map written by hand.
  auto rest = wire::encode_value(w);
  bytes.insert(bytes.end(), rest.begin() + 1, rest.end()); // everything after the empty characters map

  auto got = wire::decode_value<WorldSnapshot>(bytes);
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->characters.size(), 1U);
  EXPECT_EQ(got->characters.at("a:x").level, 2U);
}

// Maps are written by walking their tree directly; every tree shape must give the entries once each, in key order.
TEST(Codec, MapsAreWrittenInKeyOrderWhateverTheTreeShape) {
  struct Shape {
    std::string name;
    // Must give distinct keys within one run if the map is to reach n entries; a repeated key
    // would only overwrite a value.
    std::function<std::uint32_t(std::uint32_t i, std::uint32_t n)> key; // key of the i-th insertion of n
    bool erase_every_third = false;
  };
  // The insertion order shapes the tree. With n = 6, "from both ends" inserts 0, 11, 2, 9, 4, 7
  // and closes in on the middle. "scattered" starts 0, 856, 703, because 7919 % 1009 is 856. The
  // last shape also erases entries, which restructures a tree in ways that insertion alone does
  // not.
  const std::vector<Shape> shapes = {
      {"ascending", [](std::uint32_t i, std::uint32_t) { return i; }},
      {"descending", [](std::uint32_t i, std::uint32_t n) { return n - i; }},
      {"scattered", [](std::uint32_t i, std::uint32_t) { return (i * 7919U) % 1009U; }},
      {"from both ends", [](std::uint32_t i, std::uint32_t n) { return i % 2 == 0 ? i : n * 2 - i; }},
      {"scattered, then thinned", [](std::uint32_t i, std::uint32_t) { return (i * 104729U) % 4099U; }, true},
  };
  for (const auto& shape : shapes) {
    // Starts at 0 for the empty map, and the small steps pass through full and partly filled
    // bottom levels of the tree.
    for (std::uint32_t n = 0; n <= 70; ++n) {
      std::map<std::uint32_t, std::string> numbered;
      EquipmentMap named;
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t key = shape.key(i, n);
        numbered[key] = std::string(key % 20, 'v');
        // String keys sort differently from numbers, with "slot10" before "slot2", so this map
        // gets another tree from the same insertions.
        named["slot" + std::to_string(key)] = "item" + std::to_string(i);
      }
      if (shape.erase_every_third) {
        std::erase_if(numbered, [](const auto& e) { return e.first % 3 == 0; });
        // Selects by the length of the value: "item5" has 5 characters and stays, "item10" has 6
        // and goes.
        std::erase_if(named, [](const auto& e) { return e.second.size() % 3 == 0; });
      }
      // The expected bytes come from ordinary iteration, which the standard guarantees to run in
      // key order. The encoder's own walk of the tree is held against that: the count first, then
      // key and value in turn.
      Bytes want_numbered;
      Bytes want_named;
      wire::Writer wn(want_numbered);
      wire::Writer wm(want_named);
      wn.varint(numbered.size());
      for (const auto& [k, v] : numbered) {
        wn.u32(k);
        wn.str(v);
      }
      wm.varint(named.size());
      for (const auto& [k, v] : named) {
        wm.str(k);
        wm.str(v);
      }
      EXPECT_EQ(wire::encode_value(numbered), want_numbered) << shape.name << ", " << n << " entries";
      EXPECT_EQ(wire::encode_value(named), want_named) << shape.name << ", " << n << " entries";
    }
  }
}

// The frame encoder writes into reused memory and checks for room once per record, not per byte. Wherever the
// memory's room ends inside a message, the checks must grow it in time and the bytes must not change.
template <class Msg> void expect_room_checks_hold(const std::vector<Msg>& values) {
  constexpr std::size_t kRoom = 4096; // the least a ScratchBuffer holds once grown
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Bytes want = wire::encode_value(values[i]);
    // Slides the message across the end of the first 4096 bytes. A 2-byte message starts at pads
    // 4030 to 4096, so it first ends 64 bytes short of the edge and at last starts right on it.
    // The comparison before the subtraction keeps the unsigned result from wrapping for messages
    // longer than 4032 bytes, which start at pad 0.
    for (std::size_t pad = kRoom > want.size() + 64 ? kRoom - want.size() - 64 : 0; pad <= kRoom; ++pad) {
      // A new buffer for each pad, because one that had already grown would no longer run out at
      // the same place.
      wire::ScratchBuffer buf;
      buf.grow(0, kRoom);
      wire::SpanWriter w(buf);
      // Asks for the room of the whole filler at once; the byte() calls below rely on it.
      w.room(pad);
      for (std::size_t k = 0; k < pad; ++k) {
        w.byte(0xAA);
      }
      wire::put(w, values[i]);
      // Tested before the bytes are read back, as a write past the room would make them
      // meaningless.
      ASSERT_TRUE(w.within_room()) << "variant " << i << " after " << pad << " bytes";
      // data() is fetched after put(), since growing can move the memory. position() marks the end
      // of what was written, so the range is the message without its filler.
      const Bytes got(buf.data() + pad, w.position());
      ASSERT_EQ(got, want) << "variant " << i << " after " << pad << " bytes";
    }
  }
}

// A fatal assertion leaves only the helper it is in, so the server messages are still tried when a
// client message fails.
TEST(Codec, RoomChecksHoldWhereverTheRoomEnds) {
  expect_room_checks_hold(samples::client_messages());
  expect_room_checks_hold(samples::server_messages());
}

template <class Msg> void expect_round_trip(const std::vector<Msg>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(values[i].index(), i) << "samples are listed in wire-tag order";
    const Bytes bytes = wire::encode_value(values[i]);
    // The size is computed apart from the writing, so a field missed in one of the two shows up
    // here.
    EXPECT_EQ(bytes.size(), wire::encoded_size(values[i])) << i;
    // One byte is enough because both variants have far fewer than 251 alternatives.
    EXPECT_EQ(bytes.at(0), i) << "the tag is the variant index, one byte";
    auto got = wire::decode_value<Msg>(bytes);
    ASSERT_TRUE(got) << i << ": " << got.error().text;
    EXPECT_TRUE(*got == values[i]) << "variant " << i;
    // Stricter than the comparison above: 0.0 and -0.0 are equal as floats but differ in their
    // bytes.
    EXPECT_EQ(wire::encode_value(*got), bytes) << "variant " << i;

    // Every field is required: any cut of the payload fails (long payloads: cuts near both ends).
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      // Each cut decodes the whole prefix again, so trying them all would take quadratic time. For
      // 5000 bytes the loop tries cuts 0 to 64 and 4936 to 4999.
      if (bytes.size() > 4096 && cut > 64 && cut + 64 < bytes.size()) {
        continue;
      }
      const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_FALSE(wire::decode_value<Msg>(part)) << "variant " << i << " cut at " << cut;
    }
  }
}

TEST(Codec, EveryClientMessageRoundTrips) {
  const auto values = samples::client_messages();
  // Fails as soon as an alternative joins the variant without a sample, which would otherwise go
  // untested.
  ASSERT_EQ(values.size(), std::variant_size_v<ClientMessage>);
  expect_round_trip(values);
}

TEST(Codec, EveryServerMessageRoundTrips) {
  const auto values = samples::server_messages();
  // The same guard for the server's variant; the index check in the helper also catches samples
  // that are out of order.
  ASSERT_EQ(values.size(), std::variant_size_v<ServerMessage>);
  expect_round_trip(values);
}

} // namespace
} // namespace velkrin
