/*
 * Pins the byte format that Writer produces and Reader accepts. Exact byte tables cover encoding,
 * a round trip covers the limits, and malformed input covers rejection. Reader reports failure
 * through failed() and error() and keeps the first one, so the tests can go on calling it after a
 * bad read.
 */
#include "proto/wire.hpp"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velkrin::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writer appends to `out` by reference, so the bytes are complete once `fn` returns.
Bytes write(const std::function<void(Writer&)>& fn) {
  Bytes out;
  Writer w(out);
  fn(w);
  return out;
}

struct EncodeCase {
  std::string name;
  std::function<void(Writer&)> fn;
  Bytes bytes;
};

// Integers above 250 get a marker, FB for two bytes or FC for four or FD for eight, then the value
// with its low byte first: 300 is 0x012C, hence FB 2C 01. Signed values are zigzagged before that,
// so -200 becomes 399, or 0x018F, and is written FB 8F 01.
TEST(Wire, WorkedBytes) {
  const std::vector<EncodeCase> cases = {
      {"u32 300", [](Writer& w) { w.u32(300); }, {0xFB, 0x2C, 0x01}},
      {"i32 -1", [](Writer& w) { w.i32(-1); }, {0x01}},
      {"i32 1", [](Writer& w) { w.i32(1); }, {0x02}},
      {"i64 -200", [](Writer& w) { w.i64(-200); }, {0xFB, 0x8F, 0x01}},
      {"string abc", [](Writer& w) { w.str("abc"); }, {0x03, 0x61, 0x62, 0x63}},
      {"u32 250", [](Writer& w) { w.u32(250); }, {0xFA}},
      {"u32 251", [](Writer& w) { w.u32(251); }, {0xFB, 0xFB, 0x00}},
      {"u32 65535", [](Writer& w) { w.u32(65535); }, {0xFB, 0xFF, 0xFF}},
      {"u32 65536", [](Writer& w) { w.u32(65536); }, {0xFC, 0x00, 0x00, 0x01, 0x00}},
      {"u64 2^32", [](Writer& w) { w.u64(1ULL << 32); }, {0xFD, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"i32 min", [](Writer& w) { w.i32(INT32_MIN); }, {0xFC, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"f32 1.0", [](Writer& w) { w.f32(1.0F); }, {0x00, 0x00, 0x80, 0x3F}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(c.fn), c.bytes) << c.name;
  }
}

// Nothing in the bytes says which type follows, so the reads have to repeat the order of the
// writes. The string's length counts bytes, 14 here for nine characters.
TEST(Wire, ReadsBackExtremes) {
  const Bytes bytes = write([](Writer& w) {
    w.i32(INT32_MIN);
    w.i32(INT32_MAX);
    w.i64(INT64_MIN);
    w.i64(INT64_MAX);
    w.u64(UINT64_MAX);
    w.str("héllo — ★");
  });
  Reader r(bytes);
  EXPECT_EQ(r.i32(), INT32_MIN);
  EXPECT_EQ(r.i32(), INT32_MAX);
  EXPECT_EQ(r.i64(), INT64_MIN);
  EXPECT_EQ(r.i64(), INT64_MAX);
  EXPECT_EQ(r.u64(), UINT64_MAX);
  EXPECT_EQ(r.str(), "héllo — ★");
  EXPECT_FALSE(r.failed());
  // Nothing left over shows that each read consumed exactly what its write produced.
  EXPECT_EQ(r.remaining(), 0U);
}

// 5 would fit in one byte, but its three-byte form is read as well. Decoding and encoding again
// can therefore give different bytes.
TEST(Wire, LongerFormAccepted) {
  const Bytes bytes = {0xFB, 0x05, 0x00};
  Reader r(bytes);
  EXPECT_EQ(r.u32(), 5U);
  EXPECT_FALSE(r.failed());
}

struct FailCase {
  std::string name;
  Bytes bytes;
  std::function<void(Reader&)> read;
};

// Each input breaks one rule. A u32 refuses the eight-byte marker, and 254 and 255 are not valid
// first bytes. Lengths and counts may not exceed the bytes that remain. In the strings, C3 28
// lacks a continuation byte, ED A0 80 encodes the surrogate D800, and C0 80 is a two-byte form of
// zero. The variant limit is exclusive, so index 3 of 3 fails.
TEST(Wire, RejectsBadBytes) {
  const std::vector<FailCase> cases = {
      {"253 in u32", {0xFD, 0, 0, 0, 0, 1, 0, 0, 0}, [](Reader& r) { r.u32(); }},
      {"254 first byte", {0xFE}, [](Reader& r) { r.u64(); }},
      {"255 first byte", {0xFF}, [](Reader& r) { r.i64(); }},
      {"bool 2", {0x02}, [](Reader& r) { r.boolean(); }},
      {"option tag 2", {0x02}, [](Reader& r) { r.option_tag(); }},
      {"truncated varint", {0xFC, 0x01}, [](Reader& r) { r.u32(); }},
      {"string longer than input", {0x05, 'a'}, [](Reader& r) { r.str(); }},
      {"count larger than input", {0x03, 0x01}, [](Reader& r) { r.count(); }},
      {"invalid utf8", {0x02, 0xC3, 0x28}, [](Reader& r) { r.str(); }},
      {"surrogate", {0x03, 0xED, 0xA0, 0x80}, [](Reader& r) { r.str(); }},
      {"overlong", {0x02, 0xC0, 0x80}, [](Reader& r) { r.str(); }},
      {"variant out of range", {0x03}, [](Reader& r) { r.variant(3, "enum X"); }},
      {"f64 short", {0, 0, 0}, [](Reader& r) { r.f64(); }},
  };
  for (const auto& c : cases) {
    Reader r(c.bytes);
    c.read(r);
    EXPECT_TRUE(r.failed()) << c.name;
    EXPECT_FALSE(r.error().empty()) << c.name;
  }
}

TEST(Wire, DescriptionNamesOpenScopesInnermostFirst) {
  const Bytes bytes = {0x02, 0x05};
  Reader r(bytes);
  {
    // Scopes register on construction and leave with the block. The error is checked after both
    // are gone, so their names must have been recorded when the bool failed.
    const Reader::Scope outer(r, "struct Outer");
    const Reader::Scope inner(r, "struct Inner");
    EXPECT_FALSE(r.boolean());
    r.variant(3, "enum Kind"); // never reached: the reader stopped at the bad bool
  }
  EXPECT_EQ(r.error(), "invalid bool byte 2 in struct Inner in struct Outer");
  // Only the first failure is kept; the reader reads nothing more.
  EXPECT_EQ(r.remaining(), 0U);
}

TEST(Wire, VariantIndexDescription) {
  const Bytes bytes = {0x05};
  Reader r(bytes);
  r.variant(5, "enum Kind");
  EXPECT_EQ(r.error(), "invalid variant index 5, expected variant index 0 <= i < 5 in enum Kind");
}

} // namespace
} // namespace velkrin::wire
