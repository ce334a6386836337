// Accessors without a buffer view: zeros the reader allocates itself, bounded per document.
#include "engine/asset/label_sink.hpp"
#include "engine/gltf/convert_internal.hpp"
#include "engine/gltf/reader.hpp"
#include "fixture_glb.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace engine {
namespace {

using gltf_detail::kMaxZeroFilledElements;
using gltf_detail::ZeroFillBudget;

int dataless(fixture::GlbBuilder& b, int type, std::size_t count) {
  tinygltf::Accessor a;
  a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  a.type = type;
  a.count = count;
  b.model.accessors.push_back(a);
  return static_cast<int>(b.model.accessors.size() - 1);
}

// Every read of an accessor without data takes its elements from one budget; reads of buffer data take none.
TEST(GltfAccessor, ZeroFilledReadsDrawOnOneBudget) {
  fixture::GlbBuilder b;
  const int zeros = dataless(b, TINYGLTF_TYPE_VEC3, 4);
  const int stored = b.vec3s({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // A sparse accessor without a buffer view: zeros but for element 2.
  const int sparse = dataless(b, TINYGLTF_TYPE_VEC3, 4);
  {
    const int indices = b.model.accessors[static_cast<std::size_t>(b.indices_u8({2}))].bufferView;
    const int values = b.model.accessors[static_cast<std::size_t>(b.vec3s({{7, 8, 9}}))].bufferView;
    tinygltf::Accessor& a = b.model.accessors[static_cast<std::size_t>(sparse)];
    a.sparse.isSparse = true;
    a.sparse.count = 1;
    a.sparse.indices = {.byteOffset = 0, .bufferView = indices, .componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE};
    a.sparse.values = {.bufferView = values, .byteOffset = 0};
  }
  const struct {
    int accessor;
    bool ok;
    float element_2_x; // when it is read
    std::size_t left;  // in the budget afterwards
  } reads[] = {
      {zeros, true, 0.0F, 6},  {stored, true, 7.0F, 6}, {sparse, true, 7.0F, 2},
      {zeros, false, 0.0F, 2}, {stored, true, 7.0F, 2},
  };
  ZeroFillBudget budget{.elements = 10};
  for (std::size_t i = 0; i < std::size(reads); ++i) {
    const auto& r = reads[i];
    const auto values = gltf_detail::read_floats(b.model, r.accessor, 3, budget);
    ASSERT_EQ(values.ok(), r.ok) << "read " << i << ": " << (values.ok() ? "" : values.error().message);
    if (values.ok()) {
      EXPECT_EQ(values.value()[6], r.element_2_x) << "read " << i;
    } else {
      EXPECT_NE(values.error().message.find("accessor 0 without data: 4 more zero-filled elements would pass"),
                std::string::npos)
          << values.error().message;
    }
    EXPECT_EQ(budget.elements, r.left) << "read " << i;
  }
}

// Channels that name one accessor without data each get a copy of its zeros, so the limit is the document's: a file
// of a few kilobytes and forty such channels kept gigabytes. Two channels on half the limit's keys use it up (their
// single value does not match the keys, so they are dropped after their reads, and the test holds no more than one
// read's zeros); a later channel's key without data is then refused with a warning, one with stored keys is kept.
TEST(GltfAccessor, ChannelsNamingOneDatalessAccessorShareTheDocumentsLimit) {
  auto b = fixture::two_bone_rig_builder({.with_animations = false});
  tinygltf::AnimationSampler half;
  half.input = dataless(b, TINYGLTF_TYPE_SCALAR, kMaxZeroFilledElements / 2);
  half.output = b.vec3s({{0, 0, 0}});
  half.interpolation = "STEP";
  tinygltf::AnimationSampler late = half;
  late.input = dataless(b, TINYGLTF_TYPE_SCALAR, 1);
  tinygltf::AnimationSampler stored = half;
  stored.input = b.floats({0, 1}, TINYGLTF_TYPE_SCALAR, true);
  stored.output = b.vec3s({{1, 1, 1}, {2, 2, 2}});
  tinygltf::Animation anim;
  anim.samplers = {half, late, stored};
  const struct {
    int sampler;
    int node;
    const char* path;
  } channels[] = {{0, 1, "translation"}, {0, 2, "translation"}, {1, 2, "scale"}, {2, 1, "scale"}};
  for (const auto& c : channels) {
    tinygltf::AnimationChannel ch;
    ch.sampler = c.sampler;
    ch.target_node = c.node;
    ch.target_path = c.path;
    anim.channels.push_back(ch);
  }
  b.model.animations.push_back(anim);

  AssetStores stores;
  DirectLabelSink sink(stores);
  auto doc = read_glb(b.glb(), sink);
  ASSERT_TRUE(doc.ok()) << doc.error().message;
  const std::string refused = "animation 0 channel 2: accessor " + std::to_string(late.input) +
                              " without data: 1 more zero-filled elements would pass the document's limit";
  EXPECT_TRUE(std::any_of(sink.warnings().begin(), sink.warnings().end(),
                          [&](const std::string& w) { return w.starts_with(refused); }));
  const AnimationClip* clip = stores.get<AnimationClip>().get(doc.value().animations.at(0));
  ASSERT_NE(clip, nullptr);
  std::size_t curves = 0;
  for (const auto& [id, list] : clip->curves) {
    for (const Curve& curve : list) {
      EXPECT_EQ(curve.times.size(), 2U);
      ++curves;
    }
  }
  EXPECT_EQ(curves, 1U) << "only the channel with stored keys";
}

} // namespace
} // namespace engine
