// Byte-level encoding of the protocol's wire types. Everything inside a frame's payload is little-endian;
// only the frame length (proto/frame.hpp) is big-endian. Records, lists, maps and messages are built on these
// in proto/codec.hpp; most callers want proto/frame.hpp instead.
//
//   Writer w(bytes); w.u32(300);            // appends FB 2C 01
//   Reader r(bytes); auto v = r.u32();      // reads it back; r.failed() / r.error() after a bad byte
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::wire {

// Appends wire values to a byte buffer. Writing cannot fail.
class Writer {
public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  void varint(std::uint64_t v); // shortest form
  void u32(std::uint32_t v) { varint(v); }
  void u64(std::uint64_t v) { varint(v); }
  void i32(std::int32_t v);
  void i64(std::int64_t v);
  void f32(float v);
  void f64(double v);
  void boolean(bool v) { out_.push_back(v ? 1 : 0); }
  void str(std::string_view s);
  void byte(std::uint8_t b) { out_.push_back(b); }

private:
  void le(std::uint64_t v, int bytes);
  std::vector<std::uint8_t>& out_;
};

// Counts the bytes a Writer would append, so a frame can be allocated once at its final size.
class Sizer {
public:
  static constexpr std::size_t varint_size(std::uint64_t v) {
    return v < 251 ? 1 : v <= 0xFFFF ? 3 : v <= 0xFFFFFFFF ? 5 : 9;
  }
  void varint(std::uint64_t v) { size_ += varint_size(v); }
  void u32(std::uint32_t v) { varint(v); }
  void u64(std::uint64_t v) { varint(v); }
  void i32(std::int32_t v) { varint((static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31)); }
  void i64(std::int64_t v) { varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)); }
  void f32(float /*v*/) { size_ += 4; }
  void f64(double /*v*/) { size_ += 8; }
  void boolean(bool /*v*/) { ++size_; }
  void str(std::string_view s) { size_ += varint_size(s.size()) + s.size(); }
  void byte(std::uint8_t /*b*/) { ++size_; }

  [[nodiscard]] std::size_t size() const { return size_; }

private:
  std::size_t size_ = 0;
};

// Reads wire values from a payload. The first failure is remembered with its description; every later read
// returns a zero value without reading, so a decoder can read a whole record and check failed() once.
// Descriptions name where the failure happened through the open scopes, innermost first, e.g.
// "invalid bool byte 2 in struct variant ServerMessage::AdminStatus".
class Reader {
public:
  // Records and enums nest at most this deep in the protocol's types.
  static constexpr std::size_t kMaxDepth = 8;

  // Names the record or enum being read while it lives ("struct Vec2", "enum MobKind").
  class Scope {
  public:
    Scope(Reader& r, std::string_view name) : r_(r) { r_.push_scope(name); }
    ~Scope() { r_.pop_scope(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    Reader& r_;
  };

  explicit Reader(std::span<const std::uint8_t> bytes) : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::uint32_t u32();
  std::uint64_t u64();
  std::int32_t i32();
  std::int64_t i64();
  float f32();
  double f64();
  bool boolean();
  std::string str();
  // The same as `out = str()`, reusing out's storage.
  void str_into(std::string& out);
  // A list or map count. It must not exceed the bytes left, so callers may reserve min(count, remaining()).
  std::uint64_t count();
  // An option tag: false for none, true for some.
  bool option_tag();
  // An enum's variant index (32-bit range); `variants` is how many the enum declares and `enum_name` its
  // description ("enum TargetType"). An index out of range fails with "invalid variant index {i}, expected
  // variant index 0 <= i < {variants} in {enum_name}...".
  std::uint32_t variant(std::uint32_t variants, std::string_view enum_name);

  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  // Records the first failure (`what` went wrong, followed by the open scopes) and stops all further reading.
  void fail(std::string_view what);

private:
  std::uint64_t varint(bool wide);
  bool take(std::size_t n, const std::uint8_t*& at);
  void push_scope(std::string_view name);
  void pop_scope() { --depth_; }

  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  bool failed_ = false;
  std::string error_;
  std::array<std::string_view, kMaxDepth> scopes_{};
  std::size_t depth_ = 0;
};

// The code point starting at byte `i` (i < s.size()) into `cp`; its length in bytes, or 0 when the bytes there are
// not well-formed UTF-8 (an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);

// Whether bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s);

} // namespace velkrin::wire
