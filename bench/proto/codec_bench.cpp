// Throughput of the wire codec on a crowded world snapshot frame and on the smallest frequent frame (Move).
#include "proto/frame.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

namespace velkrin {
namespace {

// Two parts feed the benchmarks below: crowded_world builds a snapshot purely from loop indices,
// so two runs encode the same data, and kMove is a single tiny message. The encode benchmarks
// build their message before the timed loop and encode it again on each pass. The decode
// benchmarks encode once, then copy those bytes into an inbox before each decode_frames call, so
// each pass starts from a whole frame. Both world decode benchmarks share decode_world and differ
// only in scale.
constexpr std::array<const char*, 12> kSlots = {"MainHand", "OffHand", "Head",  "Neck",    "Chest",   "Legs",
                                                "Feet",     "Wrists",  "Hands", "Finger1", "Finger2", "Back"};

// The amount runs from 1 to 20 and so never exceeds stack_size. For i = 45 this gives 6 of
// Material_5.
ItemStack stack(int i) {
  return ItemStack{
      .name = "Material_" + std::to_string(i % 40), .amount = 1 + i % 20, .stack_size = 20, .type = "Material"};
}

// The world at `scale` 1: 500 fully equipped characters, 2,000 mobs, 300 corpses with items, 200 houses,
// 100 chat lines, 60 depleted nodes and the shared chest.
WorldSnapshot crowded_world(int scale) {
  WorldSnapshot w;
  // Keys and ids in these loops are built from i, so no emplace meets a duplicate and the counts
  // grow exactly with scale.
  for (int i = 0; i < 500 * scale; ++i) {
    CharacterSnapshot c;
    c.key = "account" + std::to_string(i) + ":hero" + std::to_string(i);
    c.account = "Account" + std::to_string(i);
    c.name = "Hero" + std::to_string(i);
    c.class_name = i % 3 == 0 ? "Warrior" : i % 3 == 1 ? "Rogue" : "Priest";
    c.level = static_cast<std::uint32_t>(1 + i % 30);
    c.xp = 1234 + i;
    // The modulo keeps characters within 320 by 576 however large scale is: i = 400 lands at
    // (80.5, 400.25).
    c.position = {static_cast<float>(i % 320) + 0.5F, static_cast<float>(i % 576) + 0.25F};
    c.direction = {0.6F, -0.8F};
    c.facing = 1.25F;
    c.health = 150;
    c.max_health = 200;
    // One character in four carries a buff end, 125 of 500 at scale 1. The others leave the field
    // at its default, so the frame holds both cases.
    if (i % 4 == 0) {
      c.food_buff_end = 1.7e9 + i;
    }
    c.seated = i % 7 == 0;
    c.near_campfire = i % 5 == 0;
    for (const char* slot : kSlots) {
      // The number in the item name cycles through 10 to 20 with the character: i = 10 wears
      // Plate_Head_20 and i = 11 wears Plate_Head_10.
      c.equipment.emplace(slot, std::string("Plate_") + slot + "_" + std::to_string(10 + i % 11));
    }
    c.look = CharLook{.body = i % 2 == 0 ? "m" : "f",
                      .hair = "hair_long_01",
                      .brows = "brows_thin",
                      .beard = i % 2 == 0 ? "beard_full" : "",
                      .skin = {0.9F, 0.8F, 0.7F},
                      .hair_color = {0.3F, 0.2F, 0.1F}};
    c.running = i % 2 == 0;
    // std::move is only a cast here, and a map entry builds its key before its value, so the key
    // is copied from c before c is emptied.
    w.characters.emplace(c.key, std::move(c));
  }
  for (int i = 0; i < 2000 * scale; ++i) {
    // Mob ids start at 10000, well above the corpse ids, which stay below 900 even at scale 3.
    const auto id = static_cast<std::uint32_t>(10000 + i);
    w.mobs.emplace(id, MobSnapshot{.id = id,
                                   .name = "Goblin Raider",
                                   .kind = static_cast<MobKind>(i % 12),
                                   .position = {static_cast<float>(i % 320), static_cast<float>(i % 576)},
                                   .facing = -2.0F,
                                   .health = 40 + i % 60,
                                   .max_health = 100,
                                   .level = 1 + i % 25});
  }
  for (int i = 0; i < 300 * scale; ++i) {
    const auto id = static_cast<std::uint32_t>(i);
    CorpseSnapshot corpse{.id = id,
                          .kind = MobKind::Orc,
                          .name = "Orc Brute",
                          .position = {10.0F + static_cast<float>(i % 100), 20.0F},
                          .killer = "account" + std::to_string(i) + ":hero" + std::to_string(i),
                          .items = {},
                          .coins = 123 + i};
    // Neighbouring corpses overlap in three of their four stacks, and names wrap after 39: corpse
    // 38 holds materials 38, 39, 0 and 1.
    for (int k = 0; k < 4; ++k) {
      corpse.items.push_back(stack(i + k));
    }
    w.corpses.emplace(id, std::move(corpse));
  }
  for (int i = 0; i < 200 * scale; ++i) {
    w.houses.push_back(HouseSnapshot{.tx = 40 + i % 200,
                                     .ty = 100 + i,
                                     .kind = static_cast<HouseKind>(i % 3),
                                     .facing = static_cast<HouseFacing>(i % 2),
                                     .owner = "account" + std::to_string(i),
                                     .placed_by = "Hero" + std::to_string(i)});
  }
  for (int i = 0; i < 100 * scale; ++i) {
    w.chat_log.push_back(ChatEntry{.sender = "Hero" + std::to_string(i),
                                   .text = "anyone selling iron ore near the chapel? paying well " + std::to_string(i),
                                   .time = 1'700'000'000 + i});
  }
  for (int i = 0; i < 60 * scale; ++i) {
    w.depleted_nodes.push_back(DepletedNode{.tx = i, .ty = 2 * i, .remaining_secs = 12.5F});
  }
  // From here on nothing depends on scale, so a frame at scale 3 is slightly less than three times
  // the frame at scale 1.
  ChestSnapshot chest{.position = {160.0F, 288.0F}, .items = {}, .coins = 987654};
  chest.items.row_length = 8;
  for (int i = 0; i < 48; ++i) {
    // Slots 0, 3, 6 and so on are empty: 16 of the 48, which makes six rows of eight with gaps.
    chest.items.slots.push_back(i % 3 == 0 ? std::nullopt : std::optional<ItemStack>(stack(i)));
  }
  w.chest = std::move(chest);
  w.full = true;
  w.houses_rev = 42;
  w.chest_rev = 7;
  w.move_run_speed = 6.0F;
  w.move_walk_speed = 3.0F;
  return w;
}

ServerMessage world_message(int scale) {
  return server_msg::WorldState{.data = crowded_world(scale)};
}

void BM_EncodeWorldState(benchmark::State& state) {
  const ServerMessage msg = world_message(1);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto frame = encode(msg);
    // The message is const, so each pass produces the same length and the last one can stand for
    // all in the byte count.
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeWorldState)->Unit(benchmark::kMicrosecond);

// Encodes the world once, then times only decode_frames. The byte rate and the complexity fit both
// use the length of the encoded frame.
void decode_world(benchmark::State& state, int scale) {
  const std::vector<std::uint8_t> frame = encode(world_message(scale));
  std::vector<std::uint8_t> inbox;
  // With the capacity reserved up front, the first assign does not have to allocate.
  inbox.reserve(frame.size());
  for (auto _ : state) {
    // The refill is a copy of the whole frame and would otherwise be counted as decoding.
    state.PauseTiming();
    inbox.assign(frame.begin(), frame.end());
    state.ResumeTiming();
    auto msgs = decode_frames<ServerMessage>(inbox);
    // A failed decode or a wrong message count ends the run with an error instead of reporting a
    // meaningless speed. SkipWithError does not leave the loop by itself, hence the break.
    if (!msgs || msgs->size() != 1) {
      state.SkipWithError("the frame did not decode");
      break;
    }
    benchmark::DoNotOptimize(msgs->front());
    state.PauseTiming(); // freeing the decoded snapshot is not decoding
    // msgs itself is destroyed after the clock runs again, but once cleared it has only its bare
    // storage left to free.
    msgs->clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
  // The fit is made against bytes, not against the scale argument, because the fixed parts of the
  // world keep the two from being strictly proportional.
  state.SetComplexityN(static_cast<std::int64_t>(frame.size()));
}

void BM_DecodeWorldState(benchmark::State& state) {
  decode_world(state, 1);
}
BENCHMARK(BM_DecodeWorldState)->Unit(benchmark::kMicrosecond);

// The same world at 1x to 3x its size (3x is just under the frame cap): time should grow linearly with the frame.
void BM_DecodeWorldStateScaled(benchmark::State& state) {
  decode_world(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_DecodeWorldStateScaled)->DenseRange(1, 3)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

const ClientMessage kMove = client_msg::Move{.direction = {0.70710677F, -0.70710677F}};

void BM_EncodeMove(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto frame = encode(kMove);
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeMove);

// Unlike decode_world, this leaves the refill and the freeing of msgs inside the timing: pausing
// the clock has a cost of its own, which could outweigh the work on a frame this small.
void BM_DecodeMove(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = encode(kMove);
  std::vector<std::uint8_t> inbox;
  inbox.reserve(frame.size());
  for (auto _ : state) {
    inbox.assign(frame.begin(), frame.end());
    auto msgs = decode_frames<ClientMessage>(inbox);
    benchmark::DoNotOptimize(msgs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_DecodeMove);

} // namespace
} // namespace velkrin
