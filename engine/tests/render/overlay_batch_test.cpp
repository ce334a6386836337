#include "engine/render/overlay_batch.hpp"

#include <gtest/gtest.h>

namespace engine::detail {
namespace {

const AssetId kAtlas{11};
const AssetId kIcon{12};
const AssetId kLoading{13};
const AssetId kBroken{14};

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
  for (std::uint32_t i = r.first_index; i < r.first_index + r.index_count; ++i) {
    out.push_back(b.vertices[b.indices[i]].plain);
  }
  return out;
}

struct RunWant {
  OverlayLook::Kind kind;
  std::uint32_t texture;
  bool clipped;
  std::uint32_t quads;
};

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
    EXPECT_EQ(b.vertices[b.indices[6 * q]].position.x, static_cast<float>(q));
  }
}

TEST(OverlayBatch, VertexSharedByPlainAndTexturedDrawsIsCopied) {
  OverlayList list;
  list.vertices = {{{0, 0}, {0, 0}, glm::vec4(1)}, {{1, 0}, {1, 0}, glm::vec4(1)}, {{1, 1}, {1, 1}, glm::vec4(1)}};
  list.indices = {0, 1, 2, 0, 1, 2};
  list.commands = {{AssetId{}, 0, 3, std::nullopt}, {kAtlas, 3, 3, std::nullopt}};
  OverlayBatch b;
  batch_overlay(list, 0, 0, look_of, b);
  ASSERT_EQ(b.runs.size(), 1U);
  EXPECT_EQ(plain_flags(b, b.runs[0]), (std::vector<float>{1, 1, 1, 0, 0, 0}));
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(b.vertices[b.indices[k]].position, b.vertices[b.indices[k + 3]].position);
  }
}

TEST(OverlayBatch, SkipsCoveredIndicesAndBadCommands) {
  OverlayList list;
  add(list, 0, {});
  add(list, 1, kIcon); // separate command: the next one starts after its first quad
  add(list, 2, kIcon);
  list.commands.push_back({kAtlas, 0, 3, std::nullopt});
  list.indices.insert(list.indices.end(), {0, 1, 99}); // beyond the vertices
  list.commands.push_back({kAtlas, static_cast<std::uint32_t>(list.indices.size()) - 3, 3, std::nullopt});
  list.commands.push_back({kAtlas, 0, 1000, std::nullopt}); // beyond the indices
  OverlayBatch b;
  batch_overlay(list, 1, 12, look_of, b);
  ASSERT_EQ(b.runs.size(), 2U);
  EXPECT_EQ(b.runs[0].look.texture, 12U);
  EXPECT_EQ(b.runs[0].index_count, 6U);
  EXPECT_EQ(b.vertices[b.indices[0]].position.x, 2.0F);
  EXPECT_EQ(b.runs[1].look.texture, 11U);
  EXPECT_EQ(b.runs[1].index_count, 3U);
}

} // namespace
} // namespace engine::detail
