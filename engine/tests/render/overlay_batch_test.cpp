/*
 * Checks how batch_overlay turns an overlay list into runs of indices, without a GPU: look_of
 * stands in for the texture lookup and says whether a texture is drawn, replaced by plain colour
 * or skipped. add places unit quads at a given x, so a vertex's x tells which quad it came from.
 * The first tests compare runs, flags and order for small lists. The last one passes the same
 * batch through several calls and checks when it is rebuilt and when it is kept, with a fresh
 * batch as the reference.
 */
#include "engine/render/overlay_batch.hpp"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace engine::detail {
namespace {

const AssetId kAtlas{11};
const AssetId kIcon{12};
const AssetId kLoading{13};
const AssetId kBroken{14};

// The id's value doubles as the texture name, which is why the tests expect 11 for kAtlas and 12
// for kIcon.
OverlayLook look_of(AssetId id) {
  if (id == kLoading) {
    return {.kind = OverlayLook::Kind::Skip};
  }
  if (id == kBroken) {
    return {.kind = OverlayLook::Kind::Plain};
  }
  return {.kind = OverlayLook::Kind::Textured, .texture = static_cast<std::uint32_t>(id.value), .sampler = 1};
}

void add(OverlayList& list, float x, AssetId texture = {}, std::optional<OverlayRect> scissor = std::nullopt) {
  list.quad({{x, 0}, {x + 1, 1}}, {{0, 0}, {1, 1}}, glm::vec4(1.0F), texture, scissor);
}

// The plain flag of every vertex a run draws.
std::vector<float> plain_flags(const OverlayBatch& b, const OverlayRun& r) {
  std::vector<float> out;
  // Going through the indices gives the flags in drawing order, and a vertex used twice is listed
  // twice.
  for (std::uint32_t i = r.first_index; i < r.first_index + r.index_count; ++i) {
    out.push_back(b.vertices[b.indices[i]].plain);
  }
  return out;
}

// What a run should look like: a quad counts as six indices, and of the clip only its presence is
// compared.
struct RunWant {
  OverlayLook::Kind kind;
  std::uint32_t texture;
  bool clipped;
  std::uint32_t quads;
};

// A plain quad can join a textured run with the same clip, told apart only by its vertex flag:
// plain, atlas, plain, atlas is one run of 24 indices. Going back to an earlier texture still
// opens a new run, as merging across the icon would change the drawing order. A skipped quad
// vanishes without splitting the run around it: atlas, loading, broken, atlas gives 18 indices.
TEST(OverlayBatch, RunsBreakOnlyWhereTextureOrClipChange) {
  const OverlayRect clip{{0, 0}, {5, 5}};
  struct Case {
    const char* name;
    std::vector<std::pair<AssetId, std::optional<OverlayRect>>> quads;
    std::vector<RunWant> runs;
  };
  const std::vector<Case> cases = {
      {"plain and text interleaved",
       {{AssetId{}, {}}, {kAtlas, {}}, {AssetId{}, {}}, {kAtlas, {}}},
       {{OverlayLook::Kind::Textured, 11, false, 4}}},
      {"plain only", {{AssetId{}, {}}, {AssetId{}, {}}}, {{OverlayLook::Kind::Plain, 0, false, 2}}},
      {"another texture",
       {{kAtlas, {}}, {AssetId{}, {}}, {kIcon, {}}, {kAtlas, {}}},
       {{OverlayLook::Kind::Textured, 11, false, 2},
        {OverlayLook::Kind::Textured, 12, false, 1},
        {OverlayLook::Kind::Textured, 11, false, 1}}},
      {"clip change",
       {{kAtlas, {}}, {kAtlas, clip}, {AssetId{}, clip}, {AssetId{}, {}}},
       {{OverlayLook::Kind::Textured, 11, false, 1},
        {OverlayLook::Kind::Textured, 11, true, 2},
        {OverlayLook::Kind::Plain, 0, false, 1}}},
      {"not loaded is left out, broken draws plain",
       {{kAtlas, {}}, {kLoading, {}}, {kBroken, {}}, {kAtlas, {}}},
       {{OverlayLook::Kind::Textured, 11, false, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayList list;
    float x = 0.0F;
    for (const auto& [texture, scissor] : c.quads) {
      add(list, x++, texture, scissor);
    }
    OverlayBatch b;
    batch_overlay(list, 0, 0, look_of, b);
    // A different count ends the test here, because the loop below indexes both lists by the
    // expected one.
    ASSERT_EQ(b.runs.size(), c.runs.size());
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(b.runs[i].look.kind, c.runs[i].kind);
      EXPECT_EQ(b.runs[i].look.texture, c.runs[i].texture);
      EXPECT_EQ(b.runs[i].scissor.has_value(), c.runs[i].clipped);
      EXPECT_EQ(b.runs[i].index_count, 6 * c.runs[i].quads);
    }
  }
}

TEST(OverlayBatch, PlainQuadsTakeWhiteAndKeepTheirOrder) {
  OverlayList list;
  // The run starts plain and takes on the atlas with the second quad, so a leading plain quad
  // costs no run of its own.
  add(list, 0, {});
  add(list, 1, kAtlas);
  add(list, 2, kBroken);
  OverlayBatch b;
  batch_overlay(list, 0, 0, look_of, b);
  ASSERT_EQ(b.runs.size(), 1U);
  const std::vector<float> want = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(plain_flags(b, b.runs[0]), want);
  // Drawn in the order given: the quads' x positions rise along the indices.
  for (std::size_t q = 0; q < 3; ++q) {
    // Index 6 * q is the first of quad q and leads to a corner at x = q.
    EXPECT_EQ(b.vertices[b.indices[6 * q]].position.x, static_cast<float>(q));
  }
}

TEST(OverlayBatch, VertexSharedByPlainAndTexturedDrawsIsCopied) {
  OverlayList list;
  list.vertices = {{{0, 0}, {0, 0}, glm::vec4(1)}, {{1, 0}, {1, 0}, glm::vec4(1)}, {{1, 1}, {1, 1}, glm::vec4(1)}};
  list.indices = {0, 1, 2, 0, 1, 2};
  // Both commands use vertices 0 to 2, but a vertex holds a single plain flag. The first three
  // indices need 1 and the last three need 0, which takes a second copy of each vertex.
  list.commands = {{AssetId{}, 0, 3, std::nullopt}, {kAtlas, 3, 3, std::nullopt}};
  OverlayBatch b;
  batch_overlay(list, 0, 0, look_of, b);
  ASSERT_EQ(b.runs.size(), 1U);
  EXPECT_EQ(plain_flags(b, b.runs[0]), (std::vector<float>{1, 1, 1, 0, 0, 0}));
  for (std::size_t k = 0; k < 3; ++k) {
    // The copies differ in their flag but must stay in the same place.
    EXPECT_EQ(b.vertices[b.indices[k]].position, b.vertices[b.indices[k + 3]].position);
  }
}

TEST(OverlayBatch, SkipsCoveredIndicesAndBadCommands) {
  OverlayList list;
  add(list, 0, {});
  add(list, 1, kIcon); // separate command: the next one starts after its first quad
  add(list, 2, kIcon);
  // The start index limits only the first command: this one begins at index 0, below 12, and still
  // gives its three indices as the second run.
  list.commands.push_back({kAtlas, 0, 3, std::nullopt});
  list.indices.insert(list.indices.end(), {0, 1, 99}); // beyond the vertices
  list.commands.push_back({kAtlas, static_cast<std::uint32_t>(list.indices.size()) - 3, 3, std::nullopt});
  list.commands.push_back({kAtlas, 0, 1000, std::nullopt}); // beyond the indices
  OverlayBatch b;
  // Two quads of six indices lie before index 12, so the first run holds only the quad at x = 2.
  batch_overlay(list, 1, 12, look_of, b);
  ASSERT_EQ(b.runs.size(), 2U);
  EXPECT_EQ(b.runs[0].look.texture, 12U);
  EXPECT_EQ(b.runs[0].index_count, 6U);
  EXPECT_EQ(b.vertices[b.indices[0]].position.x, 2.0F);
  EXPECT_EQ(b.runs[1].look.texture, 11U);
  // The two bad commands also use the atlas without a clip, so taking either of them would push
  // this count above 3.
  EXPECT_EQ(b.runs[1].index_count, 3U);
}

// Two batches draw the same: equal runs, indices and vertices, bit for bit.
void expect_same(const OverlayBatch& got, const OverlayBatch& want) {
  ASSERT_EQ(got.runs.size(), want.runs.size());
  for (std::size_t i = 0; i < want.runs.size(); ++i) {
    EXPECT_EQ(got.runs[i].look, want.runs[i].look);
    EXPECT_EQ(got.runs[i].scissor, want.runs[i].scissor);
    EXPECT_EQ(got.runs[i].first_index, want.runs[i].first_index);
    EXPECT_EQ(got.runs[i].index_count, want.runs[i].index_count);
  }
  EXPECT_EQ(got.indices, want.indices);
  // The sizes must match first, since memcmp reads the same number of bytes from both. Comparing
  // bytes also tells -0.0 from 0.0, which == takes as equal.
  ASSERT_EQ(got.vertices.size(), want.vertices.size());
  EXPECT_EQ(std::memcmp(got.vertices.data(), want.vertices.data(), want.vertices.size() * sizeof(OverlayBatchVertex)),
            0);
}

// batch_overlay returns true when it builds the batch and false when it keeps the one passed in.
// Each case builds once, repeats the same call, makes its change and calls again, then goes back
// to the base list.
TEST(OverlayBatch, KeptOnlyWhileListStartAndLooksStay) {
  const OverlayRect clip{{0, 0}, {5, 5}};
  // Plain, text, a clipped icon and a vertex shared by a plain and a textured command.
  const auto base = [&] {
    OverlayList list;
    add(list, 0, {});
    add(list, 1, kAtlas);
    add(list, 2, kIcon, clip);
    add(list, 3, kAtlas);
    list.indices.insert(list.indices.end(), {0, 1, 2});
    // Four quads fill indices 0 to 23, so the three added ones start at 27 - 3 = 24.
    list.commands.push_back({kAtlas, static_cast<std::uint32_t>(list.indices.size()) - 3, 3, std::nullopt});
    return list;
  };
  // The batch depends on where it starts as well as on the list, so a case can move either start
  // value.
  struct Start {
    std::size_t command = 0;
    std::uint32_t index = 0;
  };
  struct Case {
    const char* name;
    std::function<void(OverlayList&, Start&, std::map<std::uint64_t, OverlayLook>&)> change;
    bool kept;
  };
  // Only an exact repeat is kept. A new look for a texture forces a rebuild even though the list
  // is the same, because the runs carry the looks.
  const std::vector<Case> cases = {
      {"nothing changed", [](OverlayList&, Start&, auto&) {}, true},
      {"a position", [](OverlayList& l, Start&, auto&) { l.vertices[5].position.x += 0.5F; }, false},
      {"a position's sign of zero", [](OverlayList& l, Start&, auto&) { l.vertices[0].position.x = -0.0F; }, false},
      {"a uv", [](OverlayList& l, Start&, auto&) { l.vertices[9].uv.y = 0.25F; }, false},
      {"a colour", [](OverlayList& l, Start&, auto&) { l.vertices[15].color.a = 0.5F; }, false},
      {"a vertex more", [](OverlayList& l, Start&, auto&) { l.vertices.push_back(l.vertices.back()); }, false},
      {"an index", [](OverlayList& l, Start&, auto&) { l.indices[7] = 4; }, false},
      {"a command's texture", [](OverlayList& l, Start&, auto&) { l.commands[2].texture = kAtlas; }, false},
      {"a command's clip", [](OverlayList& l, Start&, auto&) { l.commands[2].scissor.reset(); }, false},
      {"a command's count", [](OverlayList& l, Start&, auto&) { l.commands[1].index_count = 3; }, false},
      {"a command less", [](OverlayList& l, Start&, auto&) { l.commands.pop_back(); }, false},
      {"first command", [](OverlayList&, Start& s, auto&) { s.command = 1; }, false},
      {"first index", [](OverlayList&, Start& s, auto&) { s.index = 3; }, false},
      {"texture reloaded under another name",
       [](OverlayList&, Start&, auto& looks) { looks[kAtlas.value].texture = 77; }, false},
      {"texture not loaded any more",
       [](OverlayList&, Start&, auto& looks) { looks[kIcon.value].kind = OverlayLook::Kind::Skip; }, false},
      {"texture decodes now", [](OverlayList&, Start&, auto& looks) { looks[kAtlas.value].decodes = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::uint64_t, OverlayLook> looks;
    for (AssetId id : {kAtlas, kIcon}) {
      looks[id.value] = look_of(id);
    }
    int asked = 0;
    // Reads a map that the case can edit. at throws for other ids, so asking about the untextured
    // command would fail the test.
    const std::function<OverlayLook(AssetId)> look = [&](AssetId id) {
      ++asked;
      return looks.at(id.value);
    };
    OverlayList list = base();
    OverlayBatch kept;
    EXPECT_TRUE(batch_overlay(list, 0, 0, look, kept));
    // Three commands use the atlas, yet it is looked up a single time.
    EXPECT_EQ(asked, 2); // once per texture
    // Set by hand to see what the next calls do with it: a rebuild has to clear it and a kept
    // batch has to leave it set.
    kept.uploaded = true;
    // A few frames of the same list first: keeping must not wear the batch.
    EXPECT_FALSE(batch_overlay(list, 0, 0, look, kept));
    Start start;
    c.change(list, start, looks);
    EXPECT_EQ(batch_overlay(list, start.command, start.index, look, kept), !c.kept);
    EXPECT_EQ(kept.uploaded, c.kept);
    // Built from nothing as the reference, also for the kept case, so a batch held on to by
    // mistake shows up as different content.
    OverlayBatch fresh;
    batch_overlay(list, start.command, start.index, look, fresh);
    expect_same(kept, fresh);
    // And back: the batch follows the list again.
    EXPECT_EQ(batch_overlay(base(), 0, 0, look_of, kept), !c.kept);
  }
}

} // namespace
} // namespace engine::detail
